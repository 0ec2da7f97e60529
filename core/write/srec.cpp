// Motorola S-records: an S0 header holding the output's name, as objcopy
// writes it; data records S1, S2 or S3 of --record-length bytes from each
// stretch's first address in steps of that length; an S5 (or S6) record
// with their count; and the terminator of their kind (S9, S8, S7) with the
// start address.
#include "write.h"
#include "text.h"

namespace varnock {

namespace {

using namespace text;

// The address bytes of a data record of type t (1, 2 or 3).
constexpr unsigned width(unsigned t)
{
	return t + 1;
}

// The highest address records of type t hold.
constexpr uint64_t reach(unsigned t)
{
	return t == 1 ? 0xFFFF : t == 2 ? 0xFFFFFF : 0xFFFFFFFF;
}

// The least type whose records hold address a.
constexpr unsigned typefor(uint64_t a)
{
	return a <= reach(1) ? 1 : a <= reach(2) ? 2 : 3;
}

// The most data bytes a record with w address bytes holds: its count byte
// counts the address, the data and the checksum.
constexpr unsigned most(unsigned w)
{
	return 255 - w - 1;
}

// One record of type t ('0' to '9') with the address a in w bytes and the
// n bytes at d, at o: its length.
size_t record(unsigned char *o, char t, unsigned w, uint32_t a, const unsigned char *d, unsigned n, bool crlf)
{
	o[0] = 'S';
	o[1] = (unsigned char)t;
	unsigned count = w + n + 1, sum = count;
	pair(o + 2, count);
	for (unsigned i = 0; i < w; i++) {
		unsigned b = a >> (8 * (w - 1 - i)) & 0xFF;
		pair(o + 4 + 2 * i, b);
		sum += b;
	}
	unsigned char *p = o + 4 + 2 * w;
	sum += hexbytes(p, d, n);
	pair(p + 2 * n, ~sum);
	return 6 + 2 * w + 2 * n + lineend(p + 2 * n + 2, crlf);
}

constexpr uint64_t recordsize(unsigned w, uint64_t n, bool crlf)
{
	return 6 + 2 * w + 2 * n + (crlf ? 2 : 1);
}

// The start address as the terminator holds it: a CS:IP one as the
// linear address it names.
uint64_t startaddress(const writejob &job)
{
	startrec st = startof(job);
	return st.type == 3 ? (uint64_t(st.addr >> 16) << 4) + (st.addr & 0xFFFF) : st.type ? st.addr : 0;
}

// The type of the data records: as --srec-type says, else the least that
// holds the last address and the start address.
unsigned typeof_(const writejob &job)
{
	if (unsigned t = job.o->out.srectype)
		return t;
	uint64_t last = 0, st = startaddress(job);
	lastaddress(job, last);
	return typefor(last > st ? last : st);
}

// What S0 holds: the output's name as typed, as objcopy keeps it, at most
// 40 bytes of it; nothing for standard output.
constexpr size_t namemost = 40;

// Where a step stands, in the zeroed state it starts from.
enum phase : unsigned char { header, data, counted, terminator, done };
struct srecstate {
	uint64_t at, end; // the next data byte, as an offset of the view, and the end of its stretch
	uint64_t records; // data records so far
	phase ph;
	unsigned char type; // of the data records, once begun
};
static_assert(sizeof(srecstate) <= statemax, "the state fits its room");

size_t step(void *state, const writejob &job, unsigned char *out)
{
	auto &s = *static_cast<srecstate *>(state);
	const output &o = job.o->out;
	bool crlf = o.crlf;
	size_t n = 0, limit = out ? stepmax : countmax;
	unsigned char scratch[2 * namemost + 16];
	if (s.ph == header) {
		s.type = (unsigned char)typeof_(job);
		size_t k = job.name ? strlen(job.name) : 0;
		k = k < namemost ? k : namemost;
		n += record(out ? out : scratch, '0', 2, 0, reinterpret_cast<const unsigned char *>(job.name),
			unsigned(k), crlf);
		s.ph = data;
	}
	unsigned w = width(s.type);
	fetcher f{job.v};
	unsigned char tmp[256];
	while (s.ph == data) {
		if (s.at == s.end && !spanfrom(job, s.at, s.at, s.end)) {
			s.ph = counted;
			break;
		}
		uint64_t len = o.reclen;
		if (!out) {
			// A count a call no larger than a 32-bit size holds.
			uint64_t k = s.end - s.at, size = recordsize(w, len, crlf), full = k / len;
			uint64_t room = (limit - n) / size;
			full = full < room ? full : room;
			n += size_t(full * size);
			s.at += full * len;
			s.records += full;
			if (s.at < s.end && s.end - s.at < len && n + recordsize(w, s.end - s.at, crlf) <= limit) {
				n += size_t(recordsize(w, s.end - s.at, crlf));
				s.at = s.end;
				s.records++;
			}
			if (s.at < s.end)
				return n;
			continue;
		}
		while (s.at < s.end) {
			uint64_t k = s.end - s.at;
			unsigned m = unsigned(k < len ? k : len);
			if (n + recordsize(w, m, crlf) > stepmax)
				return n;
			n += record(out + n, char('0' + s.type), w, uint32_t(addressof(job, s.at)),
				f.get(s.at, m, s.end, tmp), m, crlf);
			s.at += m;
			s.records++;
		}
	}
	if (s.ph == counted) {
		if (n + recordsize(3, 0, crlf) > limit)
			return n;
		// S5 holds a count to FFFF, S6 one to FFFFFF; beyond, none is written.
		if (s.records <= 0xFFFFFF)
			n += record(out ? out + n : scratch, s.records <= 0xFFFF ? '5' : '6',
				s.records <= 0xFFFF ? 2 : 3, uint32_t(s.records), nullptr, 0, crlf);
		s.ph = terminator;
	}
	if (s.ph == terminator) {
		if (n + recordsize(4, 0, crlf) > limit)
			return n;
		n += record(out ? out + n : scratch, char('0' + 10 - s.type), w, uint32_t(startaddress(job)), nullptr,
			0, crlf);
		s.ph = done;
	}
	return n;
}

// Records of a type too narrow for an address, or too short for the
// record length.
writefault vet(const writejob &job, writewhy &why)
{
	unsigned t = typeof_(job);
	why.type = t;
	if (firstfrom(job, reach(t) + 1, why.what))
		return why.f = writefault::srecaddr;
	if (startaddress(job) > reach(t)) {
		why.what = startaddress(job);
		return why.f = writefault::srecstart;
	}
	if (job.o->out.reclen > most(width(t))) {
		why.what = most(width(t));
		return why.f = writefault::reclen;
	}
	return writefault::none;
}

} // namespace

extern const stepper srecsteps = {step, vet};

} // namespace varnock
