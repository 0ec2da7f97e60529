// The two programs run as a user runs them: files in a fresh folder, the
// exact console text, the exit status, and what is left on disk.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "records.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

std::string slurp(const fs::path &p)
{
	std::ifstream f(p, std::ios::binary);
	std::ostringstream s;
	s << f.rdbuf();
	return s.str();
}

void spit(const fs::path &p, const std::string &s)
{
	std::ofstream f(p, std::ios::binary);
	f << s;
}

struct ran {
	int status; // exit status, or -1 if it did not exit normally
	std::string out, err;
};

#ifdef _WIN32
// Runs prog in dir with in as its standard input, from a file, and out as
// its standard output where given; a hang is cut off after 30 seconds.
ran runin(const fs::path &dir, const char *prog, const std::vector<std::string> &args, const std::string &in,
	unsigned = 0, HANDLE out = nullptr)
{
	auto wide = [](const std::string &s) {
		std::wstring w(s.size() + 1, L'\0');
		w.resize(size_t(MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), int(w.size()))) - 1);
		return w;
	};
	spit(dir / ".stdin", in);
	SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
	auto file = [&](const char *name, bool out) {
		return CreateFileW((dir / name).wstring().c_str(), out ? GENERIC_WRITE : GENERIC_READ,
			FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, out ? CREATE_ALWAYS : OPEN_EXISTING,
			FILE_ATTRIBUTE_NORMAL, nullptr);
	};
	STARTUPINFOW si{};
	si.cb = sizeof si;
	si.dwFlags = STARTF_USESTDHANDLES;
	si.hStdInput = file(".stdin", false);
	si.hStdOutput = out ? out : file(".stdout", true);
	si.hStdError = file(".stderr", true);
	// A host path, as a cross build hands it over, is on drive Z: here.
	std::string exe = prog[0] == '/' ? "Z:"s + prog : prog;
	std::wstring line = L"\"" + wide(exe) + L"\"";
	for (auto &a : args)
		line += L" \"" + wide(a) + L"\"";
	PROCESS_INFORMATION pi{};
	DWORD code = DWORD(-1);
	// Under wine a start on a busy machine now and then ends in 255 before
	// the program runs at all: such a start is made once more.  A program
	// of ours never exits 255, and a crash has a code of its own.
	for (int tries = 0; tries < 2 && (code == DWORD(-1) || code == 255); tries++) {
		code = DWORD(-1);
		if (tries) {
			SetFilePointer(si.hStdInput, 0, nullptr, FILE_BEGIN);
			for (HANDLE h : {si.hStdOutput, si.hStdError}) {
				SetFilePointer(h, 0, nullptr, FILE_BEGIN);
				SetEndOfFile(h);
			}
		}
		bool hung = false;
		if (CreateProcessW(wide(exe).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
			    dir.wstring().c_str(), &si, &pi)) {
			if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) {
				TerminateProcess(pi.hProcess, 255);
				hung = true;
			}
			GetExitCodeProcess(pi.hProcess, &code);
			CloseHandle(pi.hProcess);
			CloseHandle(pi.hThread);
		}
		if (hung)
			break;
	}
	CloseHandle(si.hStdInput);
	if (!out)
		CloseHandle(si.hStdOutput);
	CloseHandle(si.hStdError);
	ran r{code == DWORD(-1) || code == 255 ? -1 : int(code), slurp(dir / ".stdout"), slurp(dir / ".stderr")};
	// Text on the console ends its lines in CR LF here.
	for (std::string *t : {&r.out, &r.err})
		for (size_t at; (at = t->find("\r\n")) != std::string::npos;)
			t->erase(at, 1);
	fs::remove(dir / ".stdin");
	fs::remove(dir / ".stdout");
	fs::remove(dir / ".stderr");
	return r;
}

#else
// What a few cases change in the child before exec: a file (relative to
// dir) as standard input in place of the pipe, one as standard output in
// place of .stdout, a file size limit, an address-space limit, and
// variables of its environment.
struct childset {
	const char *stdinfile = nullptr;
	const char *stdoutfile = nullptr;
	long long fsize = -1;
	long long aslimit = -1;
	std::vector<std::string> env;
	bool nohup = false; // SIGHUP ignored, as nohup leaves it
};

// The words that run prog with args, under the emulator that runs the tests.
std::vector<std::string> command(const char *prog, const std::vector<std::string> &args)
{
	std::vector<std::string> words;
	for (std::string w, emu = EMULATOR; !emu.empty(); emu.erase(0, w.size() + 1))
		words.push_back(w = emu.substr(0, emu.find('|')));
	words.push_back(prog);
	words.insert(words.end(), args.begin(), args.end());
	return words;
}

// Runs prog in dir with in on a pipe as its standard input, as another
// user where uid is not 0; a hang is cut off by an alarm that survives
// exec.
ran runin(const fs::path &dir, const char *prog, const std::vector<std::string> &args, const std::string &in,
	unsigned uid = 0, const childset &cs = {})
{
	signal(SIGPIPE, SIG_IGN); // a program that stops reading early is no fault here
	int fds[2];
	if (pipe(fds) != 0)
		return {-1, "pipe", ""};
	pid_t pid = fork();
	if (pid == 0) {
		signal(SIGPIPE, SIG_DFL);
		if (chdir(dir.c_str()) != 0)
			_exit(127);
		int o = open(cs.stdoutfile ? cs.stdoutfile : ".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
		int e = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
		dup2(cs.stdinfile ? open(cs.stdinfile, O_RDONLY) : fds[0], 0);
		dup2(o, 1);
		dup2(e, 2);
		close(fds[0]);
		close(fds[1]);
		if (uid != 0 && (setgid(uid) != 0 || setuid(uid) != 0))
			_exit(126);
		std::vector<std::string> words = command(prog, args);
		std::vector<char *> argv;
		for (auto &w : words)
			argv.push_back(w.data());
		argv.push_back(nullptr);
		if (cs.fsize >= 0) {
			struct rlimit rl = {rlim_t(cs.fsize), rlim_t(cs.fsize)};
			setrlimit(RLIMIT_FSIZE, &rl);
		}
		if (cs.aslimit >= 0) {
			struct rlimit rl = {rlim_t(cs.aslimit), rlim_t(cs.aslimit)};
			setrlimit(RLIMIT_AS, &rl);
		}
		for (auto &e : cs.env)
			putenv(const_cast<char *>(e.c_str()));
		if (cs.nohup)
			signal(SIGHUP, SIG_IGN);
		alarm(30);
		execvp(argv[0], argv.data());
		_exit(127);
	}
	close(fds[0]);
	for (size_t n = 0; n < in.size();) {
		ssize_t k = write(fds[1], in.data() + n, in.size() - n);
		if (k <= 0)
			break;
		n += size_t(k);
	}
	close(fds[1]);
	int st = 0;
	waitpid(pid, &st, 0);
	ran r{WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(dir / ".stdout"), slurp(dir / ".stderr")};
	fs::remove(dir / ".stdout");
	fs::remove(dir / ".stderr");
	return r;
}

#endif

// A name in UTF-8 as a path, whatever the system's narrow encoding.
fs::path u8(const std::string &s)
{
	return fs::path(std::u8string(s.begin(), s.end()));
}

// Every name under dir, folders included, relative to it.
std::set<std::string> names(const fs::path &dir)
{
	std::set<std::string> s;
	for (auto &e : fs::recursive_directory_iterator(dir)) {
		auto u = e.path().lexically_relative(dir).generic_u8string();
		s.insert(std::string(u.begin(), u.end()));
	}
	return s;
}

const std::string hex = ":03000000020030CB\r\n:01001000A54A\r\n:00000001FF\r\n";
const std::string img = "\x02\x00\x30"s + std::string(13, '\0') + "\xA5";
const std::string prompts = "what filename to convert?\nConvert to what filename?\n";
const std::string sorry = "Sorry, I just can't find that file here.\nBye bye!\n";
const std::string old = "old image";

// Markers in a file table: a folder, a symbolic link to the rest, a hard
// link to a file made before, and a device node of the test's own.
const std::string folder = "<folder>", fulldev = "<full>", nulldev = "<null>";
std::string link(const std::string &to)
{
	return "-> " + to;
}
std::string hard(const std::string &to)
{
	return "=> " + to;
}
bool islink(const std::string &s)
{
	return s.starts_with("-> ");
}
bool ishard(const std::string &s)
{
	return s.starts_with("=> ");
}

// n random bytes in image, and the HEX file objcopy makes of them (CR LF
// line ends, a start address record before the end record).
std::string objhex(const fs::path &dir, size_t n, unsigned seed, std::string &image)
{
	std::mt19937 rng(seed);
	image.assign(n, '\0');
	for (auto &b : image)
		b = char(rng());
#ifdef _WIN32
	// No objcopy here: the same records, written as it writes them.
	(void)dir;
	return records(image) + ":0400000500000100F6\r\n:00000001FF\r\n";
#else
	spit(dir / "image", image);
	std::string cmd = "objcopy -I binary -O ihex --set-start 0x100 " + (dir / "image").string() + " " +
			  (dir / "image.hex").string();
	EXPECT_EQ(std::system(cmd.c_str()), 0);
	return slurp(dir / "image.hex");
#endif
}

struct filecase {
	const char *name;
	const char *prog;
	std::vector<std::string> args;
	std::string in;
	std::vector<std::pair<std::string, std::string>> before;
	std::string out, err; // standard output and standard error
	int status;
	std::map<std::string, std::optional<std::string>> after; // nullopt: absent
	bool posix = false;                                      // needs what only POSIX systems have
	std::vector<std::string> env = {};                       // of the program, on POSIX systems
	bool nohup = false;                                      // SIGHUP ignored by the caller
	bool stdinfile = false; // in as a regular file on standard input, not a pipe, as Windows always has it
};

// Whether the programs run under an emulator (or on Windows, where each
// start costs more): the long loops then take a sample.
const bool slowstart =
#ifdef _WIN32
	true;
#else
	std::string(EMULATOR) != "";
#endif

} // namespace

class cli : public ::testing::Test {
protected:
	fs::path dir;
	void SetUp() override
	{
		std::random_device rd;
		do
			dir = fs::temp_directory_path() / ("varnock-test-" + std::to_string(rd()));
		while (!fs::create_directory(dir));
	}
	void TearDown() override { fs::remove_all(dir); }
	ran run(const char *prog, const std::vector<std::string> &args, const std::string &in = "", unsigned uid = 0)
	{
		return runin(dir, prog, args, in, uid);
	}
	// A character device of our own in the test's folder, never the
	// system's: a fault that removes or replaces it harms nothing else.
	bool device([[maybe_unused]] const fs::path &p, [[maybe_unused]] int minor)
	{
#ifdef _WIN32
		return false;
#else
		return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
#endif
	}
	// Makes the files, runs the program, and checks what it said and what
	// is on disk: the files named, and no name that was not there before
	// or is not named after.
	void play(const filecase &c)
	{
		SCOPED_TRACE(c.name);
#ifdef _WIN32
		if (c.posix)
			return;
#endif
		fs::remove_all(dir);
		fs::create_directory(dir);
		for (auto &[name, body] : c.before) {
			if (body == folder)
				fs::create_directory(dir / u8(name));
			else if (body == fulldev || body == nulldev)
				ASSERT_TRUE(device(dir / u8(name), body == fulldev ? 7 : 3));
			else if (islink(body))
				fs::create_symlink(body.substr(3), dir / u8(name));
			else if (ishard(body))
				fs::create_hard_link(dir / u8(body.substr(3)), dir / u8(name));
			else
				spit(dir / u8(name), body);
		}
#ifdef _WIN32
		ran r = run(c.prog, c.args, c.in);
#else
		childset cs;
		cs.env = c.env;
		cs.nohup = c.nohup;
		if (c.stdinfile) {
			spit(dir / ".typed", c.in);
			cs.stdinfile = ".typed";
		}
		ran r = runin(dir, c.prog, c.args, c.in, 0, cs);
		fs::remove(dir / ".typed");
#endif
		EXPECT_EQ(r.out, c.out);
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(r.status, c.status);
		std::set<std::string> want;
		for (auto &[name, body] : c.before)
			want.insert(name);
		for (auto &[name, body] : c.after) {
			if (!body) {
				EXPECT_FALSE(fs::exists(fs::symlink_status(dir / u8(name)))) << name;
				want.erase(name);
				continue;
			}
			want.insert(name);
			if (islink(*body))
				EXPECT_EQ(fs::read_symlink(dir / u8(name)), body->substr(3)) << name;
			else if (*body == fulldev || *body == nulldev)
				EXPECT_TRUE(fs::is_character_file(fs::symlink_status(dir / u8(name)))) << name;
			else
				EXPECT_EQ(slurp(dir / u8(name)), *body) << name;
		}
		EXPECT_EQ(names(dir), want) << "a name left behind or gone";
	}
};

// A message about the input at its place, as the programs write it.
std::string at(const std::string &in, int line, int col, const char *kind, const std::string &text)
{
	return in + ":" + std::to_string(line) + ":" + std::to_string(col) + ": " + kind + ": " + text + "\n";
}
std::string fault(const std::string &in, int line, int col, const std::string &text)
{
	return at(in, line, col, "error", text);
}
std::string warned(const std::string &in, int line, int col, const std::string &text)
{
	return at(in, line, col, "warning", text);
}
std::string tryhelp(const char *prog, const std::string &first)
{
	return prog + ": "s + first + "\nTry '" + prog + " --help'.\n";
}

const std::string help1 = "usage: varnock1 [OPTION]... NAME...\n"
			  "       varnock1 -o IMAGE [OPTION]... FILE...\n"
			  "Converts the Intel HEX file NAME.obj into the binary image NAME.bin,\n"
			  "for each NAME in turn; with -o, the files FILE... into one IMAGE.\n"
			  "Motorola S-records are read too: a file whose first record is S and\n"
			  "a digit is read as S-records, any other as Intel HEX.\n";
const std::string helpopts = "  --ignore-checksums  convert a record whose two checksum digits are\n"
			     "                      wrong, or that has no checksum digits at all,\n"
			     "                      with a warning for each\n"
			     "  --fill XX           the byte of every gap, in hex (default 00)\n"
			     "  --base ADDR         the image starts at address ADDR (hex) and takes\n"
			     "                      32-bit addresses; it ends at the last data byte\n"
			     "  --size N            an image of exactly N bytes, from 0000 or ADDR:\n"
			     "                      decimal, 0x hex, or K, M, G for 1024 (32K, 1M)\n"
			     "  --crop              leave out data outside the image (above FFFF by\n"
			     "                      default), with a warning, instead of refusing it\n"
			     "  --swap N            the bytes of each N-byte word reversed (2 or 4)\n"
			     "  --split N           N files (2 or 4) in place of the image, file k\n"
			     "                      holding its bytes k, k+N, k+2N, ... (.k before the\n"
			     "                      suffix: rom.bin gives rom.0.bin, rom.1.bin); on a\n"
			     "                      16-bit little-endian bus (8086) lane 0 is D0-D7,\n"
			     "                      on a 32-bit big-endian bus (68020) D24-D31\n"
			     "  --map               the blocks of each input, the fill, the stamps, and\n"
			     "                      the sums sum16 and crc32 of the image and each lane\n"
			     "  --align N           the image's end padded with the fill to a multiple\n"
			     "                      of N, a power of two up to 1G (512, 4K)\n"
			     "  --exclude FROM-TO   data at the addresses FROM to TO (hex, both in) left\n"
			     "                      out with a warning; repeatable\n"
			     "  --crc KIND@ADDR     the check KIND of the image but its slot, written at\n"
			     "                      ADDR (hex, END-N, or END: after the image's last\n"
			     "                      byte, which it grows) low byte first, once the image\n"
			     "                      is filled and padded; :be high byte first, =FROM-TO\n"
			     "                      over those bytes only, :over where the slot holds a\n"
			     "                      placeholder of the input; repeatable, in order;\n"
			     "                      --crc list prints the kinds, their parameters and\n"
			     "                      check values\n"
			     "  --length ADDR       the image's length in 4 bytes at ADDR (:be, :over)\n"
			     "  -j, --jobs N        a file of 16 MiB or more decoded on N threads (1: one;\n"
			     "                      default: the processors there are, up to 8)\n"
			     "  --address-unit N    Intel HEX addresses count N-byte words (1, 2, 4, 8)\n"
			     "  -O, --format FORMAT binary (the default), ihex (Intel HEX), srec\n"
			     "                      (Motorola S-records), readmemh, coe, mif, c (xxd -i)\n"
			     "                      or uf2; with varnock1 -o, IMAGE's suffix chooses it\n"
			     "                      (.hex .ihx .ihex .mcs; .srec .s19 .s28 .s37 .mot .sx;\n"
			     "                      .vmem .coe .mif .c .h .uf2); a text holds the data and\n"
			     "                      the stamps at their addresses, the gaps only with --fill\n"
			     "  --word N[:be]       readmemh, coe, mif: words of N bytes (1, 2, 4, 8), the\n"
			     "                      first byte lowest, or highest with :be\n"
			     "  --family ID         uf2: the family ID, hex or a name (rp2040, samd51)\n"
			     "  --record-length N   data bytes a record of a text, 1 to 255 (default 16)\n"
			     "  --address-records R Intel HEX: 04 (default; where an address is above\n"
			     "                      FFFF), 02 (20-bit segments) or none (16-bit)\n"
			     "  --start ADDR        the start address written: hex (linear), CS:IP, or\n"
			     "                      none (default: the first input's)\n"
			     "  --crlf              CR LF line ends in a text, not LF\n"
			     "  --srec-type T       S1, S2 or S3 data records (1, 2 or 3); by default the\n"
			     "                      least that holds every address\n";
const std::string helpout = "  -o, --output IMAGE  one image from every FILE in order; - is standard\n"
			    "                      input as a FILE, and standard output as IMAGE;\n"
			    "                      FILE@ADDR its raw bytes from ADDR (hex) on,\n"
			    "                      FILE@+N and FILE@-N a HEX file moved by N (hex),\n"
			    "                      FILE@=ADDR moved so that its lowest data is at ADDR\n"
			    "  --info              what each FILE holds, and the --base that converts\n"
			    "                      it; nothing is written\n";
const std::string helpend = "  -h, --help          show this help and exit\n"
			    "  -V, --version       show the version and exit\n"
			    "An option given twice takes the last value, but for -o, which is one,\n"
			    "and --crc, --length and --exclude, which add up.\n";

