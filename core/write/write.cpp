// The writers' table, and a text format's steps made into the bytes the
// save asks for.
#include "write.h"
#include "text.h"

#include <cstring>

namespace varnock {

bytesource binarysource(const view &v);
extern const stepper ihexsteps, srecsteps, vmemsteps, coesteps, mifsteps, csteps, uf2steps;

namespace {

constexpr writerrow writers[] = {
	{outformat::binary, "binary", {".bin", ""}, false, nullptr},
	{outformat::ihex, "ihex", {".hex", ".ihx", ".ihex", ".mcs", ""}, true, &ihexsteps},
	{outformat::srec, "srec", {".srec", ".s19", ".s28", ".s37", ".mot", ".sx", ""}, true, &srecsteps},
	{outformat::readmemh, "readmemh", {".vmem", ""}, true, &vmemsteps},
	{outformat::coe, "coe", {".coe", ""}, false, &coesteps},
	{outformat::mif, "mif", {".mif", ""}, false, &mifsteps},
	{outformat::carray, "c", {".c", ".h", ""}, false, &csteps},
	{outformat::uf2, "uf2", {".uf2", ""}, true, &uf2steps},
};

// Whether name ends in suffix (lower case), in any case: IMAGE.HEX is as
// much HEX text as image.hex on every system.
bool endsin(const char *name, const char *suffix)
{
	size_t n = strlen(name), k = strlen(suffix);
	if (k == 0 || k >= n)
		return false;
	for (size_t i = 0; i < k; i++) {
		unsigned char a = (unsigned char)name[n - k + i], b = (unsigned char)suffix[i];
		if (a >= 'A' && a <= 'Z')
			a = (unsigned char)(a + ('a' - 'A'));
		if (a != b)
			return false;
	}
	return true;
}

// The steps from the start of the file until buf holds offset at.
void stepto(textfile &tf, uint64_t at)
{
	if (at < tf.bufat) {
		memset(tf.state, 0, sizeof tf.state);
		tf.bufat = 0;
		tf.buflen = 0;
		tf.ended = false;
	}
	while (at >= tf.bufat + tf.buflen && !tf.ended) {
		tf.bufat += tf.buflen;
		tf.buflen = 0;
		while (tf.buflen + stepmax <= sizeof tf.buf) {
			size_t n = tf.steps->step(tf.state, tf.job, tf.buf + tf.buflen);
			if (n == 0) {
				tf.ended = true;
				break;
			}
			tf.buflen += n;
		}
	}
}

const unsigned char *textpart(const void *ctx, uint64_t at, uint64_t want, uint64_t &n)
{
	auto &tf = *static_cast<textfile *>(const_cast<void *>(ctx));
	stepto(tf, at);
	uint64_t k = tf.bufat + tf.buflen - at;
	n = k < want ? k : want;
	return tf.buf + (at - tf.bufat);
}

// The word of the view that swap and split work in: 1, 2 or 4 bytes.
uint64_t wordof(const view &v)
{
	unsigned w = v.swap > v.split ? v.swap : v.split;
	return w > 1 ? w : 1;
}

bool onelane(const view &v)
{
	return v.split > 1 && v.lane != alllanes;
}

// The first stretch of bytes written, the inputs' or a slot's, in image
// offsets, that ends after p: [a, b), a not below p.
bool rawspan(const writejob &job, uint64_t p, uint64_t &a, uint64_t &b)
{
	bool have = stretchfrom(*job.v.img, p, a, b);
	uint64_t base = job.o->win.base;
	for (size_t i = 0; i < job.nslots; i++) {
		uint64_t s0 = job.slots[i].from - base, s1 = job.slots[i].to - base + 1;
		if (s1 <= p)
			continue;
		s0 = s0 > p ? s0 : p;
		if (!have || s0 < a || (s0 == a && s1 > b)) {
			a = s0;
			b = s1;
			have = true;
		}
	}
	return have;
}

// The same in whole words of the view, every stretch that meets the one
// found, or comes within its last word, joined to it.
bool imagespan(const writejob &job, uint64_t p, uint64_t &a, uint64_t &b)
{
	uint64_t w = wordof(job.v), a2, b2;
	if (!rawspan(job, p, a, b))
		return false;
	a -= a % w;
	b += (w - b % w) % w;
	while (rawspan(job, b, a2, b2) && a2 - a2 % w <= b) {
		b2 += (w - b2 % w) % w;
		b = b2 > b ? b2 : b;
	}
	return true;
}

} // namespace

bool flat(const writejob &job)
{
	return !writerof(job.o->out.format).addresses || job.o->out.gapsfilled;
}

bool spanfrom(const writejob &job, uint64_t x, uint64_t &from, uint64_t &to)
{
	if (flat(job)) {
		uint64_t n = viewsize(job.v);
		from = x;
		to = n;
		return x < n;
	}
	uint64_t s = onelane(job.v) ? job.v.split : 1, w = wordof(job.v), a, b;
	if (!imagespan(job, x * s - x * s % w, a, b))
		return false;
	from = a / s > x ? a / s : x;
	to = b / s;
	return from < to;
}

uint64_t spanend(const writejob &job)
{
	if (flat(job))
		return viewsize(job.v);
	uint64_t hi = job.v.img->len, base = job.o->win.base, w = wordof(job.v);
	for (size_t i = 0; i < job.nslots; i++)
		if (job.slots[i].to - base + 1 > hi)
			hi = job.slots[i].to - base + 1;
	hi += (w - hi % w) % w;
	return onelane(job.v) ? hi / job.v.split : hi;
}

uint64_t addressof(const writejob &job, uint64_t x)
{
	return onelane(job.v) ? x : job.o->win.base + x;
}

bool gapin(const writejob &job, uint64_t from, uint64_t to, uint64_t &g0, uint64_t &g1)
{
	if (flat(job))
		return false;
	uint64_t base = job.o->win.base, end = to - base + 1, a, b;
	for (uint64_t x = from - base; x < end; x = b) {
		if (!imagespan(job, x, a, b) || a >= end)
			a = end;
		if (a > x) {
			g0 = base + x;
			g1 = base + a - 1;
			return true;
		}
	}
	return false;
}

startrec text::startof(const writejob &job)
{
	const output &o = job.o->out;
	if (o.startfrom == startuse::none || (o.startfrom == startuse::inputs && onelane(job.v)))
		return {};
	return o.start;
}

bool text::firstfrom(const writejob &job, uint64_t lim, uint64_t &addr)
{
	uint64_t zero = addressof(job, 0), a, b;
	if (!spanfrom(job, lim > zero ? lim - zero : 0, a, b))
		return false;
	addr = addressof(job, a);
	return true;
}

bool text::lastaddress(const writejob &job, uint64_t &addr)
{
	uint64_t e = spanend(job);
	addr = e ? addressof(job, e - 1) : 0;
	return e != 0;
}

writefault vetjob(const writejob &job, writewhy &why)
{
	why = {};
	const stepper *st = writerof(job.o->out.format).steps;
	return st && st->vet ? st->vet(job, why) : writefault::none;
}

const writerrow &writerof(outformat f)
{
	for (const writerrow &w : writers)
		if (w.format == f)
			return w;
	return writers[0];
}

bool formatnamed(const char *name, outformat &f)
{
	for (const writerrow &w : writers)
		if (strcmp(w.name, name) == 0) {
			f = w.format;
			return true;
		}
	return false;
}

outformat formatforname(const char *name)
{
	for (const writerrow &w : writers)
		for (const char *s : w.suffixes) {
			if (!*s)
				break;
			if (endsin(name, s))
				return w.format;
		}
	return outformat::binary;
}

bytesource writesource(const writejob &job, textfile &tf)
{
	const writerrow &w = writerof(job.o->out.format);
	if (!w.steps)
		return binarysource(job.v);
	tf.job = job;
	tf.steps = w.steps;
	memset(tf.state, 0, sizeof tf.state);
	tf.bufat = tf.buflen = 0;
	tf.ended = false;
	// The size is what the steps make from the start to their end, counted
	// with no digit made.
	uint64_t size = 0;
	for (size_t n; (n = w.steps->step(tf.state, job, nullptr)) != 0;)
		size += n;
	memset(tf.state, 0, sizeof tf.state);
	return {size, textpart, &tf};
}

} // namespace varnock
