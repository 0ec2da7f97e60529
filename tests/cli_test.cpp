// The two programs run as a user runs them: files in a fresh folder, the
// exact console text, the exit status, and what is left on disk.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

// Runs prog in dir with the given standard input; a hang is cut off by
// an alarm that survives exec.
ran runin(const fs::path &dir, const char *prog, const std::vector<std::string> &args,
	  const std::string &in)
{
	spit(dir / ".stdin", in);
	pid_t pid = fork();
	if (pid == 0) {
		if (chdir(dir.c_str()) != 0)
			_exit(127);
		int i = open(".stdin", O_RDONLY);
		int o = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
		int e = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
		dup2(i, 0);
		dup2(o, 1);
		dup2(e, 2);
		std::vector<char *> argv{const_cast<char *>(prog)};
		for (auto &a : args)
			argv.push_back(const_cast<char *>(a.c_str()));
		argv.push_back(nullptr);
		alarm(30);
		execv(prog, argv.data());
		_exit(127);
	}
	int st = 0;
	waitpid(pid, &st, 0);
	ran r{WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(dir / ".stdout"), slurp(dir / ".stderr")};
	fs::remove(dir / ".stdin");
	fs::remove(dir / ".stdout");
	fs::remove(dir / ".stderr");
	return r;
}

class cli : public ::testing::Test {
protected:
	fs::path dir;
	void SetUp() override
	{
		char tmpl[] = "/tmp/varnock-test-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
	}
	void TearDown() override { fs::remove_all(dir); }
	ran run(const char *prog, const std::vector<std::string> &args, const std::string &in = "")
	{
		ran r = runin(dir, prog, args, in);
		EXPECT_EQ(r.err, "") << "nothing goes to standard error";
		return r;
	}
};

const std::string hex = ":03000000020030CB\r\n:01001000A54A\r\n:00000001FF\r\n";
const std::string img = "\x02\x00\x30"s + std::string(13, '\0') + "\xA5";
const std::string prompts = "what filename to convert?\nConvert to what filename?\n";
const std::string sorry = "Sorry, I just can't find that file here.\nBye bye!\n";

// Markers in a file table: make a folder, or a symbolic link to the rest.
const std::string folder = "<folder>";
std::string link(const std::string &to) { return "-> " + to; }
bool islink(const std::string &s) { return s.starts_with("-> "); }

struct filecase {
	const char *name;
	const char *prog;
	std::vector<std::string> args;
	std::string in;
	std::map<std::string, std::string> before;
	std::string out;
	int status;
	std::map<std::string, std::optional<std::string>> after; // nullopt: absent
};

} // namespace

