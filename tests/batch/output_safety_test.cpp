// A batch run never changes anything under its input directory, whatever links either
// tree holds, and never goes quiet about what it left out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>

#include "batch/batch_runs.h"
#include "batch/recording_notices.h"
#include "imaging/image_io.h"
#include "test_support.h"

namespace sliceva::test {
namespace {

namespace fs = std::filesystem;

void Image(const std::string& path, int w, int h, Rgb colour) {
    Bitmap b(w, h);
    b.fill(colour);
    fs::create_directories(fs::path(path).parent_path());
    IOParams params;
    ASSERT_TRUE(SaveImage(path, b, params)) << path;
}

// Every entry below `root` with what it holds: a file's bytes, a link's target, "<dir>".
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> entries;
    // recursive_directory_iterator does not follow directory links by default, so a link into the
    // input is recorded, not walked.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string relative = fs::relative(it->path(), root).string();
        // is_symlink is tested first because is_directory follows the link.
        if (it->is_symlink())
            entries[relative] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            entries[relative] = "<dir>";
        else
            entries[relative] = ReadFile(it->path().string());
    }
    return entries;
}

// Directories get a trailing slash; files and links do not.
std::set<std::string> Listing(const std::string& root) {
    std::set<std::string> entries;
    for (const auto& [path, content] : Snapshot(root))
        entries.insert(content == "<dir>" ? path + "/" : path);
    return entries;
}

class BatchSafety : public ::testing::Test {
protected:
    std::string in() const { return dir.dir() + "in/"; }
    std::string out() const { return dir.dir() + "out/"; }
    static SplitOptions Split() {
        SplitOptions s;
        s.mode.columnsText = "2";
        s.mode.rowsText = "2";
        return s;
    }
    // Each run splits jpg and png into 2 x 2 tiles.
    BatchOptions Options(const std::string& output) const {
        BatchOptions o;
        o.inputDir = in();
        o.outputDir = output;
        o.splitTypes = {"*.jpg", "*.png"};
        return o;
    }

    ScratchDir dir;
    NullProgress progress;
    RecordingNotices notices;
};

TEST_F(BatchSafety, LinksInTheOutputTreeNeverLeadAWriteIntoTheInput) {
    Image(in() + "a.jpg", 40, 40, {200, 0, 0});
    Image(in() + "flip/m.png", 40, 40, {0, 200, 0});
    Image(in() + "sub/b.png", 40, 40, {0, 0, 200});
    WriteFile(in() + "notes.txt", "notes");
    WriteFile(in() + "sub/more.txt", "more");
    fs::create_directories(out() + "flip");
    // Links planted where the run writes a tile, a page, a mirrored image, a copy, and a
    // directory of the mirrored tree.
    const std::map<std::string, std::string> planted = {{"a_1_2.jpg", in() + "a.jpg"},
                                                        {"a.htm", in() + "notes.txt"},
                                                        {"flip/m.png", in() + "flip/m.png"},
                                                        {"notes.txt", in() + "notes.txt"},
                                                        {"sub", in() + "sub"}};
    // Each link points at a real input entry, so a write that followed it would change the input.
    for (const auto& [name, target] : planted) fs::create_symlink(target, out() + name);
    // Taken after planting, so the comparison sees only what the run did.
    const auto before = Snapshot(in());

    auto options = Options(out());
    options.mirrorLeftRight = true;
    options.mirrorLrTypes = {"*.png"};
    options.mirrorLrTags = "flip";
    EXPECT_EQ(RunBatchSplit(options, Split(), progress, notices), BatchOutcome::Completed);
    EXPECT_EQ(notices.texts, std::vector<std::string>{"批量分割图片成功!"});
    // The input is unchanged, byte for byte and link for link.
    EXPECT_EQ(Snapshot(in()), before);
    // Each planted link was replaced by a real entry, not written through.
    for (const auto& [name, target] : planted) EXPECT_FALSE(fs::is_symlink(out() + name)) << name;
    EXPECT_TRUE(fs::is_regular_file(out() + "sub/b_2_2.png"));
    EXPECT_EQ(ReadFile(out() + "notes.txt"), "notes");

    // The grid run, with links at a gridded image and at a directory.
    const std::string grid = dir.dir() + "grid/";
    // A second output for the grid run, again holding links at a target file and at a target
    // directory.
    fs::create_directories(grid);
    fs::create_symlink(in() + "a.jpg", grid + "a.jpg");
    fs::create_symlink(in() + "sub", grid + "sub");
    auto gridOptions = Options(grid);
    LineOptions line;
    EXPECT_EQ(RunBatchGrid(gridOptions, Split().mode, line, progress, notices),
              BatchOutcome::Completed);
    EXPECT_EQ(Snapshot(in()), before);
    EXPECT_FALSE(fs::is_symlink(grid + "a.jpg"));
    EXPECT_FALSE(fs::is_symlink(grid + "sub"));
    EXPECT_TRUE(fs::is_regular_file(grid + "sub/b.png"));
}

