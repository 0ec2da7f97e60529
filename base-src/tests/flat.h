// The image a conversion left, as the bytes a save would write.
#pragma once

#include "image/image.h"

#include <string>

using namespace varnock;

inline std::string flat(const image &img, unsigned char fill = 0, uint64_t size = 0)
{
	std::string s;
	if (size == 0)
		size = img.len;
	for (uint64_t at = 0, n; at < size; at += n) {
		const unsigned char *p = imagepiece(img, fill, at, size - at, n);
		s.append(reinterpret_cast<const char *>(p), n);
	}
	return s;
}