TEST_F(cli, table)
{
	const std::string bad = ":0100000G42BD\n:00000001FF\n";
	const std::string old = "old image";
	filecase cases[] = {
		{"converts", VARNOCK1, {"PROG"}, "", {{"PROG.obj", hex}}, "", 0, {{"PROG.bin", img}}},
		{"replaces image", VARNOCK1, {"PROG"}, "", {{"PROG.obj", hex}, {"PROG.bin", old}}, "", 0,
		 {{"PROG.bin", img}}},
		{"suffix appended as is", VARNOCK1, {"PROG.HEX", "EXTRA"}, "", {{"PROG.HEX.obj", hex}}, "", 0,
		 {{"PROG.HEX.bin", img}, {"EXTRA.bin", std::nullopt}}},
		{"folder kept", VARNOCK1, {"sub/PROG"}, "", {{"sub", folder}, {"sub/PROG.obj", hex}}, "", 0,
		 {{"sub/PROG.bin", img}}},
		{"missing input", VARNOCK1, {"PROG"}, "", {{"PROG.bin", old}}, sorry, 1, {{"PROG.bin", old}}},
		{"no argument", VARNOCK1, {}, "", {}, "usage: varnock1 name\n", 1, {}},
		{"bad digit", VARNOCK1, {"PROG"}, "", {{"PROG.obj", bad}, {"PROG.bin", old}},
		 "varnock1: PROG.obj: line 1: invalid hex digit 'G'\n", 1, {{"PROG.bin", std::nullopt}}},
		{"image behind a link", VARNOCK1, {"PROG"}, "", {{"PROG.obj", bad}, {"img", old}, {"PROG.bin", link("img")}},
		 "varnock1: PROG.obj: line 1: invalid hex digit 'G'\n", 1, {{"img", std::nullopt}, {"PROG.bin", link("img")}}},
		{"cut short", VARNOCK1, {"PROG"}, "", {{"PROG.obj", hex.substr(0, 30)}},
		 "varnock1: PROG.obj: line 2: unexpected end of file\n", 1, {{"PROG.bin", std::nullopt}}},
		{"wide address", VARNOCK1, {"PROG"}, "", {{"PROG.obj", ":020000040001F9\n:00000001FF\n"}},
		 "varnock1: PROG.obj: line 1: addresses above FFFF are not supported\n", 1,
		 {{"PROG.bin", std::nullopt}}},
		{"unknown type", VARNOCK1, {"PROG"}, "", {{"PROG.obj", "\n:0100000642B7\n"}},
		 "varnock1: PROG.obj: line 2: unsupported record type 06\n", 1, {{"PROG.bin", std::nullopt}}},
		{"unprintable digit", VARNOCK, {}, "in out", {{"in", ":01\t0000042BD\n"}},
		 prompts + "varnock: in: line 1: invalid hex digit '\\x09'\n", 1, {{"out", std::nullopt}}},
		{"folder as input", VARNOCK1, {"PROG"}, "", {{"PROG.obj", folder}},
		 "varnock1: PROG.obj: Is a directory\n", 1, {{"PROG.bin", std::nullopt}}},
		{"folder as output", VARNOCK1, {"PROG"}, "", {{"PROG.obj", hex}, {"PROG.bin", folder}},
		 "varnock1: PROG.bin: Is a directory\n", 1, {{"PROG.obj", hex}}},
		{"missing output folder", VARNOCK, {}, "in no/out", {{"in", hex}},
		 prompts + "varnock: no/out: No such file or directory\n", 1, {{"in", hex}}},
		{"output links to input", VARNOCK1, {"PROG"}, "", {{"PROG.obj", hex}, {"PROG.bin", link("PROG.obj")}},
		 "varnock1: PROG.bin: is the input file, not overwritten\n", 1, {{"PROG.obj", hex}}},
		{"output is input", VARNOCK, {}, "in ./in", {{"in", hex}},
		 prompts + "varnock: ./in: is the input file, not overwritten\n", 1, {{"in", hex}}},
		{"full disk", VARNOCK1, {"PROG"}, "", {{"PROG.obj", hex}, {"PROG.bin", link("/dev/full")}},
		 "varnock1: PROG.bin: No space left on device\n", 1, {{"PROG.bin", link("/dev/full")}}},
		{"device full", VARNOCK, {}, "in /dev/full", {{"in", hex}},
		 prompts + "varnock: /dev/full: No space left on device\n", 1, {{"in", hex}}},
		{"dialogue", VARNOCK, {}, "in out\n", {{"in", hex}}, prompts, 0, {{"out", img}}},
		{"names on two lines", VARNOCK, {}, " \t in\n\t out", {{"in", hex}, {"out", old}}, prompts, 0,
		 {{"out", img}}},
		{"lengths appended", VARNOCK, {}, "in out",
		 {{"in", ":100000000102030405060708090A0B0C0D0E0F1068\n"
			 ":10000800A1A2A3A4A5A6A7A8A9AAABACADAEAFB0FF\n:00000001FF\n"}},
		 prompts, 0,
		 {{"out", "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10"
			  "\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF\xB0"}}},
		{"missing input asked", VARNOCK, {}, "nothere out", {{"out", old}}, prompts + "fopen input file failed.\n",
		 1, {{"out", old}}},
		{"no names", VARNOCK, {}, " \n", {},
		 "what filename to convert?\nvarnock: end of input before a file name was given\n", 1, {}},
		{"one name", VARNOCK, {}, "in", {{"in", hex}},
		 prompts + "varnock: end of input before a file name was given\n", 1, {{"in", hex}}},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		fs::remove_all(dir);
		fs::create_directory(dir);
		for (auto &[name, body] : c.before) {
			if (body == folder)
				fs::create_directory(dir / name);
			else if (islink(body))
				fs::create_symlink(body.substr(3), dir / name);
			else
				spit(dir / name, body);
		}
		ran r = run(c.prog, c.args, c.in);
		EXPECT_EQ(r.out, c.out);
		EXPECT_EQ(r.status, c.status);
		for (auto &[name, body] : c.after) {
			if (!body)
				EXPECT_FALSE(fs::exists(fs::symlink_status(dir / name))) << name;
			else if (islink(*body))
				EXPECT_EQ(fs::read_symlink(dir / name), body->substr(3)) << name;
			else
				EXPECT_EQ(slurp(dir / name), *body) << name;
		}
	}
	EXPECT_TRUE(fs::is_character_file("/dev/full"));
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
	EXPECT_EQ(r.out, "varnock1: file name too long\n");
	EXPECT_EQ(r.status, 1);
	r = run(VARNOCK, {}, base + ".obj " + base + ".bin0");
	EXPECT_EQ(r.out, prompts + "varnock: file name too long\n");
	EXPECT_EQ(r.status, 1);
	r = run(VARNOCK, {}, std::string(100000, 'n') + " out");
	EXPECT_EQ(r.out, "what filename to convert?\nvarnock: file name too long\n");
	EXPECT_EQ(r.status, 1);
	EXPECT_FALSE(fs::exists("out"));
	ASSERT_EQ(chdir("/"), 0);
}