TEST_F(cli, table)
{
	const std::string bad = ":0100000G42BD\n:00000001FF\n";
	const std::string twice = ":100000000102030405060708090A0B0C0D0E0F1068\n"
				  ":10000800A1A2A3A4A5A6A7A8A9AAABACADAEAFB060\n:00000001FF\n";
	const std::string at1f = ":01001F00429E\n:00000001FF\n";
	const std::string nofile = ": No such file or directory\n";
	// The quote of a shell there: cmd.exe's, or a POSIX shell's.
#ifdef _WIN32
	const std::string q = "\"";
#else
	const std::string q = "'";
#endif
	const std::string usage1 = "usage: varnock1 [OPTION]... NAME...\n"
				   "       varnock1 -o IMAGE [OPTION]... FILE...\n";
	const std::string ff = "\x02\x00\x30"s + std::string(13, '\xFF') + "\xA5";
	// 65535 bytes, the last one of the 64 KiB page left a gap.
	std::string most(0xFFFF, '\0');
	for (size_t i = 0; i < most.size(); i++)
		most[i] = char(i * 7 + 1);
	filecase cases[] = {
		{"converts", VARNOCK1, {"PROG"}, "", {{"PROG.obj", hex}}, "", "", 0, {{"PROG.bin", img}}},
		{"UTF-8 names", VARNOCK1, {"жук"}, "", {{"жук.obj", hex}}, "", "", 0, {{"жук.bin", img}}},
		{"UTF-8 names asked", VARNOCK, {}, "日本.hex 日本.bin", {{"日本.hex", hex}}, prompts, "", 0,
			{{"日本.bin", img}}},
		{"replaces image", VARNOCK1, {"PROG"}, "", {{"PROG.obj", hex}, {"PROG.bin", old}}, "", "", 0,
			{{"PROG.bin", img}}},
		{"suffix appended as is, every name", VARNOCK1, {"PROG.HEX", "EXTRA"}, "", {{"PROG.HEX.obj", hex}},
			sorry, "varnock1: EXTRA.obj" + nofile, 1, {{"PROG.HEX.bin", img}, {"EXTRA.bin", std::nullopt}}},
		{"one of several fails", VARNOCK1, {"a", "b", "c"}, "",
			{{"a.obj", hex}, {"b.obj", bad}, {"c.obj", hex}}, "",
			fault("b.obj", 1, 9, "invalid hex digit 'G'"), 1,
			{{"a.bin", img}, {"b.bin", std::nullopt}, {"c.bin", img}}},
		{"folder kept", VARNOCK1, {"sub/PROG"}, "", {{"sub", folder}, {"sub/PROG.obj", hex}}, "", "", 0,
			{{"sub/PROG.bin", img}}},
		{"through a link", VARNOCK1, {"PROG"}, "", {{"PROG.obj", hex}, {"img", old}, {"PROG.bin", link("img")}},
			"", "", 0, {{"img", img}, {"PROG.bin", link("img")}}, true},
		{"dangling link", VARNOCK1, {"PROG"}, "", {{"PROG.obj", hex}, {"PROG.bin", link("img")}}, "", "", 0,
			{{"img", img}, {"PROG.bin", link("img")}}, true},
		{"hard links", VARNOCK1, {"PROG"}, "",
			{{"PROG.obj", hex}, {"PROG.bin", old}, {"other", hard("PROG.bin")}}, "", "", 0,
			{{"PROG.bin", img}, {"other", img}}},
		{"hard links, a longer old image", VARNOCK1, {"PROG"}, "",
			{{"PROG.obj", hex}, {"PROG.bin", std::string(100, 'o')}, {"other", hard("PROG.bin")}}, "", "",
			0, {{"PROG.bin", img}, {"other", img}}},
		{"missing input", VARNOCK1, {"PROG"}, "", {{"PROG.bin", old}}, sorry, "varnock1: PROG.obj" + nofile, 1,
			{{"PROG.bin", old}}},
		{"NAME.obj given", VARNOCK1, {"fw.obj"}, "", {{"fw.obj", hex}}, "", "", 0, {{"fw.bin", img}}},
		{"NAME.obj.obj goes first", VARNOCK1, {"fw.obj"}, "", {{"fw.obj", old}, {"fw.obj.obj", hex}}, "", "", 0,
			{{"fw.obj.bin", img}, {"fw.bin", std::nullopt}}},
		{"NAME.hex given", VARNOCK1, {"fw.hex"}, "", {{"fw.hex", hex}}, sorry,
			"varnock1: fw.hex.obj" + nofile +
				"varnock1: fw.hex: this file exists, but varnock1 reads fw.hex.obj\n"
				"varnock1: varnock1 -o fw.bin fw.hex converts it\n",
			1, {{"fw.hex.bin", std::nullopt}}},
		// A HEX file beside the missing NAME.obj, with the options given.
		{"NAME.hex beside NAME", VARNOCK1, {"--fill", "FF", "fw", "--map"}, "", {{"fw.hex", hex}}, sorry,
			"varnock1: fw.obj" + nofile +
				"varnock1: fw.hex is there, but varnock1 reads fw.obj\n"
				"varnock1: varnock1 -o fw.bin --fill FF --map fw.hex converts it\n",
			1, {{"fw.bin", std::nullopt}}},
		{"a hint as a shell takes it back", VARNOCK1, {"my fw"}, "", {{"my fw.hex", hex}}, sorry,
			"varnock1: my fw.obj" + nofile +
				"varnock1: my fw.hex is there, but varnock1 reads my fw.obj\n"
				"varnock1: varnock1 -o " +
				q + "my fw.bin" + q + " " + q + "my fw.hex" + q + " converts it\n",
			1, {{"my fw.bin", std::nullopt}}},
		// A quote in the name, which single quotes cannot hold as it is.
		{"a hint of a name with a quote", VARNOCK1, {"it's"}, "", {{"it's.hex", hex}}, sorry,
			"varnock1: it's.obj" + nofile +
				"varnock1: it's.hex is there, but varnock1 reads it's.obj\n"
				"varnock1: varnock1 -o " +
				(q == "'" ? "'it'\\''s.bin' 'it'\\''s.hex'"s
					  : q + "it's.bin" + q + " " + q + "it's.hex" + q) +
				" converts it\n",
			1, {{"it's.bin", std::nullopt}}},
		{"NAME.ihx beside NAME in a folder", VARNOCK1, {"--base", "0", "sub/fw"}, "",
			{{"sub", folder}, {"sub/fw.ihx", hex}}, sorry,
			"varnock1: sub/fw.obj" + nofile +
				"varnock1: sub/fw.ihx is there, but varnock1 reads sub/fw.obj\n"
				"varnock1: varnock1 -o sub/fw.bin --base 0 sub/fw.ihx converts it\n",
			1, {{"sub/fw.bin", std::nullopt}}},
		{"NAME.s19 beside NAME", VARNOCK1, {"fw"}, "", {{"fw.s19", "S1040000AA51\nS9030000FC\n"}}, sorry,
			"varnock1: fw.obj" + nofile +
				"varnock1: fw.s19 is there, but varnock1 reads fw.obj\n"
				"varnock1: varnock1 -o fw.bin fw.s19 converts it\n",
			1, {{"fw.bin", std::nullopt}}},
		{"a folder of the name is no hint", VARNOCK1, {"sub"}, "", {{"sub", folder}}, sorry,
			"varnock1: sub.obj" + nofile, 1, {}},
		{"no argument", VARNOCK1, {}, "", {}, "", usage1, 1, {}},
		{"options, no name", VARNOCK1, {"--crop"}, "", {}, "", usage1, 1, {}},
		{"bad digit", VARNOCK1, {"PROG"}, "", {{"PROG.obj", bad}, {"PROG.bin", old}}, "",
			fault("PROG.obj", 1, 9, "invalid hex digit 'G'"), 1, {{"PROG.bin", old}}},
		{"bad digit, new", VARNOCK1, {"PROG"}, "", {{"PROG.obj", bad}}, "",
			fault("PROG.obj", 1, 9, "invalid hex digit 'G'"), 1, {{"PROG.bin", std::nullopt}}},
		{"bad digit behind a link", VARNOCK1, {"PROG"}, "",
			{{"PROG.obj", bad}, {"img", old}, {"PROG.bin", link("img")}}, "",
			fault("PROG.obj", 1, 9, "invalid hex digit 'G'"), 1, {{"img", old}, {"PROG.bin", link("img")}},
			true},
		{"cut short", VARNOCK1, {"PROG"}, "", {{"PROG.obj", hex.substr(0, 30)}, {"PROG.bin", old}}, "",
			fault("PROG.obj", 2, 12, "unexpected end of file"), 1, {{"PROG.bin", old}}},
		{"line end in a record", VARNOCK1, {"PROG"}, "", {{"PROG.obj", ":01000000\n:00000001FF\n"}}, "",
			fault("PROG.obj", 1, 10, "record cut short by the line end"), 1, {{"PROG.bin", std::nullopt}}},
		{"bad checksum", VARNOCK1, {"PROG"}, "",
			{{"PROG.obj", ":0100000042BE\n:00000001FF\n"}, {"PROG.bin", old}}, "",
			fault("PROG.obj", 1, 12, "checksum BE, expected BD"), 1, {{"PROG.bin", old}}},
		{"no checksum", VARNOCK1, {"PROG"}, "", {{"PROG.obj", ":0100000042\n:00000001FF\n"}}, "",
			fault("PROG.obj", 1, 12, "no checksum"), 1, {{"PROG.bin", std::nullopt}}},
		{"bad checksum ignored", VARNOCK1, {"--ignore-checksums", "PROG"}, "",
			{{"PROG.obj", ":0100000042BE\n:00000001FF\n"}}, "",
			warned("PROG.obj", 1, 12, "checksum BE, expected BD"), 0, {{"PROG.bin", "\x42"}}},
		{"dropped digit, checksums ignored", VARNOCK1, {"--ignore-checksums", "PROG"}, "",
			{{"PROG.obj", ":10001000101112131415161718191A1BC1D1E1F68\n:00000001FF\n"}}, "",
			fault("PROG.obj", 1, 43, "record cut short by the line end"), 1, {{"PROG.bin", std::nullopt}}},
		{"linear address", VARNOCK1, {"PROG"}, "",
			{{"PROG.obj", ":020000040001F9\n:0100000042BD\n:00000001FF\n"}}, "",
			fault("PROG.obj", 2, 4,
				"address 00010000 is above FFFF; --base 00010000 starts the image there"),
			1, {{"PROG.bin", std::nullopt}}},
		// The data of the name before are no data before it in this image.
		{"linear address after another name", VARNOCK1, {"PROG", "high"}, "",
			{{"PROG.obj", hex}, {"high.obj", ":020000040001F9\n:0100000042BD\n:00000001FF\n"}}, "",
			fault("high.obj", 2, 4,
				"address 00010000 is above FFFF; --base 00010000 starts the image there"),
			1, {{"PROG.bin", img}, {"high.bin", std::nullopt}}},
		{"segment address", VARNOCK1, {"PROG"}, "",
			{{"PROG.obj", ":020000020100FB\n:0100000042BD\n:00000001FF\n"}}, "", "", 0,
			{{"PROG.bin", std::string(0x1000, '\0') + "\x42"}}},
		{"configuration words cropped", VARNOCK1, {"--crop", "fw"}, "",
			{{"fw.obj", ":0200000042FFBD\n:020000040001F9\n:04000E00E43FFF3F8D\n:00000001FF\n"}}, "",
			warned("fw.obj", 3, 4, "4 data bytes above FFFF left out, the first at 0001000E"), 0,
			{{"fw.bin", "\x42\xFF"}}},
		// PIC18: ID words at 200000 and configuration at 300000 behind the
		// program: the program memory image, or a refusal at the ID words.
		{"PIC18 cropped", VARNOCK1, {"--crop", "fw"}, "",
			{{"fw.obj",
				":0400000012345678E8\n:020000040020DA\n:08000000FFFFFFFFFFFFFFFF00\n:020000040030CA\n:0E00000000C81F1E008185000FC00FE00F40DA\n:00000001FF\n"}},
			"", warned("fw.obj", 3, 4, "22 data bytes above FFFF left out, the first at 00200000"), 0,
			{{"fw.bin", "\x12\x34\x56\x78"}}},
		{"PIC18 refused", VARNOCK1, {"fw"}, "",
			{{"fw.obj",
				":0400000012345678E8\n:020000040020DA\n:08000000FFFFFFFFFFFFFFFF00\n:020000040030CA\n:0E00000000C81F1E008185000FC00FE00F40DA\n:00000001FF\n"}},
			"",
			fault("fw.obj", 3, 4,
				"address 00200000 is above FFFF; --base 0 takes 32-bit addresses, --crop leaves it out, --size widens the image"),
			1, {{"fw.bin", std::nullopt}}},
		{"cropped at the size", VARNOCK1, {"--crop", "--size", "16", "PROG"}, "", {{"PROG.obj", hex}}, "",
			warned("PROG.obj", 2, 4, "1 data byte at 0010 and above left out, the first at 0010"), 0,
			{{"PROG.bin", img.substr(0, 16)}}},
		// Files that are no Intel HEX, told as what they are.
		{"S-records, read as such", VARNOCK1, {"PROG"}, "",
			{{"PROG.obj", "S00600004844521B\nS1130000285F245F2212226A000424290008237C2A\n"}}, "",
			warned("PROG.obj", 3, 1, "no end record; the input ends here"), 0,
			{{"PROG.bin", "\x28\x5F\x24\x5F\x22\x12\x22\x6A\x00\x04\x24\x29\x00\x08\x23\x7C"s}}},
		{"an ELF file", VARNOCK1, {"PROG"}, "",
			{{"PROG.obj", "\x7F"
				      "ELF\x02\x01\x01"s +
					      std::string(57, '\0')}},
			"", "PROG.obj: error: not Intel HEX or S-records: it looks like an ELF file\n", 1,
			{{"PROG.bin", std::nullopt}}},
		{"an HTML error page", VARNOCK1, {"PROG"}, "",
			{{"PROG.obj", "<!DOCTYPE html>\n<html><body>404: Not Found</body></html>\n"}}, "",
			"PROG.obj: error: not Intel HEX or S-records: it looks like an HTML page\n", 1,
			{{"PROG.bin", std::nullopt}}},
		{"binary data", VARNOCK1, {"PROG"}, "",
			{{"PROG.obj", "\xD0\x0F\x00\x20:\x01\x02\x03\x00\x00\xFF\xFE"s}}, "",
			"PROG.obj: error: not Intel HEX or S-records: it looks like binary data\n", 1,
			{{"PROG.bin", std::nullopt}}},
		{"an empty file", VARNOCK1, {"PROG"}, "", {{"PROG.obj", ""}}, "",
			"PROG.obj: error: no record in the file\n", 1, {{"PROG.bin", std::nullopt}}},
		{"text and no record", VARNOCK1, {"PROG"}, "", {{"PROG.obj", "just text\n"}}, "",
			"PROG.obj: error: no record in the file\n", 1, {{"PROG.bin", std::nullopt}}},
		// Past the block that is looked at first, too.
		{"a long text and no record", VARNOCK1, {"PROG"}, "", {{"PROG.obj", std::string(5000, 't') + "\n"}}, "",
			"PROG.obj: error: no record in the file\n", 1, {{"PROG.bin", std::nullopt}}},
		// A HEX file with a fault at its start is still told at its place.
		{"a HEX file broken at its start", VARNOCK1, {"PROG"}, "", {{"PROG.obj", ":0100000G42BD\n"}}, "",
			fault("PROG.obj", 1, 9, "invalid hex digit 'G'"), 1, {{"PROG.bin", std::nullopt}}},
		{"data after the end record", VARNOCK1, {"PROG"}, "",
			{{"PROG.obj", ":0100000042BD\n:00000001FF\n:0100010043BB\n"}}, "",
			warned("PROG.obj", 3, 2, "data records after the end record on line 2 are not converted"), 0,
			{{"PROG.bin", "\x42"}}},
		{"no end record", VARNOCK1, {"PROG"}, "", {{"PROG.obj", ":0100000042BD\r\n"}}, "",
			warned("PROG.obj", 2, 1, "no end record; the input ends here"), 0, {{"PROG.bin", "\x42"}}},
		{"bad extended record", VARNOCK1, {"PROG"}, "", {{"PROG.obj", ":0100000400FB\n:00000001FF\n"}}, "",
			fault("PROG.obj", 1, 2, "bad extended address record"), 1, {}},
		{"empty extended record", VARNOCK1, {"PROG"}, "",
			{{"PROG.obj", ":0100000042BD\n:00000004FC\n:0100010043BB\n"}}, "",
			fault("PROG.obj", 2, 2, "bad extended address record"), 1, {}},
		{"empty start address record", VARNOCK1, {"PROG"}, "", {{"PROG.obj", ":00000005FB\n:00000001FF\n"}}, "",
			fault("PROG.obj", 1, 2, "bad start address record"), 1, {}},
		{"end record with data", VARNOCK1, {"PROG"}, "", {{"PROG.obj", ":01000001AA54\n"}, {"PROG.bin", old}},
			"", fault("PROG.obj", 1, 2, "end record with data"), 1, {{"PROG.bin", old}}},
		{"unknown type", VARNOCK1, {"PROG"}, "", {{"PROG.obj", "\n:0100000642B7\n"}}, "",
			fault("PROG.obj", 2, 8, "unsupported record type 06"), 1, {{"PROG.bin", std::nullopt}}},
		// As a micro:bit Universal Hex starts: its first block's start, for the board 9900.
		{"a Universal Hex", VARNOCK1, {"PROG"}, "", {{"PROG.obj", ":020000040000FA\n:0400000A9900C0DEBB\n"}},
			"",
			fault("PROG.obj", 2, 8,
				"record type 0A of a micro:bit Universal Hex, which holds an image for each board; this is no "
				"Intel HEX file of one image"),
			1, {{"PROG.bin", std::nullopt}}},
		{"a blank as the digit", VARNOCK1, {"PROG"}, "", {{"PROG.obj", ":01 0000042BD\n:00000001FF\n"}}, "",
			fault("PROG.obj", 1, 4, "invalid hex digit ' '"), 1, {}},
		{"unprintable digit", VARNOCK, {}, "in out", {{"in", ":01\t0000042BD\n"}}, prompts,
			fault("in", 1, 4, "invalid hex digit '\\x09'"), 1, {{"out", std::nullopt}}},
		{"conflicting overlap", VARNOCK, {}, "in out", {{"in", twice}, {"out", old}}, prompts,
			warned("in", 2, 10, "address 0008 given before with other data; the later byte is kept"), 0,
			{{"out",
				"\x01\x02\x03\x04\x05\x06\x07\x08\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF\xB0"s}}},
		{"fill", VARNOCK1, {"--fill", "FF", "PROG"}, "", {{"PROG.obj", hex}}, "", "", 0, {{"PROG.bin", ff}}},
		{"fill=, 0x, one digit", VARNOCK, {"--fill=0xf"}, "in out", {{"in", hex}}, prompts, "", 0,
			{{"out", "\x02\x00\x30"s + std::string(13, '\x0F') + "\xA5"}}},
		{"size pads", VARNOCK1, {"--size", "32", "PROG"}, "", {{"PROG.obj", hex}}, "", "", 0,
			{{"PROG.bin", img + std::string(15, '\0')}}},
		{"size K, with fill", VARNOCK1, {"--fill", "ff", "--size=1K", "PROG"}, "", {{"PROG.obj", hex}}, "", "",
			0, {{"PROG.bin", ff + std::string(1024 - 17, '\xFF')}}},
		{"size k in lower case", VARNOCK1, {"--size", "1k", "PROG"}, "", {{"PROG.obj", hex}}, "", "", 0,
			{{"PROG.bin", img + std::string(1024 - 17, '\0')}}},
		{"size of a page, its last byte a gap", VARNOCK1, {"--size", "64K", "--fill", "FF", "PROG"}, "",
			{{"PROG.obj", records(most) + ":00000001FF\r\n"}}, "", "", 0, {{"PROG.bin", most + "\xFF"}}},
		// Bytes given over what is marked and what is not, in a fresh page,
		// whose unwritten bytes are zeros: a zero given there is data all
		// the same, and no gap for the fill.
		{"a 00 given again past a marked stretch", VARNOCK1, {"--fill", "FF", "PROG"}, "",
			{{"PROG.obj", ":03000000010203F7\n:0100100009E6\n:0400000001020300F6\n:00000001FF\n"}}, "", "",
			0, {{"PROG.bin", "\x01\x02\x03\x00"s + std::string(12, '\xFF') + "\x09"}}},
		{"zeros into a gap between two marked stretches", VARNOCK1, {"--fill", "FF", "PROG"}, "",
			{{"PROG.obj",
				":0400000040414243F6\n:04000800484A4B4CCB\n:010010009956\n:0400040000000000F8\n:00000001FF\n"}},
			"", "", 0,
			{{"PROG.bin", "\x40\x41\x42\x43\x00\x00\x00\x00\x48\x4A\x4B\x4C\xFF\xFF\xFF\xFF\x99"s}}},
		{"size past the address space", VARNOCK1, {"--size", "128K", "PROG"}, "", {{"PROG.obj", hex}}, "", "",
			0, {{"PROG.bin", img + std::string(131072 - 17, '\0')}}},
		{"record at N-1", VARNOCK1, {"--size", "0x20", "PROG"}, "", {{"PROG.obj", at1f}}, "", "", 0,
			{{"PROG.bin", std::string(31, '\0') + "\x42"}}},
		{"record at N", VARNOCK1, {"--size", "0x1F", "PROG"}, "", {{"PROG.obj", at1f}, {"PROG.bin", old}}, "",
			fault("PROG.obj", 1, 4, "address 001F lies past the image size 0x1F; --crop leaves it out"), 1,
			{{"PROG.bin", old}}},
		{"FFFF in four digits", VARNOCK1, {"--size", "0xFFFF", "PROG"}, "",
			{{"PROG.obj", ":01FFFF0042BF\n:00000001FF\n"}}, "",
			fault("PROG.obj", 1, 4, "address FFFF lies past the image size 0xFFFF; --crop leaves it out"),
			1, {}},
		{"fill of three digits", VARNOCK1, {"--fill", "1FF", "PROG"}, "", {{"PROG.obj", hex}}, "",
			tryhelp("varnock1", "invalid --fill value '1FF' (two hex digits, as FF)"), 1, {}},
		{"fill no hex", VARNOCK, {"--fill=G"}, "in out", {{"in", hex}}, "",
			tryhelp("varnock", "invalid --fill value 'G' (two hex digits, as FF)"), 1, {}},
		{"size 0", VARNOCK1, {"--size", "0", "PROG"}, "", {{"PROG.obj", hex}}, "",
			tryhelp("varnock1",
				"invalid --size value '0' (up to 4G less one byte: decimal, 0x hex, or K, M, G (64K))"),
			1, {}},
		{"size 12Q", VARNOCK1, {"--size", "12Q", "PROG"}, "", {{"PROG.obj", hex}}, "",
			tryhelp("varnock1",
				"invalid --size value '12Q' (up to 4G less one byte: decimal, 0x hex, or K, M, G (64K))"),
			1, {}},
		{"size past 32 bits", VARNOCK1, {"--size", "4194304K", "PROG"}, "", {{"PROG.obj", hex}}, "",
			tryhelp("varnock1",
				"invalid --size value '4194304K' (up to 4G less one byte: decimal, 0x hex, or K, M, G (64K))"),
			1, {}},
		{"size 4G is past it too", VARNOCK1, {"--size", "4G", "PROG"}, "", {{"PROG.obj", hex}}, "",
			tryhelp("varnock1",
				"invalid --size value '4G' (up to 4G less one byte: decimal, 0x hex, or K, M, G (64K))"),
			1, {}},
		// The largest size is taken: the input's fault, not the option's, is
		// what is told (so that no 4 GiB file is written here).
		{"size 4 GiB less one byte", VARNOCK1, {"--size", "4294967295", "PROG"}, "", {{"PROG.obj", bad}}, "",
			fault("PROG.obj", 1, 9, "invalid hex digit 'G'"), 1, {}},
		{"size M", VARNOCK1, {"--size", "4095M", "PROG"}, "", {{"PROG.obj", bad}}, "",
			fault("PROG.obj", 1, 9, "invalid hex digit 'G'"), 1, {}},
		{"size in hex needs 0x", VARNOCK1, {"--size", "1F", "PROG"}, "", {{"PROG.obj", hex}}, "",
			tryhelp("varnock1",
				"invalid --size value '1F' (up to 4G less one byte: decimal, 0x hex, or K, M, G (64K))"),
			1, {}},
		{"size that wraps 64 bits", VARNOCK1, {"--size", "18446744073709551632", "PROG"}, "",
			{{"PROG.obj", hex}}, "",
			tryhelp("varnock1",
				"invalid --size value '18446744073709551632' (up to 4G less one byte: decimal, 0x hex, or K, M, G (64K))"),
			1, {}},
		{"fill of 0x alone", VARNOCK1, {"--fill", "0x", "PROG"}, "", {{"PROG.obj", hex}}, "",
			tryhelp("varnock1", "invalid --fill value '0x' (two hex digits, as FF)"), 1, {}},
		{"fill= empty", VARNOCK1, {"--fill=", "PROG"}, "", {{"PROG.obj", hex}}, "",
			tryhelp("varnock1", "invalid --fill value '' (two hex digits, as FF)"), 1, {}},
		{"fw.obj that cannot be opened: its own reason", VARNOCK1, {"fw.obj"}, "", {{"fw.obj", link("fw.obj")}},
			sorry, "varnock1: fw.obj: Too many levels of symbolic links\n", 1, {}, true},
		{"size needs a value", VARNOCK1, {"--size"}, "", {}, "",
			tryhelp("varnock1", "option '--size' needs a value"), 1, {}},
		{"fill needs a value", VARNOCK, {"--fill"}, "in out", {{"in", hex}}, "",
			tryhelp("varnock", "option '--fill' needs a value"), 1, {}},
		{"flag with a value", VARNOCK1, {"--crop=yes", "PROG"}, "", {{"PROG.obj", hex}}, "",
			tryhelp("varnock1", "option '--crop' takes no value"), 1, {}},
		{"unknown short option", VARNOCK1, {"-x", "PROG"}, "", {{"PROG.obj", hex}}, "",
			tryhelp("varnock1", "unknown option '-x'"), 1, {}},
		{"a flag with letters after it", VARNOCK1, {"-hx"}, "", {}, "",
			tryhelp("varnock1", "unknown option '-hx'"), 1, {}},
		{"the first bad option is told", VARNOCK1, {"-x", "--fill", "G", "PROG"}, "", {{"PROG.obj", hex}}, "",
			tryhelp("varnock1", "unknown option '-x'"), 1, {}},
		{"unknown long option", VARNOCK1, {"--sizes=1", "PROG"}, "", {{"PROG.obj", hex}}, "",
			tryhelp("varnock1", "unknown option '--sizes=1'"), 1, {}},
		{"unknown option asking", VARNOCK, {"y", "-x"}, "in out", {{"in", hex}}, "",
			tryhelp("varnock", "unknown option '-x'"), 1, {}},
		{"folder as input", VARNOCK1, {"PROG"}, "", {{"PROG.obj", folder}, {"PROG.bin", old}}, "",
			"varnock1: PROG.obj: Is a directory\n", 1, {{"PROG.bin", old}}, true},
#ifdef _WIN32
		// A folder does not open here at all.
		{"folder as input, Windows", VARNOCK1, {"PROG"}, "", {{"PROG.obj", folder}, {"PROG.bin", old}}, sorry,
			"varnock1: PROG.obj: Is a directory\n", 1, {{"PROG.bin", old}}},
#endif
		{"folder as output", VARNOCK1, {"PROG"}, "", {{"PROG.obj", hex}, {"PROG.bin", folder}}, "",
			"varnock1: PROG.bin: Is a directory\n", 1, {{"PROG.obj", hex}}},
		{"missing output folder", VARNOCK, {}, "in no/out", {{"in", hex}}, prompts,
			"varnock: no/out: the folder no does not exist\n", 1, {{"in", hex}}},
		{"missing folder of -o", VARNOCK1, {"-o", "out/x/fw.bin", "in"}, "", {{"in", hex}}, "",
			"varnock1: out/x/fw.bin: the folder out/x does not exist\n", 1, {{"in", hex}}},
		{"output links to input", VARNOCK1, {"PROG"}, "", {{"PROG.obj", hex}, {"PROG.bin", link("PROG.obj")}},
			"", "varnock1: PROG.bin: is the input file, not overwritten\n", 1, {{"PROG.obj", hex}}, true},
		{"output is a hard link of input", VARNOCK1, {"PROG"}, "",
			{{"PROG.obj", hex}, {"PROG.bin", hard("PROG.obj")}}, "",
			"varnock1: PROG.bin: is the input file, not overwritten\n", 1,
			{{"PROG.obj", hex}, {"PROG.bin", hex}}},
		{"output is input", VARNOCK, {}, "in ./in", {{"in", hex}}, prompts,
			"varnock: ./in: is the input file, not overwritten\n", 1, {{"in", hex}}},
		// Found before the input is read, not once it has been converted.
		{"output is input, not converted", VARNOCK, {}, "in ./in", {{"in", bad}}, prompts,
			"varnock: ./in: is the input file, not overwritten\n", 1, {{"in", bad}}},
		{"dialogue", VARNOCK, {}, "in out\n", {{"in", hex}}, prompts, "", 0, {{"out", img}}},
		// Names are taken as typed: - is a file of that name.
		{"an output named -", VARNOCK, {}, "in -\n", {{"in", hex}}, prompts, "", 0, {{"-", img}}},
		{"a HEX file typed as the output", VARNOCK, {}, "MY FILE.HEX\n", {{"MY", hex}, {"FILE.HEX", hex}},
			prompts,
			"varnock: FILE.HEX holds Intel HEX text; not replaced by an image (remove it first to replace it)\n",
			1, {{"FILE.HEX", hex}}},
		{"lanes of an output named -", VARNOCK, {"--split", "2"}, "in -\n", {{"in", hex}}, prompts, "", 0,
			{{"-.0", "\x02\x30"s + std::string(6, '\0') + "\xA5"}, {"-.1", std::string(9, '\0')}}},
		{"names on two lines", VARNOCK, {}, " \t in\n\t out", {{"in", hex}, {"out", old}}, prompts, "", 0,
			{{"out", img}}},
		{"missing input asked", VARNOCK, {}, "nothere out", {{"out", old}},
			prompts + "fopen input file failed.\n", "varnock: nothere" + nofile, 1, {{"out", old}}},
		{"help", VARNOCK1, {"--help", "PROG"}, "", {{"PROG.obj", hex}}, help1 + helpopts + helpout + helpend,
			"", 0, {{"PROG.bin", std::nullopt}}},
		{"version", VARNOCK1, {"--version"}, "", {}, "varnock1 " VERSION "\n", "", 0, {}},
		{"an option after the name", VARNOCK1, {"PROG", "--fill", "FF"}, "", {{"PROG.obj", hex}}, "", "", 0,
			{{"PROG.bin", "\x02\x00\x30"s + std::string(13, '\xFF') + "\xA5"}}},
		{"name after --", VARNOCK1, {"--crop", "--", "-x"}, "", {{"-x.obj", hex}}, "", "", 0,
			{{"-x.bin", img}}},
		{"name --help after --", VARNOCK1, {"--", "--help"}, "", {{"--help.obj", hex}}, "", "", 0,
			{{"--help.bin", img}}},
		{"name -- after --", VARNOCK1, {"--", "--"}, "", {{"--.obj", hex}}, "", "", 0, {{"--.bin", img}}},
		{"asking help", VARNOCK, {"x", "--help"}, "", {},
			"usage: varnock [OPTION]...\n"
			"Asks for the name of an Intel HEX file and of the binary image to\n"
			"write, and converts.  Motorola S-records are read too: a file whose\n"
			"first record is S and a digit is read as S-records.\n" +
				helpopts + helpend,
			"", 0, {}},
		// Every option is looked at before any acts.
		{"help then a bad option", VARNOCK, {"--help", "-x"}, "", {}, "",
			tryhelp("varnock", "unknown option '-x'"), 1, {}},
		{"a bad option then help", VARNOCK1, {"--bogus", "--help"}, "", {}, "",
			tryhelp("varnock1", "unknown option '--bogus'"), 1, {}},
		{"asking version", VARNOCK, {"--version"}, "in out", {{"in", hex}}, "varnock " VERSION "\n", "", 0,
			{{"out", std::nullopt}}},
		// Of --help and --version, the first given.
		{"version, then help", VARNOCK1, {"--version", "--help"}, "", {}, "varnock1 " VERSION "\n", "", 0, {}},
		{"help, then version", VARNOCK1, {"-h", "-V"}, "", {}, help1 + helpopts + helpout + helpend, "", 0, {}},
		{"other arguments ignored", VARNOCK, {"x", "y", "--", "-x"}, "in out", {{"in", hex}}, prompts, "", 0,
			{{"out", img}}},
		{"no names", VARNOCK, {}, " \n", {}, "what filename to convert?\n",
			"varnock: end of input before a file name was given\n", 1, {}},
		{"one name", VARNOCK, {}, "in", {{"in", hex}}, prompts,
			"varnock: end of input before a file name was given\n", 1, {{"in", hex}}},
		{"NUL in first name", VARNOCK, {}, "in\0x out"s, {{"in", hex}}, "what filename to convert?\n",
			"varnock: a file name cannot hold a NUL byte\n", 1, {{"in", hex}}},
		{"NUL in second name", VARNOCK, {}, "in out\0x"s, {{"in", hex}}, prompts,
			"varnock: a file name cannot hold a NUL byte\n", 1, {{"in", hex}}},
	};
	for (auto &c : cases)
		play(c);
}

// A wrong or missing checksum is refused at the first; with
// --ignore-checksums each converts with a warning at its place, ten at
// most, then one line counts the rest.
TEST_F(cli, checksums)
{
	for (int n : {10, 11, 12}) {
		SCOPED_TRACE(n);
		std::string h, err, image;
		for (int i = 0; i < n; i++) {
			char rec[32];
			snprintf(rec, sizeof rec, ":0100%02X00%02X%s\n", i, i, i == 3 ? "" : "77");
			h += rec;
			image += char(i);
			if (i == 3)
				err += warned("PROG.obj", 4, 12, "no checksum");
			else if (i < 10) {
				char text[32];
				snprintf(text, sizeof text, "checksum 77, expected %02X", (0xFF - 2 * i) & 0xFF);
				err += warned("PROG.obj", i + 1, 12, text);
			}
		}
		h += ":00000001AA\n"; // the end record's checksum is never read
		if (n > 10)
			err += "PROG.obj: warning: " + std::to_string(n - 10) + " more warnings\n";
		spit(dir / "PROG.obj", h);
		ran r = run(VARNOCK1, {"--ignore-checksums", "PROG"});
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, err);
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(slurp(dir / "PROG.bin"), image);
	}
	fs::remove(dir / "PROG.bin");
	ran r = run(VARNOCK1, {"PROG"});
	EXPECT_EQ(r.err, fault("PROG.obj", 1, 12, "checksum 77, expected FF"));
	EXPECT_EQ(r.status, 1);
	EXPECT_FALSE(fs::exists(dir / "PROG.bin"));
}

// What editors make of the messages: VS Code's $gcc problem matcher and
// vim's default 'errorformat' each take back the file, line, column, kind
// and text, also from a name with a space or colons in it; the count of
// further warnings, which has no place, is taken as no problem at all.
TEST_F(cli, editors)
{
	struct located {
		std::string file;
		int line, col;
		std::string kind, text;
	};
	std::string many;
	for (int i = 0; i < 11; i++) {
		char rec[32];
		snprintf(rec, sizeof rec, ":0100%02X00%02X77\n", i, i);
		many += rec;
	}
	many += ":00000001FF\n";
	struct {
		std::vector<std::string> args;
		std::string in, body;
		size_t n; // messages with a place
		located first;
		bool posix;
		// A second file, before the first, and the places vim takes where
		// they are not n: a conflict's note is one of them.
		std::string in2 = "", body2 = "";
		size_t nvim = 0;
	} cases[] = {
		{{"PROG"}, "PROG.obj", ":0100000G42BD\n:00000001FF\n", 1,
			{"PROG.obj", 1, 9, "error", "invalid hex digit 'G'"}, false},
		{{"--ignore-checksums", "my fw"}, "my fw.obj", many, 10,
			{"my fw.obj", 1, 12, "warning", "checksum 77, expected FF"}, false},
		{{"sub/fw"}, "sub/fw.obj", "\n\n:0100000642B7\n", 1,
			{"sub/fw.obj", 3, 8, "error", "unsupported record type 06"}, false},
		// Windows allows no colon in a name.
		{{"a:1:b"}, "a:1:b.obj", "\n:01\t0000042BD\n", 1,
			{"a:1:b.obj", 2, 4, "error", "invalid hex digit '\\x09'"}, true},
		// Both places of a conflict, the error and the note of the earlier.
		{{"-o", "fw.bin", "boot.hex", "app.hex"}, "app.hex", "\n:0100020022DB\n:00000001FF\n", 1,
			{"app.hex", 2, 10, "error", "address 0002 holds other data from boot.hex:1:10 (0002, 1 byte)"},
			false, "boot.hex", ":01000200AA53\n:00000001FF\n", 2},
	};
	const std::regex gcc(R"(^(.*?):(\d+):(\d*):?\s+(?:fatal\s+)?(warning|error):\s+(.*)$)");
#ifndef _WIN32
	const bool vim =
		std::system("vim --version 2>/dev/null | grep -q '+quickfix' && vim --version | grep -q '+lambda'") ==
		0;
#endif
	fs::create_directory(dir / "sub");
	for (auto &c : cases) {
		SCOPED_TRACE(c.in);
#ifdef _WIN32
		if (c.posix)
			continue;
#endif
		spit(dir / c.in, c.body);
		if (!c.in2.empty())
			spit(dir / c.in2, c.body2);
		ran r = run(VARNOCK1, c.args);
		std::vector<located> got;
		std::istringstream lines(r.err);
		for (std::string l; std::getline(lines, l);) {
			std::smatch m;
			if (std::regex_match(l, m, gcc))
				got.push_back({m[1], std::stoi(m[2]), std::stoi(m[3]), m[4], m[5]});
		}
		ASSERT_EQ(got.size(), c.n) << r.err;
		EXPECT_EQ(got[0].file, c.first.file);
		EXPECT_EQ(got[0].line, c.first.line);
		EXPECT_EQ(got[0].col, c.first.col);
		EXPECT_EQ(got[0].kind, c.first.kind);
		EXPECT_EQ(got[0].text, c.first.text);
#ifndef _WIN32
		if (!vim)
			continue;
		// vim keeps the kind in the text, after the blank that follows the
		// column's colon.
		spit(dir / "errs", r.err);
		std::string cmd =
			"cd '" + dir.string() +
			"' && vim -es -N -u NONE -i NONE -c 'cfile errs' -c 'call writefile(flatten(map(filter("
			"getqflist(), \"v:val.valid\"), {_, v -> [bufname(v.bufnr), v.lnum, v.col, v.type, "
			"v.text]})), \"qf\")' -c 'qa!' <errs";
		ASSERT_EQ(std::system(cmd.c_str()), 0);
		std::vector<std::string> qf;
		std::istringstream s(slurp(dir / "qf"));
		for (std::string l; std::getline(s, l);)
			qf.push_back(l);
		ASSERT_EQ(qf.size(), 5 * (c.nvim ? c.nvim : c.n)) << slurp(dir / "qf");
		EXPECT_EQ(qf[0], c.first.file);
		EXPECT_EQ(qf[1], std::to_string(c.first.line));
		EXPECT_EQ(qf[2], std::to_string(c.first.col));
		EXPECT_EQ(qf[3], "");
		EXPECT_EQ(qf[4], " " + c.first.kind + ": " + c.first.text);
		if (c.nvim > 1) {
			EXPECT_EQ(qf[5], c.in2);
			EXPECT_EQ(qf[6], "1");
			EXPECT_EQ(qf[7], "10");
		}
		fs::remove(dir / "errs");
		fs::remove(dir / "qf");
#endif
	}
}

#ifndef _WIN32
// Devices are written through and never removed or replaced.
TEST_F(cli, devices)
{
	if (!device(dir / "probe", 7))
		GTEST_SKIP() << "mknod is not permitted here";
	filecase cases[] = {
		{"full disk through a link", VARNOCK1, {"PROG"}, "",
			{{"PROG.obj", hex}, {"full", fulldev}, {"PROG.bin", link("full")}}, "",
			"varnock1: PROG.bin: No space left on device\n", 1,
			{{"PROG.bin", link("full")}, {"full", fulldev}}},
		{"full device", VARNOCK, {}, "in full", {{"in", hex}, {"full", fulldev}}, prompts,
			"varnock: full: No space left on device\n", 1, {{"in", hex}, {"full", fulldev}}},
		{"null device", VARNOCK, {}, "in null", {{"in", hex}, {"null", nulldev}}, prompts, "", 0,
			{{"null", nulldev}}},
	};
	for (auto &c : cases)
		play(c);
}

// A new image gets what the umask leaves of 0666; one that is replaced
// keeps its permission bits.
TEST_F(cli, modes)
{
	struct {
		mode_t umask, before, after; // before 0: no image yet
		uid_t owner = 0;             // of the image before, where root may give it
	} cases[] = {
		{022, 0, 0644},
		{077, 0, 0600},
		{022, 0640, 0640},
		{077, 0755, 0755},
		{0, 0604, 0604},
		// The owner given back before the mode: a change of owner clears
		// the set-user-ID and set-group-ID bits.
		{022, 06755, 06755, 65533},
	};
	spit(dir / "PROG.obj", hex);
	for (auto c : cases) {
		SCOPED_TRACE(c.before);
		fs::remove(dir / "PROG.bin");
		if (c.owner && geteuid() != 0)
			continue;
		if (c.before) {
			spit(dir / "PROG.bin", old);
			ASSERT_EQ(chown((dir / "PROG.bin").c_str(), c.owner, c.owner), 0);
			chmod((dir / "PROG.bin").c_str(), c.before);
		}
		mode_t was = umask(c.umask);
		ran r = run(VARNOCK1, {"PROG"});
		umask(was);
		EXPECT_EQ(r.status, 0);
		struct stat st;
		ASSERT_EQ(stat((dir / "PROG.bin").c_str(), &st), 0);
		EXPECT_EQ(st.st_mode & 07777, c.after);
		EXPECT_EQ(st.st_uid, c.owner);
		EXPECT_EQ(st.st_gid, c.owner);
		EXPECT_EQ(slurp(dir / "PROG.bin"), img);
	}
}

// What another user may and may not do to an image of root's.
TEST_F(cli, otheruser)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root, to run the program as another user";
	const uid_t nobody = 65534;
	struct {
		const char *name;
		mode_t folder, image;
		std::string err;
		int status;
		std::string after;
		bool lanes = false; // --split 2: PROG.0.bin there, no PROG.1.bin
	} cases[] = {
		// Writing in place would be refused, so replacing is too.
		{"read-only image", 0777, 0444, "varnock1: PROG.bin: Permission denied\n", 1, old},
		// The rename is refused, but writing in place is allowed.
		{"sticky folder", 01777, 0666, "", 0, img},
		// No temporary file can be made beside it.
		{"closed folder", 0755, 0666, "", 0, img},
		// Lane 0 could be written in place, but lane 1 cannot be made:
		// found before lane 0 is written.
		{"closed folder, a lane to be made", 0755, 0666, "varnock1: PROG.1.bin: Permission denied\n", 1, old,
			true},
	};
	// The program from a folder the other user may enter: the build tree
	// may lie in one that only root can.
	fs::path bin = dir.string() + "-bin";
	fs::create_directory(bin);
	fs::permissions(bin, fs::perms(0755));
	fs::copy_file(VARNOCK1, bin / "varnock1");
	const std::string prog = (bin / "varnock1").string();
	spit(dir / "PROG.obj", hex);
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		chmod(dir.c_str(), 0755);
		fs::remove(dir / "PROG.bin");
		fs::remove(dir / "PROG.0.bin");
		const std::string bin = c.lanes ? "PROG.0.bin" : "PROG.bin";
		spit(dir / bin, old);
		chmod((dir / bin).c_str(), c.image);
		chmod(dir.c_str(), c.folder);
		ran r = run(prog.c_str(),
			c.lanes ? std::vector<std::string>{"--split", "2", "PROG"} : std::vector<std::string>{"PROG"},
			"", nobody);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(r.status, c.status);
		EXPECT_EQ(slurp(dir / bin), c.after);
		struct stat st;
		ASSERT_EQ(stat((dir / bin).c_str(), &st), 0);
		EXPECT_EQ(st.st_uid, 0u) << "the image stays root's";
		EXPECT_EQ(names(dir), (std::set<std::string>{"PROG.obj", bin}));
	}
	fs::remove_all(bin);
}

// A full disk: the image stays as it was, whether it is replaced or, as
// it has a second name, written in place, also where the room cannot be
// reserved beforehand and only the writes find that there is none.
TEST_F(cli, fulldisk)
{
	fs::path small = dir / "small";
	fs::create_directory(small);
	if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
		GTEST_SKIP() << "mount is not permitted here";
	std::string big(200000, 'x'), image;
	spit(dir / "in", objhex(dir, 65536, 3, image));
	spit(small / "out", old);
	{
		std::ofstream f(small / "filler", std::ios::binary);
		f << big;
	}
	ran r = run(VARNOCK, {}, "in small/out");
	EXPECT_EQ(r.out, prompts);
	EXPECT_EQ(r.err, "varnock: small/out: No space left on device\n");
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(slurp(small / "out"), old);
	EXPECT_EQ(names(small), (std::set<std::string>{"out", "filler"}));

	fs::create_hard_link(small / "out", small / "link");
	std::vector<std::string> envs[] = {{}, {"FALLOCATE=unsupported"}};
	for (auto &env : envs) {
		if (!env.empty() && (std::string(PRELOAD).empty() || slowstart))
			continue;
		SCOPED_TRACE(env.size());
		childset cs;
		cs.env = env;
		if (!env.empty())
			cs.env.push_back("LD_PRELOAD=" PRELOAD);
		r = runin(dir, VARNOCK, {}, "in small/out", 0, cs);
		EXPECT_EQ(r.out, prompts);
		EXPECT_EQ(r.err, "varnock: small/out: No space left on device\n");
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(slurp(small / "link"), old);
		EXPECT_EQ(names(small), (std::set<std::string>{"out", "filler", "link"}));
	}
	umount2(small.c_str(), MNT_DETACH);
}

// Input from a writer that stays open after the end record: the program
// is done as soon as it has the end record's type.
TEST_F(cli, fifo)
{
	ASSERT_EQ(mkfifo((dir / "PROG.obj").c_str(), 0644), 0);
	pid_t writer = fork();
	if (writer == 0) {
		int fd = open((dir / "PROG.obj").c_str(), O_WRONLY);
		std::string part = hex.substr(0, hex.size() - 4); // up to ":00000001", no more
		if (fd < 0 || write(fd, part.data(), part.size()) != ssize_t(part.size()))
			_exit(1);
		pause();
		_exit(0);
	}
	ran r = run(VARNOCK1, {"PROG"});
	kill(writer, SIGKILL);
	waitpid(writer, nullptr, 0);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(slurp(dir / "PROG.bin"), img);
}

// The HEX file piped in behind the two names, read as /dev/stdin: the
// names take nothing of it.
TEST_F(cli, stdinbehindnames)
{
	std::string image, h = objhex(dir, 20000, 9, image);
	ASSERT_GT(h.size(), 8192u);
	ran r = run(VARNOCK, {}, "/dev/stdin out\n" + h);
	EXPECT_EQ(r.out, prompts);
	EXPECT_EQ(r.status, 0);
	EXPECT_TRUE(slurp(dir / "out") == image);
}

// Names are held whole up to the system's limit, and refused past it
// before anything is opened.
TEST_F(cli, longnames)
{
	// Components stay short, so only the whole length can get in the way.
	std::string base;
	while (base.size() < PATH_MAX - 5 - 201)
		base += std::string(200, 'd') + "/";
	fs::create_directories(dir / base);
	base += std::string(PATH_MAX - 5 - base.size(), 'p');
	ASSERT_EQ((base + ".obj").size(), size_t(PATH_MAX - 1));
	// The paths are relative to dir, and the kernel takes no longer ones
	// whole either, so the fixtures are written from inside dir.
	ASSERT_EQ(chdir(dir.c_str()), 0);
	spit(base + ".obj", hex);

	EXPECT_EQ(run(VARNOCK1, {base}).status, 0);
	EXPECT_EQ(slurp(base + ".bin"), img);
	EXPECT_EQ(run(VARNOCK, {}, base + ".obj " + base + ".x").status, 0);
	EXPECT_EQ(slurp(base + ".x"), img);

	ran r = run(VARNOCK1, {base + "p"});
	EXPECT_EQ(r.err, "varnock1: file name too long\n");
	EXPECT_EQ(r.status, 1);
	r = run(VARNOCK, {}, base + ".obj " + base + ".bin0");
	EXPECT_EQ(r.out, prompts);
	EXPECT_EQ(r.err, "varnock: file name too long\n");
	EXPECT_EQ(r.status, 1);
	r = run(VARNOCK, {}, std::string(100000, 'n') + " out");
	EXPECT_EQ(r.out, "what filename to convert?\n");
	EXPECT_EQ(r.err, "varnock: file name too long\n");
	EXPECT_EQ(r.status, 1);
	EXPECT_FALSE(fs::exists("out"));
	ASSERT_EQ(chdir("/"), 0);
}
#endif

#ifndef _WIN32
// The hint that a name exists looks at the name without opening it: a
// FIFO of that name would wait for a writer.
TEST_F(cli, hintfifo)
{
	ASSERT_EQ(mkfifo((dir / "fw.hex").c_str(), 0644), 0);
	ran r = runin(dir, VARNOCK1, {"fw.hex"}, "");
	EXPECT_EQ(r.out, sorry);
	EXPECT_EQ(r.err, "varnock1: fw.hex.obj: No such file or directory\n");
	EXPECT_EQ(r.status, 1);
}
#endif

// Keil's order: the records from the top down, and the reset vector, the
// record at 0000, last of all.
std::string keil(const std::string &h)
{
	std::vector<std::string> data, other;
	std::istringstream s(h);
	for (std::string l; std::getline(s, l);)
		(l.compare(7, 2, "00") == 0 ? data : other).push_back(l + "\n");
	std::string k;
	for (size_t i = data.size(); i-- > 1;)
		k += data[i];
	k += data[0];
	for (auto &l : other)
		k += l;
	return k;
}

