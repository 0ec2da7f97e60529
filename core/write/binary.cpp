// The image's bytes as they are: the window padded with the fill, its words
// swapped, one lane of a set; the view makes each piece.
#include "write.h"

namespace varnock {

namespace {

const unsigned char *viewpart(const void *ctx, uint64_t at, uint64_t want, uint64_t &n)
{
	return viewpiece(*static_cast<const view *>(ctx), at, want, n);
}

// A gap of fill 00 told as such: a new file keeps it as a hole.
const unsigned char *viewzeros(const void *ctx, uint64_t at, uint64_t want, uint64_t &n)
{
	return viewpieceorgap(*static_cast<const view *>(ctx), at, want, n);
}

} // namespace

bytesource binarysource(const view &v)
{
	return {viewsize(v), v.fill == 0 ? viewzeros : viewpart, &v};
}

} // namespace varnock
