// What the command line promises a user: a failed write is a failure with its reason,
// a killed run leaves only complete files, special files and hostile names are handled.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "imaging/image_io.h"
#include "support/files.h"
#include "test_support.h"

namespace sliceva::test {
namespace {

namespace fs = std::filesystem;

// Arguments are appended unquoted, so each caller quotes its own paths.
std::string Cli(const std::string& args) { return ShellQuote(SLICEVA_CLI_PATH) + " " + args; }

// A library that keeps the program from turning the file size signal off, so that the
// limit ends it in the middle of a write as a kill would. Built once into `dir`.
std::string KeepFileSizeSignal(const ScratchDir& dir) {
    // Both files go into the scratch directory and are removed with it.
    const std::string source = dir / "keep_xfsz.c", library = dir / "keep_xfsz.so";
    // The replacement for signal answers SIG_DFL to any request for SIGXFSZ without installing the
    // handler, so that signal keeps its default action. Every other signal is passed to the next
    // definition, which dlsym(RTLD_NEXT) finds.
    WriteFile(source,
              "#define _GNU_SOURCE\n#include <dlfcn.h>\n#include <signal.h>\n"
              "sighandler_t signal(int sig, sighandler_t handler) {\n"
              "  if (sig == SIGXFSZ) return SIG_DFL;\n"
              "  sighandler_t (*next)(int, sighandler_t) = dlsym(RTLD_NEXT, \"signal\");\n"
              "  return next(sig, handler);\n}\n");
    // -shared and -fPIC build a library that LD_PRELOAD can load, and -ldl supplies dlsym. A
    // failed compile only fails this expectation, and the path is still returned.
    EXPECT_TRUE(Succeeds("cc -shared -fPIC -o " + ShellQuote(library) + " " + ShellQuote(source) +
                         " -ldl"));
    return library;
}

// Runs the command line with files limited to `kilobytes`, as a plain `ulimit -f` does:
// the program itself makes a write beyond it fail with "File too large". With
// `keepSignal` (a library from KeepFileSizeSignal) the signal ends it instead.
CommandResult RunLimited(const std::string& args, int kilobytes,
                         const std::string& keepSignal = {}) {
    // AddressSanitizer refuses to start when another library is preloaded ahead of its runtime,
    // and verify_asan_link_order=0 turns that check off.
    const std::string preload = keepSignal.empty() ? std::string()
                                                   : "export LD_PRELOAD=" + ShellQuote(keepSignal) +
                                                         " ASAN_OPTIONS=verify_asan_link_order=0; ";
    // bash's ulimit -f counts 1024-byte blocks. exec replaces the shell, so the limit applies to
    // the program and its exit status comes back unchanged, while 2>&1 gathers both streams into
    // the output.
    return RunCommand(
        "bash -c " +
        ShellQuote(preload + "ulimit -f " + std::to_string(kilobytes) + "; exec " + Cli(args)) +
        " 2>&1");
}

// Names of regular files below `dir` (relative), apart from our temporaries.
std::set<std::string> FinalFiles(const std::string& dir,
                                 std::set<std::string>* temporaries = nullptr) {
    std::set<std::string> names;
    // A run that never created `dir` gives an empty set.
    if (!fs::exists(dir)) return names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        // Directories, symlinks and special files are skipped.
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        // Temporaries are recognised by file name alone and are collected by bare name, not by
        // relative path, and only when the caller asks for them.
        if (IsPendingFileName(name)) {
            if (temporaries) temporaries->insert(name);
        } else {
            names.insert(fs::relative(e.path(), dir).string());
        }
    }
    return names;
}

class CliSafety : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ToolsAvailable({"convert"})); }
    // A picture that no compression makes small: noise.
    std::string Noise(const std::string& name, const char* size) {
        const std::string path = dir / name;
        // Parent directories are created so that names such as in/a.dat work.
        fs::create_directories(fs::path(path).parent_path());
        // The bmp: prefix forces BMP whatever the extension, and TrueColor keeps three bytes a
        // pixel, so 600 x 600 gives about 1 MB that no compression shrinks.
        EXPECT_EQ(RunCommand("convert -size " + std::string(size) +
                             " xc: +noise Random -type TrueColor " + ShellQuote("bmp:" + path))
                      .status,
                  0);
        return path;
    }
    std::string Plain(const std::string& name, const char* size) {
        const std::string path = dir / name;
        fs::create_directories(fs::path(path).parent_path());
        // A white picture compresses to a few hundred bytes, far below any limit used here.
        EXPECT_EQ(RunCommand("convert -size " + std::string(size) + " xc:white -type TrueColor " +
                             ShellQuote(path))
                      .status,
                  0);
        return path;
    }
    ScratchDir dir;
};