// Images of every kind of size, written by a real producer and read back,
// in its order and in Keil's.
TEST_F(cli, roundtrip)
{
	for (size_t n : {1, 15, 16, 17, 255, 4096, 40000, 65535, 65536}) {
		SCOPED_TRACE(n);
		std::string image, h = objhex(dir, n, unsigned(n), image);
		for (const std::string &body : {h, keil(h)}) {
			spit(dir / "PROG.obj", body);
			ASSERT_EQ(run(VARNOCK1, {"PROG"}).status, 0);
			EXPECT_TRUE(slurp(dir / "PROG.bin") == image);
			ASSERT_EQ(run(VARNOCK, {}, "PROG.obj out").status, 0);
			EXPECT_TRUE(slurp(dir / "out") == image);
		}
	}
}

// A file cut anywhere: up to the type of the end record it is a failure
// with no image left, from there on the whole image; cut just after a
// record's checksum or its line end, the image of the records before,
// with a warning.
TEST_F(cli, prefixes)
{
	std::string image, full = objhex(dir, 150, 11, image);
	size_t done = full.rfind(":00") + 9;
	for (size_t n = 0; n <= full.size(); n += slowstart && n + 7 < done ? 7 : 1) {
		SCOPED_TRACE(n);
		spit(dir / "PROG.obj", full.substr(0, n));
		fs::remove(dir / "PROG.bin");
		fs::remove(dir / "out");
		ran a = run(VARNOCK1, {"PROG"});
		ran b = run(VARNOCK, {}, "PROG.obj out");
		// Cut before a line's CR, after it or after its LF: the line is done.
		bool linedone =
			n > 0 && (full[n - 1] == '\n' || (n < full.size() && (full[n] == '\r' || full[n] == '\n')));
		if (n < done && linedone) {
			std::string warn = "warning: no end record; the input ends here\n";
			for (const ran *r : {&a, &b}) {
				EXPECT_EQ(r->status, 0);
				EXPECT_TRUE(r->err.ends_with(warn)) << r->err;
			}
			for (const char *out : {"PROG.bin", "out"}) {
				std::string got = slurp(dir / out);
				EXPECT_TRUE(image.starts_with(got)) << out << ": " << got.size() << " bytes";
			}
		} else if (n < done) {
			EXPECT_EQ(a.status, 1);
			EXPECT_TRUE(a.err.starts_with("PROG.obj:")) << a.err;
			EXPECT_FALSE(fs::exists(dir / "PROG.bin"));
			EXPECT_EQ(b.status, 1);
			EXPECT_FALSE(fs::exists(dir / "out"));
		} else {
			EXPECT_EQ(a.status, 0);
			EXPECT_TRUE(slurp(dir / "PROG.bin") == image);
			EXPECT_EQ(b.status, 0);
			EXPECT_TRUE(slurp(dir / "out") == image);
		}
	}
}

// Damaged files: whatever the damage, the programs end, tell the truth in
// their exit status and leave an image only after a success.
TEST_F(cli, mutations)
{
	std::string image, full = objhex(dir, 150, 11, image);
	std::mt19937 rng(5);
	const char pool[] = "0123456789ABCDEFabcdefG:\r\n \x00\xFF";
	for (int i = 0; i < (slowstart ? 60 : 300); i++) {
		std::string hex = full;
		for (int k = 1 + int(rng() % 4); k > 0; k--) {
			size_t at = rng() % hex.size();
			switch (rng() % 4) {
			case 0:
				hex[at] = pool[rng() % (sizeof pool - 1)];
				break;
			case 1:
				hex[at] = char(rng());
				break;
			case 2:
				hex.erase(at, 1 + rng() % 8);
				break;
			case 3:
				hex.resize(at);
				break;
			}
			if (hex.empty())
				break;
		}
		SCOPED_TRACE(hex);
		spit(dir / "PROG.obj", hex);
		fs::remove(dir / "PROG.bin");
		fs::remove(dir / "out");
		for (const char *prog : {VARNOCK1, VARNOCK}) {
			bool one = prog == std::string(VARNOCK1);
			ran r = one ? run(prog, {"PROG"}) : run(prog, {}, "PROG.obj out");
			fs::path img = dir / (one ? "PROG.bin" : "out");
			ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status;
			EXPECT_EQ(fs::exists(img), r.status == 0);
			// A failure says so on standard error; a success says at most
			// warnings.  Standard output holds the prompts alone.
			EXPECT_EQ(r.out, one ? "" : prompts);
			const std::string &said = r.err;
			if (r.status == 1) {
				EXPECT_NE(said, "");
			}
			std::istringstream lines(said);
			for (std::string l; r.status == 0 && std::getline(lines, l);)
				EXPECT_NE(l.find(": warning: "), std::string::npos) << l;
		}
	}
}

#ifndef _WIN32
namespace {

// What a program said, on either stream, in the order each stream has it.
std::string said(const ran &r)
{
	return r.out + r.err;
}

// The HEX text of n random bytes, with no file of objcopy's left in dir.
std::string hexof(const fs::path &dir, size_t n, unsigned seed, std::string &image)
{
	std::string h = objhex(dir, n, seed, image);
	fs::remove(dir / "image");
	fs::remove(dir / "image.hex");
	return h;
}

// Fills the file system that holds p: the rest of its room, or its inodes.
void fillroom(const fs::path &p)
{
	std::ofstream f(p, std::ios::binary);
	f << std::string(4 << 20, 'x');
}
void fillinodes(const fs::path &dir)
{
	for (int i = 0; i < 1000; i++) {
		int fd = open((dir / ("i" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
		if (fd < 0)
			break;
		close(fd);
	}
}

} // namespace

// Small file systems of the test's own, gone with it.
class mounts : public cli {
protected:
	std::vector<fs::path> mounted;
	bool tmpfs(const fs::path &p, const char *opts)
	{
		fs::create_directories(p);
		if (mount("tmpfs", p.c_str(), "tmpfs", 0, opts) != 0)
			return false;
		mounted.push_back(p);
		return true;
	}
	void TearDown() override
	{
		for (auto it = mounted.rbegin(); it != mounted.rend(); ++it)
			umount2(it->c_str(), MNT_DETACH);
		cli::TearDown();
	}
};

// A name that leaves no room for the temporary one beside it: still
// replaced whole, and on a full disk kept as it was, new or old.
TEST_F(mounts, longname)
{
	fs::path small = dir / "small";
	if (!tmpfs(small, "size=64k"))
		GTEST_SKIP() << "mount is not permitted here";
	std::string image;
	spit(dir / "in", hexof(dir, 20000, 4, image));
	const std::string name(250, 'n'), other(250, 'o');
	ran r = runin(dir, VARNOCK, {}, "in small/" + name);
	EXPECT_EQ(said(r), prompts);
	EXPECT_EQ(r.status, 0);
	EXPECT_TRUE(slurp(small / name) == image);

	spit(small / name, old);
	fillroom(small / "filler");
	r = runin(dir, VARNOCK, {}, "in small/" + name);
	EXPECT_EQ(said(r), prompts + "varnock: small/" + name + ": No space left on device\n");
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(slurp(small / name), old);
	r = runin(dir, VARNOCK, {}, "in small/" + other);
	EXPECT_EQ(said(r), prompts + "varnock: small/" + other + ": No space left on device\n");
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(names(small), (std::set<std::string>{name, "filler"}));
}

// No inode left for the temporary file: an error, never a reason to
// write over the old image.
TEST_F(mounts, noinodes)
{
	fs::path small = dir / "small";
	if (!tmpfs(small, "size=1m,nr_inodes=8"))
		GTEST_SKIP() << "mount is not permitted here";
	spit(dir / "in", hex);
	spit(small / "out", old);
	fillinodes(small);
	std::set<std::string> before = names(small);
	ran r = runin(dir, VARNOCK, {}, "in small/out");
	EXPECT_EQ(said(r), prompts + "varnock: small/out: No space left on device\n");
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(slurp(small / "out"), old);
	EXPECT_EQ(names(small), before);
}

// Input and output on two file systems, under the same inode number: not
// the same file.
TEST_F(mounts, sameinode)
{
	if (!tmpfs(dir / "a", "size=1m") || !tmpfs(dir / "b", "size=1m"))
		GTEST_SKIP() << "mount is not permitted here";
	spit(dir / "a/PROG.obj", hex);
	spit(dir / "b/PROG.bin", old);
	struct stat a, b;
	ASSERT_EQ(stat((dir / "a/PROG.obj").c_str(), &a), 0);
	ASSERT_EQ(stat((dir / "b/PROG.bin").c_str(), &b), 0);
	if (a.st_ino != b.st_ino)
		GTEST_SKIP() << "the two file systems number their inodes apart";
	// Replaced, and then written in place, as it has a second name.
	for (bool linked : {false, true}) {
		SCOPED_TRACE(linked);
		if (linked)
			fs::create_hard_link(dir / "b/PROG.bin", dir / "b/other");
		ran r = runin(dir, VARNOCK, {}, "a/PROG.obj b/PROG.bin");
		EXPECT_EQ(said(r), prompts);
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(slurp(dir / "b/PROG.bin"), img);
	}
	EXPECT_EQ(slurp(dir / "b/other"), img);
}

// A file size limit below the image: the write fails with EFBIG, which is
// told, and the old image stays whole, whether the link's target is
// replaced or a file of two names written in place.
TEST_F(cli, sizelimit)
{
	std::string image;
	spit(dir / "PROG.obj", hexof(dir, 65536, 6, image));
	struct {
		const char *name;
		bool symbolic;
	} cases[] = {{"symbolic link", true}, {"hard link", false}};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		fs::remove(dir / "PROG.bin");
		fs::remove(dir / "img");
		spit(dir / "img", old);
		if (c.symbolic)
			fs::create_symlink("img", dir / "PROG.bin");
		else
			fs::create_hard_link(dir / "img", dir / "PROG.bin");
		childset cs;
		cs.fsize = 4096;
		ran r = runin(dir, VARNOCK1, {"PROG"}, "", 0, cs);
		EXPECT_EQ(said(r), "varnock1: PROG.bin: File too large\n");
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(slurp(dir / "img"), old);
		EXPECT_EQ(fs::is_symlink(dir / "PROG.bin"), c.symbolic);
		EXPECT_EQ(names(dir), (std::set<std::string>{"PROG.obj", "PROG.bin", "img"}));
	}
}

// The output name made another name of the input while the program reads
// it: a pipe that the test writes, linked under the output name before
// the end record comes.  Nothing is written into it.
TEST_F(cli, becomesinput)
{
	for (bool symbolic : {false, true}) {
		SCOPED_TRACE(symbolic);
		fs::remove(dir / "PROG.bin");
		fs::remove(dir / "PROG.obj");
		ASSERT_EQ(mkfifo((dir / "PROG.obj").c_str(), 0644), 0);
		pid_t writer = fork();
		if (writer == 0) {
			int fd = open((dir / "PROG.obj").c_str(), O_WRONLY);
			std::string part = hex.substr(0, hex.size() - 13), end = hex.substr(hex.size() - 13);
			if (fd < 0 || write(fd, part.data(), part.size()) != ssize_t(part.size()))
				_exit(1);
			// Once the program has taken it all, it is past its first check.
			for (int left = 1; left > 0;) {
				if (ioctl(fd, FIONREAD, &left) != 0)
					_exit(1);
				usleep(1000);
			}
			fs::path bin = dir / "PROG.bin";
			if ((symbolic ? symlink("PROG.obj", bin.c_str())
				      : link((dir / "PROG.obj").c_str(), bin.c_str())) != 0 ||
				write(fd, end.data(), end.size()) != ssize_t(end.size()))
				_exit(1);
			pause();
			_exit(0);
		}
		ran r = runin(dir, VARNOCK1, {"PROG"}, "");
		// The writer still holds the pipe, so whatever went into it is there.
		int fd = open((dir / "PROG.obj").c_str(), O_RDONLY | O_NONBLOCK);
		char buf[64];
		EXPECT_LE(read(fd, buf, sizeof buf), 0) << "written into the input";
		close(fd);
		kill(writer, SIGKILL);
		waitpid(writer, nullptr, 0);
		EXPECT_EQ(said(r), "varnock1: PROG.bin: is the input file, not overwritten\n");
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(names(dir), (std::set<std::string>{"PROG.obj", "PROG.bin"}));
	}
}

// A sticky folder of one user, an image of another: one who may write it but not
// rename over it writes it in place, its owner kept; root, whom the folder
// lets rename, replaces it whole, so that a crash meanwhile leaves the
// old image or the new, never a part of each.
TEST_F(cli, stickythirduser)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root, to run the program as another user";
	struct {
		const char *who;
		unsigned uid;
		bool whole; // replaced: another file under the name
	} cases[] = {
		{"another user", 65534, false},
		{"root", 0, true},
	};
	fs::path bin = dir / "bin", s = dir / "s";
	fs::create_directory(bin);
	fs::permissions(dir, fs::perms(0755));
	fs::permissions(bin, fs::perms(0755));
	fs::copy_file(VARNOCK1, bin / "varnock1");
	for (auto &c : cases) {
		SCOPED_TRACE(c.who);
		fs::remove_all(s);
		fs::create_directory(s);
		ASSERT_EQ(chown(s.c_str(), 65532, 65532), 0);
		ASSERT_EQ(chmod(s.c_str(), 01777), 0);
		spit(s / "PROG.obj", hex);
		spit(s / "PROG.bin", old);
		ASSERT_EQ(chown((s / "PROG.bin").c_str(), 65533, 65533), 0);
		ASSERT_EQ(chmod((s / "PROG.bin").c_str(), 0666), 0);
		struct stat was, st;
		ASSERT_EQ(stat((s / "PROG.bin").c_str(), &was), 0);
		ran r = runin(s, (bin / "varnock1").c_str(), {"PROG"}, "", c.uid);
		EXPECT_EQ(said(r), "");
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(slurp(s / "PROG.bin"), img);
		ASSERT_EQ(stat((s / "PROG.bin").c_str(), &st), 0);
		EXPECT_EQ(st.st_ino != was.st_ino, c.whole);
		if (!c.whole) {
			EXPECT_EQ(st.st_uid, 65533u);
			EXPECT_EQ(st.st_mode & 07777, 0666u);
		}
		EXPECT_EQ(names(s), (std::set<std::string>{"PROG.obj", "PROG.bin"}));
	}
}

// varnock's own standard output named as the image, by any of its names:
// refused before anything is written, where the image would follow the
// prompts.  A regular file is replaced whole, so there it is no matter.
TEST_F(cli, promptsout)
{
	struct {
		const char *name;
		bool pipe;
		std::string out;
		std::string err;
		int status;
		std::string there; // what is in standard output's file after
	} cases[] = {
		{"the pipe itself", true, "pipe",
			"varnock: pipe: the prompts are written there; varnock1 -o - writes an image to standard output\n",
			1, prompts},
		{"another name of the pipe", true, "other",
			"varnock: other: the prompts are written there; varnock1 -o - writes an image to standard output\n",
			1, prompts},
		{"a regular file", false, "log", "", 0, img},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		fs::remove_all(dir);
		fs::create_directory(dir);
		spit(dir / "in", hex);
		childset cs;
		cs.stdoutfile = c.pipe ? "pipe" : "log";
		int rd = -1;
		if (c.pipe) {
			ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
			fs::create_hard_link(dir / "pipe", dir / "other");
			rd = open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
			ASSERT_GE(rd, 0);
		}
		ran r = runin(dir, VARNOCK, {}, "in " + c.out, 0, cs);
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(r.status, c.status);
		std::string there;
		if (c.pipe) {
			char buf[4096];
			for (ssize_t n; (n = read(rd, buf, sizeof buf)) > 0;)
				there.append(buf, size_t(n));
			close(rd);
		} else {
			there = slurp(dir / "log");
		}
		EXPECT_EQ(there, c.there);
	}
}

// A file as standard input, its names first and the HEX text behind them,
// read as /dev/stdin: the text is taken from where the names end.
TEST_F(cli, stdinfile)
{
	std::string image, h = hexof(dir, 20000, 9, image);
	spit(dir / "typed", "/dev/stdin o:1.bin\n" + h);
	childset cs;
	cs.stdinfile = "typed";
	ran r = runin(dir, VARNOCK, {}, "", 0, cs);
	EXPECT_EQ(said(r), prompts);
	EXPECT_EQ(r.status, 0);
	EXPECT_TRUE(slurp(dir / "o:1.bin") == image);
	EXPECT_EQ(names(dir), (std::set<std::string>{"typed", "o:1.bin"}));
}

// The names' line end, as a script sends it, then the HEX text, through a
// pipe and from a file: CR LF is one end, the record after a lone CR
// keeps its colon, and the lines are counted from the text's first.
TEST_F(cli, namesend)
{
	const std::string bad = ":0100000042BD\r\n:0100000G42BD\r\n";
	const std::string said = prompts + "/dev/stdin:2:9: error: invalid hex digit 'G'\n";
	struct {
		const char *name;
		std::string typed;
		bool file;
		std::string out;
		int status;
	} cases[] = {
		{"CR LF, pipe", "/dev/stdin out\r\n" + bad, false, said, 1},
		{"CR LF, file", "/dev/stdin out\r\n" + bad, true, said, 1},
		{"LF, pipe", "/dev/stdin out\n" + bad, false, said, 1},
		{"lone CR, file", "/dev/stdin out\r" + hex, true, prompts, 0},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		fs::remove(dir / "out");
		spit(dir / "typed", c.typed);
		childset cs;
		cs.stdinfile = c.file ? "typed" : nullptr;
		ran r = runin(dir, VARNOCK, {}, c.file ? "" : c.typed, 0, cs);
		EXPECT_EQ(r.out + r.err, c.out);
		EXPECT_EQ(r.status, c.status);
		if (c.status == 0) {
			EXPECT_EQ(slurp(dir / "out"), img);
		}
	}
}

// A terminal as the input, a record cut in its checksum: the first Ctrl-D
// hands over the line typed so far, the second is the end of the input,
// and that must end it; a third read would wait for one more.
TEST_F(cli, terminalcut)
{
	int m = posix_openpt(O_RDWR | O_NOCTTY);
	if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0)
		GTEST_SKIP() << "no terminal to be had here";
	std::string pts = ptsname(m);
	int sl = open(pts.c_str(), O_RDWR | O_NOCTTY);
	ASSERT_GE(sl, 0);
	struct termios t;
	ASSERT_EQ(tcgetattr(sl, &t), 0);
	t.c_lflag |= ICANON;
	t.c_lflag &= ~tcflag_t(ECHO);
	ASSERT_EQ(tcsetattr(sl, TCSANOW, &t), 0);
	std::string typed = ":03000000020030C" + std::string(2, char(t.c_cc[VEOF]));
	ASSERT_EQ(write(m, typed.data(), typed.size()), ssize_t(typed.size()));
	ran r = runin(dir, VARNOCK, {}, pts + " out\n");
	close(sl);
	close(m);
	EXPECT_EQ(said(r), prompts + pts + ":1:17: error: unexpected end of file\n");
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(names(dir), std::set<std::string>{});
}

// With a preloaded close() that fails, or that links the input under the
// output name, for the temporary file: the old image stays and nothing is
// left over.
TEST_F(cli, closeoftemp)
{
	if (std::string(PRELOAD).empty() || slowstart)
		GTEST_SKIP() << "no preloaded library in this build";
	struct {
		const char *name;
		std::vector<std::string> env;
		std::string out, bin;
	} cases[] = {
		{"close fails", {}, "varnock1: PROG.bin: Input/output error\n", old},
		{"input linked in", {"SWAP_FROM=PROG.obj", "SWAP_TO=PROG.bin"},
			"varnock1: PROG.bin: is the input file, not overwritten\n", hex},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		fs::remove(dir / "PROG.bin");
		spit(dir / "PROG.obj", hex);
		spit(dir / "PROG.bin", old);
		childset cs;
		cs.env = c.env;
		cs.env.push_back("LD_PRELOAD=" PRELOAD);
		cs.env.push_back("FAILCLOSE_MARK=/.PROG.bin.");
		ran r = runin(dir, VARNOCK1, {"PROG"}, "", 0, cs);
		EXPECT_EQ(said(r), c.out);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(slurp(dir / "PROG.bin"), c.bin);
		EXPECT_EQ(slurp(dir / "PROG.obj"), hex);
		EXPECT_EQ(names(dir), (std::set<std::string>{"PROG.obj", "PROG.bin"}));
	}
}
#endif

#ifndef _WIN32
// Calls of the system made to misbehave by the preloaded library, for the
// input or the output alone.
TEST_F(cli, preloaded)
{
	if (std::string(PRELOAD).empty() || slowstart)
		GTEST_SKIP() << "no preloaded library in this build";
	const std::string io = "Input/output error\n";
	const auto linked = std::vector<std::pair<std::string, std::string>>{
		{"PROG.obj", hex}, {"PROG.bin", old}, {"other", hard("PROG.bin")}};
	std::vector<filecase> cases = {
		// Past the end record, where data records are looked for.
		{"read fails after the end record", VARNOCK1, {"PROG"}, "", {{"PROG.obj", hex}}, "",
			"varnock1: PROG.obj: " + io, 0, {{"PROG.bin", img}}, true, {"FAILREAD_MARK=/PROG.obj"}},
		{"write cut by a signal", VARNOCK1, {"PROG"}, "", {{"PROG.obj", hex}, {"PROG.bin", old}}, "", "", 0,
			{{"PROG.bin", img}}, true, {"WRITE_MARK=/.PROG.bin.", "WRITE_EINTR=1"}},
		{"write in place cut by a signal", VARNOCK1, {"PROG"}, "", linked, "", "", 0,
			{{"PROG.bin", img}, {"other", img}}, true, {"WRITE_MARK=/PROG.bin", "WRITE_EINTR=1"}},
		{"room cut by a signal", VARNOCK1, {"PROG"}, "", linked, "", "", 0, {{"PROG.bin", img}, {"other", img}},
			true, {"FALLOCATE=eintr"}},
		{"no room to be had beforehand", VARNOCK1, {"PROG"}, "", linked, "", "", 0,
			{{"PROG.bin", img}, {"other", img}}, true, {"FALLOCATE=unsupported"}},
		// The temporary file is on the disk before it is renamed over the
		// name, and an image written in place before success is told.
		{"sync fails", VARNOCK1, {"PROG"}, "", {{"PROG.obj", hex}, {"PROG.bin", old}}, "",
			"varnock1: PROG.bin: " + io, 1, {{"PROG.bin", old}}, true, {"FAILSYNC_MARK=/.PROG.bin."}},
		{"sync fails in place", VARNOCK1, {"PROG"}, "", linked, "", "varnock1: PROG.bin: " + io, 1,
			{{"PROG.bin", img}, {"other", img}}, true, {"FAILSYNC_MARK=/PROG.bin"}},
		{"close fails in place", VARNOCK1, {"PROG"}, "", linked, "", "varnock1: PROG.bin: " + io, 1,
			{{"PROG.bin", img}, {"other", img}}, true, {"FAILCLOSE_MARK=/PROG.bin"}},
		// The second lane's temporary file fails after the first is whole:
		// neither lane is replaced, and neither temporary file stays.
		// Refused as a sticky folder refuses it: written in place instead.
		{"rename refused", VARNOCK1, {"PROG"}, "", {{"PROG.obj", hex}, {"PROG.bin", old}}, "", "", 0,
			{{"PROG.bin", img}}, true, {"RENAME_REFUSE=EPERM"}},
		{"rename refused for want of access", VARNOCK1, {"PROG"}, "", {{"PROG.obj", hex}, {"PROG.bin", old}},
			"", "", 0, {{"PROG.bin", img}}, true, {"RENAME_REFUSE=EACCES"}},
		{"the second lane fails", VARNOCK1, {"--split", "2", "PROG"}, "",
			{{"PROG.obj", hex}, {"PROG.0.bin", old}, {"PROG.1.bin", old}}, "",
			"varnock1: PROG.1.bin: " + io, 1, {{"PROG.0.bin", old}, {"PROG.1.bin", old}}, true,
			{"FAILSYNC_MARK=/.PROG.1.bin."}},
	};
	// Lanes that are all written in place, or renamed: a signal that comes
	// after the first is written waits until every one is, then ends the
	// program, so that the set is all new.
	std::string lane[2];
	for (size_t i = 0; i < img.size() + 1; i++)
		lane[i % 2] += i < img.size() ? img[i] : '\0';
	const auto lanelinks = std::vector<std::pair<std::string, std::string>>{{"PROG.obj", hex}, {"PROG.0.bin", old},
		{"PROG.1.bin", old}, {"o0", hard("PROG.0.bin")}, {"o1", hard("PROG.1.bin")}};
	for (int sig : {SIGINT, SIGTERM, SIGHUP})
		cases.push_back({"signal while lanes are in place", VARNOCK1, {"--split", "2", "PROG"}, "", lanelinks,
			"", "", -1,
			{{"PROG.0.bin", lane[0]}, {"PROG.1.bin", lane[1]}, {"o0", lane[0]}, {"o1", lane[1]}}, true,
			{"WRITE_MARK=PROG.0.bin", "WRITE_SIGNAL=" + std::to_string(sig)}});
	cases.push_back({"signal right after the first lane's rename", VARNOCK1, {"--split", "2", "PROG"}, "",
		{{"PROG.obj", hex}, {"PROG.0.bin", old}, {"PROG.1.bin", old}}, "", "", -1,
		{{"PROG.0.bin", lane[0]}, {"PROG.1.bin", lane[1]}}, true, {"RENAME_SIGNAL=15"}});
	// SIGHUP ignored by the caller, as under nohup, stays ignored.
	cases.push_back({"SIGHUP under nohup while in place", VARNOCK1, {"PROG"}, "", linked, "", "", 0,
		{{"PROG.bin", img}, {"other", img}}, true, {"WRITE_MARK=PROG.bin", "WRITE_SIGNAL=1"}, true});
	cases.push_back(
		{"SIGHUP under nohup while replacing", VARNOCK1, {"PROG"}, "", {{"PROG.obj", hex}, {"PROG.bin", old}},
			"", "", 0, {{"PROG.bin", img}}, true, {"WRITE_MARK=PROG.bin", "WRITE_SIGNAL=1"}, true});
	// The file on the disk before the folder that names it, so that the
	// name never holds an empty file after a power loss.
	cases.push_back(
		{"the folder synced after the file", VARNOCK1, {"PROG"}, "", {{"PROG.obj", hex}, {"PROG.bin", old}}, "",
			"", 0, {{"PROG.bin", img}, {"sync.log", "file\nfolder\n"}}, true, {"SYNC_LOG=sync.log"}});
	// A link planted under the temporary name is never followed.
	cases.push_back({"a temporary name taken by a link", VARNOCK1, {"PROG"}, "",
		{{"PROG.obj", hex}, {"PROG.bin", old}, {"victim", "victim"}}, "", "", 0,
		{{"PROG.bin", img}, {"victim", "victim"}}, true, {"TEMP_TAKEN=victim", "TEMP_TAKEN_MARK=.PROG.bin."}});
	// The image made another name of the input after it was checked, and
	// before it is opened to be written in place.
	cases.push_back({"an image in place made the input after the check", VARNOCK1, {"PROG"}, "", linked, "",
		"varnock1: PROG.bin: is the input file, not overwritten\n", 1,
		{{"PROG.bin", hex}, {"PROG.obj", hex}, {"other", old}}, true,
		{"FAILCLOSE_MARK=/PROG.bin", "SWAP_FROM=PROG.obj", "SWAP_TO=PROG.bin"}});
	// A signal that comes while the image is written in place is held until
	// it is whole, then ends the program: no image part old and part new.
	// While a temporary file is filled, the signal removes it and ends the
	// program at once, the old image as it was.
	for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
		std::vector<std::string> env = {"WRITE_MARK=PROG.bin", "WRITE_SIGNAL=" + std::to_string(sig)};
		cases.push_back({"signal while replacing", VARNOCK1, {"PROG"}, "",
			{{"PROG.obj", hex}, {"PROG.bin", old}}, "", "", -1, {{"PROG.bin", old}}, true, env});
		cases.push_back({"signal while in place", VARNOCK1, {"PROG"}, "", linked, "", "", -1,
			{{"PROG.bin", img}, {"other", img}}, true, env});
	}
	for (auto &c : cases) {
		std::string env;
		for (auto &e : c.env)
			env += e + " ";
		SCOPED_TRACE(env);
		c.env.push_back("LD_PRELOAD=" PRELOAD);
		play(c);
	}
}
#endif

// A name of a few folders, short enough as typed, whose full path from the
// folder it is run in passes what Windows takes without a prefix.
TEST_F(cli, longfullpath)
{
	std::string sub;
	fs::path at; // with the system's own separator, which \\?\ wants
	for (int i = 0; i < 5; i++) {
		sub += std::string(45, char('a' + i)) + "/";
		at /= std::string(45, char('a' + i));
	}
	// The test's own calls need the prefix there too.
#ifdef _WIN32
	const fs::path top = L"\\\\?\\" + fs::absolute(dir).wstring();
#else
	const fs::path top = dir;
#endif
	std::error_code ec;
	fs::create_directories(top / at, ec);
	spit(top / at / "PROG.obj", hex);
	if (ec || slurp(top / at / "PROG.obj") != hex)
		GTEST_SKIP() << "the test cannot make so long a path here";
	spit(top / at / "PROG.bin", old);
	ran r = runin(dir, VARNOCK1, {sub + "PROG"}, "");
	EXPECT_EQ(r.out + r.err, "");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(slurp(top / at / "PROG.bin"), img);
#ifdef _WIN32
	// The library lists and removes no folder that long here; the
	// system's own calls do, given the prefix.
	std::set<std::string> left;
	WIN32_FIND_DATAW fd;
	HANDLE h = FindFirstFileW((top / at / "*").wstring().c_str(), &fd);
	for (bool more = h != INVALID_HANDLE_VALUE; more; more = FindNextFileW(h, &fd))
		if (fd.cFileName != L"."s && fd.cFileName != L".."s)
			left.insert(fs::path(fd.cFileName).string());
	if (h != INVALID_HANDLE_VALUE)
		FindClose(h);
	EXPECT_EQ(left, (std::set<std::string>{"PROG.obj", "PROG.bin"}));
	for (auto &n : left)
		DeleteFileW((top / at / n).wstring().c_str());
	for (fs::path p = at; !p.empty(); p = p.parent_path())
		RemoveDirectoryW((top / p).wstring().c_str());
#else
	EXPECT_EQ(names(top / at), (std::set<std::string>{"PROG.obj", "PROG.bin"}));
#endif
}

namespace {

// A record from its address and data bytes, with its checksum and a line
// feed.
std::string rec(unsigned type, unsigned addr, const std::string &data)
{
	char s[600];
	unsigned sum = unsigned(data.size()) + (addr >> 8) + (addr & 0xFF) + type;
	int n = snprintf(s, sizeof s, ":%02X%04X%02X", unsigned(data.size()), addr & 0xFFFF, type);
	for (unsigned char b : data) {
		n += snprintf(s + n, sizeof s - n, "%02X", b);
		sum += b;
	}
	snprintf(s + n, sizeof s - n, "%02X\n", -sum & 0xFF);
	return s;
}
std::string upper(unsigned hi)
{
	return rec(4, 0, {char(hi >> 8), char(hi & 0xFF)});
}
const std::string endrec = ":00000001FF\n";
std::string seq(int n, int from = 0)
{
	std::string s;
	for (int i = 0; i < n; i++)
		s += char(from + i);
	return s;
}
std::string ff(size_t n)
{
	return std::string(n, '\xFF');
}

} // namespace

