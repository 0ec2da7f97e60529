#include "convert.h"

#include <cerrno>

int aton(int ch)
{
	ch &= 0xFF;
	return ch < 0x3A ? ch - 0x30 : ch - 0x37;
}

namespace {

int next(FILE *f, result &r)
{
	int c = getc(f);
	if (c == EOF) {
		r.f = ferror(f) ? rdfail : trunc;
		r.err = errno;
	}
	return c;
}

// A field of n hex digits, most significant first; -1 once a fault is set.
// Lower-case digits are folded here, not in aton, which keeps its plain rule.
long field(FILE *f, int n, result &r)
{
	long v = 0;
	while (n-- > 0) {
		int c = next(f, r);
		if (c == EOF)
			return -1;
		if (c >= 'a' && c <= 'f')
			c -= 'a' - 'A';
		if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
			r.f = digit;
			r.c = c;
			return -1;
		}
		v = v << 4 | aton(c);
	}
	return v;
}

bool put(FILE *f, int b, result &r)
{
	if (putc(b, f) == EOF) {
		r.f = wrfail;
		r.err = errno;
		return false;
	}
	return true;
}

void loop(FILE *infile, FILE *otfile, variant v, result &r)
{
	unsigned long count = 0;

	for (;;) {
		int c;
		while ((c = next(infile, r)) != ':') {
			if (c == EOF)
				return;
			if (c == '\n')
				r.line++;
		}
		long t = field(infile, 2, r);
		if (t <= 0)
			return; // a fault, or the end record: nothing after it is read
		long u = field(infile, 4, r);
		long type = field(infile, 2, r);
		if (u < 0 || type < 0)
			return;
		switch (type) {
		case 0:
			break;
		case 2: // extended segment and linear address: only 0000 fits 16 bits
		case 4:
			if (t != 2 || field(infile, 4, r) != 0) {
				if (r.f == none)
					r.f = wide;
				return;
			}
			continue;
		case 3: // start addresses hold no image data
		case 5:
			continue;
		default:
			r.f = rtype;
			r.c = int(type);
			return;
		}
		while (count < (unsigned long)u) {
			if (!put(otfile, 0, r))
				return;
			count++;
		}
		unsigned long end = (unsigned long)u + t;
		while (v == lenbound ? t > 0 : count < end) {
			long b = field(infile, 2, r);
			if (b < 0 || !put(otfile, int(b), r))
				return;
			t--;
			count++;
		}
	}
}

} // namespace

result convert(FILE *infile, FILE *otfile, variant v)
{
	result r{none, 1, 0, 0};
	loop(infile, otfile, v, r);
	if (fclose(infile) == EOF && r.f == none) {
		r.f = rdfail;
		r.err = errno;
	}
	if (fclose(otfile) == EOF && r.f == none) {
		r.f = wrfail;
		r.err = errno;
	}
	return r;
}
