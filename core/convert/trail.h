// The places an input gave its bytes from, kept as it is read where it
// cannot be read again (standard input, a pipe): for the earlier place of
// a conflict.  Private to the conversion's room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace varnock {

struct trail;

// The trail of input k (from 0), open as f, made empty: null where f is a
// regular file other than standard input, which is read again instead.
trail *tracefor(size_t k, FILE *f);
// count records of n bytes placed from full address a on, the first one's
// data on line line from column col, each next one on the next line from
// the same column.
void note(trail &t, uint64_t a, unsigned n, uint64_t line, uint64_t col, uint64_t count);

} // namespace varnock