// The window: base, size and crop on both programs, each rule a row.
TEST_F(cli, window)
{
	// STM32-shaped: a vector table at 08000000, code after a gap, and a
	// record that crosses into the next 64 KiB.
	const std::string stm = upper(0x0800) + rec(0, 0, seq(16)) + rec(0, 0x20, seq(8, 0x40)) +
				rec(0, 0xFFF8, seq(16, 0x80)) + endrec;
	const std::string stmimg = seq(16) + ff(16) + seq(8, 0x40) + ff(0xFFF8 - 0x28) + seq(16, 0x80);
	const std::string rom = rec(0, 0xC000, "\xA9\x00"s) + rec(0, 0xFFFC, "\x00\xC0\x00\xC0"s) + endrec;
	const std::string straddle = rec(0, 0x7FF8, seq(16)) + rec(0, 0x8008, seq(16, 0x20)) + endrec;
	const std::string high = rec(0, 0, "\x42") + upper(1) + rec(0, 0x000E, "\xE4\x3F") + endrec;
	const std::string spread = upper(0x0800) + rec(0, 0, seq(16)) + upper(0x0C00) + rec(0, 0x10, seq(4)) + endrec;
	const filecase cases[] = {
		{"32-bit window from its base", VARNOCK1, {"--base", "08000000", "--fill", "FF", "fw"}, "",
			{{"fw.obj", stm}}, "", "", 0, {{"fw.bin", stmimg}}},
		{"base with 0x and =, and the size", VARNOCK1, {"--base=0x08000000", "--size", "0x20", "--crop", "fw"},
			"", {{"fw.obj", stm}}, "",
			warned("fw.obj", 3, 4, "24 data bytes at 08000020 and above left out, the first at 08000020"),
			0, {{"fw.bin", seq(16) + std::string(16, '\0')}}},
		{"a ROM cut out of the 16-bit space", VARNOCK1,
			{"--base", "C000", "--size", "16K", "--fill", "FF", "rom"}, "", {{"rom.obj", rom}}, "", "", 0,
			{{"rom.bin", "\xA9\x00"s + ff(0x3FFA) + "\x00\xC0\x00\xC0"s}}},
		{"varnock takes the window too", VARNOCK, {"--base", "C000"}, "rom.obj rom.bin\n", {{"rom.obj", rom}},
			prompts, "", 0, {{"rom.bin", "\xA9\x00"s + std::string(0x3FFA, '\0') + "\x00\xC0\x00\xC0"s}}},
		{"below the base", VARNOCK1, {"--base", "8000", "rom"}, "",
			{{"rom.obj", rec(0, 0x0FFF, "\x01") + endrec}}, "",
			fault("rom.obj", 1, 4, "address 0FFF is below the base 8000"), 1, {{"rom.bin", std::nullopt}}},
		{"crop at both ends, inside the records", VARNOCK1, {"--base", "8000", "--size", "16", "--crop", "r"},
			"", {{"r.obj", straddle}}, "",
			warned("r.obj", 2, 4, "8 data bytes at 8010 and above left out, the first at 8010") +
				warned("r.obj", 1, 4, "8 data bytes below the base 8000 left out, the first at 7FF8"),
			0, {{"r.bin", seq(8, 8) + seq(8, 0x20)}}},
		{"crop cuts the default at FFFF inside a record", VARNOCK1, {"--crop", "r"}, "",
			{{"r.obj", rec(0, 0xFFF8, seq(16)) + endrec}}, "",
			warned("r.obj", 1, 4, "8 data bytes above FFFF left out, the first at 00010000"), 0,
			{{"r.bin", std::string(0xFFF8, '\0') + seq(8)}}},
		{"without crop the default keeps such a record whole", VARNOCK1, {"r"}, "",
			{{"r.obj", rec(0, 0xFFF8, seq(16)) + endrec}}, "", "", 0,
			{{"r.bin", std::string(0xFFF8, '\0') + seq(16)}}},
		{"size past FFFF places the data there", VARNOCK1, {"--size", "128K", "--fill", "FF", "fw"}, "",
			{{"fw.obj", high}}, "", "", 0,
			{{"fw.bin", "\x42"s + ff(0x1000D) + "\xE4\x3F" + ff(0x20000 - 0x10010)}}},
		{"size alone refuses data at its end", VARNOCK1, {"--size", "0x10005", "fw"}, "", {{"fw.obj", high}},
			"",
			fault("fw.obj", 3, 4,
				"address 0001000E lies past the image size 0x10005; --crop leaves it out"),
			1, {{"fw.bin", std::nullopt}}},
		// The hints name the way out: the size as typed, the lowest data
		// address of a file whose records are out of order.
		{"--size alone on 32-bit data", VARNOCK1, {"--size", "64K", "fw"}, "",
			{{"fw.obj", upper(0x0800) + rec(0, 0x10, "\x42"s) + rec(0, 0, "\x41"s) + endrec}}, "",
			fault("fw.obj", 2, 4,
				"address 08000010 lies past the image size 64K; --base 08000000 starts the image there, "
				"--crop leaves it out"),
			1, {{"fw.bin", std::nullopt}}},
		{"the lowest address of a file out of order", VARNOCK1, {"fw"}, "",
			{{"fw.obj", upper(0x1FC0) + rec(0, 0x2FF0, "\x42"s) + rec(0, 0, "\x41"s) + endrec}}, "",
			fault("fw.obj", 2, 4, "address 1FC02FF0 is above FFFF; --base 1FC00000 starts the image there"),
			1, {{"fw.bin", std::nullopt}}},
		{"the guard names the hole", VARNOCK1, {"--base", "08000000", "fw"}, "", {{"fw.obj", spread}}, "",
			"fw.obj: error: the image from 08000000 would run to 0C000013 (67108884 bytes): data at 08000000-0800000F and at "
			"0C000010-0C000013; --size 16 --crop keeps the main block alone, --exclude 0C000010-0C000013 leaves the far "
			"data out, --size sets its length\n",
			1, {{"fw.bin", std::nullopt}}},
		// STM32 code with a byte at 0 below it and its option bytes far above:
		// the block's own base, --crop for the byte below.
		{"the guard names the main block's ways", VARNOCK1, {"--base", "0", "fw"}, "",
			{{"fw.obj", rec(0, 0, "\x42"s) + upper(0x0800) + rec(0, 0x10, seq(16)) +
					    rec(0, 0x5A20, seq(16)) + upper(0x1FFF) + rec(0, 0xF800, seq(16)) +
					    endrec}},
			"",
			"fw.obj: error: the image from 0000 would run to 1FFFF80F (536868880 bytes): data at 08005A20-08005A2F and at "
			"1FFFF800-1FFFF80F; --base 08000000 --size 32K --crop keeps the main block alone, --base 08000000 --crop "
			"--exclude 1FFFF800-1FFFF80F leaves the far data out, --size sets its length\n",
			1, {{"fw.bin", std::nullopt}}},
		// The largest hole is the one from the base: no data stands before it.
		{"the guard names a hole from the base", VARNOCK1, {"--base", "0", "fw"}, "",
			{{"fw.obj", upper(0x0800) + rec(0, 0, "\x42"s) + endrec}}, "",
			"fw.obj: error: the image from 0000 would run to 08000000 (134217729 bytes): its data start at "
			"08000000-08000000; --base 08000000 starts it there, --size sets its length\n",
			1, {{"fw.bin", std::nullopt}}},
		// Of two equal holes, the later one is named.
		{"the guard names the later of equal holes", VARNOCK1, {"--base", "0", "fw"}, "",
			{{"fw.obj", rec(0, 0, "\x42"s) + upper(0x0400) + rec(0, 0, "\x42"s) + upper(0x0800) +
					    rec(0, 0, "\x42"s) + endrec}},
			"",
			"fw.obj: error: the image from 0000 would run to 08000000 (134217729 bytes): data at 04000000-04000000 and "
			"at 08000000-08000000; --size 1 --crop keeps the main block alone, --exclude 04000000-08000000 leaves the "
			"far data out, --size sets its length\n",
			1, {{"fw.bin", std::nullopt}}},
		// One block from the base: no hole to name, its extent named.
		{"the guard names dense data whole", VARNOCK1, {"-o", "fw.bin", "--base", "0", "big.bin@0"}, "",
			{{"big.bin", std::string(0x4000001, 'Z')}}, "",
			"big.bin: error: the image from 0000 would run to 04000000 (67108865 bytes): data at 00000000-04000000; "
			"--size sets its length\n",
			1, {}},
		{"an image of exactly 64 MiB is no mistake", VARNOCK1, {"--base", "0", "fw"}, "",
			{{"fw.obj", rec(0, 0, "\x42"s) + upper(0x03FF) + rec(0, 0xFFFF, "\x43"s) + endrec}}, "", "", 0,
			{{"fw.bin", "\x42"s + std::string(0x3FFFFFE, '\0') + "\x43"}}},
		{"crop that leaves nothing", VARNOCK1, {"--crop", "fw"}, "",
			{{"fw.obj", upper(0x0800) + rec(0, 0, seq(16)) + endrec}}, "",
			warned("fw.obj", 2, 4, "16 data bytes above FFFF left out, the first at 08000000") +
				"fw.obj: error: all 16 data bytes lie outside the image\n",
			1, {{"fw.bin", std::nullopt}}},
		{"crop that leaves the one byte out", VARNOCK1, {"--base", "8000", "--crop", "fw"}, "",
			{{"fw.obj", rec(0, 0x10, "\x42"s) + endrec}}, "",
			warned("fw.obj", 1, 4, "1 data byte below the base 8000 left out, the first at 0010") +
				"fw.obj: error: the one data byte lies outside the image\n",
			1, {{"fw.bin", std::nullopt}}},
		{"no data at all is still an empty image", VARNOCK1, {"--base", "08000000", "fw"}, "",
			{{"fw.obj", endrec}}, "", "", 0, {{"fw.bin", ""}}},
		{"past FFFFFFFF", VARNOCK1, {"--base", "FFFFFF00", "fw"}, "",
			{{"fw.obj", upper(0xFFFF) + rec(0, 0xFFFF, "\x01\x02") + endrec}}, "",
			fault("fw.obj", 2, 4, "address 100000000 is above FFFFFFFF"), 1, {{"fw.bin", std::nullopt}}},
		{"base 0 is 32-bit from 0", VARNOCK1, {"--base", "0", "fw"}, "", {{"fw.obj", high}}, "", "", 0,
			{{"fw.bin", "\x42"s + std::string(0x1000D, '\0') + "\xE4\x3F"}}},
		{"crop past FFFFFFFF", VARNOCK1, {"--base", "FFFF0000", "--crop", "fw"}, "",
			{{"fw.obj", upper(0xFFFF) + rec(0, 0xFFF8, seq(16)) + endrec}}, "",
			warned("fw.obj", 2, 4, "8 data bytes above FFFFFFFF left out, the first at 100000000"), 0,
			{{"fw.bin", std::string(0xFFF8, '\0') + seq(8)}}},
		{"a window past FFFFFFFF", VARNOCK1, {"--base", "FFFFFFF0", "--size", "0x20", "fw"}, "", {}, "",
			tryhelp("varnock1", "the image from FFFFFFF0 of 32 bytes runs past FFFFFFFF"), 1, {}},
		{"help, whatever the window", VARNOCK1, {"--base", "FFFFFFF0", "--size", "0x20", "--help"}, "", {},
			help1 + helpopts + helpout + helpend, "", 0, {}},
		{"a base of FFFFFFFF", VARNOCK1, {"--base", "FFFFFFFF", "fw"}, "",
			{{"fw.obj", upper(0xFFFF) + rec(0, 0xFFFF, "\x5A") + endrec}}, "", "", 0, {{"fw.bin", "\x5A"}}},
		{"a window to FFFFFFFF", VARNOCK1, {"--base", "FFFFFFF0", "--size", "16", "fw"}, "",
			{{"fw.obj", upper(0xFFFF) + rec(0, 0xFFF8, seq(8)) + endrec}}, "", "", 0,
			{{"fw.bin", std::string(8, '\0') + seq(8)}}},
		{"a base past 32 bits", VARNOCK1, {"--base", "100000000", "fw"}, "", {}, "",
			tryhelp("varnock1", "invalid --base value '100000000' (hex, up to FFFFFFFF, as 08000000)"), 1,
			{}},
		{"a base that is no hex", VARNOCK1, {"--base=0x", "fw"}, "", {}, "",
			tryhelp("varnock1", "invalid --base value '0x' (hex, up to FFFFFFFF, as 08000000)"), 1, {}},
	};
	for (auto &c : cases)
		play(c);
}

#ifdef __linux__
// Memory follows the data, not the window: 64 MiB written from 32 bytes.
TEST_F(cli, windowmemory)
{
	if (std::string(EMULATOR) != "")
		GTEST_SKIP() << "an emulator's own memory is in the figure";
	spit(dir / "fw.obj", upper(0x0800) + rec(0, 0, seq(16)) + upper(0x0BFF) + rec(0, 0xFFF0, seq(16)) + endrec);
	pid_t pid = fork();
	if (pid == 0) {
		if (chdir(dir.c_str()) != 0)
			_exit(127);
		execl(VARNOCK1, VARNOCK1, "--base", "08000000", "--size", "64M", "--fill", "FF", "fw", (char *)nullptr);
		_exit(127);
	}
	int st = 0;
	struct rusage ru {};
	ASSERT_EQ(wait4(pid, &st, 0, &ru), pid);
	ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
	EXPECT_LT(ru.ru_maxrss, 16 * 1024) << "KiB at the peak";
	std::string b = slurp(dir / "fw.bin");
	ASSERT_EQ(b.size(), size_t(64) << 20);
	EXPECT_EQ(b.substr(0, 16), seq(16));
	EXPECT_EQ(b.substr(b.size() - 16), seq(16));
	EXPECT_EQ(b.find_first_not_of('\xFF', 16), b.size() - 16);
}
#endif

#ifdef __linux__
// No memory for the image's pages under an address-space limit: the
// system's own reason is told, and nothing is written.
TEST_F(cli, memorylimit)
{
	if (slowstart)
		GTEST_SKIP() << "an emulator's own memory is under the limit too";
	// A byte in each of 2000 pages, some 250 MiB of them; were they
	// made, the span would still be refused, and no file written.
	std::string h;
	for (unsigned k = 0; k < 2000; k++)
		h += upper(k) + rec(0, 0, "\x01");
	spit(dir / "fw.obj", h + endrec);
	childset cs;
	cs.aslimit = 128 << 20;
	if (runin(dir, VARNOCK1, {"--version"}, "", 0, cs).status != 0)
		GTEST_SKIP() << "the program does not start under the limit (a sanitizer's shadow memory)";
	ran r = runin(dir, VARNOCK1, {"--base", "0", "fw"}, "", 0, cs);
	EXPECT_EQ(said(r), "varnock1: fw.obj: Cannot allocate memory\n");
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(names(dir), (std::set<std::string>{"fw.obj"}));
}
#endif

#ifdef __linux__
// Ctrl-C while a large image's temporary file is filled: the file goes, the
// program ends by the signal, and no name is left behind.
TEST_F(cli, interrupted)
{
	spit(dir / "fw.obj", rec(0, 0, seq(16)) + endrec);
	pid_t pid = fork();
	if (pid == 0) {
		if (chdir(dir.c_str()) != 0)
			_exit(127);
		// Fill FF: a gap of 00 would be a hole, made at once.
		std::vector<std::string> words = command(VARNOCK1, {"--size", "1G", "--fill", "FF", "fw"});
		std::vector<char *> argv;
		for (auto &w : words)
			argv.push_back(w.data());
		argv.push_back(nullptr);
		execvp(argv[0], argv.data());
		_exit(127);
	}
	bool seen = false;
	for (int i = 0; i < 10000 && !seen; i++) {
		for (auto &e : fs::directory_iterator(dir))
			seen |= e.path().filename().string().starts_with(".fw.bin.");
		if (!seen)
			usleep(1000);
	}
	kill(pid, SIGINT);
	int st = 0;
	ASSERT_EQ(waitpid(pid, &st, 0), pid);
	EXPECT_TRUE(seen) << "no temporary file seen";
	EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGINT) << "status " << st;
	EXPECT_EQ(names(dir), (std::set<std::string>{"fw.obj"}));
}
#endif

// One image from several files: the command lines people type, and what
// the files give together.
TEST_F(cli, merge)
{
	const std::string boot = rec(0, 0, seq(16)) + endrec;
	const std::string app = rec(0, 0x100, seq(16, 0x40)) + endrec;
	const std::string fw = seq(16) + ff(0xF0) + seq(16, 0x40);
	const std::string clash = rec(0, 0x100, seq(16, 0x40)) + rec(0, 0x0006, "\x06\x07\x55"s) + endrec;
	const std::string again = rec(0, 0x100, seq(16, 0x40)) + rec(0, 0x0006, "\x06\x07"s) + endrec;
	std::string burst = upper(0);
	for (int a = 0; a < 0x80; a += 16)
		burst += rec(0, a, seq(16, a));
	burst += endrec;
	// An image cut in two halves in a 32-bit window, each half a file.
	const std::string lo = upper(0x0800) + rec(0, 0xFFF0, seq(16)) + endrec;
	const std::string hi = upper(0x0801) + rec(0, 0, seq(16, 0x10)) + endrec;
	const std::vector<std::pair<std::string, std::string>> both = {{"boot.hex", boot}, {"app.hex", app}};
	auto withold = [&](std::vector<std::pair<std::string, std::string>> v) {
		v.push_back({"fw.bin", old});
		return v;
	};
	// As many files as are taken, a byte each, and one more.
	std::vector<std::pair<std::string, std::string>> most, toomany;
	std::vector<std::string> mostargs = {"-o", "fw.bin"}, toomanyargs;
	for (int i = 0; i < 256; i++) {
		std::string name = "f" + std::to_string(i) + ".hex";
		(i < 255 ? most : toomany).push_back({name, rec(0, unsigned(i), std::string(1, char(i))) + endrec});
		(i < 255 ? mostargs : toomanyargs).push_back(name);
	}
	toomany.insert(toomany.begin(), most.begin(), most.end());
	toomanyargs.insert(toomanyargs.begin(), mostargs.begin(), mostargs.end());
	const filecase cases[] = {
		{"a boot loader and an application", VARNOCK1, {"-o", "fw.bin", "--fill", "FF", "boot.hex", "app.hex"},
			"", {both.begin(), both.end()}, "", "", 0, {{"fw.bin", fw}}},
		{"options after the files, --output=", VARNOCK1,
			{"boot.hex", "app.hex", "--output=fw.bin", "--fill=FF"}, "", {both.begin(), both.end()}, "", "",
			0, {{"fw.bin", fw}}},
		{"-oIMAGE", VARNOCK1, {"-ofw.bin", "app.hex", "boot.hex", "--fill", "FF"}, "",
			{both.begin(), both.end()}, "", "", 0, {{"fw.bin", fw}}},
		{"the same value from two files is quiet", VARNOCK1,
			{"-o", "fw.bin", "--fill", "FF", "boot.hex", "app.hex"}, "",
			{{"boot.hex", boot}, {"app.hex", again}}, "", "", 0, {{"fw.bin", fw}}},
		{"a conflict names both places", VARNOCK1, {"-o", "fw.bin", "boot.hex", "app.hex"}, "",
			withold({{"boot.hex", boot}, {"app.hex", clash}}), "",
			fault("app.hex", 2, 14,
				"address 0008 holds other data from boot.hex:1:26 (0008-000F, 8 bytes)") +
				"boot.hex:1:26: note: the earlier data\n",
			1, {{"fw.bin", old}}},
		// The later file repeats the earlier one's byte, then patches it:
		// the byte is still the earlier file's.
		{"a conflict behind a repeat of the earlier byte", VARNOCK1, {"-o", "fw.bin", "boot.hex", "app.hex"},
			"",
			withold({{"boot.hex", rec(0, 2, "\xAA"s) + endrec},
				{"app.hex", rec(0, 2, "\xAA"s) + rec(0, 2, "\x22"s) + endrec}}),
			"",
			fault("app.hex", 2, 10, "address 0002 holds other data from boot.hex:1:10 (0002, 1 byte)") +
				"boot.hex:1:10: note: the earlier data\n",
			1, {{"fw.bin", old}}},
		// The earlier place, found by reading the earlier file again.
		{"a conflict inside a record across FFFF", VARNOCK1,
			{"-o", "fw.bin", "--base", "0", "boot.hex", "app.hex"}, "",
			{{"boot.hex", upper(1) + rec(0, 2, "\x55") + endrec},
				{"app.hex", rec(0, 0xFFF8, seq(16)) + endrec}},
			"",
			fault("app.hex", 1, 30,
				"address 00010002 holds other data from boot.hex:2:10 (00010002, 1 byte)") +
				"boot.hex:2:10: note: the earlier data\n",
			1, {}},
		{"the later of two records for the byte", VARNOCK1, {"-o", "fw.bin", "boot.hex", "app.hex"}, "",
			{{"boot.hex", rec(0, 0, "\x01\x02\x03\x04"s) + rec(0, 2, "\x03") + endrec},
				{"app.hex", rec(0, 2, "\x55") + endrec}},
			"",
			fault("app.hex", 1, 10,
				"address 0002 holds other data from boot.hex:2:10 (0002-0003, 2 bytes)") +
				"boot.hex:2:10: note: the earlier data\n",
			1, {}},
		{"a conflict behind a segment record", VARNOCK1, {"-o", "fw.bin", "boot.hex", "app.hex"}, "",
			{{"boot.hex", rec(2, 0, "\x01\x00"s) + rec(0, 0x20, "\xAA") + endrec},
				{"app.hex", rec(0, 0x1020, "\xBB") + endrec}},
			"",
			fault("app.hex", 1, 10, "address 1020 holds other data from boot.hex:2:10 (1020, 1 byte)") +
				"boot.hex:2:10: note: the earlier data\n",
			1, {}},
		{"a conflict at the byte after a record", VARNOCK1, {"-o", "fw.bin", "boot.hex", "app.hex"}, "",
			{{"boot.hex", rec(0, 2, "\x03") + rec(0, 0, "\x01\x02") + endrec},
				{"app.hex", rec(0, 2, "\x55") + endrec}},
			"",
			fault("app.hex", 1, 10, "address 0002 holds other data from boot.hex:1:10 (0002, 1 byte)") +
				"boot.hex:1:10: note: the earlier data\n",
			1, {}},
		{"a fault in the second file keeps the old image", VARNOCK1, {"-o", "fw.bin", "boot.hex", "app.hex"},
			"", withold({{"boot.hex", boot}, {"app.hex", ":0100000G42BD\n"}}), "",
			fault("app.hex", 1, 9, "invalid hex digit 'G'"), 1, {{"fw.bin", old}}},
		// The image's name forgotten: the first file is taken for it.  A
		// name ending .hex is Intel HEX written, over a HEX file as well.
		{"the image's name forgotten", VARNOCK1, {"-O", "binary", "-o", "boot.hex", "app.hex"}, "",
			{both.begin(), both.end()}, "",
			"varnock1: boot.hex holds Intel HEX text; not replaced by an image (remove it first to replace it)\n",
			1, {{"boot.hex", boot}}},
		{"a HEX name forgotten is HEX written", VARNOCK1, {"-o", "boot.hex", "app.hex"}, "",
			{both.begin(), both.end()}, "", "", 0, {{"boot.hex", app}}},
		{"a HEX file with a byte order mark", VARNOCK1, {"-O", "binary", "-o", "boot.hex", "app.hex"}, "",
			{{"boot.hex", "\xEF\xBB\xBF" + boot}, {"app.hex", app}}, "",
			"varnock1: boot.hex holds Intel HEX text; not replaced by an image (remove it first to replace it)\n",
			1, {{"boot.hex", "\xEF\xBB\xBF" + boot}}},
		{"lanes over a HEX file", VARNOCK1, {"-o", "r.bin", "--split", "2", "app.hex"}, "",
			{{"app.hex", app}, {"r.1.bin", "\n :1000000000"}}, "",
			"varnock1: r.1.bin holds Intel HEX text; not replaced by an image (remove it first to replace it)\n",
			1, {{"r.0.bin", std::nullopt}, {"r.1.bin", "\n :1000000000"}}},
		{"a colon and text is no HEX file", VARNOCK1, {"-o", "fw.bin", "boot.hex"}, "",
			{{"boot.hex", boot}, {"fw.bin", ":x"}}, "", "", 0, {{"fw.bin", seq(16)}}},
		{"every file's first fault", VARNOCK1, {"-o", "fw.bin", "bad.hex", "boot.hex", "worse.hex"}, "",
			withold({{"bad.hex", ":0100000G42BD\n"}, {"boot.hex", boot},
				{"worse.hex", ":0100000042\n" + endrec}}),
			"", fault("bad.hex", 1, 9, "invalid hex digit 'G'") + fault("worse.hex", 1, 12, "no checksum"),
			1, {{"fw.bin", old}}},
		{"a file that is not there", VARNOCK1, {"-o", "fw.bin", "boot.hex", "nothere.hex"}, "",
			withold({{"boot.hex", boot}}), "", "varnock1: nothere.hex: No such file or directory\n", 1,
			{{"fw.bin", old}}},
		{"a file not there among faults", VARNOCK1, {"-o", "fw.bin", "bad.hex", "nothere.hex", "worse.hex"}, "",
			withold({{"bad.hex", ":0100000G42BD\n"}, {"worse.hex", ":0100000042\n" + endrec}}), "",
			fault("bad.hex", 1, 9, "invalid hex digit 'G'") +
				"varnock1: nothere.hex: No such file or directory\n" +
				fault("worse.hex", 1, 12, "no checksum"),
			1, {{"fw.bin", old}}},
		{"standard input as one of the files", VARNOCK1, {"-o", "fw.bin", "--fill", "FF", "boot.hex", "-"}, app,
			{{"boot.hex", boot}}, "", "", 0, {{"fw.bin", fw}}},
		// An empty data record between sections, from a pipe too.
		{"empty records on standard input", VARNOCK1, {"-o", "fw.bin", "-"},
			":0400000001020304F2\n:00001000F0\n:04002000AABBCCDDCE\n:00000001FF\n", {}, "", "", 0,
			{{"fw.bin", "\x01\x02\x03\x04"s + std::string(28, '\0') + "\xAA\xBB\xCC\xDD"}}},
		// Standard input is not read again: its place is the one kept
		// as it was read, by the fast path's records too.
		{"a conflict with standard input names its place", VARNOCK1, {"-o", "fw.bin", "-", "d.hex"}, burst,
			withold({{"d.hex", rec(0, 0x25, "\x99"s) + endrec}}), "",
			fault("d.hex", 1, 10, "address 0025 holds other data from <stdin>:4:20 (0025-007F, 91 bytes)") +
				"<stdin>:4:20: note: the earlier data\n",
			1, {{"fw.bin", old}}},
		{"a fault on standard input", VARNOCK1, {"-o", "fw.bin", "-"}, ":0100000G42BD\n", {}, "",
			fault("<stdin>", 1, 9, "invalid hex digit 'G'"), 1, {}},
		{"standard input twice", VARNOCK1, {"-o", "fw.bin", "-", "boot.hex", "-"}, boot, {{"boot.hex", boot}},
			"", "varnock1: standard input (-) named twice\n", 1, {}},
		{"the image on standard output", VARNOCK1, {"-o", "-", "--fill", "FF", "boot.hex", "app.hex"}, "",
			{both.begin(), both.end()}, fw, "", 0, {}},
		{"names after --", VARNOCK1, {"-o", "fw.bin", "--", "-boot.hex"}, "", {{"-boot.hex", boot}}, "", "", 0,
			{{"fw.bin", seq(16)}}},
		{"halves of a 32-bit image", VARNOCK1, {"-o", "fw.bin", "--base", "0800FFF0", "lo.hex", "hi.hex"}, "",
			{{"lo.hex", lo}, {"hi.hex", hi}}, "", "", 0, {{"fw.bin", seq(32)}}},
		{"the output is one of the files", VARNOCK1, {"-o", "app.hex", "boot.hex", "app.hex"}, "",
			{both.begin(), both.end()}, "", "varnock1: app.hex: is the input file, not overwritten\n", 1,
			{}},
		{"-o and no file", VARNOCK1, {"-o", "fw.bin"}, "", {}, "",
			"usage: varnock1 [OPTION]... NAME...\n       varnock1 -o IMAGE [OPTION]... FILE...\n", 1, {}},
		{"-o needs its image", VARNOCK1, {"boot.hex", "-o"}, "", {{"boot.hex", boot}}, "",
			tryhelp("varnock1", "option '-o' needs a value"), 1, {}},
		{"--output= names no image", VARNOCK1, {"boot.hex", "--output="}, "", {{"boot.hex", boot}}, "",
			tryhelp("varnock1", "option '--output' needs a value"), 1, {}},
		{"an option by the start of its name", VARNOCK1, {"--out=fw.bin", "--fi", "FF", "boot.hex", "app.hex"},
			"", {both.begin(), both.end()}, "", "", 0, {{"fw.bin", fw}}},
		{"a start that fits several options", VARNOCK1, {"--s", "2", "boot.hex"}, "", {{"boot.hex", boot}}, "",
			tryhelp("varnock1", "option '--s' is ambiguous"), 1, {}},
		{"-o given twice", VARNOCK1, {"-o", "a.bin", "boot.hex", "--output", "b.bin"}, "", {{"boot.hex", boot}},
			"", tryhelp("varnock1", "option '--output' given twice; one image is written"), 1, {}},
		{"varnock takes no -o", VARNOCK, {"-o", "x"}, "", {}, "", tryhelp("varnock", "unknown option '-o'"), 1,
			{}},
		{"varnock takes no --output", VARNOCK, {"--output", "x"}, "", {}, "",
			tryhelp("varnock", "unknown option '--output'"), 1, {}},
		{"as many files as are taken", VARNOCK1, mostargs, "", most, "", "", 0, {{"fw.bin", seq(255)}}},
		{"one file more", VARNOCK1, toomanyargs, "", toomany, "", "varnock1: at most 255 input files\n", 1, {}},
		{"a lone - without -o is a name", VARNOCK1, {"-"}, "", {{"-.obj", boot}}, "", "", 0,
			{{"-.bin", seq(16)}}},
		{"-h", VARNOCK1, {"-h"}, "", {}, help1 + helpopts + helpout + helpend, "", 0, {}},
		{"-V", VARNOCK1, {"boot", "-V"}, "", {}, "varnock1 " VERSION "\n", "", 0, {}},
		// The second record reaches down below the first, the careful way:
		// the later file's byte there is no byte below all written.
		{"a conflict below an earlier record that reached down", VARNOCK1, {"-o", "fw.bin", "a.hex", "b.hex"},
			"",
			withold({{"a.hex", rec(0, 0x10, "\x11"s) + rec(0, 8, seq(10, 9)) + endrec},
				{"b.hex", rec(0, 9, "\x99"s) + endrec}}),
			"",
			fault("b.hex", 1, 10, "address 0009 holds other data from a.hex:2:12 (0009-0011, 9 bytes)") +
				"a.hex:2:12: note: the earlier data\n",
			1, {{"fw.bin", old}}},
	};
	for (auto &c : cases)
		play(c);
}

#ifdef __linux__
namespace {

// varnock1 with args in dir, its standard output the descriptor out and
// its standard error a file; the status.
pid_t spawn(const fs::path &dir, const std::vector<std::string> &args, int out)
{
	pid_t pid = fork();
	if (pid == 0) {
		if (chdir(dir.c_str()) != 0)
			_exit(127);
		int e = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
		dup2(e, 2);
		if (out >= 0)
			dup2(out, 1);
		else
			close(1);
		std::vector<std::string> words = command(VARNOCK1, args);
		std::vector<char *> argv;
		for (auto &w : words)
			argv.push_back(w.data());
		argv.push_back(nullptr);
		alarm(30);
		execvp(argv[0], argv.data());
		_exit(127);
	}
	if (out >= 0)
		close(out);
	return pid;
}

int reap(pid_t pid, const fs::path &dir, std::string &err)
{
	int st = 0;
	waitpid(pid, &st, 0);
	err = slurp(dir / ".stderr");
	fs::remove(dir / ".stderr");
	return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

} // namespace

// -o - into a pipe: the image and nothing else, in order.
TEST_F(cli, imagetopipe)
{
	spit(dir / "boot.hex", rec(0, 0x20, seq(16)) + rec(0, 0, seq(4, 0x80)) + endrec);
	int p[2];
	ASSERT_EQ(pipe(p), 0);
	std::string err;
	pid_t pid = spawn(dir, {"-o", "-", "boot.hex"}, p[1]);
	std::string got;
	char buf[4096];
	for (ssize_t k; (k = read(p[0], buf, sizeof buf)) > 0;)
		got.append(buf, size_t(k));
	close(p[0]);
	EXPECT_EQ(reap(pid, dir, err), 0);
	EXPECT_EQ(err, "");
	EXPECT_EQ(got, seq(4, 0x80) + std::string(28, '\0') + seq(16));
}

// -o - onto a terminal: refused before any input is read.
TEST_F(cli, imagetoterminal)
{
	int m = posix_openpt(O_RDWR | O_NOCTTY);
	if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0)
		GTEST_SKIP() << "no terminal to be had here";
	// By its name too, as /dev/stdout names it: a link of the test's own.
	ASSERT_EQ(symlink(ptsname(m), (dir / "tty").c_str()), 0);
	for (const char *out : {"-", "tty"}) {
		SCOPED_TRACE(out);
		int sl = open(ptsname(m), O_RDWR | O_NOCTTY);
		ASSERT_GE(sl, 0);
		std::string err;
		pid_t pid = spawn(dir, {"-o", out, "nothere.hex"}, sl);
		EXPECT_EQ(reap(pid, dir, err), 1);
		EXPECT_EQ(err, "varnock1: standard output is a terminal; the image is binary\n");
	}
	// A text goes there as to any other output.
	spit(dir / "boot.hex", rec(0, 0x20, seq(4)) + endrec);
	int sl = open(ptsname(m), O_RDWR | O_NOCTTY);
	ASSERT_GE(sl, 0);
	std::string err;
	pid_t pid = spawn(dir, {"-O", "ihex", "-o", "-", "boot.hex"}, sl);
	EXPECT_EQ(reap(pid, dir, err), 0);
	EXPECT_EQ(err, "");
	std::string got;
	char buf[512];
	fcntl(m, F_SETFL, O_NONBLOCK);
	for (ssize_t k; (k = read(m, buf, sizeof buf)) > 0;)
		got.append(buf, size_t(k));
	std::erase(got, '\r'); // the terminal's own, before each line feed
	EXPECT_EQ(got, rec(0, 0x20, seq(4)) + endrec);
	close(m);
}

// -o - where standard output is an input, appended to or opened for
// reading and writing: refused, the input as it was.
TEST_F(cli, imagetoinput)
{
	const std::string h = rec(0, 0, seq(16)) + endrec;
	for (bool append : {true, false}) {
		SCOPED_TRACE(append);
		spit(dir / "in.hex", h);
		int out = open((dir / "in.hex").c_str(), append ? O_WRONLY | O_APPEND : O_RDWR);
		ASSERT_GE(out, 0);
		std::string err;
		pid_t pid = spawn(dir, {"-o", "-", "in.hex"}, out);
		EXPECT_EQ(reap(pid, dir, err), 1);
		EXPECT_EQ(err, "varnock1: <stdout>: is the input file, not overwritten\n");
		EXPECT_EQ(slurp(dir / "in.hex"), h);
	}
}

// An output FIFO is opened once, to be written: a reader that opens it
// gets the whole image, and never an end of file before it.
TEST_F(cli, fifoout)
{
	spit(dir / "a.hex", rec(0, 0, seq(16)) + endrec);
	ASSERT_EQ(mkfifo((dir / "out.bin").c_str(), 0644), 0);
	// Every close of a writer of it told, however soon it opens it again:
	// the opens between keep two closes from being told as one.
	int watch = inotify_init1(IN_NONBLOCK);
	ASSERT_GE(watch, 0);
	ASSERT_GE(inotify_add_watch(watch, (dir / "out.bin").c_str(), IN_OPEN | IN_CLOSE_WRITE), 0);
	pid_t pid = spawn(dir, {"-o", "out.bin", "a.hex"}, open((dir / ".out").c_str(), O_WRONLY | O_CREAT, 0644));
	int fd = open((dir / "out.bin").c_str(), O_RDONLY);
	ASSERT_GE(fd, 0);
	std::string got;
	char buf[256];
	for (ssize_t k; (k = read(fd, buf, sizeof buf)) > 0;)
		got.append(buf, size_t(k));
	close(fd);
	// A program that opens it again waits for a reader: it finds one.
	int late = open((dir / "out.bin").c_str(), O_RDONLY | O_NONBLOCK);
	std::string err;
	EXPECT_EQ(reap(pid, dir, err), 0);
	close(late);
	EXPECT_EQ(err, "");
	EXPECT_EQ(got, seq(16));
	int closes = 0;
	alignas(struct inotify_event) char ev[4096];
	for (ssize_t k; (k = read(watch, ev, sizeof ev)) > 0;)
		for (char *p = ev; p < ev + k;) {
			auto *e = reinterpret_cast<struct inotify_event *>(p);
			closes += (e->mask & IN_CLOSE_WRITE) != 0;
			p += sizeof *e + e->len;
		}
	close(watch);
	EXPECT_EQ(closes, 1) << "opened for writing more than once";
	fs::remove(dir / ".out");
}
#endif

