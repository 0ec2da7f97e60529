// The image as it is built: pages made as data first touches them, so that
// memory follows the data and never the span of the window.  An offset is
// an address less the window's base.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnock {

// The whole address space a 16-bit record can reach: a 255-byte record at
// FFFF ends at 100FD, since the bound does not wrap.
constexpr size_t imgmax = 0xFFFF + 0xFF;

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

// The stretches of written bytes, in order of offset: f(from, to) for each;
// with mark, only those of the input of that mark.
template <class F> void blocks(const image &img, F f, unsigned char mark = 0)
{
	uint64_t start = 0, end = 0;
	bool open = false;
	eachpage(img, [&](uint64_t i, const page *pg) {
		uint64_t p0 = i << pbits;
		// The run in hand is written though not yet marked.
		for (size_t k = 0; k < pg->len; k++) {
			unsigned char m = pg->marks[k]                                    ? pg->marks[k]
					  : k >= pg->state.runfrom && k < pg->state.runto ? img.mark
											  : 0;
			if (!m || (mark && m != mark))
				continue;
			uint64_t x = p0 + k;
			if (open && x == end) {
				end++;
				continue;
			}
			if (open)
				f(start, end);
			start = x;
			end = x + 1;
			open = true;
		}
	});
	if (open)
		f(start, end);
}

} // namespace varnock
