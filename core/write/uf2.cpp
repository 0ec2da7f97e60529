// UF2, the file a boot loader's USB drive takes: a block of 512 bytes for
// each 256-byte page of the window, by address, that holds data (every
// page with --fill), its gaps as the fill byte; each block with its two
// start magics, the flags (the family ID's), its page's address, 256
// bytes of payload, its number, the count of blocks, the family ID and
// the end magic, all little-endian, the data area zero past the payload.
#include "write.h"
#include "text.h"

namespace varnock {

namespace {

using namespace text;

constexpr uint32_t magic0 = 0x0A324655, magic1 = 0x9E5D5157, magicend = 0x0AB16F30;
constexpr uint32_t familyflag = 0x00002000;
constexpr uint64_t pagesize = 256, blocksize = 512;

// The family IDs of the UF2 registry that boards are known to take.
struct family {
	char name[16];
	uint32_t id;
};
constexpr family families[] = {
	{"rp2040", 0xE48BFF56},
	{"rp2350-arm-s", 0xE48BFF59},
	{"rp2350-riscv", 0xE48BFF5A},
	{"rp2350-arm-ns", 0xE48BFF5B},
	{"rp2xxx-absolute", 0xE48BFF57},
	{"samd21", 0x68ED2B88},
	{"samd51", 0x55114460},
	{"nrf52840", 0xADA52840},
	{"nrf52833", 0x621E937A},
	{"stm32f4", 0x57755A57},
	{"stm32f1", 0x5EE21072},
	{"stm32h7", 0x6DB66082},
	{"stm32l4", 0x00FF6919},
	{"esp32s2", 0xBFDD4EEE},
	{"esp32s3", 0xC47E5767},
};

void le32(unsigned char *o, uint32_t v)
{
	o[0] = (unsigned char)v;
	o[1] = (unsigned char)(v >> 8);
	o[2] = (unsigned char)(v >> 16);
	o[3] = (unsigned char)(v >> 24);
}

// The pages the job writes: counted once, from the stretches.
uint64_t pagecount(const writejob &job)
{
	uint64_t n = 0, page = 0, from, to;
	for (uint64_t x = 0; spanfrom(job, x, from, to); x = to) {
		uint64_t p0 = addressof(job, from) & ~(pagesize - 1), p1 = (addressof(job, to - 1)) & ~(pagesize - 1);
		n += (p1 - p0) / pagesize + 1 - (n && p0 == page);
		page = p1;
	}
	return n;
}

struct uf2state {
	uint64_t page;     // the address of the next page to look from
	uint64_t from, to; // the stretch of the view in hand, looked for once, not once a page
	uint64_t blocks;   // written so far
	uint64_t count;    // in all, once begun
	bool begun;
};
static_assert(sizeof(uf2state) <= statemax, "the state fits its room");

size_t step(void *state, const writejob &job, unsigned char *out)
{
	auto &s = *static_cast<uf2state *>(state);
	if (!s.begun) {
		s.count = pagecount(job);
		s.begun = true;
	}
	if (!out) {
		uint64_t m = s.count - s.blocks, room = countmax / blocksize;
		m = m < room ? m : room;
		s.blocks += m;
		return size_t(m * blocksize);
	}
	size_t n = 0;
	const uint64_t zero = addressof(job, 0), vsize = viewsize(job.v);
	fetcher f{job.v};
	while (n + blocksize <= stepmax && s.blocks < s.count) {
		uint64_t x = s.page > zero ? s.page - zero : 0;
		if (x >= s.to && !spanfrom(job, x, s.from, s.to))
			break;
		uint64_t page = addressof(job, x > s.from ? x : s.from) & ~(pagesize - 1);
		unsigned char *b = out + n;
		memset(b, 0, blocksize);
		le32(b, magic0);
		le32(b + 4, magic1);
		le32(b + 8, familyflag);
		le32(b + 12, uint32_t(page));
		le32(b + 16, uint32_t(pagesize));
		le32(b + 20, uint32_t(s.blocks));
		le32(b + 24, uint32_t(s.count));
		le32(b + 28, job.o->out.family);
		le32(b + 508, magicend);
		// The page's bytes the view holds; the rest of it, below the
		// window or past its end, the fill.
		unsigned char *d = b + 32;
		memset(d, job.v.fill, pagesize);
		uint64_t x0 = page > zero ? page - zero : 0, x1 = page + pagesize - zero;
		x1 = x1 < vsize ? x1 : vsize;
		for (uint64_t x = x0; x < x1;) {
			uint64_t got;
			const unsigned char *p = f.piece(x, x1, got);
			got = got < x1 - x ? got : x1 - x;
			memcpy(d + (zero + x - page), p, size_t(got));
			x += got;
		}
		n += blocksize;
		s.blocks++;
		s.page = page + pagesize;
	}
	return n;
}

writefault vet(const writejob &job, writewhy &why)
{
	return why.f = job.o->out.hasfamily ? writefault::none : writefault::nofamily;
}

} // namespace

bool familynamed(const char *s, uint32_t &id)
{
	for (const family &f : families)
		if (strcmp(f.name, s) == 0) {
			id = f.id;
			return true;
		}
	if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
		s += 2;
	uint64_t v = 0;
	const char *p = s;
	for (int d; *p && (d = hexv.v[(unsigned char)*p]) >= 0 && p - s < 8; p++)
		v = v << 4 | unsigned(d);
	if (p == s || *p)
		return false;
	id = uint32_t(v);
	return true;
}

extern const stepper uf2steps = {step, vet};

} // namespace varnock