// Under a plain file size limit, as a shell's ulimit sets it.
TEST_F(CliSafety, AFailedWriteIsAFailureWithThePathAndTheReason) {
    const std::string big = Noise("big.bmp", "600x600");  // about 1 MB in any format
    const std::string half = dir / "half.png";            // white above, noise below
    // The white top half compresses into a small first tile, while the noise in the bottom half
    // makes the second tile far larger than the 256 KB limit.
    ASSERT_EQ(
        RunCommand(
            "convert -size 600x300 xc:white \\( -size 600x300 xc: +noise Random \\) -append " +
            ShellQuote(half))
            .status,
        0);
    const std::string small = Plain("small.png", "30x30");
    // Copies of the noise picture feed the batch cases, one in a subdirectory named flip and one
    // under a .dat name.
    fs::create_directories(dir / "in/flip");
    fs::copy_file(big, dir / "in/flip/m.bmp");
    fs::create_directories(dir / "copy/in");
    fs::copy_file(big, dir / "copy/in/data.dat");
    const std::string out = dir / "out";
    const std::string prefix(100000, 'p');  // nine tiles make a page of about 900 kB
    // Every expected message ends with the system's text for a file that is too large, followed by
    // one newline.
    const std::string tooLarge = "\". File too large\n";

    // Each case is a run that hits the limit at one write. It gives the message the run must end
    // with, the file that write must not leave behind, and the final files that may stay in out.
    const struct {
        const char* name;
        std::string args;
        std::string message;         // what the run prints at its end
        std::string missing;         // a file that must not be there
        std::set<std::string> left;  // the files left in `out`
    } cases[] = {
        {"tile",
         "split " + ShellQuote(big) + " -o " + ShellQuote(out) +
             " --cols 1 --rows 1 --format bmp --no-html -q",
         "Cannot create file \"" + out + "/big_1_1.bmp" + tooLarge,
         out + "/big_1_1.bmp",
         {}},
        {"second tile; the list names the first only",
         "split " + ShellQuote(half) + " -o " + ShellQuote(out) +
             " --cols 1 --rows 2 --format png --threads 1 -q --list",
         "Cannot create file \"" + out + "/half_2_1.png" + tooLarge + out + "/half_1_1.png\n",
         out + "/half_2_1.png",
         {"half_1_1.png"}},
        {"page",
         "split " + ShellQuote(small) + " -o " + ShellQuote(out) +
             " --cols 3 --rows 3 -q --prefix " + prefix,
         "Cannot create file \"" + out + "/small.htm" + tooLarge,
         out + "/small.htm",
         {"small_1_1.png", "small_1_2.png", "small_1_3.png", "small_2_1.png", "small_2_2.png",
          "small_2_3.png", "small_3_1.png", "small_3_2.png", "small_3_3.png"}},
        {"gridded image",
         "grid " + ShellQuote(big) + " -o " + ShellQuote(out + "/g.bmp"),
         "Cannot create file \"" + out + "/g.bmp" + tooLarge,
         out + "/g.bmp",
         {}},
        {"mirrored image",
         "batch split --input " + ShellQuote(dir / "in") + " --output " + ShellQuote(out) +
             " --split-types '' --mirror-lr --mirror-lr-types bmp --mirror-lr-tags flip -q",
         "Cannot create file \"" + out + "/flip/m.bmp" + tooLarge,
         out + "/flip/m.bmp",
         {}},
        {"copy",
         "batch grid --input " + ShellQuote(dir / "copy/in") + " --output " + ShellQuote(out) +
             " -q",
         "Cannot create file \"" + out + "/data.dat" + tooLarge,
         out + "/data.dat",
         {}},
        {"tile in a batch",
         "batch split --input " + ShellQuote(dir / "in") + " --output " + ShellQuote(out) +
             " --split-types bmp --format bmp --cols 1 --rows 1 -q",
         "Cannot create file \"" + out + "/flip/m_1_1.bmp" + tooLarge,
         out + "/flip/m_1_1.bmp",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no out directory, so leftovers from the previous case cannot
        // count.
        fs::remove_all(out);
        // 256 blocks is 256 KB, which is above the small tiles and below a 1 MB noise file or the
        // 900 kB page.
        const CommandResult r = RunLimited(c.args, 256);
        // Exit status 1 marks a failure the program reported itself, as opposed to being killed.
        EXPECT_EQ(r.status, 1);
        // The whole output must equal the message. In the --list case, the names of the tiles
        // written so far follow the error.
        EXPECT_EQ(r.out, c.message);
        EXPECT_FALSE(fs::exists(c.missing));
        std::set<std::string> temporaries;
        EXPECT_EQ(FinalFiles(out, &temporaries), c.left);
        // gtest evaluates the streamed message only when the expectation fails, so begin() is only
        // read from a set that is not empty.
        EXPECT_TRUE(temporaries.empty())
            << *temporaries.begin();  // a failure removes its temporary
    }
}

TEST_F(CliSafety, NoOutputTakesThePlaceOfTheSourceOrOfATile) {
    const std::string source = Plain("s.png", "40x30");
    const std::string out = dir / "out";
    const std::string tile = out + "/s_1_1.png";
    // Every case ends its error with this refusal text, and only the quoted target differs.
    const std::string refused = "\". 目标是本次运行读取的文件,不能被覆盖\n";
    const std::string split = "split s.png -o out --cols 2 --rows 2 -q ";
    const struct {
        const char* name;
        std::string args;    // run in `dir`
        std::string target;  // as the message names it
    } cases[] = {
        {"manifest onto the source", split + "--manifest s.png", source},
        {"manifest onto a tile", split + "--manifest out/s_1_1.png", tile},
        {"gridded copy onto the source", "grid s.png -o s.png", "./s.png"},
        {"gridded copy onto ./source", "grid s.png -o ./s.png", "./s.png"},
        {"gridded copy onto the source's full path", "grid s.png -o " + ShellQuote(source), source},
    };
    // The source's bytes are read once, and every case must leave them unchanged.
    const std::string sourceBytes = ReadFile(source);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing out first means the tile cases recreate their tile and the other cases start
        // with no tiles at all.
        fs::remove_all(out);
        std::string tileBytes;
        // Cases aimed at a tile first run the plain split so that the tile exists and its bytes
        // can be compared afterwards.
        if (std::string(c.name).find("tile") != std::string::npos) {
            ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.path()) + " && " + Cli(split)).status, 0);
            tileBytes = ReadFile(tile);
        }
        const CommandResult r =
            RunCommand("cd " + ShellQuote(dir.path()) + " && " + Cli(c.args) + " 2>&1");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Cannot create file \"" + c.target + refused);
        EXPECT_EQ(ReadFile(source), sourceBytes);
        // An empty tileBytes means this case made no tile, so there is nothing to compare.
        if (!tileBytes.empty()) {
            EXPECT_EQ(ReadFile(tile), tileBytes);
        }
        std::set<std::string> temporaries;
        // Scanning the whole scratch directory catches a temporary left beside the source as well
        // as one left in out.
        FinalFiles(dir.path(), &temporaries);
        EXPECT_TRUE(temporaries.empty());
    }
}

