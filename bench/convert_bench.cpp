// Bytes of HEX per second through convert alone, from a file in memory,
// so that a change to the loop can be judged without the noise of a whole
// process.
#include "convert/convert.h"
#include "records.h"

#include <random>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

using namespace varnock;

namespace {

// The largest image, as objcopy writes it: 16-byte records, CR LF; with
// repeats, the records that many times over.
std::string w1(int repeats)
{
	std::mt19937 rng(1);
	std::string image(0x10000, '\0');
	for (auto &b : image)
		b = char(rng());
	std::string hex = records(image), all;
	for (int i = 0; i < repeats; i++)
		all += hex;
	return all + ":00000001FF\r\n";
}

image img;

void bm_convert(benchmark::State &state)
{
	std::string hex = w1(int(state.range(0)));
	int fd = memfd_create("hex", 0);
	if (fd < 0 || write(fd, hex.data(), hex.size()) != ssize_t(hex.size()))
		state.SkipWithError("no file in memory");
	for (auto _ : state) {
		lseek(fd, 0, SEEK_SET);
		FILE *in = fdopen(dup(fd), "rb");
		result r = convert(in, img);
		fclose(in);
		if (r.f != fault::none)
			state.SkipWithError("conversion failed");
		benchmark::DoNotOptimize(img.len);
	}
	close(fd);
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(hex.size()));
	state.SetLabel(state.range(0) == 1 ? "in order" : "repeated");
}

} // namespace

BENCHMARK(bm_convert)->Arg(1)->Arg(8);
BENCHMARK_MAIN();
