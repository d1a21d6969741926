/*
 * Exercises the file helpers: path checks, permission changes, deletion with retries, single-file
 * copies, directory creation, tree deletion, tree scanning and PendingFile writes. Failures reach
 * the caller as Error, and ErrorOf captures the message so it can be compared whole. Helpers that
 * may wait take a progress object, and CountingPump counts how often they pump it. Most tests
 * build their files in a ScratchDir, so paths are absolute and cases do not see each other's
 * files.
 */
#include "support/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/error.h"
#include "test_support.h"

namespace sliceva::test {
namespace {
namespace fs = std::filesystem;

// Keeps the permission, setuid, setgid and sticky bits and drops the file type, so a result
// compares directly with 0644; a failed stat is reported and yields 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

void SetMode(const std::string& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0); }

// The message raised by CALL, or "" when it raises nothing.
template <typename F>
std::string ErrorOf(F call) {
    // Only Error is caught here; any other exception escapes to gtest, which fails the test.
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

// Counts the pumps it is given.
class CountingPump final : public NullProgress {
public:
    void Pump() override { ++count; }
    int count = 0;
};

// For the calls whose pumping does not matter here.
NullProgress none;

// Nothing is trimmed. A leading or trailing space, a slash after a directory or a path through a
// file all give false. A dangling link counts as present, so the link itself is tested rather than
// its target.
TEST(PathExists, TestsThePathUnchanged) {
    ScratchDir s;
    WriteFile(s / "f.txt", "x");
    fs::create_directory(s / "d");
    fs::create_symlink(s / "missing", s / "dangling");
    struct Case {
        std::string path;
        bool expected;
    } cases[] = {
        {s / "f.txt", true},
        {s / "d", true},
        {s / "d" + "/", false},
        {s / "nothing", false},
        {"", false},
        {" " + s / "f.txt", false},
        {s / "dangling", true},
        {s / "f.txt" + " ", false},
        {s / "f.txt" + "/x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PathExists(c.path), c.expected) << "[" << c.path << "]";
}

// The result is 1 for a file, 2 for a directory and 0 for nothing. Blanks are trimmed and links
// followed, so a link to a directory gives 2 and a dangling link gives 0.
TEST(PathKind, TrimsAndTellsDirectoriesFromFiles) {
    ScratchDir s;
    WriteFile(s / "f.txt", "x");
    fs::create_directory(s / "d");
    fs::create_directory_symlink(s / "d", s / "dlink");
    fs::create_symlink(s / "missing", s / "dangling");
    struct Case {
        std::string path;
        int expected;
    } cases[] = {
        {s / "f.txt", 1},
        {"  " + s / "f.txt" + "\t", 1},
        {s / "d", 2},
        {s / "d" + "/", 2},
        {s / "dlink", 2},
        {s / "nothing", 0},
        {"", 0},
        {"   ", 0},
        {s / "dangling", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(PathKind(c.path), c.expected) << "[" << c.path << "]";
}

// A 0444 file ends at 0644, so only the owner's write bit is added; a missing path raises nothing
// and is not created.
TEST(ClearReadOnly, AddsOwnerWriteOnly) {
    ScratchDir s;
    const std::string f = s / "f.txt";
    WriteFile(f, "x");
    SetMode(f, 0444);
    ClearReadOnly(f);
    EXPECT_EQ(ModeOf(f), 0644u);
    ClearReadOnly(s / "missing");  // reports nothing
    EXPECT_FALSE(fs::exists(s / "missing"));
}

// The path is trimmed, a read-only file is still removed, and a missing or blank path is no error.
TEST(DeleteFileRetry, DeletesTrimmedReadOnlyAndMissing) {
    ScratchDir s;
    const std::string f = s / "ro.txt";
    WriteFile(f, "x");
    SetMode(f, 0444);
    EXPECT_NO_THROW(DeleteFileRetry("  " + f + " ", none));
    EXPECT_FALSE(fs::exists(f));
    EXPECT_NO_THROW(DeleteFileRetry(f, none));  // already gone
    EXPECT_NO_THROW(DeleteFileRetry("", none));
    EXPECT_NO_THROW(DeleteFileRetry(" \t", none));
}

TEST(DeleteFileRetry, FileThatStaysRaisesAfterThreeAttempts) {
    ScratchDir s;
    // Root ignores permissions, so the target that cannot go is a non-empty directory.
    const std::string stuck = s / "stuck.txt";
    fs::create_directory(stuck);
    WriteFile(stuck + "/inner", "x");
    CountingPump pump;
    // The raised message is the fixed delete-failure text, a CRLF, then the path.
    EXPECT_EQ(ErrorOf([&] { DeleteFileRetry(stuck, pump); }), "文件删除失败\r\n" + stuck);
    EXPECT_EQ(pump.count, 9);  // three pumps in each of three attempts
    EXPECT_TRUE(fs::exists(stuck + "/inner"));
}

TEST(CopyOneFile, CopiesIntoNewDirectoriesWithContentAndMode) {
    ScratchDir s;
    const std::string src = s / "src.bin";
    // The bytes change from one to the next, so cmp would catch any chunk written out of place.
    std::string big(3 * 1024 * 1024 + 17, '\0');  // more than one read buffer
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
    WriteFile(src, big);
    SetMode(src, 0750);
    const std::string dst = s / "out/a/b/dst.bin";
    // Both paths are trimmed and the missing levels out/a/b are created; the copy takes the
    // source's mode 0750 and leaves the source's own mode alone.
    EXPECT_NO_THROW(CopyOneFile(" " + src + " ", dst + "\t", none));
    ASSERT_TRUE(ToolsAvailable({"cmp"}));
    // cmp -s exits with 0 only when the two files match byte for byte.
    EXPECT_EQ(RunCommand("cmp -s " + ShellQuote(src) + " " + ShellQuote(dst)).status, 0);
    EXPECT_EQ(ModeOf(dst), 0750u);
    EXPECT_EQ(ModeOf(src), 0750u);
}

// A read-only target is replaced with shorter content, so the old tail must not survive. The
// second copy shows the result can be overwritten again.
TEST(CopyOneFile, ReplacesReadOnlyTargetAndCopyIsWritable) {
    ScratchDir s;
    const std::string src = s / "src.txt";
    const std::string dst = s / "dst.txt";
    WriteFile(src, "new");
    SetMode(src, 0444);
    WriteFile(dst, "old, longer content");
    SetMode(dst, 0444);
    EXPECT_NO_THROW(CopyOneFile(src, dst, none));
    EXPECT_EQ(ReadFile(dst), "new");
    EXPECT_EQ(ModeOf(dst), 0644u);  // read-only mark cleared, other bits from the source
    EXPECT_EQ(ModeOf(src), 0444u);
    // The next run can overwrite the copy again.
    WriteFile(src, "newer");
    EXPECT_NO_THROW(CopyOneFile(src, dst, none));
    EXPECT_EQ(ReadFile(dst), "newer");
}

// Each name reaches the same file through ./ or ../, a hard link, a file link or a directory link.
// Copying in either direction must leave the content intact, so the helper has to recognise the
// same file rather than write over it.
TEST(CopyOneFile, SameFileUnderAnotherNameIsKept) {
    ScratchDir s;
    fs::create_directory(s / "d");
    const std::string f = s / "d/f.txt";
    WriteFile(f, "precious");
    fs::create_hard_link(f, s / "hard.txt");
    fs::create_symlink(f, s / "link.txt");
    fs::create_directory_symlink(s / "d", s / "dlink");
    const std::string others[] = {
        f, s / "d/./f.txt", s / "d/../d/f.txt", s / "hard.txt", s / "link.txt", s / "dlink/f.txt"};
    for (const std::string& other : others) {
        EXPECT_NO_THROW(CopyOneFile(f, other, none)) << other;
        EXPECT_EQ(ReadFile(f), "precious") << other;
        EXPECT_NO_THROW(CopyOneFile(other, f, none)) << other;
        EXPECT_EQ(ReadFile(f), "precious") << other;
    }
}

// Each message is compared whole: the fixed text, then a CRLF and the path where there is one. A
// target that trims to a bare name gets the blank-target text followed by that name. A target
// under a plain file names the directory part with its slash. A directory as source fails the copy
// and names both ends. None of the cases leaves t.txt or plain/sub behind.
TEST(CopyOneFile, RaisesTheSystemMessages) {
    ScratchDir s;
    const std::string src = s / "src.txt";
    WriteFile(src, "x");
    WriteFile(s / "plain", "a file, not a directory");
    fs::create_directory(s / "dirsrc");
    struct Case {
        std::string from, to, message;
    } cases[] = {
        {"", s / "t.txt", "源文件不能为空!"},
        {" \t ", s / "t.txt", "源文件不能为空!"},
        {s / "missing.txt", s / "t.txt", "源文件不存在!\r\n" + s / "missing.txt"},
        {src, "", "目标文件路径不能为空!"},
        {src, "  ", "目标文件路径不能为空!"},
        {src, " name.txt", "目标文件路径不能为空!\r\nname.txt"},
        {src, s / "plain/sub/t.txt", "路径不能被创建!\r\n" + s / "plain/sub/"},
        {s / "dirsrc", s / "t.txt", "文件复制失败!\r\n从" + s / "dirsrc" + "\r\n到" + s / "t.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf([&] { CopyOneFile(c.from, c.to, none); }), c.message)
            << c.from << " -> " << c.to;
    }
    EXPECT_FALSE(fs::exists(s / "t.txt"));
    EXPECT_FALSE(fs::exists(s / "plain/sub"));
}

TEST(CopyOneFile, ReadFailureLeavesNoHalfTarget) {
    // A regular file whose first read fails: the target is already created by then.
    const std::string src = "/proc/self/mem";
    struct stat st {};
    if (::stat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) GTEST_SKIP() << "no " << src;
    ScratchDir s;
    const std::string dst = s / "t.bin";
    WriteFile(dst, "earlier copy");
    EXPECT_EQ(ErrorOf([&] { CopyOneFile(src, dst, none); }),
              "文件复制失败!\r\n从" + src + "\r\n到" + dst);
    // The earlier copy is gone as well, and symlink_status makes sure not even a link is left
    // under the target name.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst)));
}

// A non-empty directory at the target cannot be deleted, so the copy stops with the delete-failure
// message and the directory's content stays.
TEST(CopyOneFile, TargetThatCannotBeDeletedEndsTheCopy) {
    ScratchDir s;
    const std::string src = s / "src.txt";
    WriteFile(src, "x");
    const std::string dst = s / "dst.txt";
    fs::create_directory(dst);
    WriteFile(dst + "/inner", "keep");
    EXPECT_EQ(ErrorOf([&] { CopyOneFile(src, dst, none); }), "文件删除失败\r\n" + dst);
    EXPECT_EQ(ReadFile(dst + "/inner"), "keep");
}

TEST(CheckDir, ReportsAndOptionallyCreates) {
    ScratchDir s;
    WriteFile(s / "plain", "x");
    fs::create_directory(s / "there");
    struct Case {
        std::string dir;
        bool create;
        bool expected;
        bool existsAfter;
        // probe names the directory to inspect afterwards, empty for the blank cases; existsAfter
        // is what is_directory must then report.
        std::string probe;
    } cases[] = {
        {"", true, false, false, ""},
        {"   ", true, false, false, ""},
        {s / "there", false, true, true, s / "there"},
        {" " + s / "there/ ", false, true, true, s / "there"},
        {s / "missing", false, false, false, s / "missing"},
        {s / "new/a/b", true, true, true, s / "new/a/b"},
        {" " + s / "trim/x/ ", true, true, true, s / "trim/x"},
        {s / "plain/sub", true, false, false, s / "plain/sub"},
    };
    // Blank paths give false; padding and a trailing slash are trimmed; with create set, missing
    // levels are made, but never beneath a plain file.
    for (const Case& c : cases) {
        EXPECT_EQ(CheckDir(c.dir, c.create), c.expected) << "[" << c.dir << "]";
        if (!c.probe.empty()) {
            EXPECT_EQ(fs::is_directory(c.probe), c.existsAfter) << c.probe;
        }
    }
}

// An existing directory is accepted with its content kept. The failure message repeats the path as
// given, trailing slash included, and an existing plain file at the path also fails.
TEST(MakeDir, ExistingNewAndFailing) {
    ScratchDir s;
    fs::create_directory(s / "there");
    WriteFile(s / "there/keep.txt", "k");
    WriteFile(s / "plain", "x");

    EXPECT_NO_THROW(MakeDir(s / "there"));
    EXPECT_EQ(ReadFile(s / "there/keep.txt"), "k");
    EXPECT_NO_THROW(MakeDir(" " + s / "n1/n2/" + " "));
    EXPECT_TRUE(fs::is_directory(s / "n1/n2"));

    EXPECT_EQ(ErrorOf([] { MakeDir(" \t"); }), "目录为空!");
    EXPECT_EQ(ErrorOf([&] { MakeDir(s / "plain/sub/"); }),
              "目录不能被建立!\r\n" + s / "plain/sub/");
    EXPECT_EQ(ErrorOf([&] { MakeDir(s / "plain"); }), "目录不能被建立!\r\n" + s / "plain");
}

// Only the directory part of a file path is made. A bare file name has no directory part and
// raises the same message as a blank directory.
TEST(MakeFileDir, MakesTheDirectoryPart) {
    ScratchDir s;
    EXPECT_NO_THROW(MakeFileDir(s / "x/y/tile.jpg"));
    EXPECT_TRUE(fs::is_directory(s / "x/y"));
    EXPECT_FALSE(fs::exists(s / "x/y/tile.jpg"));
    EXPECT_EQ(ErrorOf([] { MakeFileDir("tile.jpg"); }), "目录为空!");
}

// Each suffix runs in a fresh scratch directory. sub is 0555 and holds a 0444 file, hidden entries
// sit at two levels and the path has a leading space, yet everything goes and the scratch
// directory itself stays.
TEST(DeleteTree, RemovesEverythingBelowIncludingHiddenAndReadOnly) {
    for (const char* suffix : {"", "/", "//"}) {
        ScratchDir s;
        const std::string root = s / "tree";
        fs::create_directories(root + "/sub/.hidden_dir");
        WriteFile(root + "/a.txt", "a");
        WriteFile(root + "/.hidden", "h");
        WriteFile(root + "/sub/.hidden_dir/deep", "d");
        WriteFile(root + "/sub/ro.txt", "r");
        SetMode(root + "/sub/ro.txt", 0444);
        SetMode(root + "/sub", 0555);
        EXPECT_TRUE(DeleteTree(" " + root + suffix)) << suffix;
        EXPECT_FALSE(fs::exists(root)) << suffix;
        EXPECT_TRUE(fs::is_directory(s.path())) << suffix;
    }
}

// Links inside the tree are removed as links, so the files under outside survive. Given with a
// trailing slash, a link to a directory loses only the link, and its target is left.
TEST(DeleteTree, NeverFollowsLinksOutOfTheTree) {
    ScratchDir s;
    fs::create_directories(s / "outside/inner");
    WriteFile(s / "outside/keep.txt", "k");
    WriteFile(s / "outside/inner/keep2.txt", "k2");
    fs::create_directories(s / "tree");
    fs::create_directory_symlink(s / "outside", s / "tree/to_outside");
    fs::create_symlink(s / "outside/keep.txt", s / "tree/file_link");
    fs::create_directory_symlink(s / "outside", s / "linked_tree");

    EXPECT_TRUE(DeleteTree(s / "tree/"));
    EXPECT_FALSE(fs::exists(s / "tree"));
    // A directory given as a link loses the link only, with or without the separator.
    EXPECT_TRUE(DeleteTree(s / "linked_tree/"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(s / "linked_tree")));

    EXPECT_EQ(ReadFile(s / "outside/keep.txt"), "k");
    EXPECT_EQ(ReadFile(s / "outside/inner/keep2.txt"), "k2");
}

// A blank or missing path counts as already deleted, so the call reports success.
TEST(DeleteTree, NothingToDeleteCountsAsGone) {
    ScratchDir s;
    EXPECT_TRUE(DeleteTree(""));
    EXPECT_TRUE(DeleteTree("  "));
    EXPECT_TRUE(DeleteTree(s / "missing/"));
}

// A directory tree with the entries the scan must skip, list without entering, or list.
class ScanTreeFixture : public ::testing::Test {
protected:
    // Folders named with $RECYCLE.BIN or System Volume Information, in any case, are listed but
    // not entered. Files starting with ~$, desktop.ini and vssver.scc in any case are left out.
    // Hidden entries are kept, and the link to sub and the dangling link appear in neither list.
    void SetUp() override {
        const std::string r = root();
        for (const char* d :
             {"$RECYCLE.BIN/S-1-5/deep", "sub/.hid", "sub/deeper", "system volume information",
              "old System Volume INFORMATION copy", "Z"}) {
            fs::create_directories(r + d);
        }
        for (const char* f :
             {"b.txt", "B.txt", "A.txt", "a~$b.txt", ".hidden", "desktop.ini", "vssver.scc",
              "~$x.docx", "$RECYCLE.BIN/gone.txt", "$RECYCLE.BIN/S-1-5/deep/gone2.txt", "sub/c.jpg",
              "sub/DESKTOP.INI", "sub/VSSVER.SCC", "sub/~$tmp", "sub/.hid/e.txt",
              "sub/deeper/d.png", "system volume information/gone.dat",
              "old System Volume INFORMATION copy/gone.txt"}) {
            WriteFile(r + f, "x");
        }
        fs::create_directory_symlink(scratch.path() / "root/sub", r + "link_to_sub");
        fs::create_symlink(scratch.path() / "root/nothing", r + "dangling");
    }
    std::string root() const { return scratch.dir() + "root/"; }

    ScratchDir scratch;
};

// The scan is one walk in case-insensitive name order that enters each directory when it is
// reached: at the root $RECYCLE.BIN comes before .hidden, and sub/.hid/e.txt comes before
// sub/c.jpg. B.txt precedes b.txt, and A.txt precedes a~$b.txt because '.' sorts before '~'. Only
// a leading ~$ excludes a file.
TEST_F(ScanTreeFixture, ListsPreOrderInNameOrderWithExclusions) {
    const std::string r = root();
    const std::vector<std::string> expectedDirs = {
        r + "$RECYCLE.BIN", r + "old System Volume INFORMATION copy", r + "sub", r + "sub/.hid",
        r + "sub/deeper",   r + "system volume information",          r + "Z",
    };
    const std::vector<std::string> expectedFiles = {
        r + ".hidden", r + "A.txt",          r + "a~$b.txt",  r + "B.txt",
        r + "b.txt",   r + "sub/.hid/e.txt", r + "sub/c.jpg", r + "sub/deeper/d.png",
    };
    // The root with and without its trailing slash gives the same lists, and the stale entries
    // show both lists are cleared first.
    for (const std::string& dir : {r, r.substr(0, r.size() - 1)}) {
        std::vector<std::string> dirs = {"stale"};
        std::vector<std::string> files = {"stale"};
        ScanTree(dir, dirs, files, none);
        EXPECT_EQ(dirs, expectedDirs) << dir;
        EXPECT_EQ(files, expectedFiles) << dir;
    }
}

TEST_F(ScanTreeFixture, PumpsMessagesWhileScanning) {
    CountingPump pump;
    std::vector<std::string> dirs, files;
    ScanTree(root(), dirs, files, pump);
    EXPECT_GT(pump.count, 0);
}

// An empty root, a missing one with a slash and a blank string all leave both lists empty, stale
// entries included.
TEST(ScanTree, EmptyMissingAndBlankRootsGiveEmptyLists) {
    ScratchDir s;
    fs::create_directory(s / "empty");
    for (const std::string& dir : {s / "empty", s / "empty/", s / "missing/", std::string()}) {
        std::vector<std::string> dirs = {"stale"};
        std::vector<std::string> files = {"stale"};
        ScanTree(dir, dirs, files, none);
        EXPECT_TRUE(dirs.empty()) << "[" << dir << "]";
        EXPECT_TRUE(files.empty()) << "[" << dir << "]";
    }
}

// Entries the scan cannot list go into skipped with the system error text or a fixed reason: a
// dangling link, a link to itself, names ending in blanks and a pipe. Hidden names carrying the
// pending-file suffix are left out without a word. notes.sliceva-part-0123abcd lacks the leading
// dot, so it is listed as an ordinary file.
TEST(ScanTree, NamesWhatItCannotListAndLeavesOutTheOutputAndTemporaries) {
    ScratchDir s;
    const std::string r = s.dir() + "in/";
    fs::create_directories(r + "out/old");
    fs::create_directories(r + "sub");
    for (const char* f : {"a.jpg", "out/old/a_1_1.jpg", "sub/b.png", "trailing.jpg ", "sub/ both ",
                          ".a.jpg.sliceva-part-0123abcd", "sub/.b.png.sliceva-part-deadbeef"}) {
        WriteFile(r + f, "x");
    }
    fs::create_symlink(r + "nowhere.jpg", r + "dangling.jpg");
    fs::create_symlink(r + "loop.jpg", r + "loop.jpg");
    ASSERT_EQ(::mkfifo((r + "sub/fifo.jpg").c_str(), 0644), 0);
    // Looks like a temporary but is not one of ours: an ordinary file.
    WriteFile(r + "notes.sliceva-part-0123abcd", "x");

    // The left-out directory is matched in three spellings, bare, with a slash and through sub/..,
    // so the comparison works on a normalised path.
    for (const std::string& leaveOut : {r + "out", r + "out/", s.dir() + "in/sub/../out"}) {
        std::vector<std::string> dirs, files;
        std::vector<SkippedEntry> skipped;
        ScanTree(r, dirs, files, none, &skipped, leaveOut);
        EXPECT_EQ(dirs, (std::vector<std::string>{r + "sub"})) << leaveOut;
        EXPECT_EQ(files, (std::vector<std::string>{r + "a.jpg", r + "notes.sliceva-part-0123abcd",
                                                   r + "sub/b.png"}))
            << leaveOut;
        const std::vector<SkippedEntry> expected = {
            {r + "dangling.jpg", "No such file or directory"},
            {r + "loop.jpg", "Too many levels of symbolic links"},
            {r + "sub/ both ", "文件名以空白字符结尾"},
            {r + "sub/fifo.jpg", "不是普通文件"},
            {r + "trailing.jpg ", "文件名以空白字符结尾"},
        };
        EXPECT_EQ(skipped, expected) << leaveOut;
    }
}

// Links to directories are followed, each directory listed once, loops named.
TEST(ScanTree, FollowsLinksToDirectoriesOnceEach) {
    ScratchDir s;
    const std::string r = s.dir() + "in/";
    fs::create_directories(r + "real/deep");
    fs::create_directories(s / "outside/inner");
    WriteFile(r + "real/deep/a.png", "x");
    WriteFile(s / "outside/b.png", "x");
    WriteFile(s / "outside/inner/c.png", "x");
    // Named before the directory it leads to: the directory still stays where it lies.
    fs::create_directory_symlink(r + "real", r + "a_to_real");
    fs::create_directory_symlink(s / "outside", r + "link1");
    fs::create_directory_symlink(s / "outside", r + "link2");
    fs::create_directory_symlink(s / "outside/inner", r + "link3");
    fs::create_directory_symlink(r, r + "real/deep/up");
    fs::create_directory_symlink(s / "outside", s / "outside/inner/back");

    std::vector<std::string> dirs, files;
    std::vector<SkippedEntry> skipped;
    ScanTree(r, dirs, files, none, &skipped);
    // real is listed under its own path even though a_to_real sorts first, and link1 lists
    // outside. link2 and link3 then reach directories already listed and are named with the path
    // they repeat. up and back lead to one of their own ancestors and are named as loops.
    EXPECT_EQ(dirs, (std::vector<std::string>{r + "link1", r + "link1/inner", r + "real",
                                              r + "real/deep"}));
    EXPECT_EQ(files, (std::vector<std::string>{r + "link1/b.png", r + "link1/inner/c.png",
                                               r + "real/deep/a.png"}));
    const std::string loops = "链接指向其所在的上级目录,形成循环";
    const std::string same = "与已列出的目录相同:";
    EXPECT_EQ(skipped, (std::vector<SkippedEntry>{
                           {r + "a_to_real", same + r + "real"},
                           {r + "link1/inner/back", loops},
                           {r + "link2", same + r + "link1"},
                           {r + "link3", same + r + "link1/inner"},
                           {r + "real/deep/up", loops},
                       }));
}

// Mode 0 bars an ordinary user from reading the locked directory. The scan names it with the
// system text and lists none of its files, and the mode is restored afterwards so the scratch
// directory can be removed.
TEST(ScanTree, NamesADirectoryItCannotRead) {
    if (::geteuid() == 0)
        GTEST_SKIP()
            << "permissions do not bind root; the batch command test covers it as another user";
    ScratchDir s;
    fs::create_directories(s / "in/locked");
    WriteFile(s / "in/locked/x.jpg", "x");
    SetMode(s / "in/locked", 0);
    std::vector<std::string> dirs, files;
    std::vector<SkippedEntry> skipped;
    ScanTree(s.dir() + "in/", dirs, files, none, &skipped);
    SetMode(s / "in/locked", 0755);
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(skipped, (std::vector<SkippedEntry>{{s / "in/locked", "Permission denied"}}));
}

// Data goes to a temporary beside the target, and IsPendingFileName accepts its name. Until Commit
// the target keeps its old content, and dropping the object leaves that content and no temporary,
// as the final count of four entries shows. Commit puts the data under the target name and
// replaces a link there with a plain file, so the file the link pointed to keeps its content.
TEST(PendingFile, NothingUnderTheFinalNameUntilCommitAndALinkIsReplaced) {
    ScratchDir s;
    const std::string victim = s / "source.jpg";
    WriteFile(victim, "the user's own photo");
    const std::string plain = s / "tile.png";
    const std::string link = s / "link.png";
    WriteFile(plain, "earlier tile");
    fs::create_symlink(victim, link);
    for (const std::string& target : {plain, link, s / "new.png"}) {
        const std::string before = fs::exists(target) ? ReadFile(target) : "";
        {
            PendingFile out(target);
            EXPECT_EQ(fs::path(out.temporaryPath()).parent_path(), s.path()) << target;
            EXPECT_TRUE(IsPendingFileName(fs::path(out.temporaryPath()).filename().string()))
                << out.temporaryPath();
            std::fputs("half", out.stream());
            std::fflush(out.stream());
            EXPECT_EQ(fs::exists(target) ? ReadFile(target) : "", before) << target;
        }  // dropped without Commit
        EXPECT_EQ(fs::exists(target) ? ReadFile(target) : "", before) << target;

        PendingFile out(target);
        std::fputs("complete", out.stream());
        const std::string temporary = out.temporaryPath();
        out.Commit();
        EXPECT_EQ(ReadFile(target), "complete") << target;
        EXPECT_FALSE(fs::is_symlink(target)) << target;
        EXPECT_FALSE(fs::exists(temporary)) << target;
    }
    EXPECT_EQ(ReadFile(victim), "the user's own photo");
    // Nothing but the three targets and the source is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(s.path()), fs::directory_iterator()), 4);

    // A missing directory fails on construction, and a directory at the target fails by Commit at
    // the latest. Each message quotes the path and appends the system error text.
    EXPECT_EQ(ErrorOf([&] { PendingFile out(s / "missing/x.png"); }),
              "Cannot create file \"" + s / "missing/x.png" + "\". No such file or directory");
    fs::create_directory(s / "dir.png");
    EXPECT_EQ(ErrorOf([&] {
                  PendingFile out(s / "dir.png");
                  out.Commit();
              }),
              "Cannot create file \"" + s / "dir.png" + "\". Is a directory");
}

// Accepted names start with a dot, hold a nonempty name before .sliceva-part- and end in eight hex
// digits. Seven digits, a non-hex digit, no leading dot or an empty name is refused.
TEST(PendingFile, TemporaryNamesAreToldApart) {
    for (const char* name : {".a.jpg.sliceva-part-0123abcd", ".x.sliceva-part-ffffffff"})
        EXPECT_TRUE(IsPendingFileName(name)) << name;
    for (const char* name :
         {"a.jpg.sliceva-part-0123abcd", ".a.jpg.sliceva-part-0123abc",
          ".a.jpg.sliceva-part-0123abcg", ".a.jpg", ".sliceva-part-0123abcd", "a.jpg"})
        EXPECT_FALSE(IsPendingFileName(name)) << name;
}

// A pipe as source fails the copy without creating the target. A link at the target is replaced by
// a plain file with the new content, and the file it pointed to is unchanged.
TEST(CopyOneFile, CopiesOnlyRegularFilesAndWritesNothingThroughALink) {
    ScratchDir s;
    ASSERT_EQ(::mkfifo((s / "fifo").c_str(), 0644), 0);
    // A pipe without a writer used to hold the copy forever.
    EXPECT_EQ(ErrorOf([&] { CopyOneFile(s / "fifo", s / "t.txt", none); }),
              "文件复制失败!\r\n从" + s / "fifo" + "\r\n到" + s / "t.txt");
    EXPECT_FALSE(fs::exists(s / "t.txt"));

    WriteFile(s / "source.txt", "keep me");
    WriteFile(s / "new.txt", "new");
    fs::create_symlink(s / "source.txt", s / "out.txt");
    EXPECT_NO_THROW(CopyOneFile(s / "new.txt", s / "out.txt", none));
    EXPECT_EQ(ReadFile(s / "source.txt"), "keep me");
    EXPECT_EQ(ReadFile(s / "out.txt"), "new");
    EXPECT_FALSE(fs::is_symlink(s / "out.txt"));
}

}  // namespace
}  // namespace sliceva::test
