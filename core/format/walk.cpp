// The block of every look again at an input.
#include "walk.h"

namespace varnock {

namespace {

stream again;

} // namespace

stream &againstream()
{
	return again;
}

} // namespace varnock
