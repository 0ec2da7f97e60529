// --info: what each file holds, and the options that convert it, on
// standard output; nothing is written.
#include "args.h"
#include "finish.h"
#include "msg.h"
#include "../convert/convert.h"
#include "../convert/info.h"
#include "../convert/raw.h"
#include "../sys/sys.h"

#include <cerrno>
#include <cstring>

namespace varnock {

namespace {

using ull = unsigned long long;

using msg::hx;
using msg::rg;
using msg::sz;

// An S-record header's text as --info shows it: printable characters as
// they are, any other byte, a quote and a backslash as \xNN.
struct shown {
	char s[4 * 255 + 1];
	explicit shown(const srheader &h)
	{
		size_t k = 0;
		for (unsigned i = 0; i < h.n; i++) {
			unsigned char c = h.text[i];
			if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
				s[k++] = char(c);
			else
				k += size_t(snprintf(s + k, sizeof s - k, "\\x%02X", c));
		}
		s[k] = 0;
	}
};

// The options that convert the file of --info, on standard output: where
// its data lie far apart, its main block alone first, as it is flashed.
bool ways(const char *name, const input &in, const image &img, uint64_t data, uint64_t first, uint64_t last)
{
	// A file moved or raw bytes converts as its operand names it, not as
	// the file alone.
	char it[namemax + 32] = "it";
	if (in.as)
		snprintf(it, sizeof it, "%s@%s", in.f == stdin ? "-" : in.name, in.as);
	bool ok = true;
	datagroups g;
	group(img, 0, g);
	if (data && (g.below || g.above)) {
		uint64_t b, s;
		mainwindow(g, 0, b, s);
		ok &= fprintf(stdout, msg::infomain, name, hx(b).s, sz(s).s, it, rg(b, b + s - 1).s) >= 0;
		// Data below the base is left out by --crop, above the block by
		// --exclude, so that the image ends at the block's last byte.
		char far[96] = "";
		int k = g.below ? snprintf(far, sizeof far, msg::infocrop) : 0;
		if (g.above)
			snprintf(far + k, sizeof far - size_t(k), msg::infoexcl, rg(g.above0, g.above1).s);
		ok &= fprintf(stdout, msg::infonear, name, hx(b).s, far, it, rg(b, g.main1).s) >= 0;
	}
	uint64_t from = first & ~uint64_t(0x3FF);
	if (!data || last <= 0xFFFF) {
		ok &= fprintf(stdout, msg::infoas, name) >= 0;
		// A ROM high in the 16-bit space: the image from its start, not
		// from 0000.
		if (data && from >= 0x1000)
			ok &= fprintf(stdout, msg::infofrom, name, hx(from).s, it, hx(from).s, rg(from, last).s) >= 0;
	} else if (last - first + 1 > giantlimit) {
		ok &= fprintf(stdout, msg::infosize, name, hx(first).s, ull(last - first + 1), it) >= 0;
	} else {
		ok &= fprintf(stdout, msg::infobase, name, hx(first).s, it, rg(first, last).s) >= 0;
	}
	return ok;
}

} // namespace

int info(const char *prog, const input *in, size_t n, const opts &o)
{
	static image img;
	// The whole 32-bit space, so that no address is refused.
	opts all = o;
	all.win = window();
	all.win.hasbase = true;
	int status = xok;
	for (size_t i = 0; i < n; i++) {
		startimage(img);
		// Standard input from a regular file is read again from where it
		// started, for its start record; a pipe cannot be.
		fpos_t from;
		bool again = in[i].f == stdin && !in[i].raw && isregularfile(stdin) && fgetpos(stdin, &from) == 0;
		result r = addinput(in[i], img, all);
		tell(prog, in[i], r, all);
		if (r.f != fault::none) {
			status = xfail;
			continue;
		}
		const char *name = in[i].name;
		bool ok = true;
		uint64_t data = 0, first = 0, last = 0;
		blocks(img, [&](uint64_t from, uint64_t to) {
			ok &= fprintf(stdout, msg::mapblock, name, rg(from, to - 1).s, ull(to - from),
				      to - from == 1 ? "byte" : "bytes") >= 0;
			first = data ? first : from;
			last = to - 1;
			data += to - from;
		});
		ok &= fprintf(stdout, msg::infodata, name, ull(data), data == 1 ? "byte" : "bytes") >= 0;
		unsigned type;
		uint32_t v;
		FILE *f = in[i].raw || in[i].f == stdin || !isregularfile(in[i].f) ? nullptr : openinput(in[i].name);
		if (again)
			f = fsetpos(stdin, &from) == 0 ? stdin : nullptr;
		if (!in[i].raw && !f)
			ok &= fprintf(stdout, msg::infonostart, name) >= 0;
		srheader h;
		bool start = f && startrecord(f, type, v, &h);
		if (h.found)
			ok &= fprintf(stdout, msg::infoheader, name, shown(h).s) >= 0;
		if (start) {
			if (type == 3)
				ok &= fprintf(stdout, msg::infostart3, name, unsigned(v >> 16), unsigned(v & 0xFFFF)) >=
				      0;
			else if (type == 5)
				ok &= fprintf(stdout, msg::infostart5, name, unsigned(v)) >= 0;
			else // S7, S8, S9: as many digits as the record has
				ok &= fprintf(stdout, msg::infostarts, name, type, int(2 * (11 - type)), unsigned(v)) >=
				      0;
		}
		if (f && f != stdin)
			fclose(f);
		if (uint64_t twice = r.overlaps)
			ok &= fprintf(stdout, msg::infotwice, name, ull(twice), twice == 1 ? "record" : "records",
				      hx(r.overlapat).s) >= 0;
		ok &= ways(name, in[i], img, data, first, last);
		if (said(prog, ok) != xok)
			return xfail;
	}
	return status;
}

} // namespace varnock