TEST_F(CliSafety, AResultThatStandardOutputCannotTakeIsAFailure) {
    // The source sits in `in` so that the batch cases have an input directory that holds just this
    // file.
    const std::string source = Plain("in/s.png", "40x30");
    const std::string out = ShellQuote(dir / "out");
    for (const std::string& args :
         {"split " + ShellQuote(source) + " -o " + out + " -q --json",
          "split " + ShellQuote(source) + " -o " + out + " -q --list",
          "batch split --input " + ShellQuote(dir / "in") + " --output " + out + " -q --dry-run",
          "batch split --input " + ShellQuote(dir / "in") + " --output " + out +
              " -q --dry-run --json"}) {
        SCOPED_TRACE(args);
        // Redirections apply left to right: standard error first joins the captured pipe, then
        // standard output goes to /dev/full, where every write fails with ENOSPC.
        const CommandResult r = RunCommand(Cli(args) + " 2>&1 >/dev/full");
        EXPECT_EQ(r.status, 1);
        // The same message is expected whether the output is JSON, a list or a dry-run report.
        EXPECT_EQ(r.out, "Cannot write to standard output. No space left on device\n");
    }
}

TEST_F(CliSafety, ALosslessPageQuotesTheNamesItWrites) {
    const std::string source = Plain("s.jpg", "32x32");
    const std::string out = dir / "out";
    // Placed unescaped inside an img attribute, this prefix would close the quote and add an
    // onerror attribute.
    const std::string prefix = "x\" onerror=\"alert(1)\" y=\"";
    ASSERT_TRUE(Succeeds(Cli("split " + ShellQuote(source) + " -o " + ShellQuote(out) +
                             " --cols 2 --rows 2 --lossless -q --prefix " + ShellQuote(prefix))));
    const std::string page = ReadFile(out + "/s.htm");
    // The page must still hold its images, so a page without any cannot pass the next check.
    EXPECT_NE(page.find("<img"), std::string::npos);
    // An unquoted name would leave ` onerror="` in the markup.
    EXPECT_EQ(page.find(" onerror=\""), std::string::npos) << page;
}