// EPROM sets and flashers: lanes, swapped words and the map.
TEST_F(cli, lanes)
{
	// Seven bytes: a length that is no multiple of 2 or 4.
	const std::string rom = rec(0, 0, "\x10\x11\x12\x13\x14\x15\x16"s) + endrec;
	const std::string img7 = "\x10\x11\x12\x13\x14\x15\x16"s;
	const std::string three =
		rec(0, 0, seq(16)) + rec(0, 0x100, "\x40\x41\x42\x43"s) + upper(1) + rec(0, 0, "\xAA\x55"s) + endrec;
	std::string big = seq(16) + ff(0xF0) + "\x40\x41\x42\x43"s + ff(0x10000 - 0x104) + "\xAA\x55"s + ff(0xFFFE),
		    even, odd;
	for (size_t i = 0; i < big.size(); i++)
		(i % 2 ? odd : even) += big[i];
	// Three pages, so that each lane is longer than 64 KiB.
	const std::string pages = rec(0, 0, seq(16)) + upper(1) + rec(0, 0x10, seq(16, 0x40)) + upper(2) +
				  rec(0, 0xFFF0, seq(16, 0x80)) + endrec;
	std::string wide = ff(0x30000), wide0, wide1;
	wide.replace(0, 16, seq(16));
	wide.replace(0x10010, 16, seq(16, 0x40));
	wide.replace(0x2FFF0, 16, seq(16, 0x80));
	for (size_t i = 0; i < wide.size(); i++)
		(i % 2 ? wide1 : wide0) += wide[i];
	// 17 MB of text, read on threads; and the same with a bad checksum at
	// a line in its middle, handed back to one thread there.
	std::string bigtext, bigimg;
	for (unsigned p = 0; p < 96; p++) {
		bigtext += p ? upper(p) : "";
		for (unsigned u = 0; u < 4096; u++)
			bigtext += rec(0, u * 16, seq(16));
	}
	bigtext += endrec;
	for (unsigned i = 0; i < 96 * 4096; i++)
		bigimg += seq(16);
	const unsigned badline = 245821;
	size_t badat = 0;
	for (unsigned i = 1; i < badline; i++)
		badat = bigtext.find('\n', badat) + 1;
	std::string badtext = bigtext, given = bigtext.substr(bigtext.find('\n', badat) - 2, 2);
	badtext[badat + 42] = given[1] == '1' ? '2' : '1';
	const std::string badwarn = "bad.hex:" + std::to_string(badline) + ":42: warning: checksum " + given[0] +
				    badtext[badat + 42] + ", expected " + given + "\n";
	const std::string bigmap = "block 00000000-005FFFFF 6291456 bytes\n";
	const std::string bigsums = "image 6291456 bytes base 0000 fill 00 filled 0 sum16 0000 crc32 DD31B653\n";
	// Seventy blocks of a byte each, more than the map's first room.
	std::string seventy, seventymap, seventyimg;
	for (unsigned i = 0; i < 70; i++) {
		seventy += rec(0, 2 * i, std::string(1, char(i + 1)));
		char line[48];
		snprintf(line, sizeof line, "s.hex: block %04X-%04X 1 byte\n", 2 * i, 2 * i);
		seventymap += line;
		seventyimg += std::string(i ? 1 : 0, '\0') + char(i + 1);
	}
	const filecase cases[] = {
		{"two lanes, padded to a multiple", VARNOCK1,
			{"--split", "2", "--fill", "FF", "-o", "rom.bin", "r.hex"}, "", {{"r.hex", rom}}, "", "", 0,
			{{"rom.0.bin", "\x10\x12\x14\x16"s}, {"rom.1.bin", "\x11\x13\x15\xFF"s}}},
		{"four lanes, the NAME form", VARNOCK1, {"--split", "4", "rom"}, "", {{"rom.obj", rom}}, "", "", 0,
			{{"rom.0.bin", "\x10\x14"s}, {"rom.1.bin", "\x11\x15"s}, {"rom.2.bin", "\x12\x16"s},
				{"rom.3.bin", "\x13\x00"s}}},
		{"a name with no suffix", VARNOCK1, {"--split", "2", "-o", "out/rom", "r.hex"}, "",
			{{"r.hex", rom}, {"out", folder}}, "", "", 0,
			{{"out/rom.0", "\x10\x12\x14\x16"s}, {"out/rom.1", "\x11\x13\x15\x00"s}}},
		{"a dot in the folder is no suffix", VARNOCK1, {"--split", "2", "-o", "v1.2/rom", "r.hex"}, "",
			{{"r.hex", rom}, {"v1.2", folder}}, "", "", 0,
			{{"v1.2/rom.0", "\x10\x12\x14\x16"s}, {"v1.2/rom.1", "\x11\x13\x15\x00"s}}},
		{"pairs swapped", VARNOCK1, {"--swap", "2", "--fill", "FF", "-o", "w.bin", "r.hex"}, "",
			{{"r.hex", rom}}, "", "", 0, {{"w.bin", "\x11\x10\x13\x12\x15\x14\xFF\x16"s}}},
		{"words of four swapped, then split", VARNOCK1, {"--swap=4", "--split=2", "-o", "w.bin", "r.hex"}, "",
			{{"r.hex", rom}}, "", "", 0,
			{{"w.0.bin", "\x13\x11\x00\x15"s}, {"w.1.bin", "\x12\x10\x16\x14"s}}},
		// Six bytes: a multiple of the lanes, padded to one of the word.
		{"words of four swapped on six bytes, then split", VARNOCK1,
			{"--swap", "4", "--split", "2", "-o", "w.bin", "r.hex"}, "",
			{{"r.hex", rec(0, 0, seq(6, 0x10)) + endrec}}, "", "", 0,
			{{"w.0.bin", "\x13\x11\x00\x15"s}, {"w.1.bin", "\x12\x10\x00\x14"s}}},
		{"lanes longer than 64 KiB", VARNOCK1,
			{"--size", "0x30000", "--fill", "FF", "--split", "2", "-o", "w.bin", "p.hex"}, "",
			{{"p.hex", pages}}, "", "", 0, {{"w.0.bin", wide0}, {"w.1.bin", wide1}}},
		{"lanes of a name that starts with a dot", VARNOCK1, {"--split", "2", "-o", ".rom", "r.hex"}, "",
			{{"r.hex", rom}}, "", "", 0,
			{{".rom.0", "\x10\x12\x14\x16"s}, {".rom.1", "\x11\x13\x15\x00"s}}},
		{"lanes in a folder", VARNOCK1, {"--split", "2", "-o", "out/rom.bin", "r.hex"}, "",
			{{"r.hex", rom}, {"out", folder}}, "", "", 0,
			{{"out/rom.0.bin", "\x10\x12\x14\x16"s}, {"out/rom.1.bin", "\x11\x13\x15\x00"s}}},
		{"the map: blocks, fill and sums", VARNOCK1,
			{"--size", "128K", "--fill", "FF", "--map", "--split", "2", "-o", "fw.bin", "f.hex"}, "",
			{{"f.hex", three}},
			"f.hex: block 0000-000F 16 bytes\n"
			"f.hex: block 0100-0103 4 bytes\n"
			"f.hex: block 00010000-00010001 2 bytes\n"
			"fw.0.bin+fw.1.bin: image 131072 bytes base 0000 fill FF filled 131050 sum16 EC93 crc32 F39337AB\n"
			"fw.0.bin: lane 0 of 2 65536 bytes sum16 F66F crc32 8B1FDF56\n"
			"fw.1.bin: lane 1 of 2 65536 bytes sum16 F624 crc32 B209A152\n",
			"", 0, {{"fw.0.bin", even}, {"fw.1.bin", odd}}},
		{"the map past FFFF, in eight digits", VARNOCK1, {"--map", "-o", "fw.bin", "f.hex"}, "",
			{{"f.hex", rec(0, 0xFFF8, seq(16)) + endrec}},
			"f.hex: block 0000FFF8-00010007 16 bytes\n"
			"fw.bin: image 65544 bytes base 0000 fill 00 filled 65528 sum16 0078 crc32 7A725B9E\n",
			"", 0, {{"fw.bin", std::string(0xFFF8, '\0') + seq(16)}}},
		{"the map of a window", VARNOCK1, {"--map", "--base", "08000000", "-o", "fw.bin", "f.hex"}, "",
			{{"f.hex", upper(0x0800) + rec(0, 0x10, seq(4, 1)) + endrec}},
			"f.hex: block 08000010-08000013 4 bytes\n"
			"fw.bin: image 20 bytes base 08000000 fill 00 filled 16 sum16 000A crc32 98ADBF5C\n",
			"", 0, {{"fw.bin", std::string(16, '\0') + seq(4, 1)}}},
		{"the map of seventy blocks", VARNOCK1, {"--map", "-o", "s.bin", "s.hex"}, "",
			{{"s.hex", seventy + endrec}},
			seventymap + "s.bin: image 139 bytes base 0000 fill 00 filled 69 sum16 09B5 crc32 A59A692F\n",
			"", 0, {{"s.bin", seventyimg}}},
		{"the map of a file read on threads", VARNOCK1,
			{"--map", "-j", "4", "--base", "0", "-o", "o.bin", "big.hex"}, "", {{"big.hex", bigtext}},
			"big.hex: " + bigmap + "big.hex: read on 4 threads\no.bin: " + bigsums, "", 0,
			{{"o.bin", bigimg}}},
		{"the map of a file the threads handed back", VARNOCK1,
			{"--map", "-j", "4", "--ignore-checksums", "--base", "0", "-o", "o.bin", "bad.hex"}, "",
			{{"bad.hex", badtext}},
			"bad.hex: " + bigmap + "bad.hex: read on one thread: the threads left it at bad.hex:" +
				std::to_string(badline) + "\no.bin: " + bigsums,
			badwarn, 0, {{"o.bin", bigimg}}},
		{"the map of a file on one thread, asked", VARNOCK1,
			{"--map", "-j", "1", "--base", "0", "-o", "o.bin", "big.hex"}, "", {{"big.hex", bigtext}},
			"big.hex: " + bigmap + "o.bin: " + bigsums, "", 0, {{"o.bin", bigimg}}},
		{"the map of two files, the image on standard output", VARNOCK1, {"--map", "-o", "-", "a.hex", "b.hex"},
			"", {{"a.hex", rec(0, 0, "\x01"s) + endrec}, {"b.hex", rec(0, 2, "\x02"s) + endrec}},
			"\x01\x00\x02"s,
			"a.hex: block 0000-0000 1 byte\nb.hex: block 0002-0002 1 byte\n"
			"<stdout>: image 3 bytes base 0000 fill 00 filled 1 sum16 0003 crc32 108DD209\n",
			0, {}},
		{"a lane that cannot be written leaves every old lane", VARNOCK1,
			{"--split", "2", "-o", "rom.bin", "r.hex"}, "",
			{{"r.hex", rom}, {"rom.0.bin", old}, {"rom.1.bin", folder}}, "",
			"varnock1: rom.1.bin: Is a directory\n", 1, {{"rom.0.bin", old}}},
		// Lanes written in place are checked before anything is written, and
		// written before any rename: a failure there leaves the others old.
		{"a lane through a link into no folder", VARNOCK1, {"--split", "2", "-o", "rom.bin", "r.hex"}, "",
			{{"r.hex", rom}, {"rom.0.bin", old}, {"rom.1.bin", link("nodir/x")}}, "",
			"varnock1: rom.1.bin: No such file or directory\n", 1,
			{{"rom.0.bin", old}, {"rom.1.bin", link("nodir/x")}}, true},
		{"a lane onto a device", VARNOCK1, {"--split", "2", "-o", "rom.bin", "r.hex"}, "",
			{{"r.hex", rom}, {"rom.0.bin", old}, {"rom.1.bin", fulldev}}, "",
			"varnock1: rom.1.bin: --split writes files, not into a device or a pipe\n", 1,
			{{"rom.0.bin", old}, {"rom.1.bin", fulldev}}, true},
		{"a lane that is the input", VARNOCK1, {"--split", "2", "-o", "rom.bin", "r.hex"}, "",
			{{"r.hex", rom}, {"rom.0.bin", hard("r.hex")}, {"rom.1.bin", old}}, "",
			"varnock1: rom.0.bin: is the input file, not overwritten\n", 1,
			{{"rom.0.bin", rom}, {"rom.1.bin", old}}},
		// Two lanes that are one file: the later would be written over the
		// earlier one.
		{"a lane that is a link to another", VARNOCK1, {"--split", "2", "-o", "rom.bin", "r.hex"}, "",
			{{"r.hex", rom}, {"rom.0.bin", old}, {"rom.1.bin", link("rom.0.bin")}}, "",
			"varnock1: rom.1.bin: is another name of an earlier lane's file, not overwritten\n", 1,
			{{"rom.0.bin", old}, {"rom.1.bin", link("rom.0.bin")}}, true},
		{"two lanes that are links to one new file", VARNOCK1, {"--split", "2", "-o", "rom.bin", "r.hex"}, "",
			{{"r.hex", rom}, {"rom.0.bin", link("x")}, {"rom.1.bin", link("x")}}, "",
			"varnock1: rom.1.bin: is another name of an earlier lane's file, not overwritten\n", 1,
			{{"rom.0.bin", link("x")}, {"rom.1.bin", link("x")}}, true},
		{"a lane that is another's hard link", VARNOCK1, {"--split", "2", "-o", "rom.bin", "r.hex"}, "",
			{{"r.hex", rom}, {"rom.0.bin", old}, {"rom.1.bin", hard("rom.0.bin")}}, "",
			"varnock1: rom.1.bin: is another name of an earlier lane's file, not overwritten\n", 1,
			{{"rom.0.bin", old}, {"rom.1.bin", old}}},
		// Lanes of a device, as of /dev/stdout, would be files made beside
		// it; one lane into a device would take them all, one after the other.
		{"lanes of a device", VARNOCK1, {"--split", "2", "-o", "nul", "r.hex"}, "",
			{{"r.hex", rom}, {"nul", nulldev}}, "",
			"varnock1: nul: --split writes files, not into a device or a pipe\n", 1, {{"nul", nulldev}},
			true},
		{"lanes of a link to a device", VARNOCK1, {"--split", "2", "-o", "out", "r.hex"}, "",
			{{"r.hex", rom}, {"nul", nulldev}, {"out", link("nul")}}, "",
			"varnock1: out: --split writes files, not into a device or a pipe\n", 1,
			{{"nul", nulldev}, {"out", link("nul")}}, true},
		{"lanes of a folder's name", VARNOCK1, {"--split", "2", "-o", "od/", "r.hex"}, "",
			{{"r.hex", rom}, {"od", folder}}, "", "varnock1: od/: Is a directory\n", 1, {}},
		{"lanes onto standard output", VARNOCK1, {"--split", "2", "-o", "-", "r.hex"}, "", {{"r.hex", rom}}, "",
			"varnock1: --split writes files, not standard output\n", 1, {}},
		{"no other number of lanes", VARNOCK1, {"--split", "3", "rom"}, "", {{"rom.obj", rom}}, "",
			tryhelp("varnock1", "invalid --split value '3' (2 or 4)"), 1, {}},
		{"no number of lanes that starts with one", VARNOCK1, {"--split", "24", "rom"}, "", {{"rom.obj", rom}},
			"", tryhelp("varnock1", "invalid --split value '24' (2 or 4)"), 1, {}},
	};
	for (auto &c : cases)
		play(c);
}

#ifdef __linux__
// --help, --version and the map that cannot be written: a full device of
// the test's own, and a closed standard output, are exit 1 with a word.
TEST_F(cli, helpunwritten)
{
	ASSERT_TRUE(device(dir / "full", 7));
	spit(dir / "in.hex", hex);
	struct {
		std::vector<std::string> args;
		bool closed;
	} cases[] = {
		{{"--help"}, false},
		{{"--help"}, true},
		{{"-V"}, false},
		{{"-V"}, true},
		// The image is in place by then; the map is what fails.
		{{"--map", "-o", "o.bin", "in.hex"}, false},
		{{"--info", "in.hex"}, false},
		{{"--info", "in.hex"}, true},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.args[0] + (c.closed ? " closed" : " full"));
		int fd = c.closed ? -1 : open((dir / "full").c_str(), O_WRONLY);
		std::string err;
		pid_t pid = spawn(dir, c.args, fd);
		EXPECT_EQ(reap(pid, dir, err), 1);
		EXPECT_EQ(err, c.closed ? "varnock1: write error: Bad file descriptor\n"
					: "varnock1: write error: No space left on device\n");
	}
}
#endif

#ifdef __linux__
// A conflict with a FIFO given before: it is not opened again (that would
// wait for a writer), and its place is the one kept as it was read.
TEST_F(cli, conflictwithfifo)
{
	ASSERT_EQ(mkfifo((dir / "p").c_str(), 0600), 0);
	spit(dir / "b.hex", rec(0, 2, "\x11"s) + endrec);
	pid_t w = fork();
	if (w == 0) {
		int fd = open((dir / "p").c_str(), O_WRONLY);
		std::string a = rec(0, 0, "\x01\x02\x03\x04"s) + endrec;
		_exit(fd >= 0 && write(fd, a.data(), a.size()) == ssize_t(a.size()) ? 0 : 1);
	}
	ran r = run(VARNOCK1, {"-o", "o.bin", "p", "b.hex"});
	waitpid(w, nullptr, 0);
	EXPECT_EQ(r.err, fault("b.hex", 1, 10, "address 0002 holds other data from p:1:14 (0002-0003, 2 bytes)") +
				 "p:1:14: note: the earlier data\n");
	EXPECT_EQ(r.status, 1);
	EXPECT_FALSE(fs::exists(dir / "o.bin"));
}
#endif

namespace {

// The little-endian bytes of v, n of them.
std::string le(uint32_t v, int n = 4)
{
	std::string s;
	for (int i = 0; i < n; i++)
		s += char(v >> (8 * i));
	return s;
}

// An STM32 application at 08004000, with a gap, in a window of 64 bytes.
const std::string stm = upper(0x0800) + rec(0, 0x4000, seq(16)) + rec(0, 0x4020, seq(8, 0x40)) + endrec;
const std::string stmbody = seq(16) + ff(16) + seq(8, 0x40) + ff(20);
const std::vector<std::string> stmwin = {"-o", "fw.bin", "--base", "08004000", "--size", "64", "--fill", "FF"};
std::vector<std::string> with(std::vector<std::string> v, const std::vector<std::string> &more)
{
	v.insert(v.end(), more.begin(), more.end());
	return v;
}

} // namespace

// --crc list: every kind of the catalogue, one a line, with the check
// value the catalogue gives it, and what --help says of it.
TEST_F(cli, crclist)
{
	ran r = run(VARNOCK1, {"--crc", "list", "-o", "fw.bin", "none.hex"});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	const std::pair<const char *, const char *> checks[] = {{"crc32 (also crc32-iso-hdlc): ", "check=CBF43926"},
		{"crc32-mpeg2: ", "check=0376E6E7"}, {"crc32-stm32: ", "check=FEFC54F9 (of 12345678)"},
		{"crc32c (also crc32-iscsi): ", "check=E3069283"},
		{"crc16-ibm3740 (also crc16-ccitt-false): ", "check=29B1"}, {"crc16-xmodem: ", "check=31C3"},
		{"crc16-kermit: ", "check=2189"}, {"crc16-modbus: ", "check=4B37"}, {"crc16-arc: ", "check=BB3D"},
		{"crc16-aug-ccitt (also crc16-spi-fujitsu): ",
			"width=16 poly=1021 init=1D0F refin=0 refout=0 xorout=0000 check=E5CC"},
		{"sum8: ", "check=DD"}, {"sum16: ", "check=01DD"}, {"sum32: ", "check=000001DD"},
		{"sum8-zero: ", "check=23"}, {"crc:width=W", "any other CRC"}};
	std::istringstream lines(r.out);
	std::string line;
	for (auto &[start, has] : checks) {
		ASSERT_TRUE(std::getline(lines, line)) << start;
		EXPECT_EQ(line.rfind(start, 0), 0u) << line;
		EXPECT_NE(line.find(has), std::string::npos) << line;
	}
	EXPECT_FALSE(std::getline(lines, line)) << line;
	EXPECT_EQ(names(dir), std::set<std::string>{});
}

// Stamps, padding and excluded ranges: the values as srec_cat writes them
// (computed once with it: -STM32_Little_Endian, -crc32-l-e,
// -checksum-negative-l-e over the same image), the order they are applied
// in, and every bad one refused before anything is written.
TEST_F(cli, stamps)
{
	const std::string rom = rec(0, 0, "\x55\xAA\x01"s) + rec(0, 3, seq(13, 0x20)) + endrec;
	const std::string romimg = "\x55\xAA\x01"s + seq(13, 0x20) + std::string(512 - 17, '\0');
	// The check string of the CRC catalogue, at 0010.
	const std::string check = rec(0, 0x10, "123456789") + endrec;
	const std::string checkimg = std::string(16, '\0') + "123456789";
	std::string page;
	for (unsigned a = 0; a < 0x10000; a += 16)
		page += rec(0, a, seq(16, int(a >> 4)));
	page += endrec;
	auto withold = [&](std::vector<std::pair<std::string, std::string>> v) {
		v.push_back({"fw.bin", old});
		return v;
	};
	const std::string kinds =
		"varnock1: the kinds: crc32, crc32-mpeg2, crc32-stm32, crc32c, crc16-ibm3740, crc16-xmodem, "
		"crc16-kermit, crc16-modbus, crc16-arc, crc16-aug-ccitt, sum8, sum16, sum32, sum8-zero, "
		"crc:width=W,poly=P,init=I,refin=0|1,refout=0|1,xorout=X\n";
	// The image's length in each of its 64 words.
	std::vector<std::string> mostlengths = {"-o", "fw.bin", "--size", "256", "e.hex"};
	std::string lengths;
	for (int k = 0; k < 64; k++) {
		char at[16];
		snprintf(at, sizeof at, "%X", 4 * k);
		mostlengths.insert(mostlengths.end() - 1, {"--length", at});
		lengths += le(256);
	}
	const filecase cases[] = {
		{"the STM32 CRC unit's word, as srec_cat writes it", VARNOCK1,
			with(stmwin, {"--crc", "crc32-stm32@END-4", "a.hex"}), "", {{"a.hex", stm}}, "", "", 0,
			{{"fw.bin", stmbody + le(0x4D8724A2)}}},
		{"zlib's CRC-32, as srec_cat writes it", VARNOCK1, with(stmwin, {"--crc", "crc32@END-4", "a.hex"}), "",
			{{"a.hex", stm}}, "", "", 0, {{"fw.bin", stmbody + le(0xF548D67C)}}},
		{"an option ROM's sum byte, as srec_cat writes it", VARNOCK1,
			{"--size", "512", "--crc", "sum8-zero@END-1", "rom"}, "", {{"rom.obj", rom}}, "", "", 0,
			{{"rom.bin", romimg.substr(0, 511) + "\x12"s}}},
		{"high byte first over a range, and the map", VARNOCK1,
			{"-o", "c.bin", "--map", "--crc", "crc16-xmodem@0:be=10-18", "c.hex"}, "", {{"c.hex", check}},
			"c.hex: block 0010-0018 9 bytes\n"
			"c.bin: stamp crc16-xmodem 0000-0001 be over 0010-0018 = 31C3\n"
			"c.bin: image 25 bytes base 0000 fill 00 filled 16 sum16 02D1 crc32 BAFB7C4C\n",
			"", 0, {{"c.bin", "\x31\xC3"s + checkimg.substr(2)}}},
		{"a CRC after a length covers the length", VARNOCK1,
			with(stmwin, {"--length", "END-8", "--crc", "crc32@END-4", "--map", "a.hex"}), "",
			{{"a.hex", stm}},
			"a.hex: block 08004000-0800400F 16 bytes\n"
			"a.hex: block 08004020-08004027 8 bytes\n"
			"fw.bin: stamp length 08004038-0800403B le = 00000040\n"
			"fw.bin: stamp crc32 0800403C-0800403F le over 08004000-0800403F less the slot = B0E7AEA2\n"
			"fw.bin: image 64 bytes base 08004000 fill FF filled 40 sum16 259B crc32 2144DF1C\n",
			"", 0, {{"fw.bin", stmbody.substr(0, 56) + le(64) + le(0xB0E7AEA2)}}},
		{"varnock stamps too", VARNOCK, {"--size", "512", "--crc", "sum8-zero@END-1"}, "rom.obj rom.bin\n",
			{{"rom.obj", rom}}, prompts, "", 0, {{"rom.bin", romimg.substr(0, 511) + "\x12"s}}},
		{"stamped before the words are swapped", VARNOCK1,
			{"-o", "w.bin", "--size", "4", "--swap", "2", "--crc", "sum8@END-1", "r.hex"}, "",
			{{"r.hex", rec(0, 0, "\x01\x02\x03"s) + endrec}}, "", "", 0, {{"w.bin", "\x02\x01\x06\x03"s}}},
		{"the end padded to a multiple, before the stamp", VARNOCK1,
			{"-o", "w.bin", "--align", "8", "--fill", "FF", "--crc", "sum8@END-1", "r.hex"}, "",
			{{"r.hex", rec(0, 0, "\x01\x02\x03"s) + endrec}}, "", "", 0,
			{{"w.bin", "\x01\x02\x03"s + ff(4) + "\x02"s}}},
		// zlib.crc32(b"\x01\x02\x03\x04") is B63CFBCD.
		{"a CRC right after the data", VARNOCK1, {"-o", "w.bin", "--crc", "crc32@END", "r.hex"}, "",
			{{"r.hex", rec(0, 0, seq(4, 1)) + endrec}}, "", "", 0, {{"w.bin", seq(4, 1) + le(0xB63CFBCD)}}},
		// Over the image less the slot, as any stamp's default range.
		{"a CRC after the data inside --size", VARNOCK1,
			{"-o", "w.bin", "--size", "12", "--fill", "FF", "--crc", "crc32@END", "r.hex"}, "",
			{{"r.hex", rec(0, 0, seq(4, 1)) + endrec}}, "", "", 0,
			{{"w.bin", seq(4, 1) + le(0x93B83A53) + ff(4)}}},
		{"a CRC after the data past --size", VARNOCK1,
			{"-o", "w.bin", "--size", "6", "--crc", "crc32@END", "r.hex"}, "",
			{{"r.hex", rec(0, 0, seq(4, 1)) + endrec}, {"w.bin", old}}, "",
			"varnock1: --crc crc32@END: the slot at 0004 after the image's last byte does not fit in --size 6\n",
			1, {{"w.bin", old}}},
		// Each slot of END after the one before, the CRC over the length.
		{"a length, then a CRC, after the data", VARNOCK1,
			{"-o", "w.bin", "--length", "END", "--crc", "crc32@END", "--map", "r.hex"}, "",
			{{"r.hex", rec(0, 0, seq(4, 1)) + endrec}},
			"r.hex: block 0000-0003 4 bytes\n"
			"w.bin: stamp length 0004-0007 le = 0000000C\n"
			"w.bin: stamp crc32 0008-000B le over 0000-000B less the slot = 07D5A508\n"
			"w.bin: image 12 bytes base 0000 fill 00 filled 8 sum16 019F crc32 2144DF1C\n",
			"", 0, {{"w.bin", seq(4, 1) + le(12) + le(0x07D5A508)}}},
		{"a length after the data, before the padding", VARNOCK1,
			{"-o", "w.bin", "--length", "END", "--align", "16", "r.hex"}, "",
			{{"r.hex", rec(0, 0, seq(4, 1)) + endrec}}, "", "", 0,
			{{"w.bin", seq(4, 1) + le(16) + std::string(8, '\0')}}},
		{"an image of a whole multiple is not padded", VARNOCK1, {"-o", "w.bin", "--align", "4", "r.hex"}, "",
			{{"r.hex", rec(0, 0, "\x01\x02\x03\x04"s) + endrec}}, "", "", 0,
			{{"w.bin", "\x01\x02\x03\x04"s}}},
		{"a placeholder the linker reserved", VARNOCK1,
			with(stmwin, {"--crc", "crc32@08004004:over=08004008-0800400F", "a.hex"}), "", {{"a.hex", stm}},
			"", "", 0, {{"fw.bin", seq(4) + le(0xB9268F8C) + stmbody.substr(8) + ff(4)}}},
		{"a slot over data is named at the data", VARNOCK1, with(stmwin, {"--crc", "crc32@08004004", "a.hex"}),
			"", withold({{"a.hex", stm}}), "",
			fault("a.hex", 2, 18,
				"the slot of --crc crc32@08004004 holds data at 08004004; crc32@08004004:over takes it for a placeholder"),
			1, {{"fw.bin", old}}},
		// No room after the data: the slot counted from the end is over
		// them, and the way out is room, not :over, which would lose them.
		{"a slot at the end of the data names the room", VARNOCK1,
			{"-o", "fw.bin", "--base", "08004000", "--crc", "crc32@END-4", "a.hex"}, "",
			withold({{"a.hex", stm}}), "",
			fault("a.hex", 3, 18,
				"the slot of --crc crc32@END-4 holds data at 08004024; --size or --align makes room after the data, "
				"crc32@END-4:over takes it for a placeholder the linker reserved"),
			1, {{"fw.bin", old}}},
		// A page of 64 KiB that one input gave whole has no marks of its own.
		{"a slot over a page given whole is named at the data", VARNOCK1,
			{"-o", "fw.bin", "--crc", "crc32@END-4", "f.hex"}, "", withold({{"f.hex", page}}), "",
			fault("f.hex", 4096, 34,
				"the slot of --crc crc32@END-4 holds data at FFFC; --size or --align makes room after the data, "
				"crc32@END-4:over takes it for a placeholder the linker reserved"),
			1, {{"fw.bin", old}}},
		{"a later slot in an earlier range", VARNOCK1,
			with(stmwin, {"--crc", "crc32@END-4", "--length", "END-8", "a.hex"}), "",
			withold({{"a.hex", stm}}), "",
			"varnock1: --length END-8: the slot 08004038-0800403B lies in the range 08004000-0800403F of --crc crc32@END-4, "
			"which is computed first; give --length END-8 before --crc crc32@END-4\n",
			1, {{"fw.bin", old}}},
		{"two checks, each over the other's slot", VARNOCK1,
			with(stmwin, {"--crc", "crc32@END-4", "--crc", "sum8@END-5", "a.hex"}), "",
			withold({{"a.hex", stm}}), "",
			"varnock1: --crc sum8@END-5: the slot 0800403B-0800403B lies in the range 08004000-0800403F of --crc crc32@END-4, "
			"which is computed first, and each range holds the other's slot; =FROM-TO keeps one out\n",
			1, {{"fw.bin", old}}},
		{"STM32 words split by the slot", VARNOCK1, with(stmwin, {"--crc", "crc32-stm32@END-6", "a.hex"}), "",
			withold({{"a.hex", stm}}), "",
			"varnock1: --crc crc32-stm32@END-6: the slot 0800403A-0800403D lies inside the range 08004000-0800403F off a "
			"32-bit word's edge; the CRC unit reads whole words\n",
			1, {{"fw.bin", old}}},
		{"an unknown kind lists the kinds", VARNOCK1, with(stmwin, {"--crc", "crc33@END-4", "a.hex"}), "",
			withold({{"a.hex", stm}}), "",
			"varnock1: invalid --crc value 'crc33@END-4' (KIND@ADDR, ADDR hex, END-N or END, then :be, :over or =FROM-TO)\n" +
				kinds + "Try 'varnock1 --help'.\n",
			1, {{"fw.bin", old}}},
		{"a slot outside the image", VARNOCK1, with(stmwin, {"--crc", "crc32@0800403E", "a.hex"}), "",
			withold({{"a.hex", stm}}), "",
			"varnock1: --crc crc32@0800403E: the slot 0800403E-08004041 is not all in the image 08004000-0800403F\n",
			1, {{"fw.bin", old}}},
		{"END-N before the image", VARNOCK1, with(stmwin, {"--crc", "crc32@END-65", "a.hex"}), "",
			withold({{"a.hex", stm}}), "",
			"varnock1: --crc crc32@END-65: END-65 lies before the image, which is 64 bytes\n", 1,
			{{"fw.bin", old}}},
		{"a range outside the image", VARNOCK1,
			with(stmwin, {"--crc", "crc32@END-4=08003FF0-0800400F", "a.hex"}), "",
			withold({{"a.hex", stm}}), "",
			"varnock1: --crc crc32@END-4=08003FF0-0800400F: the range 08003FF0-0800400F is not all in the image "
			"08004000-0800403F\n",
			1, {{"fw.bin", old}}},
		{"a range that holds the slot", VARNOCK1,
			with(stmwin, {"--crc", "crc32@END-4=08004000-0800403F", "a.hex"}), "",
			withold({{"a.hex", stm}}), "",
			"varnock1: --crc crc32@END-4=08004000-0800403F: the range 08004000-0800403F holds the slot 0800403C-0800403F\n",
			1, {{"fw.bin", old}}},
		{"two slots over each other", VARNOCK1,
			with(stmwin, {"--length", "END-4", "--crc", "crc16-arc@END-2", "a.hex"}), "",
			withold({{"a.hex", stm}}), "",
			"varnock1: --crc crc16-arc@END-2: the slot 0800403E-0800403F overlaps the slot 0800403C-0800403F of --length END-4\n",
			1, {{"fw.bin", old}}},
		{"STM32 words over a range of odd length", VARNOCK1,
			with(stmwin, {"--crc", "crc32-stm32@END-4=08004000-08004005", "a.hex"}), "",
			withold({{"a.hex", stm}}), "",
			"varnock1: --crc crc32-stm32@END-4=08004000-08004005: the range is 6 bytes, no whole number of 32-bit words\n",
			1, {{"fw.bin", old}}},
		{"a bad slot address", VARNOCK1, {"-o", "fw.bin", "--crc", "crc32@END+4", "a.hex"}, "",
			withold({{"a.hex", stm}}), "",
			tryhelp("varnock1",
				"invalid --crc value 'crc32@END+4' (KIND@ADDR, ADDR hex, END-N or END, then :be, :over or =FROM-TO)"),
			1, {{"fw.bin", old}}},
		{"a length with a range", VARNOCK1, {"-o", "fw.bin", "--length", "0=0-3", "a.hex"}, "",
			withold({{"a.hex", stm}}), "",
			tryhelp("varnock1",
				"invalid --length value '0=0-3' (ADDR, hex, END-N or END, then :be or :over)"),
			1, {{"fw.bin", old}}},
		{"an alignment that is no power of two", VARNOCK1, {"-o", "fw.bin", "--align", "24", "a.hex"}, "",
			withold({{"a.hex", stm}}), "",
			tryhelp("varnock1", "invalid --align value '24' (a power of two up to 1G, as 512 or 4K)"), 1,
			{{"fw.bin", old}}},
		{"an alignment past 1G", VARNOCK1, {"-o", "fw.bin", "--align", "2G", "a.hex"}, "",
			withold({{"a.hex", stm}}), "",
			tryhelp("varnock1", "invalid --align value '2G' (a power of two up to 1G, as 512 or 4K)"), 1,
			{{"fw.bin", old}}},
		{"a size that is no multiple of the alignment", VARNOCK1, with(stmwin, {"--align", "128", "a.hex"}), "",
			withold({{"a.hex", stm}}), "", tryhelp("varnock1", "--size 64 is no multiple of --align 128"),
			1, {{"fw.bin", old}}},
		{"padded past FFFFFFFF", VARNOCK1, {"-o", "fw.bin", "--base", "FFFFFFF0", "--align", "1K", "a.hex"}, "",
			withold({{"a.hex", upper(0xFFFF) + rec(0, 0xFFF0, seq(4)) + endrec}}), "",
			"varnock1: the image padded to a multiple of 1024 runs past FFFFFFFF\n", 1, {{"fw.bin", old}}},
		{"a slot that ends on data", VARNOCK1, with(stmwin, {"--crc", "crc32@0800401D", "a.hex"}), "",
			withold({{"a.hex", stm}}), "",
			fault("a.hex", 3, 10,
				"the slot of --crc crc32@0800401D holds data at 08004020; crc32@0800401D:over takes it for a placeholder"),
			1, {{"fw.bin", old}}},
		{"padded up to FFFFFFFF", VARNOCK1, {"-o", "fw.bin", "--base", "FFFFFFF0", "--align", "16", "a.hex"},
			"", {{"a.hex", upper(0xFFFF) + rec(0, 0xFFF0, seq(4)) + endrec}}, "", "", 0,
			{{"fw.bin", seq(4) + std::string(12, '\0')}}},
		// Taken as the help says, and then found no divisor of the size.
		{"an alignment of 1G", VARNOCK1, with(stmwin, {"--align", "1G", "a.hex"}), "",
			withold({{"a.hex", stm}}), "",
			tryhelp("varnock1", "--size 64 is no multiple of --align 1073741824"), 1, {{"fw.bin", old}}},
		{"as many stamps as are taken", VARNOCK1, mostlengths, "", {{"e.hex", endrec}}, "", "", 0,
			{{"fw.bin", lengths}}},
		{"one --crc too many", VARNOCK1, with(mostlengths, {"--crc", "sum8@0"}), "",
			withold({{"e.hex", endrec}}), "",
			tryhelp("varnock1", "option '--crc' takes at most 64 values; 'sum8@0' is one more"), 1,
			{{"fw.bin", old}}},
	};
	for (auto &c : cases)
		play(c);
}

