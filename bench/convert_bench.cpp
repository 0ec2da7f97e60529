// Bytes of HEX per second through convert alone, on memory streams, so a
// change to the loop can be judged without the noise of a whole process.
#include "convert.h"

#include <random>
#include <string>

#include <benchmark/benchmark.h>

namespace {

// The largest image, as objcopy writes it: 16-byte records, CR LF.
std::string w1()
{
	std::mt19937 rng(1);
	std::string hex;
	char rec[64];
	for (unsigned a = 0; a < 0x10000; a += 16) {
		int n = snprintf(rec, sizeof rec, ":10%04X00", a);
		unsigned sum = 0x10 + (a >> 8) + (a & 0xFF);
		for (int i = 0; i < 16; i++) {
			unsigned b = rng() & 0xFF;
			sum += b;
			n += snprintf(rec + n, sizeof rec - n, "%02X", b);
		}
		snprintf(rec + n, sizeof rec - n, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
		hex += rec;
	}
	return hex + ":00000001FF\r\n";
}

void bm_convert(benchmark::State &state)
{
	static std::string hex = w1();
	static char image[0x10000 + 1];
	variant v = variant(state.range(0));
	for (auto _ : state) {
		FILE *in = fmemopen(hex.data(), hex.size(), "rb");
		FILE *out = fmemopen(image, sizeof image, "wb");
		result r = convert(in, out, v);
		if (r.f != none)
			state.SkipWithError("conversion failed");
		benchmark::DoNotOptimize(image);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(hex.size()));
	state.SetLabel(v == lenbound ? "lenbound" : "endbound");
}

} // namespace

BENCHMARK(bm_convert)->Arg(lenbound)->Arg(endbound);
BENCHMARK_MAIN();
