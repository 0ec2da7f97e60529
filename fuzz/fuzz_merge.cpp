// libFuzzer target: several HEX texts, the pieces of the input between
// NUL bytes (eight at most), converted in turn into one image as varnock1
// -o makes it, under a window drawn from the first byte.  Nothing must
// crash, and at a conflict the earlier input's record of the byte must be
// found again, as the message that names it needs.
#include "convert/convert.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace varnock;

namespace {

void check(bool ok)
{
	if (!ok)
		abort();
}

// A file in memory, read through its descriptor as any input is.
FILE *memfile(const std::string &text)
{
	int fd = memfd_create("hex", 0);
	check(fd >= 0);
	check(write(fd, text.data(), text.size()) == ssize_t(text.size()));
	check(lseek(fd, 0, SEEK_SET) == 0);
	FILE *f = fdopen(fd, "rb");
	check(f != nullptr);
	return f;
}

image img;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;
	unsigned b = data[0];
	window w;
	w.crop = b & 1;
	w.hasbase = b & 2;
	w.base = b & 4 ? 0x10000 : 0;
	w.size = b & 8 ? 0x800 << (b >> 6) : 0;
	w.fill = 0xFF;
	bool nosum = b & 0x10;
	std::vector<std::string> texts(1);
	for (size_t i = 1; i < size; i++) {
		if (data[i] == '\0' && texts.size() < 8)
			texts.emplace_back();
		else
			texts.back() += char(data[i]);
	}
	std::vector<FILE *> files;
	startimage(img);
	result r{};
	for (const std::string &t : texts) {
		files.push_back(memfile(t));
		r = add(files.back(), img, w, nosum);
		if (r.f == fault::conflict) {
			check(r.earlier < files.size() - 1);
			position at{};
			check(origin(files[r.earlier], r.earlier, r.addr, 0, at));
			check(at.line >= 1 && at.col >= 1);
		}
		if (r.f != fault::none)
			break;
	}
	if (r.f == fault::none) {
		result whole{};
		finishimage(img, w, r.high.n + r.past.n + r.low.n, whole);
		check(whole.f == fault::none || whole.f == fault::alloutside || whole.f == fault::giantimage);
	}
	for (FILE *f : files)
		fclose(f);
	return 0;
}
