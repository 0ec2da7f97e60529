// libFuzzer target: the text of --crc, --length and a check's name, up to
// the input's first newline; the bytes after it are fed to the check that
// the text names.  A name read must read back from the name it is given,
// and the value must not depend on how the bytes are cut into pieces, on
// a fill fed as a run, or on a value carried on from a first part.
#include "crc/crc.h"
#include "image/stamp.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace varnock;

namespace {

void must(bool ok)
{
	if (!ok)
		abort();
}

bool same(const checkkind &a, const checkkind &b)
{
	return a.how == b.how && a.width == b.width && a.poly == b.poly && a.init == b.init && a.refin == b.refin &&
	       a.refout == b.refout && a.xorout == b.xorout && a.bytes == b.bytes;
}

void renamed(const checkkind &k)
{
	char buf[160];
	int n = kindname(k, buf, sizeof buf);
	must(n > 0 && size_t(n) < sizeof buf);
	checkkind again{};
	must(parsekind(buf, size_t(n), again) == kindfault::none);
	must(same(k, again));
}

void fed(const checkkind &k, const unsigned char *p, size_t n)
{
	varnock::check whole(k);
	whole.feed(p, n);
	uint32_t v = whole.value();
	// Cut at a whole word, so that a word check holds nothing back there.
	size_t cut = n ? p[0] % (n + 1) / 4 * 4 : 0;
	varnock::check pieces(k);
	pieces.feed(p, cut);
	uint32_t first = pieces.value();
	for (size_t i = cut; i < n; i += 1 + i % 7)
		pieces.feed(p + i, n - i < 1 + i % 7 ? n - i : 1 + i % 7);
	must(pieces.value() == v);
	varnock::check resumed(k);
	resumed.resume(first);
	resumed.feed(p + cut, n - cut);
	must(resumed.value() == v);
	// A fill as a run, against the same bytes one by one.
	unsigned char byte = n ? p[n - 1] : 0;
	uint64_t run = n * 37 + 3;
	varnock::check asrun(k), bytes(k);
	asrun.feed(p, cut);
	asrun.feedfill(byte, run);
	bytes.feed(p, cut);
	for (uint64_t i = 0; i < run; i++)
		bytes.feed(&byte, 1);
	must(asrun.value() == bytes.value());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;
	const char *text = reinterpret_cast<const char *>(data) + 1;
	const char *nl = static_cast<const char *>(memchr(text, '\n', size - 1));
	size_t len = nl ? size_t(nl - text) : size - 1;
	std::string s(text, len);
	const unsigned char *rest = nl ? reinterpret_cast<const unsigned char *>(nl) + 1 : data + size;
	size_t nrest = size_t(data + size - rest);
	checkkind k{};
	stamp st{};
	switch (data[0] % 3) {
	case 0:
		if (parsekind(s.data(), s.size(), k) != kindfault::none)
			return 0;
		break;
	case 1: {
		kindfault why = kindfault::none;
		stampsyntax bad = parsestamp(s.c_str(), st, why);
		must((bad == stampsyntax::kind) == (why != kindfault::none));
		if (bad != stampsyntax::none)
			return 0;
		must(!st.length);
		k = st.kind;
		break;
	}
	case 2:
		if (parselength(s.c_str(), st) != stampsyntax::none)
			return 0;
		must(st.length);
		must(!st.ranged || st.from <= st.to);
		return 0;
	}
	must(!st.ranged || (st.from <= st.to && st.to <= 0xFFFFFFFF));
	must(st.fromend || st.at <= 0xFFFFFFFF);
	must(k.width >= 8 && k.width <= 32 && k.bytes >= 1 && k.bytes <= 4);
	renamed(k);
	fed(k, rest, nrest);
	return 0;
}