namespace {

// n random bytes in image, and the HEX file objcopy makes of them (CR LF
// line ends, a start address record before the end record).
std::string objhex(const fs::path &dir, size_t n, unsigned seed, std::string &image)
{
	std::mt19937 rng(seed);
	image.assign(n, '\0');
	for (auto &b : image)
		b = char(rng());
	spit(dir / "image", image);
	std::string cmd = "objcopy -I binary -O ihex --set-start 0x100 " + (dir / "image").string() + " " +
			  (dir / "image.hex").string();
	EXPECT_EQ(std::system(cmd.c_str()), 0);
	return slurp(dir / "image.hex");
}

} // namespace

// Images of every kind of size, written by a real producer and read back.
TEST_F(cli, roundtrip)
{
	for (size_t n : {1, 15, 16, 17, 255, 4096, 40000, 65535, 65536}) {
		SCOPED_TRACE(n);
		std::string image;
		spit(dir / "PROG.obj", objhex(dir, n, unsigned(n), image));
		ASSERT_EQ(run(VARNOCK1, {"PROG"}).status, 0);
		EXPECT_TRUE(slurp(dir / "PROG.bin") == image);
		ASSERT_EQ(run(VARNOCK, {}, "PROG.obj out").status, 0);
		EXPECT_TRUE(slurp(dir / "out") == image);
	}
}

// A file cut anywhere: up to the length of the end record it is a failure
// with no image left, from there on the whole image.
TEST_F(cli, prefixes)
{
	std::string image, full = objhex(dir, 150, 11, image);
	size_t done = full.rfind(":00") + 3;
	for (size_t n = 0; n <= full.size(); n++) {
		SCOPED_TRACE(n);
		spit(dir / "PROG.obj", full.substr(0, n));
		fs::remove(dir / "PROG.bin");
		fs::remove(dir / "out");
		ran a = run(VARNOCK1, {"PROG"});
		ran b = run(VARNOCK, {}, "PROG.obj out");
		if (n < done) {
			EXPECT_EQ(a.status, 1);
			EXPECT_TRUE(a.out.starts_with("varnock1: PROG.obj: line ")) << a.out;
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
	for (int i = 0; i < 300; i++) {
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
			EXPECT_EQ(r.out.size() > (one ? 0 : prompts.size()), r.status == 1) << r.out;
		}
	}
}
