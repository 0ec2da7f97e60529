// An image made of bytes at addresses, as one input, for the writers'
// tests.
#pragma once

#include "convert/convert.h"
#include "image/place.h"

#include <gtest/gtest.h>
#include <map>

using namespace varnock;

// The bytes of an image by address.
using bytemap = std::map<uint64_t, unsigned char>;

// img made of the bytes of m, at addresses less w.base, as one input, and
// finished as a conversion finishes it.
inline void buildimage(image &img, const bytemap &m, const window &w)
{
	startimage(img);
	nextinput(img);
	for (auto &[a, b] : m) {
		uint64_t x = a - w.base;
		page *pg = pageof(img, x);
		ASSERT_NE(pg, nullptr);
		placebytes(*pg, size_t(x & pmask), 1, &b, img.mark);
	}
	result r{};
	finishimage(img, w, 0, r);
	ASSERT_EQ(r.f, fault::none);
}