// Every output names the scratch parent of the input in some spelling: a trailing slash, "..", a
// path through the never-made "sub", "./", a directory link, or that link with blanks around it.
// Both runs refuse each one, and nothing under the parent changes.
TEST_F(BatchSafety, AnOutputDirectoryThatContainsTheInputIsRefused) {
    Image(in() + "in/a.jpg", 40, 40, {200, 0, 0});
    Image(in() + "a.jpg", 40, 40, {0, 200, 0});
    fs::create_directory_symlink(dir.path(), dir / "parent-link");
    const std::string parent = dir.path().string();
    const auto before = Snapshot(parent);
    for (const std::string& output :
         {parent, parent + "/", in() + "..", in() + "sub/../../", parent + "/./",
          dir / "parent-link", " " + dir / "parent-link/ "}) {
        notices.texts.clear();
        auto options = Options(output);
        EXPECT_EQ(RunBatchSplit(options, Split(), progress, notices), BatchOutcome::Refused)
            << output;
        EXPECT_EQ(notices.texts, std::vector<std::string>{"输出目录不能包含输入目录!"}) << output;
        LineOptions line;
        // The grid run is refused for the same outputs. Its notice is not checked.
        EXPECT_EQ(RunBatchGrid(options, Split().mode, line, progress, notices),
                  BatchOutcome::Refused)
            << output;
    }
    EXPECT_EQ(Snapshot(parent), before);
}

// The output lies inside the input. Three runs give the same listing each time, so earlier tiles
// are never scanned as input.
TEST_F(BatchSafety, AnOutputDirectoryInsideTheInputIsLeftOutOfTheScan) {
    Image(in() + "a.jpg", 40, 40, {200, 0, 0});
    Image(in() + "sub/b.png", 40, 40, {0, 0, 200});
    const std::string inner = in() + "tiles/";
    std::set<std::string> first;
    for (int run = 1; run <= 3; ++run) {
        auto options = Options(inner);
        EXPECT_EQ(RunBatchSplit(options, Split(), progress, notices), BatchOutcome::Completed)
            << run;
        if (run == 1) first = Listing(inner);
        EXPECT_EQ(Listing(inner), first) << run;
    }
    EXPECT_EQ(first.size(), 11u);  // two images' four tiles and page, and sub/
}

// A dangling link, a self-looping link, a fifo and a name ending in a blank cannot be processed.
// They follow the success text under a count, one CRLF line each, here in name order. The links
// carry the system error text and the others the run's own reasons.
TEST_F(BatchSafety, EntriesItCannotListAreNamedWithTheClosingNotice) {
    fs::create_directories(in());
    WriteFile(in() + "keep.txt", "k");
    fs::create_symlink(in() + "gone.jpg", in() + "dangling.jpg");
    fs::create_symlink(in() + "loop.jpg", in() + "loop.jpg");
    ASSERT_EQ(::mkfifo((in() + "pipe.jpg").c_str(), 0644), 0);
    WriteFile(in() + "blank.jpg ", "b");
    const std::string list =
        "\r\n\r\n以下 4 项未能处理:\r\n" + in() + "blank.jpg  (文件名以空白字符结尾)\r\n" + in() +
        "dangling.jpg (No such file or directory)\r\n" + in() +
        "loop.jpg (Too many levels of symbolic links)\r\n" + in() + "pipe.jpg (不是普通文件)";

    auto options = Options(out());
    EXPECT_EQ(RunBatchSplit(options, Split(), progress, notices), BatchOutcome::Completed);
    EXPECT_EQ(notices.texts, std::vector<std::string>{"批量分割图片成功!" + list});
    // Only keep.txt reaches the output; no skipped entry is copied.
    EXPECT_EQ(Listing(out()), std::set<std::string>{"keep.txt"});

    // Nothing else in the tree: the no-files notice names them the same way.
    fs::remove(in() + "keep.txt");
    notices.texts.clear();
    LineOptions line;
    options = Options(dir.dir() + "grid/");
    // With keep.txt gone only the unprocessable entries remain, so the grid run ends with NoFiles.
    // Its notice carries the same list.
    EXPECT_EQ(RunBatchGrid(options, Split().mode, line, progress, notices), BatchOutcome::NoFiles);
    EXPECT_EQ(notices.texts, std::vector<std::string>{"输入目录中未发现图像文件,请检查!" + list});
}

// An empty list gives an empty text.
TEST(SkippedListText, CountsAndCapsTheLines) {
    std::vector<SkippedEntry> skipped;
    EXPECT_EQ(SkippedListText(skipped), "");
    for (int i = 0; i < 5; ++i) skipped.push_back({"/p/" + std::to_string(i), "r"});
    // With a cap of 3 and 5 entries, three lines show and a last line counts the 2 left out. The
    // heading still counts all 5.
    EXPECT_EQ(SkippedListText(skipped, 3),
              "\r\n\r\n以下 5 项未能处理:\r\n/p/0 (r)\r\n/p/1 (r)\r\n/p/2 (r)\r\n……另有 2 项");
}

}  // namespace
}  // namespace sliceva::test
