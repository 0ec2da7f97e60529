// The writers' table, and a text format's steps made into the bytes the
// save asks for.
#include "write.h"

#include <cstring>

namespace varnock {

bytesource binarysource(const view &v);

namespace {

constexpr writerrow writers[] = {
	{outformat::binary, "binary", {""}, false, nullptr},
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

} // namespace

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
			if (!s || !*s)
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
	// The size is what the steps make from the start to their end.
	uint64_t size = 0;
	for (size_t n; (n = w.steps->step(tf.state, job, tf.buf)) != 0;)
		size += n;
	memset(tf.state, 0, sizeof tf.state);
	return {size, textpart, &tf};
}

} // namespace varnock