// Ranges left out: a warning at the first byte of each, the fill in
// their place, and a stamp's range kept off them unless it names them.
TEST_F(cli, exclude)
{
	const std::string boot = upper(0x0800) + rec(0, 0, seq(16)) + rec(0, 0x10, seq(16, 0x10)) + endrec;
	const std::vector<std::string> win = {"-o", "fw.bin", "--base", "08000000", "--size", "32", "--fill", "FF"};
	std::vector<std::string> mostexcludes = with(win, {"b.hex"});
	for (int k = 0; k < 64; k++) {
		char range[32];
		snprintf(range, sizeof range, "%X-%X", 0x09000000 + k, 0x09000000 + k);
		mostexcludes.insert(mostexcludes.end() - 1, {"--exclude", range});
	}
	// A raw file of more than one page, no two of its pages alike.
	std::string rawbig;
	for (int i = 0; i < 0x10000 + 0x2000; i++)
		rawbig += char(i * 7 + (i >> 8));
	const filecase cases[] = {
		{"data left out with one warning", VARNOCK1, with(win, {"--exclude", "08000004-08000013", "b.hex"}), "",
			{{"b.hex", boot}}, "",
			warned("b.hex", 2, 18,
				"16 data bytes in the excluded range 08000004-08000013 left out, the first at 08000004"),
			0, {{"fw.bin", seq(4) + ff(16) + seq(12, 0x14)}}},
		{"one warning a range, two ranges", VARNOCK1,
			with(win, {"--exclude", "08000000-08000001", "--exclude=0800001E-0800001F", "b.hex"}), "",
			{{"b.hex", boot}}, "",
			warned("b.hex", 2, 10,
				"2 data bytes in the excluded range 08000000-08000001 left out, the first at 08000000") +
				warned("b.hex", 3, 38,
					"2 data bytes in the excluded range 0800001E-0800001F left out, the first at 0800001E"),
			0, {{"fw.bin", ff(2) + seq(28, 2) + ff(2)}}},
		{"the image ends at the last byte kept", VARNOCK1, {"-o", "fw.bin", "--exclude", "10-1F", "b.hex"}, "",
			{{"b.hex", rec(0, 0, seq(16)) + rec(0, 0x10, seq(16, 0x10)) + endrec}}, "",
			warned("b.hex", 2, 10,
				"16 data bytes in the excluded range 0010-001F left out, the first at 0010"),
			0, {{"fw.bin", seq(16)}}},
		{"a stamp's range kept off a range at the start", VARNOCK1,
			{"-o", "fw.bin", "--base", "08000000", "--size", "36", "--fill", "FF", "--exclude",
				"08000000-0800000F", "--crc", "sum8@END-1", "--map", "b.hex"},
			"", {{"b.hex", boot}},
			"b.hex: block 08000010-0800001F 16 bytes\n"
			"fw.bin: stamp sum8 08000023-08000023 le over 08000010-08000023 less the slot = 75\n"
			"fw.bin: image 36 bytes base 08000000 fill FF filled 20 sum16 14DA crc32 8787D53A\n",
			warned("b.hex", 2, 10,
				"16 data bytes in the excluded range 08000000-0800000F left out, the first at 08000000"),
			0, {{"fw.bin", ff(16) + seq(16, 0x10) + ff(3) + "\x75"s}}},
		{"a range inside the image must be named", VARNOCK1,
			with(win, {"--exclude", "08000004-08000007", "--crc", "sum8@END-1:over", "b.hex"}), "",
			{{"b.hex", boot}, {"fw.bin", old}}, "",
			warned("b.hex", 2, 18,
				"4 data bytes in the excluded range 08000004-08000007 left out, the first at 08000004") +
				"varnock1: --crc sum8@END-1:over: the excluded range 08000004-08000007 lies inside the image; =FROM-TO names "
				"the range\n",
			1, {{"fw.bin", old}}},
		// The later file gives the range other values, and more data on
		// either side of it: no conflict where nothing is kept.
		{"each file's data left out, and no conflict there", VARNOCK1,
			{"-o", "fw.bin", "--exclude", "4-7", "a.hex", "b.hex"}, "",
			{{"a.hex", rec(0, 0, seq(16)) + endrec},
				{"b.hex", rec(0, 0, seq(4)) + rec(0, 4, ff(4)) + rec(0, 0x10, seq(2, 0x10)) + endrec}},
			"",
			warned("a.hex", 1, 18,
				"4 data bytes in the excluded range 0004-0007 left out, the first at 0004") +
				warned("b.hex", 2, 10,
					"4 data bytes in the excluded range 0004-0007 left out, the first at 0004"),
			0, {{"fw.bin", seq(4) + std::string(4, '\0') + seq(10, 8)}}},
		// Counted as --crop counts, a byte of each record, and never placed:
		// the second record changes nothing that is kept.
		{"bytes given twice in a range are no overlap", VARNOCK1, {"-o", "fw.bin", "--exclude", "4-5", "b.hex"},
			"", {{"b.hex", rec(0, 0, seq(8)) + rec(0, 4, "\x99\x99"s) + endrec}}, "",
			warned("b.hex", 1, 18,
				"4 data bytes in the excluded range 0004-0005 left out, the first at 0004"),
			0, {{"fw.bin", seq(4) + std::string(2, '\0') + seq(2, 6)}}},
		{"raw bytes left out at their offset", VARNOCK1, {"-o", "fw.bin", "--exclude", "2-3", "r.bin@0"}, "",
			{{"r.bin", seq(8)}}, "",
			"r.bin+0x2: warning: 2 data bytes in the excluded range 0002-0003 left out, the first at 0002\n",
			0, {{"fw.bin", seq(2) + std::string(2, '\0') + seq(4, 4)}}},
		// Past the first page, where a raw file's bytes go straight into
		// the image's pages: the range is kept off there too.
		{"raw bytes left out past the first page", VARNOCK1,
			{"-o", "fw.bin", "--base", "0", "--exclude", "10000-1000F", "r.bin@0"}, "", {{"r.bin", rawbig}},
			"",
			"r.bin+0x10000: warning: 16 data bytes in the excluded range 00010000-0001000F left out, the first at "
			"00010000\n",
			0, {{"fw.bin", rawbig.substr(0, 0x10000) + std::string(16, '\0') + rawbig.substr(0x10010)}}},
		{"every byte excluded, inside --size", VARNOCK1, with(win, {"--exclude", "08000000-0800001F", "b.hex"}),
			"", {{"b.hex", boot}, {"fw.bin", old}}, "",
			warned("b.hex", 2, 10,
				"32 data bytes in the excluded range 08000000-0800001F left out, the first at 08000000") +
				"b.hex: error: all 32 data bytes in the image lie in the excluded ranges\n",
			1, {{"fw.bin", old}}},
		{"a range the other way round", VARNOCK1, {"-o", "fw.bin", "--exclude", "20-10", "b.hex"}, "",
			{{"b.hex", boot}}, "",
			tryhelp("varnock1", "invalid --exclude value '20-10' (FROM-TO, hex, FROM not above TO)"), 1,
			{}},
		// Left out, the byte is the fill, which the range must not take in.
		{"a stamp's range kept off one byte at the start", VARNOCK1,
			{"-o", "fw.bin", "--base", "08000000", "--size", "36", "--fill", "FF", "--exclude",
				"08000000-08000000", "--crc", "sum8@END-1", "b.hex"},
			"", {{"b.hex", boot}}, "",
			warned("b.hex", 2, 10,
				"1 data byte in the excluded range 08000000-08000000 left out, the first at 08000000"),
			0, {{"fw.bin", ff(1) + seq(31, 1) + ff(3) + "\xED"s}}},
		{"a stamp's range kept off a range at the end", VARNOCK1,
			with(win, {"--exclude", "08000018-0800001F", "--crc", "sum8@0800001F", "b.hex"}), "",
			{{"b.hex", boot}}, "",
			warned("b.hex", 3, 26,
				"8 data bytes in the excluded range 08000018-0800001F left out, the first at 08000018"),
			0, {{"fw.bin", seq(24) + ff(7) + "\x14"s}}},
		{"a slot below the range kept off", VARNOCK1,
			with(win, {"--exclude", "08000000-08000007", "--crc", "sum8@08000000", "b.hex"}), "",
			{{"b.hex", boot}}, "",
			warned("b.hex", 2, 10,
				"8 data bytes in the excluded range 08000000-08000007 left out, the first at 08000000"),
			0, {{"fw.bin", "\xD4"s + ff(7) + seq(24, 8)}}},
		// The range ends on the slot's first byte: 29 bytes, 28 of them
		// outside the slot.
		{"a word check's slot across the range's end", VARNOCK1,
			with(win, {"--exclude", "0800001D-0800001F", "--crc", "crc32-stm32@0800001C:over", "--map",
					  "b.hex"}),
			"", {{"b.hex", boot}},
			"b.hex: block 08000000-0800001C 29 bytes\n"
			"fw.bin: stamp crc32-stm32 0800001C-0800001F le over 08000000-0800001C less the slot = FEB29229\n"
			"fw.bin: image 32 bytes base 08000000 fill FF filled 3 sum16 03E5 crc32 69050BAF\n",
			warned("b.hex", 3, 36,
				"3 data bytes in the excluded range 0800001D-0800001F left out, the first at 0800001D"),
			0, {{"fw.bin", seq(28) + le(0xFEB29229)}}},
		{"a length is no range to keep off", VARNOCK1,
			with(win, {"--exclude", "08000004-08000007", "--length", "END-4:over", "b.hex"}), "",
			{{"b.hex", boot}}, "",
			warned("b.hex", 2, 18,
				"4 data bytes in the excluded range 08000004-08000007 left out, the first at 08000004"),
			0, {{"fw.bin", seq(4) + ff(4) + seq(20, 8) + le(32)}}},
		{"a range that ends at the base", VARNOCK1, with(win, {"--exclude", "07FFFFF0-08000000", "b.hex"}), "",
			{{"b.hex", boot}}, "",
			warned("b.hex", 2, 10,
				"1 data byte in the excluded range 07FFFFF0-08000000 left out, the first at 08000000"),
			0, {{"fw.bin", ff(1) + seq(31, 1)}}},
		{"as many ranges as are taken", VARNOCK1, mostexcludes, "", {{"b.hex", boot}}, "", "", 0,
			{{"fw.bin", seq(32)}}},
		{"one --exclude too many", VARNOCK1, with(mostexcludes, {"--exclude", "1-1"}), "", {{"b.hex", boot}},
			"", tryhelp("varnock1", "option '--exclude' takes at most 64 values; '1-1' is one more"), 1,
			{}},
	};
	for (auto &c : cases)
		play(c);
}

// Raw binaries among the inputs, and HEX files moved: a boot loader, a
// partition table and an application, as ESP32 flashes them (the image
// checked once against intelhex's loadbin(offset=) and
// merge(overlap='error')), and the faults and conflicts of raw bytes named
// by their offset in the file.
TEST_F(cli, rawpieces)
{
	const std::string app = upper(1) + rec(0, 0, seq(16, 0x40)) + endrec;
	const std::string flash = seq(8) + ff(0x7000 - 8) + seq(4, 0x80) + ff(0x8000 - 4) + seq(16, 0x40);
	const std::vector<std::pair<std::string, std::string>> esp = {
		{"boot.bin", seq(8)}, {"table.bin", seq(4, 0x80)}, {"app.hex", app}, {"fw.bin", old}};
	auto withold = [&](std::vector<std::pair<std::string, std::string>> v) {
		v.push_back({"fw.bin", old});
		return v;
	};
	const std::string boothex = rec(0, 0, seq(8)) + endrec;
	const filecase cases[] = {
		{"a boot loader, a table and an application", VARNOCK1,
			{"-o", "fw.bin", "--base", "1000", "--fill", "FF", "boot.bin@1000", "table.bin@8000",
				"app.hex"},
			"", {esp.begin(), esp.end()}, "", "", 0, {{"fw.bin", flash}}},
		{"0x before the address", VARNOCK1, {"-o", "fw.bin", "b.bin@0x10"}, "", {{"b.bin", seq(2)}}, "", "", 0,
			{{"fw.bin", std::string(16, '\0') + seq(2)}}},
		{"raw bytes over raw bytes", VARNOCK1, {"-o", "fw.bin", "boot.bin@1000", "table.bin@1004"}, "",
			withold({{"boot.bin", seq(8)}, {"table.bin", seq(4, 0x80)}}), "",
			"table.bin+0x0: error: address 1004 holds other data from boot.bin+0x4 (1004-1007, 4 bytes)\nboot.bin+0x4: note: the earlier data\n",
			1, {{"fw.bin", old}}},
		{"a HEX file over raw bytes", VARNOCK1, {"-o", "fw.bin", "boot.bin@1000", "h.hex"}, "",
			withold({{"boot.bin", seq(8)}, {"h.hex", rec(0, 0x1002, "\x99"s) + endrec}}), "",
			fault("h.hex", 1, 10, "address 1002 holds other data from boot.bin+0x2 (1002-1007, 6 bytes)") +
				"boot.bin+0x2: note: the earlier data\n",
			1, {{"fw.bin", old}}},
		{"raw bytes over a HEX file", VARNOCK1, {"-o", "fw.bin", "h.hex", "boot.bin@1000"}, "",
			withold({{"boot.bin", seq(8)}, {"h.hex", rec(0, 0x1002, "\x99"s) + endrec}}), "",
			"boot.bin+0x2: error: address 1002 holds other data from h.hex:1:10 (1002, 1 byte)\nh.hex:1:10: note: the earlier data\n",
			1, {{"fw.bin", old}}},
		{"the same bytes again are quiet", VARNOCK1, {"-o", "fw.bin", "h.hex", "boot.bin@0"}, "",
			{{"boot.bin", seq(8)}, {"h.hex", boothex}}, "", "", 0, {{"fw.bin", seq(8)}}},
		// The '+' left out: records are no raw bytes.
		{"a HEX file as raw bytes", VARNOCK1, {"-o", "fw.bin", "boot.hex@F000"}, "",
			withold({{"boot.hex", boothex}}), "",
			"boot.hex+0x0: error: Intel HEX text, not raw bytes; boot.hex@+F000 takes it as records moved by F000\n",
			1, {{"fw.bin", old}}},
		{"S-records behind a byte order mark and blanks", VARNOCK1, {"-o", "fw.bin", "b.s19@10"}, "",
			withold({{"b.s19", "\xEF\xBB\xBF\r\n S00600004844521B\n"}}), "",
			"b.s19+0x6: error: Motorola S-record text, not raw bytes; b.s19@+10 takes it as records moved by 10\n",
			1, {{"fw.bin", old}}},
		{"HEX text on standard input as raw bytes", VARNOCK1, {"-o", "fw.bin", "-@0"}, boothex, withold({}), "",
			"<stdin>+0x0: error: Intel HEX text, not raw bytes; -@+0 takes it as records moved by 0\n", 1,
			{{"fw.bin", old}}},
		{"raw bytes that begin like text", VARNOCK1, {"-o", "fw.bin", "b.bin@0"}, "",
			{{"b.bin", ":0G\x01S1\x02"s}}, "", "", 0, {{"fw.bin", ":0G\x01S1\x02"s}}},
		{"an empty raw file", VARNOCK1, {"-o", "fw.bin", "e.bin@0"}, "", withold({{"e.bin", ""}}), "",
			"e.bin: error: empty file\n", 1, {{"fw.bin", old}}},
		// The '+' typed for raw bytes: the place they were meant for.
		{"raw bytes as a moved HEX file", VARNOCK1, {"-o", "fw.bin", "app.bin@+1000"}, "",
			withold({{"app.bin", seq(64)}}), "",
			"app.bin: error: not Intel HEX or S-records: it looks like binary data; app.bin@1000 places its bytes from 1000 on\n",
			1, {{"fw.bin", old}}},
		{"a raw file that is not there", VARNOCK1, {"-o", "fw.bin", "boot.bin@0", "no.bin@10"}, "",
			withold({{"boot.bin", seq(8)}}), "", "varnock1: no.bin: No such file or directory\n", 1,
			{{"fw.bin", old}}},
		{"a folder as raw bytes", VARNOCK1, {"-o", "fw.bin", "d@0"}, "", withold({{"d", folder}}), "",
			"varnock1: d: Is a directory\n", 1, {{"fw.bin", old}}},
		{"a name that is a file as it stands", VARNOCK1, {"-o", "fw.bin", "v@1000"}, "", {{"v@1000", boothex}},
			"", "", 0, {{"fw.bin", seq(8)}}},
		{"a name that is a file both ways", VARNOCK1, {"-o", "fw.bin", "v@1000"}, "",
			withold({{"v@1000", boothex}, {"v", seq(8)}}), "",
			"varnock1: v@1000: this file exists, and so does v; rename one to say which is meant\n", 1,
			{{"fw.bin", old}}},
		{"an address that is none is part of the name", VARNOCK1, {"-o", "fw.bin", "boot.bin@10G"}, "",
			withold({{"boot.bin", seq(8)}}), "",
			"varnock1: boot.bin@10G: No such file or directory\n"
			"varnock1: note: boot.bin is a file, and 10G after its '@' is no address (hex up to FFFFFFFF, or +N, -N)\n",
			1, {{"fw.bin", old}}},
		{"a name with an '@' that is no file at all", VARNOCK1, {"-o", "fw.bin", "boot.bin@zz"}, "",
			withold({}), "", "varnock1: boot.bin@zz: No such file or directory\n", 1, {{"fw.bin", old}}},
		{"raw bytes from standard input", VARNOCK1, {"-o", "fw.bin", "--fill", "FF", "boot.bin@0", "-@10"},
			seq(4, 0x80), {{"boot.bin", seq(8)}}, "", "", 0, {{"fw.bin", seq(8) + ff(8) + seq(4, 0x80)}}},
		{"a conflict on standard input", VARNOCK1, {"-o", "fw.bin", "boot.bin@0", "-@4"}, seq(4, 0x80),
			withold({{"boot.bin", seq(8)}}), "",
			"<stdin>+0x0: error: address 0004 holds other data from boot.bin+0x4 (0004-0007, 4 bytes)\nboot.bin+0x4: note: the earlier data\n",
			1, {{"fw.bin", old}}},
		{"standard input twice, once raw", VARNOCK1, {"-o", "fw.bin", "-@0", "-"}, "", {}, "",
			"varnock1: standard input (-) named twice\n", 1, {}},
		{"raw bytes past FFFF", VARNOCK1, {"-o", "fw.bin", "boot.bin@FFFC"}, "",
			withold({{"boot.bin", seq(8)}}), "",
			"boot.bin+0x4: error: address 00010000 is above FFFF; --base 0 takes 32-bit addresses, --crop leaves it out, --size widens the image\n",
			1, {{"fw.bin", old}}},
		{"raw bytes cropped", VARNOCK1,
			{"-o", "fw.bin", "--crop", "--base", "FFFE", "--size", "4", "boot.bin@FFFC"}, "",
			{{"boot.bin", seq(8)}}, "",
			"boot.bin+0x6: warning: 2 data bytes at 00010002 and above left out, the first at 00010002\n"
			"boot.bin+0x0: warning: 2 data bytes below the base FFFE left out, the first at FFFC\n",
			0, {{"fw.bin", seq(4, 2)}}},
		{"raw bytes above FFFF name their own base", VARNOCK1, {"-o", "fw.bin", "boot.bin@10000"}, "",
			withold({{"boot.bin", seq(8)}}), "",
			"boot.bin+0x0: error: address 00010000 is above FFFF; --base 00010000 starts the image there\n",
			1, {{"fw.bin", old}}},
		{"raw bytes below the base", VARNOCK1, {"-o", "fw.bin", "--base", "2000", "boot.bin@1000"}, "",
			withold({{"boot.bin", seq(8)}}), "",
			"boot.bin+0x0: error: address 1000 is below the base 2000\n", 1, {{"fw.bin", old}}},
		{"a boot loader linked at 0, moved to F000", VARNOCK1,
			{"-o", "fw.bin", "--fill", "FF", "app.hex", "boot.hex@+F000"}, "",
			{{"boot.hex", boothex}, {"app.hex", rec(0, 0, seq(4, 0x80)) + endrec}}, "", "", 0,
			{{"fw.bin", seq(4, 0x80) + ff(0xF000 - 4) + seq(8)}}},
		{"a HEX file moved down, before the window", VARNOCK1,
			{"-o", "fw.bin", "--base", "08000000", "h.hex@-10"}, "",
			{{"h.hex", upper(0x0800) + rec(0, 0x10, seq(8)) + endrec}}, "", "", 0, {{"fw.bin", seq(8)}}},
		// Its lowest data address at 0, wherever it was linked.
		{"a HEX file moved to an address", VARNOCK1, {"-o", "fw.bin", "--fill", "FF", "h.hex@=0"}, "",
			{{"h.hex", rec(0, 0x1010, seq(4, 4)) + rec(0, 0x1000, seq(4)) + endrec}}, "", "", 0,
			{{"fw.bin", seq(4) + ff(12) + seq(4, 4)}}},
		{"a file moved to an address named at its own place", VARNOCK1,
			{"-o", "fw.bin", "h.hex@=0", "h.hex@=2"}, "",
			withold({{"h.hex", rec(0, 0x1000, seq(4)) + endrec}}), "",
			fault("h.hex", 1, 10, "address 0002 holds other data from h.hex:1:14 (0002-0003, 2 bytes)") +
				"h.hex:1:14: note: the earlier data\n",
			1, {{"fw.bin", old}}},
		{"standard input from a file moved to an address", VARNOCK1, {"-o", "fw.bin", "-@=2"},
			rec(0, 0x1000, seq(4)) + endrec, {}, "", "", 0, {{"fw.bin", std::string(2, '\0') + seq(4)}},
			false, {}, false, true},
		{"a pipe moved to an address", VARNOCK1, {"-o", "fw.bin", "-@=2"}, rec(0, 0x1000, seq(4)) + endrec,
			withold({}), "",
			"varnock1: -@=2: a pipe is not read twice, to find its lowest address first; @+N moves it by N\n",
			1, {{"fw.bin", old}}, true},
		{"raw bytes as a file moved to an address", VARNOCK1, {"-o", "fw.bin", "app.bin@=1000"}, "",
			withold({{"app.bin", seq(64)}}), "",
			"app.bin: error: not Intel HEX or S-records: it looks like binary data; app.bin@1000 places its bytes from 1000 on\n",
			1, {{"fw.bin", old}}},
		{"a HEX file moved below 0", VARNOCK1, {"-o", "fw.bin", "h.hex@-20"}, "",
			withold({{"h.hex", rec(0, 0x10, seq(8)) + endrec}}), "",
			fault("h.hex", 1, 4, "the move takes this record below address 0"), 1, {{"fw.bin", old}}},
		{"a conflict in a moved file at its own place", VARNOCK1,
			{"-o", "fw.bin", "boot.bin@F004", "boot.hex@+F000"}, "",
			withold({{"boot.hex", boothex}, {"boot.bin", "\x55"s}}), "",
			fault("boot.hex", 1, 18, "address F004 holds other data from boot.bin+0x0 (F004, 1 byte)") +
				"boot.bin+0x0: note: the earlier data\n",
			1, {{"fw.bin", old}}},
		{"a moved file on standard input named at its own place", VARNOCK1,
			{"-o", "fw.bin", "-@+F000", "boot.bin@F004"}, boothex, withold({{"boot.bin", "\x55"s}}), "",
			"boot.bin+0x0: error: address F004 holds other data from <stdin>:1:18 (F004-F007, 4 bytes)\n<stdin>:1:18: note: the earlier data\n",
			1, {{"fw.bin", old}}},
		{"the moved file named at its own place", VARNOCK1, {"-o", "fw.bin", "boot.hex@+F000", "boot.bin@F004"},
			"", withold({{"boot.hex", boothex}, {"boot.bin", "\x55"s}}), "",
			"boot.bin+0x0: error: address F004 holds other data from boot.hex:1:18 (F004-F007, 4 bytes)\nboot.hex:1:18: note: the earlier data\n",
			1, {{"fw.bin", old}}},
		{"raw bytes past FFFF in a window of --size", VARNOCK1,
			{"-o", "fw.bin", "--size", "128K", "boot.bin@FFFC"}, "", {{"boot.bin", seq(8)}}, "", "", 0,
			{{"fw.bin", std::string(0xFFFC, '\0') + seq(8) + std::string(0x10000 - 4, '\0')}}},
		{"raw bytes that end at the window's end", VARNOCK1, {"-o", "fw.bin", "--size", "16", "boot.bin@8"}, "",
			{{"boot.bin", seq(8)}}, "", "", 0, {{"fw.bin", std::string(8, '\0') + seq(8)}}},
		{"raw bytes past the size", VARNOCK1, {"-o", "fw.bin", "--size", "16", "boot.bin@C"}, "",
			withold({{"boot.bin", seq(8)}}), "",
			"boot.bin+0x4: error: address 0010 lies past the image size 16; --crop leaves it out\n", 1,
			{{"fw.bin", old}}},
		{"raw bytes above FFFF cropped", VARNOCK1, {"-o", "fw.bin", "--crop", "boot.bin@FFFC"}, "",
			{{"boot.bin", seq(8)}}, "",
			"boot.bin+0x4: warning: 4 data bytes above FFFF left out, the first at 00010000\n", 0,
			{{"fw.bin", std::string(0xFFFC, '\0') + seq(4)}}},
		{"a name with an '@' of its own", VARNOCK1, {"-o", "fw.bin", "v@2.bin@10"}, "", {{"v@2.bin", seq(2)}},
			"", "", 0, {{"fw.bin", std::string(16, '\0') + seq(2)}}},
		{"standard input's records at other columns", VARNOCK1, {"-o", "fw.bin", "-", "h.hex"},
			rec(0, 0, "\x11"s) + "  " + rec(0, 1, "\x22"s) + endrec,
			withold({{"h.hex", rec(0, 1, "\x99"s) + endrec}}), "",
			fault("h.hex", 1, 10, "address 0001 holds other data from <stdin>:2:12 (0001, 1 byte)") +
				"<stdin>:2:12: note: the earlier data\n",
			1, {{"fw.bin", old}}},
		{"a conflict with bytes standard input gave twice", VARNOCK1, {"-o", "fw.bin", "-", "h.hex"},
			rec(0, 0, "\x11"s) + rec(0, 0, "\x22"s) + endrec,
			withold({{"h.hex", rec(0, 0, "\x99"s) + endrec}}), "",
			warned("<stdin>", 2, 10, "address 0000 given before with other data; the later byte is kept") +
				fault("h.hex", 1, 10,
					"address 0000 holds other data from <stdin>:2:10 (0000, 1 byte)") +
				"<stdin>:2:10: note: the earlier data\n",
			1, {{"fw.bin", old}}},
		{"a conflict with standard input's second record", VARNOCK1, {"-o", "fw.bin", "-", "h.hex"},
			rec(0, 0, seq(16)) + rec(0, 0x10, seq(16, 0x10)) + rec(0, 0x20, seq(16, 0x20)) + endrec,
			withold({{"h.hex", rec(0, 0x12, "\x99"s) + endrec}}), "",
			fault("h.hex", 1, 10, "address 0012 holds other data from <stdin>:2:14 (0012-002F, 30 bytes)") +
				"<stdin>:2:14: note: the earlier data\n",
			1, {{"fw.bin", old}}},
		{"a moved file with a start record", VARNOCK1, {"-o", "fw.bin", "h.hex@+100"}, "",
			{{"h.hex", rec(0, 0, seq(4)) + rec(5, 0, "\x00\x00\x00\x00"s) + rec(0, 4, seq(4, 4)) + endrec}},
			"", "", 0, {{"fw.bin", std::string(0x100, '\0') + seq(8)}}},
		{"a conflict with standard input from a file", VARNOCK1, {"-o", "fw.bin", "-", "h.hex"}, boothex,
			withold({{"h.hex", rec(0, 2, "\x99"s) + endrec}}), "",
			fault("h.hex", 1, 10, "address 0002 holds other data from <stdin>:1:14 (0002-0007, 6 bytes)") +
				"<stdin>:1:14: note: the earlier data\n",
			1, {{"fw.bin", old}}, false, {}, false, true},
	};
	for (auto &c : cases)
		play(c);
}

#ifndef _WIN32
// A raw piece that never ends, a FIFO of the test's own fed for as long
// as it is read: read to the window's end under --crop, and to the giant
// guard without --size, and never on to an end it does not have.
TEST_F(cli, endless)
{
	std::string ys;
	for (int i = 0; i < 0x800; i++)
		ys += "y\n";
	const struct {
		const char *name;
		std::vector<std::string> args;
		std::string err;
		int status;
		std::optional<std::string> image;
	} cases[] = {
		{"cropped at the size", {"-o", "x.bin", "--size", "4K", "--crop", "y@0"},
			"y+0x1000: warning: data at 1000 and above left out, the first at 1000; the rest of the input is not read\n",
			0, ys},
		{"cropped at FFFF", {"-o", "x.bin", "--crop", "y@8000"},
			"y+0x8000: warning: data above FFFF left out, the first at 00010000; the rest of the input is not read\n",
			0, std::string(0x8000, '\0') + ys + ys + ys + ys + ys + ys + ys + ys},
		{"held to the guard", {"-o", "x.bin", "--base", "0", "y@0"},
			"y: error: the image from 0000 would run to 04000000 (67108865 bytes): data at 00000000-04000000; --size sets "
			"its length\n",
			1, std::nullopt},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		fs::remove(dir / "y");
		fs::remove(dir / "x.bin");
		ASSERT_EQ(mkfifo((dir / "y").c_str(), 0644), 0);
		pid_t feeder = fork();
		if (feeder == 0) {
			signal(SIGPIPE, SIG_IGN);
			int fd = open((dir / "y").c_str(), O_WRONLY);
			while (fd >= 0 && write(fd, ys.data(), ys.size()) > 0)
				;
			_exit(0);
		}
		ran r = run(VARNOCK1, c.args);
		kill(feeder, SIGKILL);
		waitpid(feeder, nullptr, 0);
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(r.status, c.status);
		if (c.image)
			EXPECT_TRUE(slurp(dir / "x.bin") == *c.image);
		else
			EXPECT_FALSE(fs::exists(dir / "x.bin"));
	}
}
#endif

