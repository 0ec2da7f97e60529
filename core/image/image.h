// The image as it is built: pages made as data first touches them, so that
// memory follows the data and never the span of the window.  An offset is
// an address less the window's base.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace varnock {

// The whole address space a 16-bit record can reach: a 255-byte record at
// FFFF ends at 100FD, since the bound does not wrap.
constexpr size_t imgmax = 0xFFFF + 0xFF;

// Eight bytes of marks or data as one word, as the loops over a page take
// them.
inline uint64_t load64(const unsigned char *s)
{
	uint64_t w;
	memcpy(&w, s, 8);
	return w;
}

inline void store64(unsigned char *to, uint64_t w)
{
	memcpy(to, &w, 8);
}

// 0xFF in each byte of x that is not zero, 0 in the others.
inline uint64_t bytesset(uint64_t x)
{
	constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
	uint64_t high = (((x & low7) + low7) | x) & ~low7;
	return (high >> 7) * 0xFF;
}

constexpr unsigned pbits = 16;
constexpr size_t psize = size_t(1) << pbits;
constexpr uint64_t pmask = psize - 1;

// Where a page stands in its placement.  Records that follow each other
// without a gap, up or down the addresses, as most files have them, are
// written but marked only as one run, [runfrom, runto), once it ends.
// lowest is the lowest offset written: what lies below it is a gap.
// [markedfrom, markedto) is marked throughout, as a file given again over
// itself finds it: its marks need no look.
struct placestate {
	size_t runfrom, runto, lowest;
	size_t markedfrom, markedto;
};

// One page: every data byte at its offset, and for each offset whether a
// record wrote it (its mark: the input's number, not 00) or not (00), so
// that a second record for it can be told apart from a gap.  len is one
// past the highest offset written.  Both arrays have room for a word read
// past the end.
struct page {
	unsigned char bytes[psize + 8];
	unsigned char marks[psize + 8];
	size_t len;
	placestate state;
};

// Pages by offset >> pbits, through a table of 256 tables of 256: 4 GiB.
struct image {
	page **table[256] = {};
	uint64_t len = 0;       // one past the highest offset written
	uint64_t npages = 0;    // pages made
	unsigned char mark = 0; // the mark of the bytes being placed now
	page *spare = nullptr;  // a page kept from a conversion before
};

// The page of offset x, made if need be; null where memory runs out.
page *pageof(image &img, uint64_t x);
// The page of offset x if it was made, else null.
page *findpage(const image &img, uint64_t x);
// The mark of the input that gave the byte at offset x, 0 for none: its
// own, or the mark in hand where the byte lies in a run not yet marked, as
// a page one input gave whole stays.
unsigned char markof(const image &img, uint64_t x);
// How many bytes from offset x on, one after another, bear mark: the
// stretch of one input's data that a later one ran into.
uint64_t markedrun(const image &img, uint64_t x, unsigned char mark);

// Every page let go: an image with nothing written.
void clearimage(image &img);
// Once an input is in: every page's pending run marked, so that the next
// input, with a mark of its own, finds every byte this one gave.
void endinput(image &img);
// Before an input's first byte: the input before ended (never for the
// first, whose last run may cover a page and need no marks at all), and
// this one given a mark of its own.
void nextinput(image &img);
// Once the last byte is placed: the gaps of every page filled.
void fillgaps(image &img, unsigned char fill);

// The bytes of the image from offset at on, want of them at most: a pointer
// to them and in n how many (at least one).  Past what was written, and in
// pages never made, the fill byte.  Valid until the next call.
const unsigned char *imagepiece(const image &img, unsigned char fill, uint64_t at, uint64_t want, uint64_t &n);

// Each page made, in order of offset, as far as the last one: f(index,
// slot), where slot is the table's entry for it.
template <class F> void eachpage(const image &img, F f)
{
	uint64_t left = img.npages;
	for (size_t i = 0; i < 256 && left; i++) {
		page **t = img.table[i];
		for (size_t j = 0; t && j < 256 && left; j++)
			if (t[j]) {
				left--;
				f(uint64_t(i << 8 | j), t[j]);
			}
	}
}

// The stretches of written bytes of one page, [from, to) in it, in order:
// f(ctx, from, to) for each; with mark, only those of the input of that
// mark.  pending is the mark of the run in hand, written though not yet
// marked.
void pagestretches(const page &pg, unsigned char mark, unsigned char pending,
	void (*f)(void *ctx, size_t from, size_t to), void *ctx);

// The first stretch of written bytes that ends after offset x, once the
// last input is in: [from, to), from not below x, running on through the
// pages after as far as the bytes are written; false where none is.
bool stretchfrom(const image &img, uint64_t x, uint64_t &from, uint64_t &to);

// The stretches of written bytes, in order of offset: f(from, to) for each;
// with mark, only those of the input of that mark.
template <class F> void blocks(const image &img, F f, unsigned char mark = 0)
{
	// Stretches that meet across a page's edge are one.
	struct joined {
		F &f;
		uint64_t pagestart, start, end;
		bool open;
	} j{f, 0, 0, 0, false};
	eachpage(img, [&](uint64_t i, const page *pg) {
		j.pagestart = i << pbits;
		pagestretches(
			*pg, mark, img.mark,
			[](void *ctx, size_t from, size_t to) {
				joined &j = *static_cast<joined *>(ctx);
				uint64_t a = j.pagestart + from, b = j.pagestart + to;
				if (j.open && a == j.end) {
					j.end = b;
					return;
				}
				if (j.open)
					j.f(j.start, j.end);
				j.start = a;
				j.end = b;
				j.open = true;
			},
			&j);
	});
	if (j.open)
		f(j.start, j.end);
}

} // namespace varnock
