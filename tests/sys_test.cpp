// The calls of sys/ where a test can make the system misbehave.
#include "sys/sys.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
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

#ifdef _WIN32
namespace {

const unsigned char newbytes[] = "new lane";

// The bytes of a lane; the first time it is asked for, past every check
// of the names, hold() runs as another program would.
void (*hold)() = nullptr;
const unsigned char *lanebytes(const void *, uint64_t at, uint64_t, uint64_t &n)
{
	if (hold) {
		hold();
		hold = nullptr;
	}
	n = sizeof newbytes - 1 - at;
	return newbytes + at;
}

HANDLE held = INVALID_HANDLE_VALUE;
std::wstring heldname;
DWORD heldshare;
void openheld()
{
	held = CreateFileW(
		heldname.c_str(), GENERIC_READ, heldshare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string readall(const std::string &name)
{
	std::string s;
	if (FILE *f = fopen(name.c_str(), "rb")) {
		for (int c; (c = fgetc(f)) != EOF;)
			s += char(c);
		fclose(f);
	}
	return s;
}

} // namespace

// Two lanes, one of them opened by another program after the names were
// checked: with no leave to remove it, found again before the first
// rename; with no leave to write, where a replacement asks for that, the
// lane replaced before it gets its old file again.  Either way the lanes
// are all old or all new, and no file of ours is left beside them.
TEST(savefiles, laneopenedmeanwhile)
{
	struct {
		const char *what;
		size_t lane;
		DWORD share;
		bool early; // opened while the temporary files are filled
	} cases[] = {
		{"lane 1, no leave to remove it", 1, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
		{"lane 1, no leave to write it", 1, FILE_SHARE_READ | FILE_SHARE_DELETE, false},
	};
	char dir[MAX_PATH];
	snprintf(dir, sizeof dir, "savefiles-%lu", GetCurrentProcessId());
	ASSERT_TRUE(CreateDirectoryA(dir, nullptr));
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		std::string names[2] = {std::string(dir) + "\\rom.0.bin", std::string(dir) + "\\rom.1.bin"};
		for (auto &n : names) {
			FILE *f = fopen(n.c_str(), "wb");
			ASSERT_TRUE(f && fputs("old", f) >= 0 && fclose(f) == 0);
		}
		heldname = std::wstring(names[c.lane].begin(), names[c.lane].end());
		heldshare = c.share;
		hold = c.early ? openheld : nullptr;
		if (!c.early)
			openheld();
		bytesource b[2] = {
			{sizeof newbytes - 1, lanebytes, nullptr}, {sizeof newbytes - 1, lanebytes, nullptr}};
		const char *np[2] = {names[0].c_str(), names[1].c_str()};
		size_t bad = 9;
		int err = savefiles(np, b, 2, nullptr, 0, bad);
		CloseHandle(held);
		std::string want = err ? "old" : "new lane";
		EXPECT_EQ(readall(names[0]), want) << err;
		EXPECT_EQ(readall(names[1]), want) << err;
		if (c.early) {
			EXPECT_EQ(err, EBUSY);
			EXPECT_EQ(bad, 1u);
		}
		WIN32_FIND_DATAA fd;
		HANDLE find = FindFirstFileA((std::string(dir) + "\\*").c_str(), &fd);
		ASSERT_NE(find, INVALID_HANDLE_VALUE);
		int files = 0;
		do
			files += !(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
		while (FindNextFileA(find, &fd));
		FindClose(find);
		EXPECT_EQ(files, 2) << "a file of ours left beside the lanes";
		for (auto &n : names)
			DeleteFileA(n.c_str());
	}
	RemoveDirectoryA(dir);
}
#endif
