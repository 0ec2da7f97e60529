// The data records of an image as objcopy -O ihex writes them: 16 bytes a
// record from address 0000 up, upper-case digits, CR LF.  For the tests and
// the benchmark, where objcopy itself cannot be run.
#pragma once

#include <cstdio>
#include <string>

inline std::string records(const std::string &image)
{
	std::string hex;
	char rec[64];
	for (size_t a = 0; a < image.size(); a += 16) {
		size_t k = image.size() - a < 16 ? image.size() - a : 16;
		unsigned sum = unsigned(k + (a >> 8) + (a & 0xFF));
		int m = snprintf(rec, sizeof rec, ":%02X%04X00", unsigned(k), unsigned(a));
		for (size_t i = 0; i < k; i++) {
			sum += (unsigned char)image[a + i];
			m += snprintf(rec + m, sizeof rec - m, "%02X", (unsigned char)image[a + i]);
		}
		snprintf(rec + m, sizeof rec - m, "%02X\r\n", -sum & 0xFF);
		hex += rec;
	}
	return hex;
}