TEST_F(CliSafety, AWriterThatRefusesATileIsAFailure) {
    // JPEG and GIF sides end at 65535.
    const std::string wide = dir / "wide.png";
    // 70000 x 2 is fine for PNG but exceeds the 65535 side limit of both formats tried.
    Bitmap white(70000, 2);
    white.fill({255, 255, 255});
    IOParams params;
    // The wide source is written through the program's own image code, so no external tool has to
    // handle a 70000-pixel side.
    ASSERT_TRUE(SaveImage(wide, white, params));
    for (const char* format : {"jpg", "gif"}) {
        SCOPED_TRACE(format);
        const std::string out = dir / "out";
        const std::string tile = out + "/wide_1_1." + format;
        const auto r = RunCommand(Cli("split " + ShellQuote(wide) + " -o " + ShellQuote(out) +
                                      " --cols 1 --rows 1 -q --format " + format + " 2>&1"));
        EXPECT_EQ(r.status, 1);
        // The expected message is the fixed failure text followed directly by the tile path, with
        // no system reason.
        EXPECT_EQ(r.out, "图像保存失败!" + tile + "\n");
        EXPECT_FALSE(fs::exists(tile));
        // No final file remains in out, not even the page that a complete split would write.
        EXPECT_TRUE(FinalFiles(out).empty());
    }
}

TEST_F(CliSafety, AKilledRunLeavesOnlyCompleteFilesUnderFinalNames) {
    const std::string half = dir / "half.bmp";
    // The white top tile fits under 256 KB and is finished, while the noise bottom tile is cut off
    // in the middle of its write.
    ASSERT_EQ(RunCommand("convert -size 600x300 xc:white \\( -size 600x300 xc: +noise Random \\) "
                         "-append -type TrueColor " +
                         ShellQuote(half))
                  .status,
              0);
    // A 1 MB noise file under a non-image name and a one-byte text file are what the batch copies.
    Noise("in/a.dat", "600x600");
    WriteFile(dir / "in/b.txt", "b");
    const std::string out = dir / "out";
    // The library is built once and used for every case.
    const std::string keepSignal = KeepFileSizeSignal(dir);
    const struct {
        const char* name;
        std::string args;
        std::set<std::string> complete;
    } cases[] = {
        {"split",
         "split " + ShellQuote(half) + " -o " + ShellQuote(out) +
             " --cols 1 --rows 2 --format png --threads 1 -q",
         {"half_1_1.png"}},
        {"copy",
         "batch split --input " + ShellQuote(dir / "in") + " --output " + ShellQuote(out) + " -q",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        // With the library preloaded, reaching the size limit raises the signal, which ends the
        // program in the middle of a write.
        const CommandResult r = RunLimited(c.args, 256, keepSignal);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.status, 1);  // ended by the signal, not by an error of its own
        std::set<std::string> temporaries;
        // Only files finished before the kill carry final names.
        EXPECT_EQ(FinalFiles(out, &temporaries), c.complete);
        // Exactly one temporary remains, the one being written when the signal arrived.
        EXPECT_EQ(temporaries.size(), 1u);
        // A rerun writes every file in full beside the temporary left behind.
        EXPECT_EQ(RunCommand(Cli(c.args)).status, 0);
        // The rerun leaves at least one more final file than the killed run did, because it
        // finished the file that was cut off, whatever temporary still lies beside it.
        EXPECT_GE(FinalFiles(out).size(), c.complete.size() + 1);
    }
}

