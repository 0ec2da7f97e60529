// The careful record reader: any record, anywhere in the blocks, one
// character at a time.  Every fault and every warning comes from here.
#include "reader.h"
#include "../sys/sys.h"

#include <cerrno>

namespace varnock {

void openstream(stream &s, FILE *f)
{
	s.f = f;
	s.p = s.e = s.buf;
	s.bufat = 0;
	s.line = 1;
	s.bol = 0;
	s.eof = false;
	s.err = 0;
	s.marker = false;
	s.other = false;
}

bool refill(stream &s)
{
	// A terminal hands over an end of input once: asking again would
	// wait for a second Ctrl-D.
	if (s.eof)
		return false;
	s.bufat += uint64_t(s.e - s.buf);
	s.p = s.e = s.buf;
	long n = varnock::readsome(s.f, s.buf, sizeof s.buf);
	if (n <= 0) {
		s.eof = true;
		s.err = n < 0 ? errno : 0;
		return false;
	}
	s.e = s.buf + n;
	return true;
}

bool ismarker(stream &s, int ch)
{
	for (int k = 1; k < 7; k++) {
		if (peek(s) != ch)
			return false;
		s.p++;
	}
	int c = peek(s);
	return c < 0 || c == '\n' || c == '\r' || (ch != '=' && c == ' ');
}

bool scan(stream &s)
{
	// Only blanks so far on this line: an S there begins an S-record.
	bool lead = off(s, s.p) == s.bol;
	for (;;) {
		while (s.p < s.e) {
			// The character, kept: a look ahead may read on past its block.
			const unsigned char *q = s.p++, ch = *q;
			if (ch == ':')
				return true;
			if (ch == '\n') {
				newline(s, q);
				lead = true;
			} else if (ch == ' ' || ch == '\t' || ch == '\r') {
				continue;
			} else if ((ch == '<' || ch == '|' || ch == '>' || ch == '=') && off(s, q) == s.bol &&
				   ismarker(s, ch)) {
				s.marker = true;
				return false;
			} else if (ch == 'S' && lead) {
				// The S passed, the digit after it left in hand.
				int c = peek(s);
				if (c >= '0' && c <= '9') {
					s.other = true;
					return false;
				}
				lead = false;
			} else {
				lead = false;
			}
		}
		if (!refill(s))
			return false;
	}
}

void warn(result &r, const stream &s, warnkind k, uint64_t x, checksums sum, uint64_t addr)
{
	if (r.nwarn < maxwarn)
		r.w[r.nwarn] = {k, {s.line, col(s, x)}, sum, addr};
	r.nwarn++;
	if (k == warnkind::overlap && !r.overlaps++)
		r.overlapat = addr;
}

fault setfault(result &r, const stream &s, fault f, uint64_t x)
{
	r.f = f;
	r.at = {s.line, col(s, x)};
	r.err = s.err;
	return f;
}

fault ended(result &r, const stream &s)
{
	return setfault(r, s, s.err ? fault::readerror : fault::endofinput, off(s, s.p));
}

long field(stream &s, int n, result *r)
{
	long x = 0;
	while (n-- > 0) {
		int c = peek(s), d = c < 0 ? -1 : hexv.v[c];
		if (d < 0) {
			if (r && c < 0)
				ended(*r, s);
			else if (r) {
				r->character = c;
				setfault(*r, s, c == '\n' || c == '\r' ? fault::linebreak : fault::baddigit,
					off(s, s.p));
			}
			return -1;
		}
		s.p++;
		x = x << 4 | d;
	}
	return x;
}

namespace {

// The two digits after the data, against the checksum the record's bytes
// call for.  None at all is a record written by hand, which nosum
// forgives, and what stands there is left to the scan; one alone is a
// digit dropped somewhere in the record, whose data then took the
// checksum's first digit, and no option makes that an image.
fault checksum(stream &s, record &rc, result &r, int want, bool nosum)
{
	uint64_t x = off(s, s.p);
	int c = peek(s);
	if (c < 0)
		return ended(r, s); // a file cut short is told as such
	int given = -1;
	if (hexv.v[c] >= 0) {
		long v = field(s, 2, &r);
		if (v < 0)
			return r.f;
		given = int(v);
		if (int c2 = peek(s); c2 >= 0 && hexv.v[c2] >= 0)
			return setfault(r, s, fault::trailing, off(s, s.p));
	}
	if ((rc.sound = given == want))
		return fault::none;
	if (nosum) {
		warn(r, s, given < 0 ? warnkind::nochecksum : warnkind::checksum, x, {given, want}, 0);
		return fault::none;
	}
	r.sum = {given, want};
	return setfault(r, s, given < 0 ? fault::nochecksum : fault::checksum, x);
}

} // namespace

fault careful(stream &s, record &x, result &r, bool nosum)
{
	x.lenat = off(s, s.p);
	x.sound = false;
	long t = field(s, 2, &r);
	if (t < 0)
		return r.f;
	x.t = unsigned(t);
	long u = field(s, 4, &r), type = u < 0 ? -1 : field(s, 2, &r);
	if (type < 0)
		return r.f;
	x.u = unsigned(u);
	x.type = unsigned(type);
	// A record's own form, before any of its data is taken.  Of length
	// 00, type 01 is the end record, of which nothing more is read.  Type
	// 00 is an empty data record, sound where its checksum is right, and
	// the end of the file where no record follows it, as old tools wrote
	// theirs; one that is not sound ends the file as it always did.  An
	// address record that holds nothing is no end.
	if (t == 0 && type == 1)
		return fault::none;
	if (t == 0 && type == 0) {
		long v = field(s, 2, nullptr);
		x.sound = v >= 0 && ((u >> 8) + (u & 0xFF) + v) % 256 == 0;
		if (int c = peek(s); v >= 0 && c >= 0 && hexv.v[c] >= 0)
			return setfault(r, s, fault::emptydigits, off(s, s.p));
		return fault::none;
	}
	if (type == 1)
		return setfault(r, s, fault::enddata, x.lenat);
	if ((type == 2 || type == 4) && t != 2)
		return setfault(r, s, fault::extlength, x.lenat);
	if ((type == 3 || type == 5) && t == 0)
		return setfault(r, s, fault::startlength, x.lenat);
	if (type > 5) {
		r.rectype = unsigned(type);
		return setfault(r, s, fault::rectype, x.lenat + 6);
	}
	int sum = int(t + (u >> 8) + (u & 0xFF) + type);
	for (long k = 0; k < t; k++) {
		long b = field(s, 2, &r);
		if (b < 0)
			return r.f;
		x.data[k] = (unsigned char)b;
		sum += int(b);
	}
	return checksum(s, x, r, -sum & 0xFF, nosum);
}

bool wellformed(stream &s)
{
	long t = field(s, 2, nullptr), u = t > 0 ? field(s, 4, nullptr) : -1;
	if (u < 0 || field(s, 2, nullptr) != 0)
		return false;
	long sum = t + (u >> 8) + (u & 0xFF);
	for (long k = 0; k <= t; k++) { // the data, then the checksum
		long b = field(s, 2, nullptr);
		if (b < 0)
			return false;
		sum += b;
	}
	return (sum & 0xFF) == 0;
}

int textrecord(const unsigned char *d, size_t n, size_t &at)
{
	size_t i = n >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF ? 3 : 0;
	while (i < n && (d[i] == ' ' || d[i] == '\t' || d[i] == '\r' || d[i] == '\n'))
		i++;
	bool srec = i + 1 < n && d[i] == 'S' && d[i + 1] >= '0' && d[i + 1] <= '9';
	if (i >= n || (d[i] != ':' && !srec))
		return 0;
	size_t from = i + (srec ? 2 : 1), need = srec ? 6 : 10;
	if (n - from < need)
		return 0;
	for (size_t k = from; k < from + need; k++)
		if (hexv.v[d[k]] < 0)
			return 0;
	at = i;
	return d[i];
}

} // namespace varnock