// What a file holds, told without writing anything, also of a file that
// a conversion refuses: the blocks, the count, the start record, bytes
// given twice, and the --base that converts it.
TEST_F(cli, info)
{
	const std::string hi =
		upper(0x0800) + rec(0, 0, seq(16)) + rec(0, 0x20, seq(4)) + rec(5, 0, "\x08\x00\x00\x41"s) + endrec;
	const std::string lo = rec(0, 0x100, seq(4)) + rec(0, 0x102, "\x99"s) + rec(3, 0, "\x00\x00\x01\x00"s) + endrec;
	const std::string farapart = upper(0x0800) + rec(0, 0, seq(4)) + upper(0x2000) + rec(0, 0, seq(4)) + endrec;
	const std::string hiinfo = "hi.hex: block 08000000-0800000F 16 bytes\n"
				   "hi.hex: block 08000020-08000023 4 bytes\n"
				   "hi.hex: data 20 bytes\n"
				   "hi.hex: start 05 08000041\n"
				   "hi.hex: --base 08000000 converts it, 08000000-08000023\n";
	// Eleven records with their checksums wrong, then a byte changed.
	std::string sums, sumwarn;
	for (unsigned i = 0; i < 11; i++) {
		char r[32], w[40];
		unsigned want = -(1 + 2 * i) & 0xFF;
		snprintf(r, sizeof r, ":01%04X00%02X%02X\n", i, i, (want + 1) & 0xFF);
		snprintf(w, sizeof w, "checksum %02X, expected %02X", (want + 1) & 0xFF, want);
		sums += r;
		if (i < 10)
			sumwarn += warned("s.hex", int(i) + 1, 12, w);
	}
	sumwarn += "s.hex: warning: 2 more warnings\n";
	sums += rec(0, 0, "\x55"s) + rec(0, 11, "\x0B"s) + endrec;
	// More records than warnings are kept, each with a wrong checksum.
	std::string badsums, badwarned;
	for (int a = 0; a < 11; a++) {
		std::string r = rec(0, a, "\xAA"s);
		if (a < 10)
			badwarned += warned("s.hex", a + 1, 12, "checksum 00, expected " + r.substr(r.size() - 3, 2));
		badsums += r.replace(r.size() - 3, 2, "00");
	}
	badsums += endrec;
	const filecase cases[] = {
		{"a file refused for data above FFFF", VARNOCK1, {"--info", "hi"}, "", {{"hi", hi}},
			"hi: block 08000000-0800000F 16 bytes\nhi: block 08000020-08000023 4 bytes\nhi: data 20 bytes\n"
			"hi: start 05 08000041\nhi: --base 08000000 converts it, 08000000-08000023\n",
			"", 0, {}},
		{"bytes given twice, a 16-bit file", VARNOCK1, {"--info", "lo.hex"}, "", {{"lo.hex", lo}},
			"lo.hex: block 0100-0103 4 bytes\nlo.hex: data 4 bytes\nlo.hex: start 03 0000:0100\n"
			"lo.hex: other data for bytes given before in 1 record, the first at 0102\nlo.hex: converts as it is\n",
			warned("lo.hex", 2, 10, "address 0102 given before with other data; the later byte is kept"), 0,
			{}},
		{"a span past what converts without --size", VARNOCK1, {"--info", "far.hex"}, "",
			{{"far.hex", farapart}},
			"far.hex: block 08000000-08000003 4 bytes\nfar.hex: block 20000000-20000003 4 bytes\nfar.hex: data 8 bytes\n"
			"far.hex: --base 08000000 --size 4 --crop converts it as its main block's flash, 08000000-08000003\n"
			"far.hex: --base 08000000 --exclude 20000000-20000003 converts it without the far data, 08000000-08000003\n"
			"far.hex: --base 08000000 --size 402653188 converts it\n",
			"", 0, {}},
		{"a broken file among good ones", VARNOCK1, {"--info", "bad.hex", "hi.hex"}, "",
			{{"bad.hex", ":0100000G42BD\n"}, {"hi.hex", hi}}, hiinfo,
			fault("bad.hex", 1, 9, "invalid hex digit 'G'"), 1, {}},
		{"raw bytes at their address", VARNOCK1, {"--info", "b.bin@08000000"}, "", {{"b.bin", seq(4)}},
			"b.bin: block 08000000-08000003 4 bytes\nb.bin: data 4 bytes\nb.bin: --base 08000000 converts b.bin@08000000, 08000000-08000003\n",
			"", 0, {}},
		{"an empty file", VARNOCK1, {"--info", "e.hex"}, "", {{"e.hex", ""}}, "",
			"e.hex: error: no record in the file\n", 1, {}},
		{"a pipe is not read again for its start record", VARNOCK1, {"--info", "-"},
			rec(0, 0, "\x01"s) + rec(5, 0, "\x08\x00\x01\x31"s) + endrec, {},
			"<stdin>: block 0000-0000 1 byte\n<stdin>: data 1 byte\n<stdin>: start record not looked for: a pipe is not read twice\n"
			"<stdin>: converts as it is\n",
			"", 0, {}, true},
		{"a file that is not there", VARNOCK1, {"--info", "no.hex"}, "", {}, "",
			"varnock1: no.hex: No such file or directory\n", 1, {}},
		{"a file that is not there among others", VARNOCK1, {"--info", "hi.hex", "no.hex", "hi.hex"}, "",
			{{"hi.hex", hi}}, hiinfo + hiinfo, "varnock1: no.hex: No such file or directory\n", 1, {}},
		// The warnings are kept ten at most; the bytes given twice are not
		// counted among them.
		{"bytes given twice after many forgiven checksums", VARNOCK1, {"--info", "--ignore-checksums", "s.hex"},
			"", {{"s.hex", sums}},
			"s.hex: block 0000-000B 12 bytes\ns.hex: data 12 bytes\n"
			"s.hex: other data for bytes given before in 1 record, the first at 0000\ns.hex: converts as it is\n",
			sumwarn, 0, {}},
		{"--info writes no image", VARNOCK1, {"--info", "-o", "fw.bin", "hi.hex"}, "", {{"hi.hex", hi}}, "",
			"varnock1: --info writes nothing; -o is not taken with it\nTry 'varnock1 --help'.\n", 1, {}},
		{"varnock asks for its names", VARNOCK, {"--info"}, "", {}, "",
			tryhelp("varnock", "unknown option '--info'"), 1, {}},
		{"data up to FFFF", VARNOCK1, {"--info", "d.hex"}, "", {{"d.hex", rec(0, 0xFFFE, seq(2)) + endrec}},
			"d.hex: block FFFE-FFFF 2 bytes\nd.hex: data 2 bytes\nd.hex: converts as it is\n"
			"d.hex: --base FC00 converts it without the fill before FC00, FC00-FFFF\n",
			"", 0, {}},
		// Code at 08000000 and the option bytes at 1FFFF800: the flash alone,
		// or up to the code's last byte, beside the image of everything.
		{"an STM32 file with its option bytes", VARNOCK1, {"--info", "o.hex"}, "",
			{{"o.hex", upper(0x0800) + rec(0, 0, seq(16)) + rec(0, 0x5A20, seq(16)) + upper(0x1FFF) +
					   rec(0, 0xF800, seq(16)) + endrec}},
			"o.hex: block 08000000-0800000F 16 bytes\no.hex: block 08005A20-08005A2F 16 bytes\n"
			"o.hex: block 1FFFF800-1FFFF80F 16 bytes\no.hex: data 48 bytes\n"
			"o.hex: --base 08000000 --size 32K --crop converts it as its main block's flash, 08000000-08007FFF\n"
			"o.hex: --base 08000000 --exclude 1FFFF800-1FFFF80F converts it without the far data, 08000000-08005A2F\n"
			"o.hex: --base 08000000 --size 402651152 converts it\n",
			"", 0, {}},
		// Code from 0 and a chip's rows far above it, the main block the one
		// with the most data.
		{"a PSoC file with its metadata rows", VARNOCK1, {"--info", "p.hex"}, "",
			{{"p.hex", rec(0, 0, seq(16)) + upper(3) + rec(0, 0xAD06, seq(16)) + upper(0x9030) +
					   rec(0, 0, seq(4)) + upper(0x9040) + rec(0, 0, seq(4)) + endrec}},
			"p.hex: block 0000-000F 16 bytes\np.hex: block 0003AD06-0003AD15 16 bytes\n"
			"p.hex: block 90300000-90300003 4 bytes\np.hex: block 90400000-90400003 4 bytes\np.hex: data 40 bytes\n"
			"p.hex: --base 0000 --size 256K --crop converts it as its main block's flash, 00000000-0003FFFF\n"
			"p.hex: --base 0000 --exclude 90300000-90400003 converts it without the far data, 00000000-0003AD15\n"
			"p.hex: --base 0000 --size 2420113412 converts it\n",
			"", 0, {}},
		{"far data below the main block", VARNOCK1, {"--info", "b.hex"}, "",
			{{"b.hex", rec(0, 0, "\x01"s) + upper(0x0800) + rec(0, 0x0100, seq(16)) +
					   rec(0, 0x0200, seq(16)) + endrec}},
			"b.hex: block 0000-0000 1 byte\nb.hex: block 08000100-0800010F 16 bytes\n"
			"b.hex: block 08000200-0800020F 16 bytes\nb.hex: data 33 bytes\n"
			"b.hex: --base 08000000 --size 1K --crop converts it as its main block's flash, 08000000-080003FF\n"
			"b.hex: --base 08000000 --crop converts it without the far data, 08000000-0800020F\n"
			"b.hex: --base 0000 --size 134218256 converts it\n",
			"", 0, {}},
		{"a ROM at 8000", VARNOCK1, {"--info", "rom.hex"}, "",
			{{"rom.hex", rec(0, 0x8000, seq(16)) + rec(0, 0xFFF0, seq(16)) + endrec}},
			"rom.hex: block 8000-800F 16 bytes\nrom.hex: block FFF0-FFFF 16 bytes\nrom.hex: data 32 bytes\n"
			"rom.hex: converts as it is\nrom.hex: --base 8000 converts it without the fill before 8000, 8000-FFFF\n",
			"", 0, {}},
		{"a range in one width", VARNOCK1, {"--info", "m.hex"}, "",
			{{"m.hex", rec(0, 0x8000, seq(16)) + upper(1) + rec(0, 0, seq(16)) + endrec}},
			"m.hex: block 8000-800F 16 bytes\nm.hex: block 00010000-0001000F 16 bytes\nm.hex: data 32 bytes\n"
			"m.hex: --base 8000 converts it, 00008000-0001000F\n",
			"", 0, {}},
		{"a file moved to an address names its operand", VARNOCK1, {"--info", "a.hex@=08000000"}, "",
			{{"a.hex", rec(0, 0x100, seq(4)) + endrec}},
			"a.hex: block 08000000-08000003 4 bytes\na.hex: data 4 bytes\n"
			"a.hex: --base 08000000 converts a.hex@=08000000, 08000000-08000003\n",
			"", 0, {}},
		{"a moved file names its operand", VARNOCK1, {"--info", "a.hex@+08000000"}, "",
			{{"a.hex", rec(0, 0, seq(4)) + endrec}},
			"a.hex: block 08000000-08000003 4 bytes\na.hex: data 4 bytes\n"
			"a.hex: --base 08000000 converts a.hex@+08000000, 08000000-08000003\n",
			"", 0, {}},
		// Standard input from a file is read again for its start record,
		// also where that record comes first.
		{"a start record on standard input from a file", VARNOCK1, {"--info", "-"},
			rec(5, 0, "\x08\x00\x01\x31"s) + rec(0, 0, "\x01"s) + endrec, {},
			"<stdin>: block 0000-0000 1 byte\n<stdin>: data 1 byte\n<stdin>: start 05 08000131\n"
			"<stdin>: converts as it is\n",
			"", 0, {}, false, {}, false, true},
		{"checksums ignored are no bytes given twice", VARNOCK1, {"--info", "--ignore-checksums", "s.hex"}, "",
			{{"s.hex", badsums}},
			"s.hex: block 0000-000A 11 bytes\ns.hex: data 11 bytes\ns.hex: converts as it is\n",
			badwarned + "s.hex: warning: 1 more warnings\n", 0, {}},
		{"a start record of two bytes is not told", VARNOCK1, {"--info", "s.hex"}, "",
			{{"s.hex", rec(0, 0, seq(2)) + rec(5, 0, "\x01\x02"s) + endrec}},
			"s.hex: block 0000-0001 2 bytes\ns.hex: data 2 bytes\ns.hex: converts as it is\n", "", 0, {}},
	};
	for (auto &c : cases)
		play(c);
}

#ifdef _WIN32
// A lane that another program holds open, with no leave to remove it, as
// a programmer's software or a hex viewer holds it: found before any lane
// is replaced, and told as in use.
TEST_F(cli, laneheldopen)
{
	const std::string rom = rec(0, 0, seq(16)) + endrec;
	spit(dir / "r.hex", rom);
	for (int k = 0; k < 4; k++)
		spit(dir / ("rom." + std::to_string(k) + ".bin"), old);
	HANDLE held = CreateFileW((dir / "rom.2.bin").wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
		OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
	ASSERT_NE(held, INVALID_HANDLE_VALUE);
	ran r = run(VARNOCK1, {"--split", "4", "-o", "rom.bin", "r.hex"});
	CloseHandle(held);
	EXPECT_EQ(r.err, "varnock1: rom.2.bin: Device or resource busy\n");
	EXPECT_EQ(r.status, 1);
	for (int k = 0; k < 4; k++)
		EXPECT_EQ(slurp(dir / ("rom." + std::to_string(k) + ".bin")), old) << k;
	EXPECT_EQ(names(dir).size(), 5u) << "a temporary file left behind";
}

// What is written to standard output on Windows: into a pipe whose reader
// is gone, --version, the map and the image are a write error, exit 1;
// NUL, a character device but no console, takes the image.
TEST_F(cli, windowsstdout)
{
	spit(dir / "a.hex", hex);
	struct {
		std::vector<std::string> args;
		bool nul;
		std::string err;
		int status;
	} cases[] = {
		{{"--version"}, false, "varnock1: write error: ", 1},
		{{"--map", "-o", "x.bin", "a.hex"}, false, "varnock1: write error: ", 1},
		{{"--info", "a.hex"}, false, "varnock1: write error: ", 1},
		{{"-o", "-", "a.hex"}, false, "varnock1: <stdout>: Broken pipe\n", 1},
		{{"-o", "-", "a.hex"}, true, "", 0},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.args[0] + (c.nul ? " NUL" : " closed pipe"));
		SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
		HANDLE rd = nullptr, wr = nullptr;
		if (c.nul)
			wr = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
				0, nullptr);
		else
			ASSERT_TRUE(CreatePipe(&rd, &wr, &sa, 0));
		if (rd)
			CloseHandle(rd);
		ran r = runin(dir, VARNOCK1, c.args, "", 0, wr);
		CloseHandle(wr);
		// The reason is the C library's: which errno it sets for a pipe
		// with no reader differs between its builds.
		EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
		EXPECT_EQ(r.status, c.status);
	}
}

// Standard output inherited as a handle to the input: refused whether the
// handle may read the file's identity or only write, where the final path
// name tells it.
TEST_F(cli, windowsimagetoinput)
{
	spit(dir / "in.hex", hex);
	for (DWORD access : {DWORD(GENERIC_READ | GENERIC_WRITE), DWORD(FILE_WRITE_DATA)}) {
		SCOPED_TRACE(access);
		SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
		HANDLE out = CreateFileW((dir / "in.hex").wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
			&sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
		ASSERT_NE(out, INVALID_HANDLE_VALUE);
		ran r = runin(dir, VARNOCK1, {"-o", "-", "in.hex"}, "", 0, out);
		CloseHandle(out);
		EXPECT_EQ(r.err, "varnock1: <stdout>: is the input file, not overwritten\n");
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(slurp(dir / "in.hex"), hex);
	}
}

// Names as Windows compares them: FW.OBJ is taken for FW, in any case;
// and a name that no Windows file can have, as an input or the image,
// told as such, not as a file that is not there.  A : after a drive is
// the drive's.
TEST_F(cli, windowsnames)
{
	const std::string cannot =
		": no file on Windows has such a name (< > | \" * ? and a : past the drive are not taken)\n";
	spit(dir / "FW.OBJ", hex);
	struct {
		std::vector<std::string> args;
		std::string out, err;
		int status;
	} cases[] = {
		{{"FW.OBJ"}, "", "", 0},
		{{"a<b"}, sorry, "varnock1: a<b.obj" + cannot, 1},
		{{"-o", "x.bin", "a?b.hex"}, "", "varnock1: a?b.hex" + cannot, 1},
		{{"-o", "x|y.bin", "FW.OBJ"}, "", "varnock1: x|y.bin" + cannot, 1},
		{{"-o", "x.bin", "Z:/no such folder/a.hex"}, "",
			"varnock1: Z:/no such folder/a.hex: No such file or directory\n", 1},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.args.back());
		ran r = run(VARNOCK1, c.args);
		EXPECT_EQ(r.out, c.out);
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(r.status, c.status);
	}
	EXPECT_EQ(slurp(dir / "FW.bin"), img);
	EXPECT_EQ(names(dir), (std::set<std::string>{"FW.OBJ", "FW.bin"}));
}

// An input named with \\?\ past 300 characters, by -o and by the NAME
// form.
TEST_F(cli, longinput)
{
	fs::path at = L"\\\\?\\" + fs::absolute(dir).wstring();
	for (int i = 0; i < 4; i++)
		at /= std::string(80, char('a' + i));
	std::error_code ec;
	fs::create_directories(at, ec);
	spit(at / "PROG.obj", hex);
	if (ec || slurp(at / "PROG.obj") != hex)
		GTEST_SKIP() << "the test cannot make so long a path here";
	const std::string in = (at / "PROG.obj").string(), name = (at / "PROG").string();
	ASSERT_GT(in.size(), 300u);
	ran r = run(VARNOCK1, {"-o", "y.bin", in});
	EXPECT_EQ(r.out + r.err, "");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(slurp(dir / "y.bin"), img);
	r = run(VARNOCK1, {name});
	EXPECT_EQ(r.out + r.err, "");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(slurp(at / "PROG.bin"), img);
	DeleteFileW((at / "PROG.obj").wstring().c_str());
	DeleteFileW((at / "PROG.bin").wstring().c_str());
	for (fs::path p = at; p != fs::path(L"\\\\?\\" + fs::absolute(dir).wstring()); p = p.parent_path())
		RemoveDirectoryW(p.wstring().c_str());
}

// The program ended while a large image's temporary file is filled, as
// Ctrl-C or a closed console ends it: no temporary file is left.
TEST_F(cli, endedwhilesaving)
{
	spit(dir / "fw.obj", rec(0, 0, seq(16)) + endrec);
	std::string exe = VARNOCK1[0] == '/' ? "Z:"s + VARNOCK1 : VARNOCK1;
	std::wstring wexe = fs::path(exe).wstring(), line = L"\"" + wexe + L"\" --size 1G fw";
	STARTUPINFOW si{};
	si.cb = sizeof si;
	PROCESS_INFORMATION pi{};
	ASSERT_TRUE(CreateProcessW(
		wexe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.wstring().c_str(), &si, &pi));
	bool seen = false;
	for (int i = 0; i < 20000 && !seen && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; i++) {
		for (auto &e : fs::directory_iterator(dir))
			seen |= e.path().filename().string().starts_with(".fw.bin.");
		if (!seen)
			Sleep(1);
	}
	TerminateProcess(pi.hProcess, 130);
	WaitForSingleObject(pi.hProcess, 30000);
	CloseHandle(pi.hProcess);
	CloseHandle(pi.hThread);
	if (!seen)
		GTEST_SKIP() << "the image was written before its temporary file was seen";
	for (int i = 0; i < 1000 && names(dir).size() > 1; i++)
		Sleep(1); // the system closes what the process held as it goes
	EXPECT_EQ(names(dir), (std::set<std::string>{"fw.obj"}));
}
#endif

#ifndef _WIN32
// A 1 GiB window of one record: the gap of 00 a hole where the folder's
// file system has them, a new image and a replaced one, and the bytes
// all the same; written in place over another name's old bytes, every
// zero is written where they stood.
TEST_F(cli, holes)
{
	{
		int fd = open((dir / "probe").c_str(), O_WRONLY | O_CREAT, 0600);
		ASSERT_GE(fd, 0);
		ASSERT_EQ(ftruncate(fd, 16 << 20), 0);
		struct stat st {};
		ASSERT_EQ(fstat(fd, &st), 0);
		close(fd);
		fs::remove(dir / "probe");
		if (st.st_blocks != 0)
			GTEST_SKIP() << "no holes in this file system";
	}
	spit(dir / "fw.obj", rec(0, 0x100, seq(16)) + endrec);
	const std::string oldbytes(3 << 20, '\x5A');
	struct {
		const char *name;
		bool old, inplace;
	} cases[] = {{"a new image", false, false}, {"an old one replaced", true, false},
		{"another name's old bytes, in place", true, true}};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		fs::remove(dir / "fw.bin");
		fs::remove(dir / "other");
		if (c.old)
			spit(dir / "fw.bin", oldbytes);
		if (c.inplace)
			fs::create_hard_link(dir / "fw.bin", dir / "other");
		ran r = run(VARNOCK1, {"--size", "1G", "fw"});
		ASSERT_EQ(r.status, 0) << r.err;
		struct stat st {};
		ASSERT_EQ(stat((dir / "fw.bin").c_str(), &st), 0);
		ASSERT_EQ(uint64_t(st.st_size), uint64_t(1) << 30);
		if (!c.inplace) {
			EXPECT_LE(uint64_t(st.st_blocks) * 512, (uint64_t(1) << 30) / 8);
		}
		std::ifstream f(dir / "fw.bin", std::ios::binary);
		std::string part(1 << 20, '\0'), want(1 << 20, '\0');
		for (uint64_t at = 0; at < uint64_t(1) << 30; at += part.size()) {
			ASSERT_TRUE(f.read(part.data(), std::streamsize(part.size())));
			want.assign(part.size(), '\0');
			if (at == 0)
				want.replace(0x100, 16, seq(16));
			ASSERT_TRUE(part == want) << "at " << at;
		}
	}
}
#endif