TEST_F(CliSafety, OnlyRegularFilesAreOpened) {
    const std::string fifo = dir / "fifo.jpg";
    // Opening a FIFO for reading blocks until a writer appears, and /dev/zero never ends, so
    // reading either one would hang or fill memory.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", dir / "zero.jpg");
    // The time and memory limits only stop a faulty build from hanging or eating the machine.
#if defined(__SANITIZE_ADDRESS__)
    const std::string memory;
#else
    // ulimit -v counts kilobytes, so this caps the address space near 2 GB.
    const std::string memory = "ulimit -v 2000000; ";
#endif
    for (const std::string& source : {fifo, dir / "zero.jpg"}) {
        // exec hands the limited shell over to timeout, which runs the program under the same
        // limits.
        const auto r = RunCommand("bash -c " +
                                  ShellQuote(memory + "exec timeout 60 " +
                                             Cli("split " + ShellQuote(source) + " -o " +
                                                 ShellQuote(dir / "out") + " -q")) +
                                  " 2>&1");
        EXPECT_EQ(r.status, 1) << source;
        // The refusal names the path as given, followed by a fixed reason text of the program
        // instead of a system error.
        EXPECT_EQ(r.out, "Cannot open file \"" + source + "\". 不是普通文件\n");
    }
}

TEST_F(CliSafety, ABatchNamesEveryEntryItLeftOutAndExitsWithOne) {
    // a.png is the one regular file that can be split, and every other entry is made unusable in a
    // different way.
    Plain("in/a.png", "20x20");
    fs::create_directories(dir / "in/locked");
    WriteFile(dir / "in/locked/x.txt", "x");
    // The link points at a file that is never created.
    fs::create_symlink(dir / "in/gone.jpg", dir / "in/dangling.jpg");
    // A link to itself loops, which gives "Too many levels of symbolic links".
    fs::create_symlink(dir / "in/loop.jpg", dir / "in/loop.jpg");
    ASSERT_EQ(::mkfifo((dir / "in/pipe.jpg").c_str(), 0644), 0);
    // The trailing space in this name is deliberate and shows up as two spaces in the message.
    WriteFile(dir / "in/blank.txt ", "b");
    // Mode 0 makes the directory unreadable to any user but root.
    ASSERT_EQ(::chmod((dir / "in/locked").c_str(), 0), 0);
    // Permissions do not bind root: run as nobody then, in a tree nobody may write to.
    std::string runAs;
    if (::geteuid() == 0) {
        ASSERT_TRUE(ToolsAvailable({"setpriv"}));
        // User 65534 must be able to create out inside the scratch directory.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
        runAs = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const std::string in = dir.dir() + "in/";
    // Standard error goes to a file so that the skipped entries can be compared as a whole, apart
    // from the summary on standard output.
    const auto r = RunCommand("timeout 60 " + runAs +
                              Cli("batch split --input " + ShellQuote(dir / "in") + " --output " +
                                  ShellQuote(dir / "out") + " --split-types png -q") +
                              " 2>" + ShellQuote(dir / "errors"));
    ::chmod((dir / "in/locked").c_str(), 0755);
    // The status is 1 even though the batch ran, because any entry it left out makes the run fail.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "批量分割图片成功!\n");
    // One line per entry, in name order, each giving the system's reason or a fixed reason text of
    // the program.
    EXPECT_EQ(ReadFile(dir / "errors"),
              "未能处理: " + in + "blank.txt  (文件名以空白字符结尾)\n" + "未能处理: " + in +
                  "dangling.jpg (No such file or directory)\n" + "未能处理: " + in +
                  "locked (Permission denied)\n" + "未能处理: " + in +
                  "loop.jpg (Too many levels of symbolic links)\n" + "未能处理: " + in +
                  "pipe.jpg (不是普通文件)\n");
    // The one good file was still split, into at least 2 x 2 tiles.
    EXPECT_TRUE(fs::exists(dir / "out/a_2_2.png"));
}

TEST_F(CliSafety, ControlCharactersOfNamesAreShownEscaped) {
    // The name holds an escape sequence, a BEL, a tab and the UTF-8 bytes of U+009B, a C1 control
    // character.
    const std::string name = dir / "a\x1b[2J\x07\tb\xc2\x9b.png";
    const auto r =
        RunCommand(Cli("split " + ShellQuote(name) + " -o " + ShellQuote(dir / "out") + " 2>&1"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Cannot open file \"" + dir.dir() +
                         "a\\x1b[2J\\x07\\tb\\u009b.png\". No such file or directory\n");
}

TEST_F(CliSafety, ABareOutputFileNameMeansTheCurrentDirectory) {
    Plain("photo.png", "40x30");
    // An output named without a directory must be written into the current directory, not
    // rejected.
    const auto r = RunCommand("cd " + ShellQuote(dir.path().string()) + " && " +
                              Cli("grid photo.png -o gridded.png 2>&1"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::is_regular_file(dir / "gridded.png"));
}

TEST_F(CliSafety, NumbersOutOfRangeAreUsageErrors) {
    const std::string src = Plain("s.png", "40x30");
    // Each value is out of range or not a number, and every such usage error must exit with status
    // 2.
    for (const char* flags :
         {"--threads 100000", "--threads -1", "--cols 0", "--cols 100000", "--rows -1", "--rows x",
          "--tile 0x5", "--tile 5x100000", "--tile ax5", "--line-width 100000"}) {
        const auto r = RunCommand(Cli("split " + ShellQuote(src) + " -o " +
                                      ShellQuote(dir / "out") + " " + flags + " >/dev/null 2>&1"));
        EXPECT_EQ(r.status, 2) << flags;
    }
    // None of the rejected runs may have created the output directory.
    EXPECT_FALSE(fs::exists(dir / "out"));
    // The limits themselves are fine.
    EXPECT_EQ(RunCommand(Cli("split " + ShellQuote(src) + " -o " + ShellQuote(dir / "out") +
                             " --threads 256 --cols 00001 --rows 1 -q"))
                  .status,
              0);
    // The tile name carries the column number as typed, 00001, which shows that both limit values
    // were accepted.
    EXPECT_TRUE(fs::exists(dir / "out/s_1_00001.png"));
}

#if !defined(__SANITIZE_ADDRESS__)  // it reserves terabytes of address space for itself
TEST_F(CliSafety, MemoryRunningOutIsALoadError) {
    // A grey PNG of 16000 x 16000 takes a few hundred kilobytes and 768 MB once decoded.
    const std::string path = dir / "huge.png";
    // The file is written with libpng directly, so it stays tiny on disk while its declared size
    // is large.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    // Interlaced, so that it is decoded whole rather than in bands.
    png_set_IHDR(png, info, 16000, 16000, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // With Adam7 this returns 7, and libpng expects every row in each pass, from which it picks
    // the pixels that pass needs.
    const int passes = png_set_interlace_handling(png);
    // Rows of zeros compress to almost nothing.
    std::vector<png_byte> row(16000, 0);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < 16000; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);

    // ulimit -v 400000 caps the address space at about 400 MB, below what the decoded picture
    // needs.
    const auto r = RunCommand(
        "bash -c " +
        ShellQuote("ulimit -v 400000; exec " + Cli("split " + ShellQuote(path) + " -o " +
                                                   ShellQuote(dir / "out") + " -q --threads 1")) +
        " 2>&1");
    EXPECT_EQ(r.status, 1);
    // The load failure text is followed by the path, then the system's message for running out of
    // memory on its own line.
    EXPECT_EQ(r.out, "图像加载失败!" + path + "\nCannot allocate memory\n");
}
#endif

}  // namespace
}  // namespace sliceva::test
