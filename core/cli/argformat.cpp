// The options of the output's format: -O and what shapes the records of a
// text format (their length, the address records, the start address, the
// line ends, the S-record type), the words of a memory dump, and the
// family of UF2 blocks.
#include "argtable.h"
#include "../write/write.h"

#include <cstring>

namespace varnock::arg {

namespace {

// Decimal from lo to hi.
bool decimal(const char *s, unsigned lo, unsigned hi, unsigned &n)
{
	unsigned v = 0;
	const char *p = s;
	for (; *p >= '0' && *p <= '9' && v <= hi; p++)
		v = v * 10 + unsigned(*p - '0');
	if (p == s || *p || v < lo || v > hi)
		return false;
	n = v;
	return true;
}

// ADDR of --start: hex as --base takes it, a linear start address (05);
// SSSS:OOOO, a segment and an offset of up to four hex digits each (03);
// or none.
bool startval(const char *s, output &o)
{
	if (strcmp(s, "none") == 0) {
		o.startfrom = startuse::none;
		return true;
	}
	uint64_t cs, ip;
	const char *colon = strchr(s, ':');
	char seg[8];
	if (colon) {
		if (size_t(colon - s) >= sizeof seg)
			return false;
		memcpy(seg, s, size_t(colon - s));
		seg[colon - s] = '\0';
		if (!hexval(seg, cs) || !hexval(colon + 1, ip) || cs > 0xFFFF || ip > 0xFFFF)
			return false;
		o.start = {3, uint32_t(cs << 16 | ip)};
	} else {
		if (!hexval(s, ip))
			return false;
		o.start = {5, uint32_t(ip)};
	}
	o.startfrom = startuse::given;
	return true;
}

// N[:be] of --word.
bool wordopt(const char *s, output &o)
{
	char n[4];
	const char *colon = strchr(s, ':');
	size_t k = colon ? size_t(colon - s) : strlen(s);
	if (k >= sizeof n || (colon && strcmp(colon, ":be") != 0))
		return false;
	memcpy(n, s, k);
	n[k] = '\0';
	o.word = wordval(n);
	o.wordbe = colon != nullptr;
	return o.word != 0;
}

} // namespace

unsigned wordval(const char *s)
{
	return s[0] && !s[1] && (s[0] == '1' || s[0] == '2' || s[0] == '4' || s[0] == '8') ? unsigned(s[0] - '0') : 0;
}

bool takeformat(optionkind k, const char *value, opts &o)
{
	output &out = o.out;
	switch (k) {
	case optionkind::format:
		out.formatgiven = true;
		return formatnamed(value, out.format);
	case optionkind::reclen:
		return decimal(value, 1, 255, out.reclen);
	case optionkind::addrs:
		if (strcmp(value, "04") == 0)
			out.addrs = addrrecords::linear;
		else if (strcmp(value, "02") == 0)
			out.addrs = addrrecords::segment;
		else if (strcmp(value, "none") == 0)
			out.addrs = addrrecords::none;
		else
			return false;
		return true;
	case optionkind::start:
		return startval(value, out);
	case optionkind::crlf:
		out.crlf = true;
		return true;
	case optionkind::srectype:
		return decimal(value, 1, 3, out.srectype);
	case optionkind::word:
		return wordopt(value, out);
	case optionkind::family:
		return familynamed(value, out.family) && (out.hasfamily = true);
	default:
		return false;
	}
}

} // namespace varnock::arg