namespace {

// One S-record of type t (S0 to S9) at address a with the data d, its
// count and checksum right unless off says otherwise.
std::string srec(unsigned t, uint32_t a, const std::string &d = "", const char *eol = "\n", int off = 0)
{
	static const unsigned width[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
	unsigned w = width[t], n = unsigned(w + d.size() + 1), sum = n;
	char s[600];
	int k = snprintf(s, sizeof s, "S%u%02X", t, n);
	for (unsigned i = w; i-- > 0;) {
		k += snprintf(s + k, sizeof s - k, "%02X", (a >> (8 * i)) & 0xFF);
		sum += (a >> (8 * i)) & 0xFF;
	}
	for (unsigned char b : d) {
		k += snprintf(s + k, sizeof s - k, "%02X", b);
		sum += b;
	}
	snprintf(s + k, sizeof s - k, "%02X%s", (~sum + unsigned(off)) & 0xFF, eol);
	return s;
}

// The data from address a on as S-records of type t, n bytes a record.
std::string srecs(unsigned t, uint32_t a, const std::string &data, size_t n = 32, const char *eol = "\n")
{
	std::string s;
	for (size_t i = 0; i < data.size(); i += n)
		s += srec(t, uint32_t(a + i), data.substr(i, n), eol);
	return s;
}

} // namespace

// S-records as a user meets them: a file of a Freescale tool converted,
// with HEX files into one image, every message at its place, --info and
// --map of them.
TEST_F(cli, srecords)
{
	// As CodeWarrior writes an S19 file: a header, records of 32 bytes,
	// CR LF, and the S9 with the entry point.
	const std::string prog = seq(80, 0x20);
	const std::string fw19 =
		srec(0, 0, "fw.abs.s19", "\r\n") + srecs(1, 0xC000, prog, 32, "\r\n") + srec(9, 0xC010, "", "\r\n");
	const std::string boot = rec(0, 0, seq(16)) + endrec;
	const std::string app19 = srec(0, 0, "app") + srecs(1, 0x100, seq(16, 0x40)) + srec(5, 1) + srec(9, 0x100);
	const std::string fw = seq(16) + ff(0xF0) + seq(16, 0x40);
	const std::string clash19 = srec(1, 0x100, seq(16, 0x40)) + srec(1, 0x0006, "\x06\x07\x55"s) + srec(9, 0);
	const std::string s3 = srecs(3, 0x08000000, seq(48), 16) + srec(7, 0x08000131);
	const filecase cases[] = {
		{"an S19 file into a ROM image", VARNOCK1, {"--base", "C000", "--size", "16K", "--fill", "FF", "fw"},
			"", {{"fw.obj", fw19}}, "", "", 0, {{"fw.bin", prog + ff(0x4000 - 80)}}},
		{"a HEX boot loader and an S-record application", VARNOCK1,
			{"-o", "fw.bin", "--fill", "FF", "boot.hex", "app.s19"}, "",
			{{"boot.hex", boot}, {"app.s19", app19}}, "", "", 0, {{"fw.bin", fw}}},
		{"the other way round", VARNOCK1, {"-o", "fw.bin", "--fill", "FF", "app.s19", "boot.hex"}, "",
			{{"boot.hex", boot}, {"app.s19", app19}}, "", "", 0, {{"fw.bin", fw}}},
		{"a conflict with a HEX file names its place", VARNOCK1, {"-o", "fw.bin", "boot.hex", "app.s19"}, "",
			{{"boot.hex", boot}, {"app.s19", clash19}}, "",
			fault("app.s19", 2, 13,
				"address 0008 holds other data from boot.hex:1:26 (0008-000F, 8 bytes)") +
				"boot.hex:1:26: note: the earlier data\n",
			1, {{"fw.bin", std::nullopt}}},
		{"a conflict with an S-record file names its place", VARNOCK1, {"-o", "fw.bin", "app.s19", "boot.hex"},
			"", {{"app.s19", srec(1, 6, "\x06\x07\x55"s) + srec(9, 0)}, {"boot.hex", boot}}, "",
			fault("boot.hex", 1, 26, "address 0008 holds other data from app.s19:1:13 (0008, 1 byte)") +
				"app.s19:1:13: note: the earlier data\n",
			1, {{"fw.bin", std::nullopt}}},
		{"S-records from standard input, placed from what was kept", VARNOCK1,
			{"-o", "fw.bin", "-", "boot.hex"}, srec(1, 6, "\x06\x07\x55"s) + srec(9, 0),
			{{"boot.hex", boot}}, "",
			fault("boot.hex", 1, 26, "address 0008 holds other data from <stdin>:1:13 (0008, 1 byte)") +
				"<stdin>:1:13: note: the earlier data\n",
			1, {{"fw.bin", std::nullopt}}},
		{"S3 records in a window", VARNOCK1, {"-o", "fw.bin", "--base", "08000000", "fw.s37"}, "",
			{{"fw.s37", s3}}, "", "", 0, {{"fw.bin", seq(48)}}},
		{"S3 records above FFFF", VARNOCK1, {"-o", "fw.bin", "fw.s37"}, "", {{"fw.s37", s3}}, "",
			fault("fw.s37", 1, 5, "address 08000000 is above FFFF; --base 08000000 starts the image there"),
			1, {{"fw.bin", std::nullopt}}},
		{"S4", VARNOCK1, {"-o", "fw.bin", "a.s19"}, "", {{"a.s19", srec(1, 0, "a") + "S4030000FC\n"}}, "",
			fault("a.s19", 2, 2, "unsupported record type S4"), 1, {{"fw.bin", std::nullopt}}},
		{"an unknown type, by its code", VARNOCK1, {"-o", "fw.bin", "a.s19"}, "",
			{{"a.s19", srec(1, 0, "a") + "S\t030000FC\n"}}, "",
			fault("a.s19", 2, 2, "unsupported record type S\\x09"), 1, {{"fw.bin", std::nullopt}}},
		{"a digit dropped", VARNOCK1, {"-o", "fw.bin", "a.s19"}, "",
			{{"a.s19", "S1130000285F245F2212226A0004242900082\n"}}, "",
			fault("a.s19", 1, 3, "count 13 calls for 38 digits after it; the record has 33"), 1,
			{{"fw.bin", std::nullopt}}},
		{"a count too small", VARNOCK1, {"-o", "fw.bin", "a.s19"}, "", {{"a.s19", "S3040000FB\n"}}, "",
			fault("a.s19", 1, 3, "count 04 does not fit an S3 record (05 or more)"), 1,
			{{"fw.bin", std::nullopt}}},
		{"a terminator with data", VARNOCK1, {"-o", "fw.bin", "a.s19"}, "", {{"a.s19", "S9040000AA51\n"}}, "",
			fault("a.s19", 1, 3, "count 04 does not fit an S9 record (03)"), 1, {{"fw.bin", std::nullopt}}},
		{"a record count that is wrong", VARNOCK1, {"-o", "fw.bin", "a.s19"}, "",
			{{"a.s19", srec(1, 0, "a") + srec(1, 1, "b") + srec(5, 3) + srec(9, 0)}}, "",
			fault("a.s19", 3, 5, "data record count 0003, expected 0002"), 1, {{"fw.bin", std::nullopt}}},
		{"an S6 count", VARNOCK1, {"-o", "fw.bin", "a.s28"}, "", {{"a.s28", srec(2, 0, "a") + srec(6, 0)}}, "",
			fault("a.s28", 2, 5, "data record count 000000, expected 000001"), 1,
			{{"fw.bin", std::nullopt}}},
		{"a wrong checksum", VARNOCK1, {"-o", "fw.bin", "a.s19"}, "",
			{{"a.s19", srec(1, 0, "\x42", "\n", 1) + srec(9, 0)}}, "",
			fault("a.s19", 1, 11, "checksum BA, expected B9"), 1, {{"fw.bin", std::nullopt}}},
		{"a wrong checksum forgiven", VARNOCK1, {"-o", "fw.bin", "--ignore-checksums", "a.s19"}, "",
			{{"a.s19", srec(1, 0, "\x42", "\n", 1) + srec(9, 0)}}, "",
			warned("a.s19", 1, 11, "checksum BA, expected B9"), 0, {{"fw.bin", "\x42"}}},
		{"an Intel HEX record among S-records", VARNOCK1, {"-o", "fw.bin", "a.s19"}, "",
			{{"a.s19", srec(1, 0, "a") + endrec}}, "",
			fault("a.s19", 2, 1, "Intel HEX record in an S-record file"), 1, {{"fw.bin", std::nullopt}}},
		{"an S-record in an Intel HEX file", VARNOCK1, {"-o", "fw.bin", "a.hex"}, "",
			{{"a.hex", rec(0, 0, "a") + srec(9, 0)}}, "",
			fault("a.hex", 2, 1, "S-record in an Intel HEX file"), 1, {{"fw.bin", std::nullopt}}},
		{"no terminator", VARNOCK1, {"-o", "fw.bin", "a.s19"}, "", {{"a.s19", srec(1, 0, "\x42")}}, "",
			warned("a.s19", 2, 1, "no end record; the input ends here"), 0, {{"fw.bin", "\x42"}}},
		{"data after the terminator", VARNOCK1, {"-o", "fw.bin", "a.s19"}, "",
			{{"a.s19", srec(1, 0, "\x42") + srec(9, 0) + srec(1, 1, "\x43")}}, "",
			warned("a.s19", 3, 2, "data records after the end record on line 2 are not converted"), 0,
			{{"fw.bin", "\x42"}}},
		{"--map of an S-record file", VARNOCK1, {"-o", "fw.bin", "--map", "fw.s37", "--base", "08000000"}, "",
			{{"fw.s37", s3}},
			"fw.s37: block 08000000-0800002F 48 bytes\n"
			"fw.bin: image 48 bytes base 08000000 fill 00 filled 0 sum16 0468 crc32 05202171\n",
			"", 0, {{"fw.bin", seq(48)}}},
		{"--info of an S19 file", VARNOCK1, {"--info", "fw.obj"}, "", {{"fw.obj", fw19}},
			"fw.obj: block C000-C04F 80 bytes\nfw.obj: data 80 bytes\nfw.obj: header \"fw.abs.s19\"\n"
			"fw.obj: start S9 C010\nfw.obj: converts as it is\n"
			"fw.obj: --base C000 converts it without the fill before C000, C000-C04F\n",
			"", 0, {}},
		{"--info of an S3 file", VARNOCK1, {"--info", "fw.s37"}, "", {{"fw.s37", srec(0, 0, "\"a\\\x01") + s3}},
			"fw.s37: block 08000000-0800002F 48 bytes\nfw.s37: data 48 bytes\nfw.s37: header \"\\x22a\\x5C\\x01\"\n"
			"fw.s37: start S7 08000131\nfw.s37: --base 08000000 converts it, 08000000-0800002F\n",
			"", 0, {}},
		{"--info of S2 records without a header or terminator", VARNOCK1, {"--info", "a.s28"}, "",
			{{"a.s28", srec(2, 0x10000, "\x42")}},
			"a.s28: block 00010000-00010000 1 byte\na.s28: data 1 byte\n"
			"a.s28: --base 00010000 converts it, 00010000-00010000\n",
			warned("a.s28", 2, 1, "no end record; the input ends here"), 0, {}},
	};
	for (auto &c : cases)
		play(c);
}

// S-records against objcopy's reading of them (-I srec -O binary, whose
// image starts at the lowest address, as --base does here): files objcopy
// writes of random bytes, as S1, S2 and S3, of several lengths, and files
// as other tools write them, where objcopy is found.
TEST_F(cli, srecpeers)
{
#ifdef _WIN32
	GTEST_SKIP() << "no objcopy";
#else
	if (std::system("objcopy --version >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "no objcopy";
	struct peer {
		const char *name;
		std::string text; // empty: objcopy writes it of image
		std::string base;
		std::string writeopts = "";
	};
	std::string image = seq(256) + seq(256, 0x55);
	std::mt19937 rng(7);
	std::string noise(70000, '\0');
	for (auto &b : noise)
		b = char(rng());
	std::string gaps = srec(0, 0, "gaps") + srecs(1, 0x1000, seq(100), 20) + srecs(1, 0x1800, seq(33, 9), 16) +
			   srec(1, 0x1100, seq(5, 1)) + srec(9, 0x1000);
	std::string mixedlens = srec(0, 0, "HDR", "\r\n");
	for (size_t i = 0, n = 1; i < noise.size() && i < 5000; i += n, n = n % 61 + 3)
		mixedlens += srec(3, uint32_t(0x20000000 + i), noise.substr(i, std::min(n, 5000 - i)), "\r\n");
	mixedlens += srec(7, 0x20000000, "", "\r\n");
	const peer peers[] = {
		{"S1 as objcopy writes them", "", "0"},
		{"S3 from address 0", "", "0", "--srec-forceS3"},
		{"S2, 16 bytes a record", "", "10000", "--change-addresses 0x10000"},
		{"S3, 32 bytes a record", "", "08000000", "--change-addresses 0x08000000 --srec-forceS3 --srec-len 32"},
		{"S1 of 70000 random bytes", "", "0", "--srec-len 64"},
		{"a Freescale file with gaps and a record out of order", gaps, "1000"},
		{"S3 of every length, CR LF", mixedlens, "20000000"},
		{"lower-case digits", "S00600004844521B\nS1130000285f245f2212226a000424290008237c2a\nS9030000FC\n",
			"0"},
	};
	for (const peer &p : peers) {
		SCOPED_TRACE(p.name);
		std::string text = p.text;
		if (text.empty()) {
			spit(dir / "p.img", p.writeopts.find("64") != std::string::npos ? noise : image);
			std::string cmd = "objcopy -I binary -O srec " + p.writeopts + " " + (dir / "p.img").string() +
					  " " + (dir / "p.srec").string();
			ASSERT_EQ(std::system(cmd.c_str()), 0);
			text = slurp(dir / "p.srec");
		}
		spit(dir / "p.srec", text);
		std::string cmd =
			"objcopy -I srec -O binary " + (dir / "p.srec").string() + " " + (dir / "p.oc").string();
		ASSERT_EQ(std::system(cmd.c_str()), 0);
		ran r = run(VARNOCK1, {"-o", "p.bin", "--base", p.base, "p.srec"});
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.status, 0);
		EXPECT_TRUE(slurp(dir / "p.bin") == slurp(dir / "p.oc"));
	}
#endif
}

// The text formats written: Intel HEX and S-records.
namespace {

// An S-record of type t with the address a in w bytes and data d, LF.
std::string srecline(char t, unsigned w, uint64_t a, const std::string &d)
{
	char s[600];
	unsigned count = unsigned(w + d.size() + 1), sum = count;
	int n = snprintf(s, sizeof s, "S%c%02X", t, count);
	for (unsigned i = 0; i < w; i++) {
		unsigned b = unsigned(a >> (8 * (w - 1 - i))) & 0xFF;
		n += snprintf(s + n, sizeof s - n, "%02X", b);
		sum += b;
	}
	for (unsigned char b : d) {
		n += snprintf(s + n, sizeof s - n, "%02X", b);
		sum += b;
	}
	snprintf(s + n, sizeof s - n, "%02X\n", ~sum & 0xFF);
	return s;
}
// S0 with a name, and the S5 count.
std::string s0(const std::string &name)
{
	return srecline('0', 2, 0, name);
}
std::string s5(unsigned n)
{
	return srecline('5', 2, n, "");
}
std::string crlf(std::string s)
{
	for (size_t at = 0; (at = s.find('\n', at)) != std::string::npos; at += 2)
		s.insert(at, "\r");
	return s;
}
// A start address record, 03 or 05.
std::string startat(unsigned type, uint32_t v)
{
	return rec(type, 0, {char(v >> 24), char(v >> 16), char(v >> 8), char(v)});
}

} // namespace

TEST_F(cli, textformats)
{
	const std::string in = rec(0, 0x100, seq(4)) + endrec;
	const std::string hexout = in;
	auto srecout = [](const std::string &name) {
		return s0(name) + srecline('1', 2, 0x100, seq(4)) + s5(1) + srecline('9', 2, 0, "");
	};
	const std::string bin = std::string(0x100, '\0') + seq(4);
	const std::string forty = rec(0, 0, seq(40)) + endrec,
			  big = rec(0, 0, seq(200)) + rec(0, 200, seq(100, 200)) + endrec;
	const std::string crosses = upper(0x0800) + rec(0, 0xFFF8, seq(16)) + endrec;
	const std::string high = upper(0x0800) + rec(0, 0, seq(16)) + endrec;
	const std::string in20 = upper(1) + rec(0, 0xFFF8, seq(16)) + endrec;
	const std::string start5 = rec(0, 0x100, seq(4)) + startat(5, 0x08000131) + endrec;
	const std::string start3 = rec(0, 0x100, seq(4)) + startat(3, 0xF000FFF0) + endrec;
	const std::string other5 = rec(0, 0x200, seq(4)) + startat(5, 0x1234) + endrec;
	const std::string srecold = s0("") + srecline('1', 2, 0, seq(4)) + srecline('9', 2, 0, "");
	const std::string tryit = "Try 'varnock1 --help'.\n";
	std::vector<filecase> cases = {
		// The suffix of -o IMAGE, in either case, says the format.
		{"HEX by .hex", VARNOCK1, {"-o", "fw.hex", "in.hex"}, "", {{"in.hex", in}}, "", "", 0,
			{{"fw.hex", hexout}}},
		{"HEX by .ihx", VARNOCK1, {"-o", "fw.ihx", "in.hex"}, "", {{"in.hex", in}}, "", "", 0,
			{{"fw.ihx", hexout}}},
		{"HEX by .ihex", VARNOCK1, {"-o", "fw.ihex", "in.hex"}, "", {{"in.hex", in}}, "", "", 0,
			{{"fw.ihex", hexout}}},
		{"HEX by .mcs", VARNOCK1, {"-o", "fw.mcs", "in.hex"}, "", {{"in.hex", in}}, "", "", 0,
			{{"fw.mcs", hexout}}},
		{"HEX by .HEX", VARNOCK1, {"-o", "FW.HEX", "in.hex"}, "", {{"in.hex", in}}, "", "", 0,
			{{"FW.HEX", hexout}}},
		{"S-records by .srec", VARNOCK1, {"-o", "fw.srec", "in.hex"}, "", {{"in.hex", in}}, "", "", 0,
			{{"fw.srec", srecout("fw.srec")}}},
		{"S-records by .s19", VARNOCK1, {"-o", "fw.s19", "in.hex"}, "", {{"in.hex", in}}, "", "", 0,
			{{"fw.s19", srecout("fw.s19")}}},
		{"S-records by .s28", VARNOCK1, {"-o", "fw.s28", "in.hex"}, "", {{"in.hex", in}}, "", "", 0,
			{{"fw.s28", srecout("fw.s28")}}},
		{"S-records by .s37", VARNOCK1, {"-o", "fw.s37", "in.hex"}, "", {{"in.hex", in}}, "", "", 0,
			{{"fw.s37", srecout("fw.s37")}}},
		{"S-records by .mot", VARNOCK1, {"-o", "fw.mot", "in.hex"}, "", {{"in.hex", in}}, "", "", 0,
			{{"fw.mot", srecout("fw.mot")}}},
		{"S-records by .sx", VARNOCK1, {"-o", "fw.sx", "in.hex"}, "", {{"in.hex", in}}, "", "", 0,
			{{"fw.sx", srecout("fw.sx")}}},
		{"S-records by .S19", VARNOCK1, {"-o", "FW.S19", "in.hex"}, "", {{"in.hex", in}}, "", "", 0,
			{{"FW.S19", srecout("FW.S19")}}},
		{"a binary by any other name", VARNOCK1, {"-o", "fw.hex.img", "in.hex"}, "", {{"in.hex", in}}, "", "",
			0, {{"fw.hex.img", bin}}},
		{"a binary by no suffix", VARNOCK1, {"-o", "hex", "in.hex"}, "", {{"in.hex", in}}, "", "", 0,
			{{"hex", bin}}},
		{"S0 holds the name as typed", VARNOCK1, {"-o", "./fw.s19", "in.hex"}, "", {{"in.hex", in}}, "", "", 0,
			{{"fw.s19", srecout("./fw.s19")}}},
		// -O wins over the name; NAME takes the format's suffix.
		{"-O srec into a .hex name", VARNOCK1, {"-O", "srec", "-o", "fw.hex", "in.hex"}, "", {{"in.hex", in}},
			"", "", 0, {{"fw.hex", srecout("fw.hex")}}},
		{"-O binary into a .s19 name", VARNOCK1, {"-Obinary", "-o", "fw.s19", "in.hex"}, "", {{"in.hex", in}},
			"", "", 0, {{"fw.s19", bin}}},
		{"--format=ihex into a .bin name", VARNOCK1, {"--format=ihex", "-o", "fw.bin", "in.hex"}, "",
			{{"in.hex", in}}, "", "", 0, {{"fw.bin", hexout}}},
		{"-O ihex NAME writes NAME.hex", VARNOCK1, {"-O", "ihex", "PROG"}, "", {{"PROG.obj", in}}, "", "", 0,
			{{"PROG.hex", hexout}}},
		{"-O srec NAME writes NAME.srec", VARNOCK1, {"-O", "srec", "PROG"}, "", {{"PROG.obj", in}}, "", "", 0,
			{{"PROG.srec", srecout("PROG.srec")}}},
		{"NAME still writes NAME.bin", VARNOCK1, {"PROG"}, "", {{"PROG.obj", in}}, "", "", 0,
			{{"PROG.bin", bin}}},
		{"varnock writes an image under a .hex name", VARNOCK, {}, "in out.hex", {{"in", in}}, prompts, "", 0,
			{{"out.hex", bin}}},
		{"varnock -O ihex", VARNOCK, {"-O", "ihex"}, "in out", {{"in", in}}, prompts, "", 0, {{"out", hexout}}},
		{"-O of no format", VARNOCK1, {"-O", "elf", "PROG"}, "", {}, "",
			tryhelp("varnock1",
				"invalid --format value 'elf' (binary, ihex, srec, readmemh, coe, mif, c or uf2)"),
			1, {}},
		{"-O IHEX is no format", VARNOCK1, {"-O", "IHEX", "PROG"}, "", {}, "",
			tryhelp("varnock1",
				"invalid --format value 'IHEX' (binary, ihex, srec, readmemh, coe, mif, c or uf2)"),
			1, {}},
		// The memory dumps, the C array and UF2 by their suffixes.
		{"$readmemh by .vmem, 16-bit words", VARNOCK1, {"-o", "fw.vmem", "--word", "2", "in.hex"}, "",
			{{"in.hex", in}}, "", "", 0, {{"fw.vmem", "@00000080\n0100\n0302\n"}}},
		{"COE by .coe from the base", VARNOCK1, {"-o", "fw.coe", "--word", "4", "--base", "100", "in.hex"}, "",
			{{"in.hex", in}}, "", "", 0,
			{{"fw.coe", "memory_initialization_radix=16;\nmemory_initialization_vector=\n03020100;\n"}}},
		{"MIF by .mif, big-endian words", VARNOCK1,
			{"-o", "fw.mif", "--word", "2:be", "--base", "100", "in.hex"}, "", {{"in.hex", in}}, "", "", 0,
			{{"fw.mif",
				"DEPTH = 2;\nWIDTH = 16;\nADDRESS_RADIX = HEX;\nDATA_RADIX = HEX;\nCONTENT\nBEGIN\n0 : "
				"0001;\n1 : 0203;\nEND;\n"}}},
		{"a C array by .h, named without the folder", VARNOCK1,
			{"-o", "sub/pay-load.h", "--base", "100", "in.hex"}, "", {{"in.hex", in}, {"sub", folder}}, "",
			"", 0,
			{{"sub/pay-load.h",
				"unsigned char pay_load[] = {\n  0x00, 0x01, 0x02, 0x03\n};\nunsigned int pay_load_len = 4;\n"}}},
		{"a C array on standard output is image[]", VARNOCK1, {"-O", "c", "--base", "100", "-o", "-", "in.hex"},
			"", {{"in.hex", in}},
			"unsigned char image[] = {\n  0x00, 0x01, 0x02, 0x03\n};\nunsigned int image_len = 4;\n", "", 0,
			{}},
		{"UF2 needs --family", VARNOCK1, {"-o", "fw.uf2", "in.hex"}, "", {{"in.hex", in}}, "",
			"varnock1: fw.uf2: a UF2 file needs --family, the board's family ID (a name as rp2040, or hex)\n",
			1, {}},
		{"lanes of 16-bit words refused", VARNOCK1, {"-o", "fw.vmem", "--word", "2", "--split", "2", "in.hex"},
			"", {{"in.hex", in}}, "",
			"varnock1: fw.0.vmem: a lane of --split 2 holds bytes, not the 2-byte words of --word; --word 1 writes "
			"a lane's bytes\n",
			1, {}},
		{"lanes of bytes dumped", VARNOCK1, {"-o", "fw.vmem", "--split", "2", "in.hex"}, "", {{"in.hex", in}},
			"", "", 0, {{"fw.0.vmem", "@00000080\n00\n02\n"}, {"fw.1.vmem", "@00000080\n01\n03\n"}}},
		{"--word 3 is no width", VARNOCK1, {"-o", "fw.vmem", "--word", "3", "in.hex"}, "", {}, "",
			tryhelp("varnock1",
				"invalid --word value '3' (bytes a word, 1, 2, 4 or 8, then :be if wanted)"),
			1, {}},
		{"--word 2:le is no order", VARNOCK1, {"-o", "fw.vmem", "--word", "2:le", "in.hex"}, "", {}, "",
			tryhelp("varnock1",
				"invalid --word value '2:le' (bytes a word, 1, 2, 4 or 8, then :be if wanted)"),
			1, {}},
		{"--family of no name", VARNOCK1, {"-o", "fw.uf2", "--family", "rp2041", "in.hex"}, "", {}, "",
			tryhelp("varnock1",
				"invalid --family value 'rp2041' (a UF2 family ID in hex, or a name as rp2040)"),
			1, {}},
		{"--address-unit 3 is no unit", VARNOCK1, {"-o", "fw.bin", "--address-unit", "3", "in.hex"}, "", {}, "",
			tryhelp("varnock1", "invalid --address-unit value '3' (bytes an address counts: 1, 2, 4 or 8)"),
			1, {}},
		// Standard output takes the text; S0 then holds no name.
		{"HEX to standard output", VARNOCK1, {"-O", "ihex", "-o", "-", "in.hex"}, "", {{"in.hex", in}}, hexout,
			"", 0, {}},
		{"S-records to standard output", VARNOCK1, {"-O", "srec", "-o", "-", "in.hex"}, "", {{"in.hex", in}},
			srecout(""), "", 0, {}},
		{"--split to standard output", VARNOCK1, {"-O", "ihex", "--split", "2", "-o", "-", "in.hex"}, "",
			{{"in.hex", in}}, "", "varnock1: --split writes files, not standard output\n", 1, {}},
		// Record lengths.
		{"records of 1", VARNOCK1, {"--record-length", "1", "-o", "fw.hex", "in.hex"}, "",
			{{"in.hex", rec(0, 0x7E, seq(3)) + endrec}}, "", "", 0,
			{{"fw.hex",
				rec(0, 0x7E, seq(1)) + rec(0, 0x7F, seq(1, 1)) + rec(0, 0x80, seq(1, 2)) + endrec}}},
		{"records of 16", VARNOCK1, {"-o", "fw.hex", "in.hex"}, "", {{"in.hex", forty}}, "", "", 0,
			{{"fw.hex", rec(0, 0, seq(16)) + rec(0, 16, seq(16, 16)) + rec(0, 32, seq(8, 32)) + endrec}}},
		{"records of 32", VARNOCK1, {"--record-length=32", "-o", "fw.hex", "in.hex"}, "", {{"in.hex", forty}},
			"", "", 0, {{"fw.hex", rec(0, 0, seq(32)) + rec(0, 32, seq(8, 32)) + endrec}}},
		{"records of 255", VARNOCK1, {"--record-length", "255", "-o", "fw.hex", "in.hex"}, "",
			{{"in.hex", big}}, "", "", 0,
			{{"fw.hex", rec(0, 0, seq(255)) + rec(0, 255, seq(45, 255)) + endrec}}},
		{"S-records of 32", VARNOCK1, {"--record-length", "32", "-o", "fw.s19", "in.hex"}, "",
			{{"in.hex", forty}}, "", "", 0,
			{{"fw.s19", s0("fw.s19") + srecline('1', 2, 0, seq(32)) + srecline('1', 2, 32, seq(8, 32)) +
					    s5(2) + srecline('9', 2, 0, "")}}},
		{"records of 0", VARNOCK1, {"--record-length", "0", "-o", "fw.hex", "in.hex"}, "", {{"in.hex", in}}, "",
			tryhelp("varnock1",
				"invalid --record-length value '0' (data bytes a record, decimal, 1 to 255)"),
			1, {}},
		{"records of 256", VARNOCK1, {"--record-length", "256", "-o", "fw.hex", "in.hex"}, "", {{"in.hex", in}},
			"",
			tryhelp("varnock1",
				"invalid --record-length value '256' (data bytes a record, decimal, 1 to 255)"),
			1, {}},
		{"S3 records of 251", VARNOCK1,
			{"--record-length", "251", "--srec-type", "3", "-o", "fw.s37", "in.hex"}, "", {{"in.hex", in}},
			"", "varnock1: fw.s37: --record-length 251 is more than S3 records hold (250 data bytes)\n", 1,
			{}},
		// A block across a 64 KiB boundary: the record cut there, an 04
		// record before each segment.
		{"a block across 0800FFFF", VARNOCK1, {"-o", "fw.hex", "in.hex"}, "", {{"in.hex", crosses}}, "", "", 0,
			{{"fw.hex", upper(0x0800) + rec(0, 0xFFF8, seq(8)) + upper(0x0801) + rec(0, 0, seq(8, 8)) +
					    endrec}}},
		{"no 04 record below 10000", VARNOCK1, {"-o", "fw.hex", "in.hex"}, "",
			{{"in.hex", upper(0) + rec(0, 0x100, seq(4)) + endrec}}, "", "", 0, {{"fw.hex", hexout}}},
		{"an 04 record for the first segment too", VARNOCK1, {"-o", "fw.hex", "in.hex"}, "",
			{{"in.hex", rec(0, 0x100, seq(4)) + in20}}, "", "", 0,
			{{"fw.hex", upper(0) + rec(0, 0x100, seq(4)) + upper(1) + rec(0, 0xFFF8, seq(8)) + upper(2) +
					    rec(0, 0, seq(8, 8)) + endrec}}},
		{"02 records", VARNOCK1, {"--address-records", "02", "-o", "fw.hex", "in.hex"}, "", {{"in.hex", in20}},
			"", "", 0,
			{{"fw.hex", rec(2, 0, "\x10\x00"s) + rec(0, 0xFFF8, seq(8)) + rec(2, 0, "\x20\x00"s) +
					    rec(0, 0, seq(8, 8)) + endrec}}},
		{"02 records below 10000: none", VARNOCK1, {"--address-records", "02", "-o", "fw.hex", "in.hex"}, "",
			{{"in.hex", in}}, "", "", 0, {{"fw.hex", hexout}}},
		{"02 records reach FFFFF", VARNOCK1, {"--address-records", "02", "-o", "fw.hex", "in.hex"}, "",
			{{"in.hex", upper(0x10) + rec(0, 0, seq(1)) + endrec}}, "",
			"varnock1: fw.hex: address 00100000 is above FFFFF, which --address-records 02 cannot write; 04 "
			"writes 32-bit addresses\n",
			1, {}},
		{"none: 16-bit", VARNOCK1, {"--address-records", "none", "-o", "fw.hex", "in.hex"}, "",
			{{"in.hex", in}}, "", "", 0, {{"fw.hex", hexout}}},
		{"none reaches FFFF", VARNOCK1, {"--address-records", "none", "-o", "fw.hex", "in.hex"}, "",
			{{"in.hex", in20}}, "",
			"varnock1: fw.hex: address 0001FFF8 is above FFFF, which --address-records none cannot write; 04 "
			"writes 32-bit addresses\n",
			1, {}},
		{"--address-records 03", VARNOCK1, {"--address-records", "03", "-o", "fw.hex", "in.hex"}, "", {}, "",
			tryhelp("varnock1", "invalid --address-records value '03' (04, 02 or none)"), 1, {}},
		// The start record: the first input's, --start's, or none.
		{"the start record kept", VARNOCK1, {"-o", "fw.hex", "in.hex"}, "", {{"in.hex", start5}}, "", "", 0,
			{{"fw.hex", start5}}},
		{"a CS:IP start record kept", VARNOCK1, {"-o", "fw.hex", "in.hex"}, "", {{"in.hex", start3}}, "", "", 0,
			{{"fw.hex", start3}}},
		{"the first input's start record", VARNOCK1, {"-o", "fw.hex", "in.hex", "b.hex"}, "",
			{{"in.hex", start5}, {"b.hex", other5}}, "", "", 0,
			{{"fw.hex", rec(0, 0x100, seq(4)) + rec(0, 0x200, seq(4)) + startat(5, 0x08000131) + endrec}}},
		{"the start record of a later input", VARNOCK1, {"-o", "fw.hex", "b.hex", "in.hex"}, "",
			{{"in.hex", in}, {"b.hex", other5}}, "", "", 0,
			{{"fw.hex", rec(0, 0x100, seq(4)) + rec(0, 0x200, seq(4)) + startat(5, 0x1234) + endrec}}},
		{"--start ADDR", VARNOCK1, {"--start", "0x8000131", "-o", "fw.hex", "in.hex"}, "", {{"in.hex", start3}},
			"", "", 0, {{"fw.hex", start5}}},
		{"--start CS:IP", VARNOCK1, {"--start", "F000:FFF0", "-o", "fw.hex", "in.hex"}, "", {{"in.hex", in}},
			"", "", 0, {{"fw.hex", start3}}},
		{"--start none", VARNOCK1, {"--start", "none", "-o", "fw.hex", "in.hex"}, "", {{"in.hex", start5}}, "",
			"", 0, {{"fw.hex", hexout}}},
		{"--start of no address", VARNOCK1, {"--start", "10000:0", "-o", "fw.hex", "in.hex"}, "", {}, "",
			tryhelp("varnock1",
				"invalid --start value '10000:0' (hex up to FFFFFFFF, CS:IP as F000:FFF0, or none)"),
			1, {}},
		// S-records: the type by the highest address, its terminator, the count.
		{"S1 and S9", VARNOCK1, {"-o", "fw.s19", "in.hex"}, "", {{"in.hex", in}}, "", "", 0,
			{{"fw.s19", srecout("fw.s19")}}},
		{"S2 and S8", VARNOCK1, {"-o", "fw.s28", "in.hex"}, "",
			{{"in.hex", upper(0x12) + rec(0, 0x3456, seq(4)) + endrec}}, "", "", 0,
			{{"fw.s28",
				s0("fw.s28") + srecline('2', 3, 0x123456, seq(4)) + s5(1) + srecline('8', 3, 0, "")}}},
		{"S3 and S7", VARNOCK1, {"-o", "fw.s37", "in.hex"}, "", {{"in.hex", high}}, "", "", 0,
			{{"fw.s37", s0("fw.s37") + srecline('3', 4, 0x08000000, seq(16)) + s5(1) +
					    srecline('7', 4, 0, "")}}},
		{"S3 forced", VARNOCK1, {"--srec-type", "3", "-o", "fw.s37", "in.hex"}, "", {{"in.hex", in}}, "", "", 0,
			{{"fw.s37", s0("fw.s37") + srecline('3', 4, 0x100, seq(4)) + s5(1) + srecline('7', 4, 0, "")}}},
		{"the start address in the terminator", VARNOCK1, {"-o", "fw.s37", "in.hex"}, "", {{"in.hex", start5}},
			"", "", 0,
			{{"fw.s37", s0("fw.s37") + srecline('3', 4, 0x100, seq(4)) + s5(1) +
					    srecline('7', 4, 0x08000131, "")}}},
		{"a CS:IP start in the terminator", VARNOCK1, {"-o", "fw.s28", "in.hex"}, "", {{"in.hex", start3}}, "",
			"", 0,
			{{"fw.s28", s0("fw.s28") + srecline('2', 3, 0x100, seq(4)) + s5(1) +
					    srecline('8', 3, 0xFFFF0, "")}}},
		{"S1 cannot hold 10000", VARNOCK1, {"--srec-type", "1", "-o", "fw.s19", "in.hex"}, "",
			{{"in.hex", in20}}, "",
			"varnock1: fw.s19: address 0001FFF8 is above FFFF, which S1 records cannot hold; --srec-type 2 holds it\n",
			1, {}},
		{"S8 cannot hold the start", VARNOCK1, {"--srec-type", "2", "-o", "fw.s28", "in.hex"}, "",
			{{"in.hex", start5}}, "",
			"varnock1: fw.s28: the start address 08000131 is above FFFFFF, which S8 cannot hold; --srec-type 3 "
			"holds it\n",
			1, {}},
		{"--srec-type 4", VARNOCK1, {"--srec-type", "4", "-o", "fw.s19", "in.hex"}, "", {}, "",
			tryhelp("varnock1", "invalid --srec-type value '4' (1, 2 or 3)"), 1, {}},
		{"S5 counts", VARNOCK1, {"-o", "fw.s19", "in.hex"}, "", {{"in.hex", forty}}, "", "", 0,
			{{"fw.s19", s0("fw.s19") + srecline('1', 2, 0, seq(16)) + srecline('1', 2, 16, seq(16, 16)) +
					    srecline('1', 2, 32, seq(8, 32)) + s5(3) + srecline('9', 2, 0, "")}}},
		// The window of a text: every 32-bit address, the gaps left out.
		{"no --base for data at 08000000", VARNOCK1, {"-o", "fw.hex", "in.hex"}, "", {{"in.hex", high}}, "", "",
			0, {{"fw.hex", high}}},
		{"--base narrows, it does not shift", VARNOCK1,
			{"--base", "08000008", "--crop", "-o", "fw.hex", "in.hex"}, "", {{"in.hex", high}}, "",
			warned("in.hex", 2, 4, "8 data bytes below the base 08000008 left out, the first at 08000000"),
			0, {{"fw.hex", upper(0x0800) + rec(0, 8, seq(8, 8)) + endrec}}},
		{"gaps left out", VARNOCK1, {"-o", "fw.hex", "in.hex"}, "",
			{{"in.hex", rec(0, 0x10, seq(2)) + rec(0, 0x20, seq(2, 2)) + endrec}}, "", "", 0,
			{{"fw.hex", rec(0, 0x10, seq(2)) + rec(0, 0x20, seq(2, 2)) + endrec}}},
		{"gaps written with --fill", VARNOCK1, {"--fill", "FF", "-o", "fw.hex", "in.hex"}, "",
			{{"in.hex", rec(0, 0x10, seq(2)) + rec(0, 0x20, seq(2, 2)) + endrec}}, "", "", 0,
			{{"fw.hex",
				rec(0, 0, ff(16)) + rec(0, 0x10, seq(2) + ff(14)) + rec(0, 0x20, seq(2, 2)) + endrec}}},
		{"--fill to --size", VARNOCK1, {"--fill", "0", "--size", "8", "-o", "fw.hex", "in.hex"}, "",
			{{"in.hex", rec(0, 2, seq(2)) + endrec}}, "", "", 0,
			{{"fw.hex", rec(0, 0, "\0\0"s + seq(2) + "\0\0\0\0"s) + endrec}}},
		{"--fill from 0 to data at 08000000", VARNOCK1, {"--fill", "FF", "-o", "fw.hex", "in.hex"}, "",
			{{"in.hex", high}}, "",
			"in.hex: error: the image from 0000 would run to 0800000F (134217744 bytes): its data start at "
			"08000000-0800000F; --base 08000000 starts it there, --size sets its length\n",
			1, {}},
		{"CR LF", VARNOCK1, {"--crlf", "-o", "fw.hex", "in.hex"}, "", {{"in.hex", start5}}, "", "", 0,
			{{"fw.hex", crlf(start5)}}},
		{"no data: the end record", VARNOCK1, {"-o", "fw.hex", "in.hex"}, "", {{"in.hex", endrec}}, "", "", 0,
			{{"fw.hex", endrec}}},
		// Lanes in the same format, their addresses from 0.
		{"lanes of HEX", VARNOCK1, {"--split", "2", "--base", "100", "-o", "rom.hex", "in.hex"}, "",
			{{"in.hex", in}}, "", "", 0,
			{{"rom.0.hex", rec(0, 0, "\x00\x02"s) + endrec},
				{"rom.1.hex", rec(0, 0, "\x01\x03"s) + endrec}}},
		{"lanes of HEX from 0", VARNOCK1, {"--split", "2", "-o", "rom.hex", "in.hex"}, "", {{"in.hex", start5}},
			"", "", 0,
			{{"rom.0.hex", rec(0, 0x80, "\x00\x02"s) + endrec},
				{"rom.1.hex", rec(0, 0x80, "\x01\x03"s) + endrec}}},
		{"swapped words keep their addresses", VARNOCK1, {"--swap", "2", "-o", "fw.hex", "in.hex"}, "",
			{{"in.hex", rec(0, 0x101, seq(2)) + endrec}}, "", "", 0,
			{{"fw.hex", rec(0, 0x100, "\x00\x00\x00\x01"s) + endrec}}},
		// What a text replaces, and what an image does not.
		{"HEX over an S-record file", VARNOCK1, {"-o", "fw.hex", "in.hex"}, "",
			{{"in.hex", in}, {"fw.hex", srecold}}, "", "", 0, {{"fw.hex", hexout}}},
		{"S-records over a HEX file", VARNOCK1, {"-o", "fw.s19", "in.hex"}, "",
			{{"in.hex", in}, {"fw.s19", in}}, "", "", 0, {{"fw.s19", srecout("fw.s19")}}},
		{"an image over an S-record file", VARNOCK1, {"-o", "fw.bin", "in.hex"}, "",
			{{"in.hex", in}, {"fw.bin", srecold}}, "",
			"varnock1: fw.bin holds Motorola S-record text; not replaced by an image (remove it first to replace "
			"it)\n",
			1, {{"fw.bin", srecold}}},
		{"a text is never the input", VARNOCK1, {"-o", "in.hex", "in.hex"}, "", {{"in.hex", in}}, "",
			"varnock1: in.hex: is the input file, not overwritten\n", 1, {{"in.hex", in}}},
	};
	for (auto &c : cases)
		play(c);
}

#ifndef _WIN32
namespace {

bool have(const char *tool)
{
	return std::system(("command -v "s + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The lines of t for which keep says so, each with its line end.
std::string lines(const std::string &t, bool (*keep)(const std::string &))
{
	std::string s;
	for (size_t at = 0, e; at < t.size(); at = e + 1) {
		e = t.find('\n', at);
		e = e == std::string::npos ? t.size() - 1 : e;
		std::string l = t.substr(at, e + 1 - at);
		if (keep(l))
			s += l;
	}
	return s;
}
bool nostart(const std::string &l)
{
	return !l.starts_with(":04000003") && !l.starts_with(":04000005");
}
bool dataline(const std::string &l)
{
	return l.starts_with(":") && l.substr(7, 2) == "00";
}
bool s3line(const std::string &l)
{
	return l.starts_with("S3");
}

} // namespace

// Raw pieces written as objcopy writes them (-I binary), record for record
// where item 3 and objcopy agree, and read back by objcopy and srec_cat.
TEST_F(cli, textpeers)
{
	if (!have("objcopy"))
		GTEST_SKIP() << "no objcopy here";
	bool srec_cat = have("srec_cat");
	std::mt19937 rng(5);
	struct {
		size_t n;
		uint64_t at;
		bool whole; // objcopy writes 02 records for 10000-FFFFF, where item 3 asks for 04
	} pieces[] = {{1000, 0, true}, {65536, 0, true}, {100000, 0x08000000, true}, {70001, 0x123456, true},
		{200000, 0, false}};
	for (auto &p : pieces) {
		SCOPED_TRACE(p.n);
		std::string image(p.n, '\0');
		for (auto &b : image)
			b = char(rng());
		spit(dir / "raw.bin", image);
		char at[32];
		snprintf(at, sizeof at, "%llX", (unsigned long long)p.at);
		std::string move = p.at ? " --change-addresses 0x"s + at : "", d = dir.string() + "/";
		ASSERT_EQ(
			std::system(("objcopy -I binary -O ihex" + move + " " + d + "raw.bin " + d + "oc.hex").c_str()),
			0);
		ASSERT_EQ(std::system(("objcopy -I binary -O srec --srec-forceS3" + move + " " + d + "raw.bin " + d +
				       "oc.s37")
					      .c_str()),
			0);
		ran r = run(VARNOCK1, {"--crlf", "-o", "v.hex", "raw.bin@"s + at});
		ASSERT_EQ(r.status, 0) << r.err;
		r = run(VARNOCK1, {"--crlf", "--srec-type", "3", "-o", "v.s37", "raw.bin@"s + at});
		ASSERT_EQ(r.status, 0) << r.err;
		std::string v = slurp(dir / "v.hex"), oc = slurp(dir / "oc.hex");
		if (p.whole)
			EXPECT_TRUE(lines(oc, nostart) == v) << "HEX differs from objcopy's";
		else
			EXPECT_TRUE(lines(oc, dataline) == lines(v, dataline)) << "data records differ from objcopy's";
		EXPECT_TRUE(lines(slurp(dir / "oc.s37"), s3line) == lines(slurp(dir / "v.s37"), s3line))
			<< "S3 records differ from objcopy's";
		// Read back by the peers: the image from its first address.
		ASSERT_EQ(std::system(("objcopy -I ihex -O binary " + d + "v.hex " + d + "back.bin").c_str()), 0);
		EXPECT_TRUE(slurp(dir / "back.bin") == image);
		ASSERT_EQ(std::system(("objcopy -I srec -O binary " + d + "v.s37 " + d + "back.bin").c_str()), 0);
		EXPECT_TRUE(slurp(dir / "back.bin") == image);
		if (srec_cat) {
			std::string cmd =
				"srec_cat " + d + "v.s37 -motorola -offset -0x" + at + " -o " + d + "back.bin -binary";
			ASSERT_EQ(std::system(cmd.c_str()), 0);
			EXPECT_TRUE(slurp(dir / "back.bin") == image);
		}
		// And by varnock1: HEX again, LF now, as it was.
		r = run(VARNOCK1, {"-o", "again.hex", "v.hex"});
		ASSERT_EQ(r.status, 0) << r.err;
		std::string lf = v;
		std::erase(lf, '\r');
		EXPECT_TRUE(slurp(dir / "again.hex") == lf);
	}
}

// A stamped text read back, by varnock1 and by objcopy, is the binary
// image of the same options; a stamp over a gap a text leaves out is
// refused, naming --fill.
TEST_F(cli, textstamps)
{
	std::string app = upper(0x0800), image;
	for (unsigned a = 0x4000; a < 0x4000 + 0x5A30; a += 16) {
		std::string d;
		for (int k = 0; k < 16; k++)
			d += char(a * 7 + k * 13);
		if (a < 0x4800 || a >= 0x5000) // a gap of 2 KiB
			app += rec(0, a, d);
	}
	spit(dir / "app.hex", app + endrec);
	struct {
		std::vector<std::string> opts;
		const char *fill; // the fill of the read back, as the image has it
	} sets[] = {
		{{"--base", "08004000", "--size", "112K", "--fill", "FF", "--crc", "crc32-stm32@END-4"}, "FF"},
		{{"--base", "08004000", "--fill", "FF", "--align", "1K", "--length", "END-8", "--crc", "crc32@END-4"},
			"FF"},
		{{"--base", "08004000", "--align", "64K", "--crc", "crc32@END-4=08004000-080047FF", "--length",
			 "END-8"},
			"00"},
	};
	bool objcopy = have("objcopy");
	for (auto &s : sets) {
		SCOPED_TRACE(s.opts[5]);
		for (const char *out : {"fw.hex", "fw.s37"}) {
			SCOPED_TRACE(out);
			std::vector<std::string> a = s.opts, b = s.opts;
			a.insert(a.end(), {"-o", "fw.bin", "app.hex"});
			b.insert(b.end(), {"-o", out, "app.hex"});
			ran r = run(VARNOCK1, a);
			ASSERT_EQ(r.status, 0) << r.err;
			r = run(VARNOCK1, b);
			ASSERT_EQ(r.status, 0) << r.err;
			std::string bin = slurp(dir / "fw.bin");
			if (std::string(out).ends_with(".hex")) {
				r = run(VARNOCK1, {"--base", "08004000", "--fill", s.fill, "--size",
							  std::to_string(bin.size()), "-o", "back.bin", out});
				ASSERT_EQ(r.status, 0) << r.err;
				EXPECT_TRUE(slurp(dir / "back.bin") == bin);
			}
			if (objcopy) {
				std::string d = dir.string() + "/", in = out[4] == 'h' ? "ihex" : "srec";
				std::string cmd = "objcopy -I " + in + " -O binary --gap-fill 0x" + s.fill + " " + d +
						  out + " " + d + "back.bin";
				ASSERT_EQ(std::system(cmd.c_str()), 0);
				EXPECT_TRUE(slurp(dir / "back.bin") == bin);
			}
		}
	}
	// The gap, unless --fill writes it.
	fs::remove(dir / "fw.hex");
	ran r = run(VARNOCK1,
		{"--base", "08004000", "--size", "112K", "--crc", "crc32-stm32@END-4", "-o", "fw.hex", "app.hex"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "varnock1: --crc crc32-stm32@END-4: its range holds the gap 08004800-08004FFF, which fw.hex "
			 "leaves out; --fill writes every gap, as the check counts it\n");
	EXPECT_FALSE(fs::exists(dir / "fw.hex"));
}
#endif
