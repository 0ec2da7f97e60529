// libFuzzer target: convert against a plain model that reads the input one
// character at a time as the format is described and keeps the image as a
// map of the addresses written.  Any difference in outcome, place,
// character, address or image is a crash.
#include "convert/convert.h"
#include "../tests/flat.h"
#include "format/fast.h"
#include "format/srec.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

// Reads of the input cut short: the descriptor under test and the lengths
// of its reads in turn, so that block boundaries fall anywhere.
static int shortfd = -1;
static unsigned chunkseed = 0;
static bool shorteof = false;
extern "C" ssize_t read(int fd, void *buf, size_t n)
{
	if (fd != shortfd)
		return syscall(SYS_read, fd, buf, n);
	// Once the end is reported, never asked again.
	if (shorteof)
		abort();
	size_t want = n;
	if (chunkseed) {
		chunkseed = chunkseed * 1103515245u + 12345u;
		unsigned r = chunkseed >> 16;
		size_t k = (r & 3) == 0 ? 1 + (r >> 2) % 4 : 1 + (r >> 2) % 200;
		if (k < n)
			n = k;
	}
	ASAN_UNPOISON_MEMORY_REGION(buf, want);
	ssize_t got = syscall(SYS_read, fd, buf, n);
	if (got == 0)
		shorteof = true;
	// What lies past the block just read is stale: no reader may touch it.
	if (got >= 0)
		ASAN_POISON_MEMORY_REGION((char *)buf + got, want - size_t(got));
	return got;
}

