// The I/O a converter cannot do without, as a floor to time it against:
// read IN through its descriptor in 64 KiB blocks, then write OUT, SIZE
// bytes long, as one new file.
//   floor IN OUT SIZE
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
	static unsigned char buf[1 << 16];
	if (argc != 4)
		return 2;
	int in = open(argv[1], O_RDONLY);
	if (in < 0)
		return 1;
	ssize_t n;
	while ((n = read(in, buf, sizeof buf)) > 0)
		;
	close(in);
	int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
	if (n < 0 || out < 0)
		return 1;
	for (long size = atol(argv[3]); size > 0; size -= long(sizeof buf)) {
		size_t k = size < long(sizeof buf) ? size_t(size) : sizeof buf;
		if (write(out, buf, k) != ssize_t(k))
			return 1;
	}
	return close(out) == 0 ? 0 : 1;
}
