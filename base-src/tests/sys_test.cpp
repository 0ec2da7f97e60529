// The calls of sys.cpp where a test can make the system misbehave.
#include "sys/sys.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#ifndef _WIN32
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

using namespace varnock;

#ifndef _WIN32
namespace {
volatile sig_atomic_t rang;
void ring(int)
{
	rang = 1;
}
} // namespace
#endif

// A read cut by a signal whose handler does not restart it is tried
// again, and is no end of input nor an error.
TEST(readsome, interrupted)
{
#ifdef _WIN32
	GTEST_SKIP() << "no signals that cut a read here";
#else
	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	pid_t writer = fork();
	if (writer == 0) {
		close(fds[0]);
		usleep(300000); // well past the alarm below
		_exit(write(fds[1], "abc", 3) == 3 ? 0 : 1);
	}
	close(fds[1]);
	struct sigaction sa, was;
	memset(&sa, 0, sizeof sa);
	sa.sa_handler = ring;
	sigemptyset(&sa.sa_mask);
	ASSERT_EQ(sigaction(SIGALRM, &sa, &was), 0);
	struct itimerval it = {{0, 0}, {0, 50000}};
	ASSERT_EQ(setitimer(ITIMER_REAL, &it, nullptr), 0);
	FILE *f = fdopen(fds[0], "rb");
	char buf[16];
	long n = readsome(f, buf, sizeof buf);
	fclose(f);
	sigaction(SIGALRM, &was, nullptr);
	int st = 0;
	waitpid(writer, &st, 0);
	EXPECT_TRUE(rang) << "the read was never cut";
	EXPECT_EQ(n, 3);
	EXPECT_EQ(std::string(buf, 3), "abc");
#endif
}