namespace {

struct model {
	fault f = fault::none;
	uint64_t line = 1, col = 1;
	int c = 0;
	uint64_t addr = 0;
	int given = 0, want = 0;
	std::string image;
	std::vector<warning> w;
	uint64_t afterline = 0, aftercol = 0, endline = 0;
	uint64_t noendline = 0, noendcol = 0;
	leftout high{}, past{}, low{};
	bool placed = false;
	bool srec = false;
	uint64_t count = 0, digits = 0, records = 0; // srcount, srrecords
	bool fits = true;
};

bool hexdigit(int c)
{
	return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
int hexval(int c)
{
	return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// A line of git's that marks a merge conflict, starting at d[i].
bool conflictline(const uint8_t *d, size_t n, size_t i)
{
	static const std::string marks[] = {"<<<<<<<", "|||||||", ">>>>>>>", "======="};
	for (const std::string &mk : marks) {
		if (n - i < 7 || std::string(reinterpret_cast<const char *>(d + i), 7) != mk)
			continue;
		if (i + 7 == n || d[i + 7] == '\n' || d[i + 7] == '\r' || (mk[0] != '=' && d[i + 7] == ' '))
			return true;
	}
	return false;
}

model reference(const uint8_t *d, size_t n, const opts &o)
{
	model m;
	size_t i = 0, bol = 0;
	std::map<size_t, unsigned char> mem;
	auto at = [&](fault f, size_t where) {
		m.f = f;
		m.col = where - bol + 1;
		return false;
	};
	auto field = [&](int k, long &x) {
		x = 0;
		while (k-- > 0) {
			if (i >= n)
				return at(fault::endofinput, n);
			int c = d[i];
			if (!hexdigit(c)) {
				m.c = c;
				return at(c == '\n' || c == '\r' ? fault::linebreak : fault::baddigit, i);
			}
			i++;
			x = x << 4 | hexval(c);
		}
		return true;
	};
	auto warn = [&](warnkind k, size_t where, int given, int want, uint64_t addr) {
		m.w.push_back({k, {m.line, where - bol + 1}, {given, want}, addr});
	};
	auto left = [&](leftout &l, uint64_t a, uint64_t k, size_t rec) {
		if (l.n == 0)
			l = {0, a, {m.line, rec + 2 - bol + 1}};
		l.n += k;
	};
	uint64_t base = 0;
	// The last record whole, its checksum right, on line soundline, its
	// checksum ending at soundpast; the last an empty data record.
	bool soundend = false, emptylast = false, ended = false;
	uint64_t soundline = 0;
	size_t soundpast = 0;
	for (;;) {
		// Only blanks so far on the line: an S and a digit there is an
		// S-record.
		bool lead = i == bol;
		for (;;) {
			if (i < n && i == bol && conflictline(d, n, i)) {
				at(fault::marker, bol);
				return m;
			}
			if (i >= n && emptylast) {
				ended = true;
				break;
			}
			// Cut after the checksum, after its CR, or past the line end.
			if (i >= n && soundend &&
				(m.line > soundline || i == soundpast ||
					(i == soundpast + 1 && d[soundpast] == '\r'))) {
				m.noendline = m.line;
				m.noendcol = n - bol + 1;
				break;
			}
			if (i >= n) {
				at(fault::endofinput, n);
				return m;
			}
			int c = d[i++];
			if (c == ':')
				break;
			if (c == '\n') {
				m.line++;
				bol = i;
				lead = true;
			} else if (c == 'S' && lead && i < n && d[i] >= '0' && d[i] <= '9') {
				at(fault::srecinhex, i - 1);
				return m;
			} else if (c != ' ' && c != '\t' && c != '\r') {
				lead = false;
			}
		}
		if (m.noendline || ended)
			break;
		size_t rec = i;
		long t, u, type, x;
		soundend = emptylast = false;
		if (!field(2, t) || !field(4, u) || !field(2, type))
			return m;
		if (t == 0 && type == 1)
			break;
		if (t == 0 && type == 0) {
			// Up to two checksum digits; right, it is an empty data
			// record, else the old end record it always was.
			int ck = 0, got = 0;
			while (got < 2 && i < n && hexdigit(d[i]))
				ck = ck * 16 + hexval(d[i++]), got++;
			if (got == 2 && i < n && hexdigit(d[i])) {
				at(fault::emptydigits, i);
				return m;
			}
			if (got < 2 || ((u >> 8) + (u & 0xFF) + ck) % 256 != 0)
				break;
			soundend = emptylast = true;
			soundline = m.line;
			soundpast = i;
			continue;
		}
		if (type == 1) {
			at(fault::enddata, rec);
			return m;
		}
		if ((type == 2 || type == 4) && t != 2) {
			at(fault::extlength, rec);
			return m;
		}
		if ((type == 3 || type == 5) && t == 0) {
			at(fault::startlength, rec);
			return m;
		}
		if (type > 5) {
			m.c = int(type);
			at(fault::rectype, rec + 6);
			return m;
		}
		std::string data;
		int sum = int(t + (u >> 8) + (u & 0xFF) + type);
		for (long k = 0; k < t; k++) {
			if (!field(2, x))
				return m;
			data += char(x);
			sum += int(x);
		}
		// The checksum: two digits, or none; one alone is a digit dropped,
		// the next character at fault.  A file cut in it is cut short.
		size_t ckat = i;
		int ck = -1;
		if (i >= n || (hexdigit(d[i]) && i + 1 >= n)) {
			at(fault::endofinput, n);
			return m;
		}
		if (hexdigit(d[i]) && !hexdigit(d[i + 1])) {
			m.c = d[i + 1];
			at(d[i + 1] == '\n' || d[i + 1] == '\r' ? fault::linebreak : fault::baddigit, i + 1);
			return m;
		}
		if (hexdigit(d[i])) {
			ck = hexval(d[i]) * 16 + hexval(d[i + 1]);
			i += 2;
			if (i < n && hexdigit(d[i])) {
				at(fault::trailing, i);
				return m;
			}
		}
		soundend = ck == (-sum & 0xFF);
		soundline = m.line;
		soundpast = i;
		if (ck != (-sum & 0xFF)) {
			if (!o.nosum) {
				m.given = ck;
				m.want = -sum & 0xFF;
				at(ck < 0 ? fault::nochecksum : fault::checksum, ckat);
				return m;
			}
			warn(ck < 0 ? warnkind::nochecksum : warnkind::checksum, ckat, ck, -sum & 0xFF, 0);
		}
		if (type == 2)
			base = uint64_t((unsigned char)data[0] << 8 | (unsigned char)data[1]) << 4;
		if (type == 4)
			base = uint64_t((unsigned char)data[0] << 8 | (unsigned char)data[1]) << 16;
		if (type != 0)
			continue;
		// The window: the 16-bit default, or [lo, hi) of 32-bit addresses.
		uint64_t a = base + uint64_t(u), len = uint64_t(t), skip = 0;
		bool wide = o.win.hasbase || o.win.size;
		uint64_t lo = o.win.hasbase ? o.win.base : 0;
		uint64_t hi = !wide ? 0x100FE : o.win.size ? lo + o.win.size : uint64_t(1) << 32;
		uint64_t cut = !wide && o.win.crop ? 0x10000 : hi;
		if (!wide && a > 0xFFFF) {
			if (!o.win.crop) {
				m.addr = a;
				m.placed = !mem.empty();
				at(fault::above16, rec + 2);
				return m;
			}
			left(m.high, a, len, rec);
			continue;
		}
		if (a < lo) {
			skip = lo - a < len ? lo - a : len;
			if (!o.win.crop) {
				m.addr = a;
				at(fault::belowbase, rec + 2);
				return m;
			}
			left(m.low, a, skip, rec);
		}
		if (a + len > cut) {
			uint64_t keep = a < cut ? cut - a : 0;
			keep = keep > skip ? keep : skip;
			if (wide && !o.win.crop) {
				m.addr = a + keep;
				at(o.win.size ? fault::pastsize : fault::past32, rec + 2);
				return m;
			}
			if (o.win.crop) {
				left(wide ? m.past : m.high, a + keep, len - keep, rec);
				len = keep;
			}
		}
		for (uint64_t k = skip; k < len; k++) {
			auto w = mem.find(size_t(a + k - lo));
			if (w != mem.end() && w->second != (unsigned char)data[k]) {
				warn(warnkind::overlap, rec + 8 + 2 * size_t(k), 0, 0, a + k);
				break;
			}
		}
		for (uint64_t k = skip; k < len; k++)
			mem[size_t(a + k - lo)] = (unsigned char)data[k];
	}
	uint64_t out = m.high.n + m.past.n + m.low.n;
	if (mem.empty() && out) {
		m.f = fault::alloutside;
		m.addr = out;
		return m;
	}
	if (o.win.hasbase && !o.win.size && !mem.empty() && mem.rbegin()->first + 1 > giantlimit) {
		m.f = fault::giantimage;
		m.addr = mem.rbegin()->first + 1;
		return m;
	}
	if (!m.noendline)
		m.endline = m.line;
	// The rest of the file: the first well-formed data record there, up
	// to an S-record.
	for (bool lead = i == bol; i < n && !m.noendline; i++) {
		if (i == bol && conflictline(d, n, i))
			break;
		if (d[i] == '\n') {
			m.line++;
			bol = i + 1;
			lead = true;
			continue;
		}
		if (d[i] == 'S' && lead && i + 1 < n && d[i + 1] >= '0' && d[i + 1] <= '9')
			break;
		if (d[i] != ' ' && d[i] != '\t' && d[i] != '\r')
			lead = false;
		if (d[i] != ':')
			continue;
		size_t k = i + 1;
		auto byte = [&](int &v) {
			if (k + 1 >= n || !hexdigit(d[k]) || !hexdigit(d[k + 1]))
				return false;
			v = hexval(d[k]) * 16 + hexval(d[k + 1]);
			k += 2;
			return true;
		};
		int t = 0, hu = 0, hl = 0, ty = 0, b = 0, sum;
		if (!byte(t) || t == 0 || !byte(hu) || !byte(hl) || !byte(ty) || ty != 0)
			continue;
		sum = t + hu + hl;
		bool good = true;
		for (int j = 0; j <= t && (good = byte(b)); j++)
			sum += b;
		if (good && (sum & 0xFF) == 0) {
			m.afterline = m.line;
			m.aftercol = i + 1 - bol + 1;
			break;
		}
	}
	if (!mem.empty()) {
		m.image.assign(mem.rbegin()->first + 1, char(o.win.fill));
		for (auto [a, b] : mem)
			m.image[a] = char(b);
	}
	return m;
}

// The S-record file d, its first S at d[i - 1], read as the format is
// described: the same window, the same image and the same places.
model sreference(const uint8_t *d, size_t n, const opts &o, size_t i, size_t bol, uint64_t line)
{
	static const unsigned width[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
	model m;
	m.srec = true;
	m.line = line;
	std::map<size_t, unsigned char> mem;
	auto at = [&](fault f, size_t where) {
		m.f = f;
		m.col = where - bol + 1;
		return false;
	};
	auto warn = [&](warnkind k, size_t where, int given, int want, uint64_t addr) {
		m.w.push_back({k, {m.line, where - bol + 1}, {given, want}, addr});
	};
	auto left = [&](leftout &l, uint64_t a, uint64_t k, size_t rec) {
		if (l.n == 0)
			l = {0, a, {m.line, rec + 2 - bol + 1}};
		l.n += k;
	};
	bool soundend = false;
	uint64_t soundline = 0, records = 0;
	size_t soundpast = 0;
	for (bool first = true;; first = false) {
		if (!first) {
			bool lead = i == bol, found = false;
			while (!found) {
				if (i < n && i == bol && conflictline(d, n, i)) {
					at(fault::marker, bol);
					return m;
				}
				if (i >= n) {
					if (soundend && (m.line > soundline || i == soundpast)) {
						m.noendline = m.line;
						m.noendcol = n - bol + 1;
						break;
					}
					at(fault::endofinput, n);
					return m;
				}
				int c = d[i++];
				if (c == '\n') {
					m.line++;
					bol = i;
					lead = true;
				} else if (lead && c == 'S') {
					found = true;
				} else if (lead && c == ':') {
					at(fault::hexinsrec, i - 1);
					return m;
				} else if (c != ' ' && c != '\t' && c != '\r') {
					lead = false;
				}
			}
			if (!found)
				break;
		}
		soundend = false;
		if (i >= n) {
			at(fault::endofinput, n);
			return m;
		}
		int c = d[i];
		if (c == '\n' || c == '\r' || c < '0' || c > '9' || c == '4') {
			m.c = c;
			at(c == '\n' || c == '\r' ? fault::linebreak : fault::srtype, i);
			return m;
		}
		unsigned type = unsigned(c - '0');
		size_t rec = ++i;
		// The count, as any field.
		long count = 0;
		for (int k = 0; k < 2; k++) {
			if (i >= n)
				return at(fault::endofinput, n), m;
			if (!hexdigit(d[i])) {
				m.c = d[i];
				return at(d[i] == '\n' || d[i] == '\r' ? fault::linebreak : fault::baddigit, i), m;
			}
			count = count << 4 | hexval(d[i++]);
		}
		unsigned w = width[type];
		if (unsigned(count) < w + 1 || (type >= 5 && unsigned(count) != w + 1)) {
			m.fits = false;
			m.count = uint64_t(count);
			return at(fault::srcount, rec), m;
		}
		uint64_t got = 0;
		auto nodigit = [&]() {
			if (i >= n)
				return at(fault::endofinput, n);
			if (d[i] == '\n' || d[i] == '\r') {
				m.count = uint64_t(count);
				m.digits = got;
				return at(fault::srcount, rec);
			}
			m.c = d[i];
			return at(fault::baddigit, i);
		};
		unsigned sum = unsigned(count);
		uint32_t u = 0;
		std::string data;
		for (long k = 0; k + 1 < count; k++) {
			unsigned b = 0;
			for (int h = 0; h < 2; h++, got++, i++) {
				if (i >= n || !hexdigit(d[i]))
					return nodigit(), m;
				b = b << 4 | unsigned(hexval(d[i]));
			}
			sum += b;
			if (unsigned(k) < w)
				u = u << 8 | b;
			else
				data += char(b);
		}
		size_t ckat = i;
		int ck = -1;
		if (i >= n)
			return at(fault::endofinput, n), m;
		if (hexdigit(d[i])) {
			i++;
			got++;
			if (i >= n || !hexdigit(d[i]))
				return nodigit(), m;
			ck = hexval(d[i - 1]) * 16 + hexval(d[i]);
			i++;
			got++;
			if (i < n && hexdigit(d[i])) {
				while (i < n && hexdigit(d[i]))
					i++, got++;
				m.count = uint64_t(count);
				m.digits = got;
				return at(fault::srcount, rec), m;
			}
		}
		int want = int(~sum & 0xFF);
		if (ck != want) {
			if (!o.nosum) {
				m.given = ck;
				m.want = want;
				return at(ck < 0 ? fault::nochecksum : fault::checksum, ckat), m;
			}
			warn(ck < 0 ? warnkind::nochecksum : warnkind::checksum, ckat, ck, want, 0);
		}
		soundend = ck == want;
		soundline = m.line;
		soundpast = i;
		if (type == 0)
			continue;
		if (type >= 7)
			break;
		if (type >= 5) {
			if (u != records) {
				m.count = u;
				m.records = records;
				return at(fault::srrecords, rec + 2), m;
			}
			continue;
		}
		records++;
		// The window, as for an Intel HEX record's full address.
		uint64_t a = uint64_t(u) + uint64_t(o.win.moveby), len = data.size(), skip = 0;
		if (len == 0)
			continue;
		bool wide = o.win.hasbase || o.win.size;
		uint64_t lo = o.win.hasbase ? o.win.base : 0;
		uint64_t hi = !wide ? 0x100FE : o.win.size ? lo + o.win.size : uint64_t(1) << 32;
		uint64_t cut = !wide && o.win.crop ? 0x10000 : hi;
		if (!wide && a > 0xFFFF) {
			if (!o.win.crop) {
				m.addr = a;
				m.placed = !mem.empty();
				return at(fault::above16, rec + 2), m;
			}
			left(m.high, a, len, rec);
			continue;
		}
		if (a < lo) {
			skip = lo - a < len ? lo - a : len;
			if (!o.win.crop) {
				m.addr = a;
				return at(fault::belowbase, rec + 2), m;
			}
			left(m.low, a, skip, rec);
		}
		if (a + len > cut) {
			uint64_t keep = a < cut ? cut - a : 0;
			keep = keep > skip ? keep : skip;
			if (wide && !o.win.crop) {
				m.addr = a + keep;
				return at(o.win.size ? fault::pastsize : fault::past32, rec + 2), m;
			}
			if (o.win.crop) {
				left(wide ? m.past : m.high, a + keep, len - keep, rec);
				len = keep;
			}
		}
		for (uint64_t k = skip; k < len; k++) {
			auto f = mem.find(size_t(a + k - lo));
			if (f != mem.end() && f->second != (unsigned char)data[k]) {
				warn(warnkind::overlap, rec + 2 + 2 * w + 2 * size_t(k), 0, 0, a + k);
				break;
			}
		}
		for (uint64_t k = skip; k < len; k++)
			mem[size_t(a + k - lo)] = (unsigned char)data[k];
	}
	uint64_t out = m.high.n + m.past.n + m.low.n;
	if (mem.empty() && out) {
		m.f = fault::alloutside;
		m.addr = out;
		return m;
	}
	if (o.win.hasbase && !o.win.size && !mem.empty() && mem.rbegin()->first + 1 > giantlimit) {
		m.f = fault::giantimage;
		m.addr = mem.rbegin()->first + 1;
		return m;
	}
	if (!m.noendline)
		m.endline = m.line;
	// The rest after the terminator: the first well-formed data record at
	// a line start, up to an Intel HEX record or a marker.
	for (bool lead = false; i < n && !m.noendline; i++) {
		if (i == bol && conflictline(d, n, i))
			break;
		if (d[i] == '\n') {
			m.line++;
			bol = i + 1;
			lead = true;
			continue;
		}
		if (d[i] == ' ' || d[i] == '\t' || d[i] == '\r')
			continue;
		if (lead && d[i] == ':')
			break;
		bool s = lead && d[i] == 'S';
		lead = false;
		if (!s || i + 1 >= n || d[i + 1] < '1' || d[i + 1] > '3')
			continue;
		size_t k = i + 2;
		auto byte = [&](int &v) {
			if (k + 1 >= n || !hexdigit(d[k]) || !hexdigit(d[k + 1]))
				return false;
			v = hexval(d[k]) * 16 + hexval(d[k + 1]);
			k += 2;
			return true;
		};
		int cnt = 0, b = 0;
		if (!byte(cnt) || unsigned(cnt) < width[d[i + 1] - '0'] + 1)
			continue;
		int sum = cnt;
		bool good = true;
		for (int j = 0; j < cnt && (good = byte(b)); j++)
			sum += b;
		if (good && (sum & 0xFF) == 0xFF && (k >= n || !hexdigit(d[k]))) {
			m.afterline = m.line;
			m.aftercol = i + 1 - bol + 1;
			break;
		}
	}
	if (!mem.empty()) {
		m.image.assign(mem.rbegin()->first + 1, char(o.win.fill));
		for (auto [a, b] : mem)
			m.image[a] = char(b);
	}
	return m;
}

// The input read as its first record says: past a byte order mark and
// blanks, an S and a digit is S-records, anything else Intel HEX.
model anyreference(const uint8_t *d, size_t n, const opts &o)
{
	size_t i = n >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF ? 3 : 0, bol = 0;
	uint64_t line = 1;
	for (; i < n && (d[i] == ' ' || d[i] == '\t' || d[i] == '\r' || d[i] == '\n'); i++)
		if (d[i] == '\n') {
			line++;
			bol = i + 1;
		}
	if (i + 1 < n && d[i] == 'S' && d[i + 1] >= '0' && d[i + 1] <= '9')
		return sreference(d, n, o, i + 1, bol, line);
	return reference(d, n, o);
}

void check(bool ok)
{
	if (!ok)
		abort();
}

image img;

void run(const std::string &padded, const opts &o)
{
	// A file in memory, read through its descriptor as convert reads any.
	int fd = memfd_create("hex", 0);
	check(fd >= 0);
	check(write(fd, padded.data(), padded.size()) == ssize_t(padded.size()));
	check(lseek(fd, 0, SEEK_SET) == 0);
	FILE *in = fdopen(fd, "rb");
	check(in != nullptr);
	shortfd = fd;
	shorteof = false;
	result r = convert(in, img, o.win, o.nosum);
	shortfd = -1;
	fclose(in);

	model m = anyreference(reinterpret_cast<const uint8_t *>(padded.data()), padded.size(), o);
	check(r.f == m.f);
	check(r.srec == m.srec);
	if (r.f != fault::none && r.f != fault::readerror && r.f != fault::alloutside && r.f != fault::giantimage) {
		check(r.at.line == m.line);
		check(r.at.col == m.col);
	}
	if (r.f == fault::baddigit || r.f == fault::linebreak || r.f == fault::srtype)
		check(r.character == m.c);
	if (r.f == fault::srcount)
		check(r.counts.fits == m.fits && r.counts.count == m.count && (!m.fits || r.counts.digits == m.digits));
	if (r.f == fault::srrecords)
		check(r.counts.count == m.count && r.counts.records == m.records);
	if (r.f == fault::rectype)
		check(int(r.rectype) == m.c);
	if (r.f == fault::above16 || r.f == fault::pastsize || r.f == fault::belowbase || r.f == fault::past32)
		check(r.addr == m.addr);
	if (r.f == fault::alloutside)
		check(r.dropped == m.addr);
	if (r.f == fault::giantimage)
		check(r.giant.span == m.addr);
	if (r.f == fault::above16)
		check(r.dataplaced == m.placed);
	if (r.f == fault::checksum || r.f == fault::nochecksum)
		check(r.sum.given == m.given && r.sum.want == m.want);
	// The hint of records that overlap as word addresses make them is
	// advice of the placement's, which the model of the format does not
	// make: it is left out of the comparison (its own tests hold it).
	std::vector<warning> told;
	for (uint64_t k = 0; k < r.nwarn && k < maxwarn; k++)
		if (r.w[k].kind != warnkind::wordaddr)
			told.push_back(r.w[k]);
	uint64_t hints = (r.nwarn < maxwarn ? r.nwarn : maxwarn) - told.size();
	check(r.nwarn - hints == m.w.size());
	for (size_t k = 0; k < m.w.size() && k < told.size(); k++)
		check(told[k].kind == m.w[k].kind && told[k].at.line == m.w[k].at.line &&
			told[k].at.col == m.w[k].at.col && told[k].sum.given == m.w[k].sum.given &&
			told[k].sum.want == m.w[k].sum.want && told[k].addr == m.w[k].addr);
	if (r.f != fault::none)
		return;
	check(r.endline == m.endline && r.after.line == m.afterline && r.after.col == m.aftercol);
	check(r.noend.line == m.noendline && r.noend.col == m.noendcol && r.aftererr == 0);
	for (auto [a, b] : {std::pair{r.high, m.high}, std::pair{r.past, m.past}, std::pair{r.low, m.low}})
		check(a.n == b.n && a.addr == b.addr && a.at.line == b.at.line && a.at.col == b.at.col);
	check(flat(img, o.win.fill) == m.image);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t insize)
{
	// convert reads 64 KiB blocks.  A first byte of 15 mod 16 puts the rest
	// of the input just before the end of the first block, behind blanks,
	// so that records fall across the boundary.  (One input in sixteen: the
	// blanks cost time.)
	std::string padded;
	if (insize > 0 && input[0] % 16 == 15) {
		padded.assign(65536 - 1 - input[0] / 16, ' ');
		padded.append(reinterpret_cast<const char *>(input) + 1, insize - 1);
	} else {
		padded.assign(reinterpret_cast<const char *>(input), insize);
	}

	// Each input under the default options and under the others.
	opts all;
	all.nosum = all.win.crop = true;
	all.win.size = 0x1000 + (insize > 1 ? input[1] : 0) * 0x40;
	all.win.fill = 0xFF;
	// A window drawn from the input: a base near the data, with or without
	// a size, with or without crop.
	opts windowed;
	unsigned b3 = insize > 3 ? input[3] : 0, b4 = insize > 4 ? input[4] : 0;
	windowed.win.hasbase = true;
	windowed.win.base = (uint64_t(b3 & 0x0F) << 16 | uint64_t(b4) << 8) & ~uint64_t(0xFF) >> (b3 >> 6);
	windowed.win.size = b3 & 0x10 ? 0x20 + uint64_t(b4) * 0x100 : 0;
	windowed.win.crop = b3 & 0x20;
	windowed.win.fill = 0x5A;
	// And through the best kernel and the scalar one: the fast path must
	// agree with the model whichever decodes.
	for (size_t ki = 0; ki < nkernels; ki++)
		for (const opts &o : {opts(), all, windowed})
			for (unsigned cs : {0u, insize > 2 ? 1u + input[2] : 1u}) {
				if (!kernels[ki]->supported())
					continue;
				use(*kernels[ki]);
				srform = std::max(0, srbest() - int(ki));
				chunkseed = cs;
				run(padded, o);
			}
	return 0;
}
