// The S-record reader: the first record's format told, and the careful
// reader of any S-record one character at a time.  Every fault and
// warning of an S-record file comes from here, placed as reader.cpp
// places those of Intel HEX; srec_fast.cpp takes the clean records.
#include "srec.h"
#include "../sys/sys.h"

#include <cerrno>
#include <cstring>

namespace varnock {

namespace {

bool blank(int c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// At least n bytes from s.p on in the block, those in hand moved to its
// start and more read behind them; false where the input ends first.
bool ahead(stream &s, size_t n)
{
	while (size_t(s.e - s.p) < n) {
		if (s.eof)
			return false;
		size_t k = size_t(s.e - s.p);
		s.bufat = off(s, s.p);
		// Fewer than n bytes, and n is 2 or 3: no call for them.
		for (size_t i = 0; i < k; i++)
			s.buf[i] = s.p[i];
		s.p = s.buf;
		s.e = s.buf + k;
		long m = varnock::readsome(s.f, s.buf + k, sizeof s.buf - k);
		if (m <= 0) {
			s.eof = true;
			s.err = m < 0 ? errno : 0;
			return false;
		}
		s.e += m;
	}
	return true;
}

} // namespace

bool sniff(stream &s)
{
	if (off(s, s.p) == 0 && ahead(s, 3) && memcmp(s.p, "\xEF\xBB\xBF", 3) == 0)
		s.p += 3;
	for (;;) {
		if (s.p == s.e && !refill(s))
			return false;
		if (!blank(*s.p))
			break;
		if (*s.p == '\n')
			newline(s, s.p);
		s.p++;
	}
	if (*s.p != 'S' || !ahead(s, 2) || s.p[1] < '0' || s.p[1] > '9')
		return false;
	s.p++;
	return true;
}

bool scans(stream &s)
{
	// Only blanks so far on this line.
	bool lead = off(s, s.p) == s.bol;
	for (;;) {
		while (s.p < s.e) {
			const unsigned char *q = s.p++, ch = *q;
			if (ch == '\n') {
				newline(s, q);
				lead = true;
			} else if (ch == ' ' || ch == '\t' || ch == '\r') {
				continue;
			} else if (lead && ch == 'S') {
				return true;
			} else if (lead && ch == ':') {
				s.other = true;
				return false;
			} else if ((ch == '<' || ch == '|' || ch == '>' || ch == '=') && off(s, q) == s.bol &&
				   ismarker(s, ch)) {
				s.marker = true;
				return false;
			} else {
				lead = false;
			}
		}
		if (!refill(s))
			return false;
	}
}

namespace {

// The character c, where a digit of record x must stand, got digits
// after its count: the end of the input, a line end, where the record
// is shorter than its count says, or a bad digit.
fault nodigit(stream &s, const record &x, result &r, int c, uint64_t count, uint64_t got)
{
	if (c < 0)
		return ended(r, s);
	if (c == '\n' || c == '\r') {
		r.counts = {x.type, count, true, got, 0, 0};
		return setfault(r, s, fault::srcount, x.lenat);
	}
	r.character = c;
	return setfault(r, s, fault::baddigit, off(s, s.p));
}

} // namespace

fault carefuls(stream &s, record &x, result &r, bool nosum)
{
	x.sound = false;
	int c = peek(s);
	if (c < 0)
		return ended(r, s);
	if (c == '\n' || c == '\r' || c < '0' || c > '9' || c == '4') {
		r.character = c;
		return setfault(r, s, c == '\n' || c == '\r' ? fault::linebreak : fault::srtype, off(s, s.p));
	}
	s.p++;
	x.type = unsigned(c - '0');
	x.lenat = off(s, s.p);
	long n = field(s, 2, &r);
	if (n < 0)
		return r.f;
	// The count takes the address, the data and the checksum; the count
	// records and the terminators hold no data.
	unsigned w = sraddr[x.type];
	if (unsigned(n) < w + 1 || (x.type >= 5 && unsigned(n) != w + 1)) {
		r.counts = {x.type, uint64_t(n), false, 0, w + 1, 0};
		return setfault(r, s, fault::srcount, x.lenat);
	}
	x.t = unsigned(n) - w - 1;
	x.datapos = (unsigned char)(2 + 2 * w);
	unsigned sum = unsigned(n);
	uint32_t u = 0;
	uint64_t got = 0; // digits after the count
	for (unsigned k = 0; k + 1 < unsigned(n); k++) {
		unsigned b = 0;
		for (int h = 0; h < 2; h++, got++) {
			c = peek(s);
			int d = c < 0 ? -1 : hexv.v[c];
			if (d < 0)
				return nodigit(s, x, r, c, uint64_t(n), got);
			s.p++;
			b = b << 4 | unsigned(d);
		}
		sum += b;
		if (k < w)
			u = u << 8 | b;
		else
			x.data[k - w] = (unsigned char)b;
	}
	x.u = u;
	// The checksum, as reader.cpp takes Intel HEX's: none at all is a
	// record written by hand, which nosum forgives, and what stands there
	// is left to the scan; one digit alone, or more than two, is a record
	// that its count does not describe.
	uint64_t at = off(s, s.p);
	c = peek(s);
	if (c < 0)
		return ended(r, s);
	int given = -1;
	if (hexv.v[c] >= 0) {
		s.p++;
		got++;
		int c2 = peek(s);
		if (c2 < 0 || hexv.v[c2] < 0)
			return nodigit(s, x, r, c2, uint64_t(n), got);
		s.p++;
		got++;
		given = hexv.v[c] << 4 | hexv.v[c2];
		if (int c3 = peek(s); c3 >= 0 && hexv.v[c3] >= 0) {
			for (; (c3 = peek(s)) >= 0 && hexv.v[c3] >= 0; s.p++)
				got++;
			r.counts = {x.type, uint64_t(n), true, got, 0, 0};
			return setfault(r, s, fault::srcount, x.lenat);
		}
	}
	int want = int(~sum & 0xFF);
	if ((x.sound = given == want))
		return fault::none;
	if (nosum) {
		warn(r, s, given < 0 ? warnkind::nochecksum : warnkind::checksum, at, {given, want}, 0);
		return fault::none;
	}
	r.sum = {given, want};
	return setfault(r, s, given < 0 ? fault::nochecksum : fault::checksum, at);
}

bool srwellformed(stream &s)
{
	int c = peek(s);
	if (c < '1' || c > '3')
		return false;
	s.p++;
	long n = field(s, 2, nullptr);
	unsigned w = sraddr[c - '0'];
	if (n < long(w + 1))
		return false;
	long sum = 0;
	for (long k = 0; k <= n; k++) { // the count, the address and data, the checksum
		long b = k ? field(s, 2, nullptr) : n;
		if (b < 0)
			return false;
		sum += b;
	}
	int next = peek(s);
	return (sum & 0xFF) == 0xFF && (next < 0 || hexv.v[next] < 0);
}

} // namespace varnock
