/*
 * Runs RunBatchSplit and RunBatchGrid end to end on small trees in a scratch directory. It checks
 * each outcome, the recorded notices, and what lands in the output. The BatchRun fixture builds
 * input under in(), sends output to out(), and reads results back through Listing and PixelOf.
 * gtest builds a new fixture for each test, so each test makes its own tree. Errors that a run
 * throws are caught as Error and their text compared.
 */
#include "batch/batch_runs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>

#include "batch/recording_notices.h"
#include "imaging/image_io.h"
#include "support/error.h"
#include "test_support.h"

namespace sliceva::test {
namespace {

namespace fs = std::filesystem;

// Builds input trees and runs the batch over them; `Listing` shows what ended up where.
class BatchRun : public ::testing::Test {
protected:
    // Both end in a slash, so relative names are appended directly.
    std::string in() const { return dir.dir() + "in/"; }
    std::string out() const { return dir.dir() + "out/"; }

    // With `alpha`, every pixel becomes opaque and then the top-left one is cleared. Tests can
    // then see where the transparent pixel ends up.
    void Image(const std::string& relative, int w, int h, Rgb colour, bool alpha = false) {
        Bitmap b(w, h);
        b.fill(colour);
        if (alpha) {
            b.createAlpha(255);
            b.alphaRow(0)[0] = 0;  // top-left corner transparent
        }
        const std::string path = in() + relative;
        fs::create_directories(fs::path(path).parent_path());
        IOParams params;
        ASSERT_TRUE(SaveImage(path, b, params)) << path;
    }
    void File(const std::string& relative, const std::string& content = "data") {
        fs::create_directories(fs::path(in() + relative).parent_path());
        WriteFile(in() + relative, content);
    }
    // Only the two directories are set. The first test shows what the defaults then do: copy
    // everything and split nothing.
    BatchOptions Options() {
        BatchOptions o;
        o.inputDir = in();
        o.outputDir = out();
        return o;
    }
    // The default two-by-two split names four tiles with suffixes from _1_1 to _2_2.
    static SplitOptions Split(const char* cols = "2", const char* rows = "2") {
        SplitOptions s;
        s.mode.columnsText = cols;
        s.mode.rowsText = rows;
        return s;
    }
    // Every file and directory below the output directory, relative, directories with "/".
    std::set<std::string> Listing() const {
        // A missing output directory yields an empty listing, which the expect-nothing case relies
        // on.
        std::set<std::string> entries;
        if (!fs::exists(out())) return entries;
        for (const auto& e : fs::recursive_directory_iterator(out())) {
            std::string relative = fs::relative(e.path(), out()).string();
            entries.insert(e.is_directory() ? relative + "/" : relative);
        }
        return entries;
    }
    // On a failed load this records a failure and returns a default Rgb, so the comparison that
    // follows fails instead of reading an empty bitmap.
    Rgb PixelOf(const std::string& path, int x, int y) {
        Bitmap b;
        IOParams p;
        EXPECT_TRUE(LoadImage(path, b, p)) << path;
        return b.empty() ? Rgb{} : b.pixel(x, y);
    }

    ScratchDir dir;
    NullProgress progress;
    RecordingNotices notices;
};

// With defaults, files are copied byte for byte and directories are recreated, empty ones
// included. desktop.ini, the "~$" lock file and the contents of $RECYCLE.BIN are left out. The
// recycle-bin directory itself is still made, empty.
TEST_F(BatchRun, DefaultsCopyTheWholeTreeAndRecreateEveryDirectory) {
    Image("a.jpg", 40, 20, {200, 0, 0});
    File("notes.txt");
    File("desktop.ini");
    File("~$lock.docx");
    File("sub/deeper/x.bin");
    fs::create_directories(in() + "empty");
    File("$RECYCLE.BIN/trash.txt");
    auto options = Options();
    EXPECT_EQ(RunBatchSplit(options, Split(), progress, notices), BatchOutcome::Completed);
    EXPECT_EQ(notices.texts, std::vector<std::string>{"批量分割图片成功!"});
    EXPECT_EQ(Listing(), (std::set<std::string>{"a.jpg", "notes.txt", "sub/", "sub/deeper/",
                                                "sub/deeper/x.bin", "empty/", "$RECYCLE.BIN/"}));
    EXPECT_EQ(ReadFile(out() + "a.jpg"), ReadFile(in() + "a.jpg"));
}

// B.JPG is split under "*.jpg" because type keys are lower-cased, and its tiles keep the stem "B"
// with a lower-case ".jpg". e.jpeg and f.gif never match a jpg key.
TEST_F(BatchRun, WhichFilesEndUpWhere) {
    Image("a.jpg", 40, 20, {200, 0, 0});
    Image("B.JPG", 40, 20, {0, 200, 0});
    Image("sub/tagged/c.png", 40, 20, {0, 0, 200});
    Image("sub/plain/d.png", 40, 20, {9, 9, 9});
    File("e.jpeg", "not split");
    File("f.gif", "gifs are images but never split");
    File("readme.txt");
    fs::create_directories(in() + "empty");

    const struct {
        const char* name;
        std::vector<std::string> splitTypes;
        bool taggedOnly;
        const char* tags;
        bool copy;
        bool emptyDirs;
        std::set<std::string> expected;
    } cases[] = {
        {"split jpg everywhere, copy",
         {"*.jpg"},
         false,
         "",
         true,
         true,
         {"a_1_1.jpg", "a_1_2.jpg", "a_2_1.jpg", "a_2_2.jpg", "a.htm", "B_1_1.jpg", "B_1_2.jpg",
          "B_2_1.jpg", "B_2_2.jpg", "B.htm", "sub/", "sub/tagged/", "sub/tagged/c.png",
          "sub/plain/", "sub/plain/d.png", "e.jpeg", "f.gif", "readme.txt", "empty/"}},
        {"split png in tagged directories, no copy",
         {"*.png"},
         true,
         " TAGGED ；no-such-dir",
         false,
         true,
         {"sub/", "sub/tagged/", "sub/tagged/c_1_1.png", "sub/tagged/c_1_2.png",
          "sub/tagged/c_2_1.png", "sub/tagged/c_2_2.png", "sub/tagged/c.htm"}},
        {"tagged only with an empty tag box splits nothing",
         {"*.png", "*.jpg"},
         true,
         "",
         true,
         false,
         {"a.jpg", "B.JPG", "sub/", "sub/tagged/", "sub/tagged/c.png", "sub/plain/",
          "sub/plain/d.png", "e.jpeg", "f.gif", "readme.txt"}},
        {"nothing checked, no copy: nothing written", {}, false, "", false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one input tree and one fixture, so each case starts with no output and
        // no notices.
        fs::remove_all(out());
        notices.texts.clear();
        auto options = Options();
        options.splitTypes = c.splitTypes;
        options.taggedOnly = c.taggedOnly;
        options.splitTags = c.tags;
        options.copyOthers = c.copy;
        options.copyEmptyDirs = c.emptyDirs;
        EXPECT_EQ(RunBatchSplit(options, Split(), progress, notices), BatchOutcome::Completed);
        EXPECT_EQ(notices.texts, std::vector<std::string>{"批量分割图片成功!"});
        std::set<std::string> listing = Listing();
        // An entry with an empty name is ignored, except in the case that expects nothing and
        // copies nothing. That case must leave the listing truly empty.
        if (!c.expected.empty() || c.copy) listing.erase("");
        EXPECT_EQ(listing, c.expected);
    }
}

TEST_F(BatchRun, MirroringFollowsTypesAndTagsAndTopBottomWins) {
    // A 2 x 2 picture: red top-left, green top-right, blue bottom-left, white bottom-right.
    Bitmap b(2, 2);
    b.setPixel(0, 0, {255, 0, 0});
    b.setPixel(1, 0, {0, 255, 0});
    b.setPixel(0, 1, {0, 0, 255});
    b.setPixel(1, 1, {255, 255, 255});
    // createAlpha(255) makes every pixel opaque before the red corner is cleared.
    b.createAlpha(255);
    b.alphaRow(0)[0] = 0;  // the red corner is transparent
    fs::create_directories(in() + "flip");
    IOParams params;
    ASSERT_TRUE(SaveImage(in() + "flip/p.png", b, params));
    ASSERT_TRUE(SaveImage(in() + "q.png", b, params));

    // Only png files whose directory text holds "flip" are mirrored. No split types are checked,
    // so mirrored files keep their names.
    auto options = Options();
    options.mirrorLeftRight = true;
    options.mirrorLrTypes = {"*.png"};
    options.mirrorLrTags = "flip";
    EXPECT_EQ(RunBatchSplit(options, Split(), progress, notices), BatchOutcome::Completed);
    Bitmap lr;
    IOParams lrParams;
    ASSERT_TRUE(LoadImage(out() + "flip/p.png", lr, lrParams));
    // Left-right swaps the columns: column 0 now holds the former column 1, green above white.
    EXPECT_EQ(lr.pixel(0, 0), (Rgb{0, 255, 0}));
    EXPECT_EQ(lr.pixel(0, 1), (Rgb{255, 255, 255}));
    ASSERT_TRUE(lr.hasAlpha());
    EXPECT_EQ(lr.alphaRow(0)[1], 0);  // the alpha travels with the colour
    EXPECT_EQ(lr.alphaRow(0)[0], 255);
    EXPECT_EQ(ReadFile(out() + "q.png"), ReadFile(in() + "q.png"));  // untagged: copied

    // Both mirrorings: the second write replaces the first, so only top-bottom shows.
    fs::remove_all(out());
    options = Options();
    // Both mirrorings are on for every png, since "in" occurs in every path.
    options.mirrorLeftRight = options.mirrorTopBottom = true;
    options.mirrorLrTypes = options.mirrorTbTypes = {"*.png"};
    options.mirrorLrTags = options.mirrorTbTags =
        "in";  // the whole path counts: the input directory matches
    EXPECT_EQ(RunBatchSplit(options, Split(), progress, notices), BatchOutcome::Completed);
    // Row 0 holds the former bottom row, blue then white. With both mirrorings applied, (0, 0)
    // would be white, so only top-bottom took effect.
    EXPECT_EQ(PixelOf(out() + "q.png", 0, 0), (Rgb{0, 0, 255}));
    EXPECT_EQ(PixelOf(out() + "q.png", 1, 0), (Rgb{255, 255, 255}));

    // A mirroring box with an empty tag box mirrors nothing.
    fs::remove_all(out());
    options = Options();
    options.mirrorTopBottom = true;
    options.mirrorTbTypes = {"*.png"};
    EXPECT_EQ(RunBatchSplit(options, Split(), progress, notices), BatchOutcome::Completed);
    EXPECT_EQ(ReadFile(out() + "q.png"), ReadFile(in() + "q.png"));
}

// pic.jpg and pic.png both split into jpg tiles with the same names, so one set overwrites the
// other. The read-only notes.txt already in the output must be replaced.
TEST_F(BatchRun, CollidingNamesAndReadOnlyTargetsAreReplaced) {
    Image("pic.jpg", 20, 20, {255, 0, 0});
    Image("pic.png", 20, 20, {0, 0, 255});
    File("notes.txt", "new");
    fs::create_directories(out());
    WriteFile(out() + "notes.txt", "old");
    ::chmod((out() + "notes.txt").c_str(), 0444);

    auto options = Options();
    options.splitTypes = {"*.jpg", "*.png"};
    SplitOptions split = Split();
    split.format = OutputFormat::Jpg;
    EXPECT_EQ(RunBatchSplit(options, split, progress, notices), BatchOutcome::Completed);
    // (5, 5) lies inside the top-left 10 x 10 tile. The loose bounds allow for lossy jpg encoding.
    const Rgb tile = PixelOf(out() + "pic_1_1.jpg", 5, 5);
    EXPECT_LT(tile.r, 20);  // the second image (blue) wrote last
    EXPECT_GT(tile.b, 230);
    EXPECT_EQ(ReadFile(out() + "notes.txt"), "new");
    struct stat st {};
    ASSERT_EQ(::stat((out() + "notes.txt").c_str(), &st), 0);
    // The replacement carries the owner write bit, so the read-only mode does not survive.
    EXPECT_TRUE(st.st_mode & S_IWUSR);
}

// The output lies inside the input. On the second run the first run's results must not be taken as
// input, or an o/o copy would appear. With defaults, a.jpg is copied, not split.
TEST_F(BatchRun, OutputInsideTheInputKeepsEarlierResultsOutOfTheRun) {
    Image("a.jpg", 20, 20, {1, 2, 3});
    auto options = Options();
    options.outputDir = in() + "o";
    EXPECT_EQ(RunBatchSplit(options, Split(), progress, notices), BatchOutcome::Completed);
    EXPECT_TRUE(fs::exists(in() + "o/a.jpg"));
    options.outputDir = in() + "o";
    EXPECT_EQ(RunBatchSplit(options, Split(), progress, notices), BatchOutcome::Completed);
    EXPECT_TRUE(fs::exists(in() + "o/a.jpg"));
    EXPECT_FALSE(fs::exists(in() + "o/o"));
}

// p.png lives outside the input and is reached only through links. Two links to the same directory
// give one set of tiles, under "linked". The second link is named with the directory already
// listed, and a link back to the input is named as a loop and not followed.
TEST_F(BatchRun, ALinkedDirectoryIsSplitUnderTheLinkOnceAndLoopsAreNamed) {
    Image("../elsewhere/p.png", 40, 20, {10, 20, 30});
    fs::create_directory_symlink(dir.dir() + "elsewhere", in() + "linked");
    fs::create_directory_symlink(dir.dir() + "elsewhere", in() + "linked_again");
    fs::create_directory_symlink(in(), in() + "loop");
    auto options = Options();
    options.splitTypes = {"*.png"};
    EXPECT_EQ(RunBatchSplit(options, Split(), progress, notices), BatchOutcome::Completed);
    EXPECT_EQ(Listing(),
              (std::set<std::string>{"linked/", "linked/p_1_1.png", "linked/p_1_2.png",
                                     "linked/p_2_1.png", "linked/p_2_2.png", "linked/p.htm"}));
    // The success text and the list of skipped entries arrive as one notice, each skipped line
    // starting with CRLF.
    ASSERT_EQ(notices.texts.size(), 1u);
    for (const std::string& line : {in() + "linked_again (与已列出的目录相同:" + in() + "linked)",
                                    in() + "loop (链接指向其所在的上级目录,形成循环)"})
        EXPECT_NE(notices.texts[0].find("\r\n" + line), std::string::npos) << notices.texts[0];
}

// A tree holding only an empty directory ends with NoFiles. The split notice carries the input
// path and the grid notice does not. Neither run makes the output directory.
TEST_F(BatchRun, EmptyTreesAndSameDirectoriesEndBeforeAnythingIsWritten) {
    fs::create_directories(in() + "only-an-empty-dir");
    auto options = Options();
    EXPECT_EQ(RunBatchSplit(options, Split(), progress, notices), BatchOutcome::NoFiles);
    EXPECT_EQ(notices.texts, std::vector<std::string>{"输入目录中未发现图像文件,请检查!" + in()});
    notices.texts.clear();
    // Default split mode and default line options.
    EXPECT_EQ(RunBatchGrid(options, {}, {}, progress, notices), BatchOutcome::NoFiles);
    EXPECT_EQ(notices.texts, std::vector<std::string>{"输入目录中未发现图像文件,请检查!"});
    EXPECT_FALSE(fs::exists(out()));  // nothing to do: not even the output directory

    // The same directory in another form is refused and nothing is touched.
    Image("keep.jpg", 10, 10, {5, 5, 5});
    const std::string before = ReadFile(in() + "keep.jpg");
    notices.texts.clear();
    options = Options();
    // "in/./" names the input itself. Refused comes before any mirror write, so keep.jpg stays as
    // it was.
    options.outputDir = dir.dir() + "in/./";
    options.mirrorTopBottom = true;
    options.mirrorTbTypes = {"*.jpg"};
    options.mirrorTbTags = "in";
    EXPECT_EQ(RunBatchSplit(options, Split(), progress, notices), BatchOutcome::Refused);
    EXPECT_EQ(notices.texts, std::vector<std::string>{"输出目录不能和输入目录相同!"});
    EXPECT_EQ(ReadFile(in() + "keep.jpg"), before);
}

// b.png has the png key but no image bytes, so its mirror load fails and the run ends with
// EndedByNotice. a.png, done before it, stays written.
TEST_F(BatchRun, MirrorOfAnUnreadableImageEndsTheRunWithItsNotice) {
    Image("a.png", 10, 10, {5, 5, 5});
    File("b.png", "not a png");
    File("c.txt");
    auto options = Options();
    options.mirrorLeftRight = true;
    options.mirrorLrTypes = {"*.png"};
    options.mirrorLrTags = "in";
    EXPECT_EQ(RunBatchSplit(options, Split(), progress, notices), BatchOutcome::EndedByNotice);
    EXPECT_EQ(notices.texts, std::vector<std::string>{"图像加载失败!" + in() + "b.png"});
    EXPECT_TRUE(fs::exists(out() + "a.png"));
    EXPECT_FALSE(fs::exists(out() + "c.txt"));  // files after the failing one are not processed
}

// A 3 x 3 image split into 5 x 5 gives zero-width tiles. The run throws an Error naming the file
// instead of sending a notice, and FAIL is reached only if nothing was thrown.
TEST_F(BatchRun, SplitFailureIsRaisedAfterTheProgressCloses) {
    Image("tiny.jpg", 3, 3, {5, 5, 5});
    auto options = Options();
    options.splitTypes = {"*.jpg"};
    try {
        RunBatchSplit(options, Split("5", "5"), progress, notices);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "分块后图像宽度不能为0!" + in() + "tiny.jpg");
    }
    EXPECT_TRUE(notices.texts.empty());
}

// The default mode puts lines at each image's own halves: x 50 and y 30 in the 100 x 60 image, x
// 500 and y 300 in the 1000 x 600 one. x 49 stays white, so the line does not spread left.
// photo.jpeg is copied unchanged, and the empty directory is kept.
TEST_F(BatchRun, GridRunFollowsEachImagesOwnSize) {
    Image("small.png", 100, 60, {255, 255, 255});
    Image("sub/large.png", 1000, 600, {255, 255, 255});
    File("photo.jpeg", "copied, not gridded");
    fs::create_directories(in() + "empty");
    auto options = Options();
    EXPECT_EQ(RunBatchGrid(options, {}, {"1", 0}, progress, notices), BatchOutcome::Completed);
    EXPECT_EQ(notices.texts, std::vector<std::string>{"图片批量添加网格成功!"});
    EXPECT_EQ(PixelOf(out() + "small.png", 50, 10), (Rgb{0, 0, 0}));
    EXPECT_EQ(PixelOf(out() + "small.png", 10, 30), (Rgb{0, 0, 0}));
    EXPECT_EQ(PixelOf(out() + "small.png", 49, 10), (Rgb{255, 255, 255}));
    EXPECT_EQ(PixelOf(out() + "sub/large.png", 500, 10), (Rgb{0, 0, 0}));
    EXPECT_EQ(PixelOf(out() + "sub/large.png", 10, 300), (Rgb{0, 0, 0}));
    EXPECT_EQ(ReadFile(out() + "photo.jpeg"), "copied, not gridded");
    EXPECT_TRUE(fs::is_directory(out() + "empty"));

    // By size 300 x 300: the small image gets no line. No copy: only images arrive.
    fs::remove_all(out());
    options = Options();
    options.copyOthers = false;
    // BySize with 300 x 300 cells puts lines at multiples of 300. The 100 x 60 image is too small
    // for any, and the large one gets one at x 300. Without copying, neither photo.jpeg nor empty/
    // is written.
    EXPECT_EQ(RunBatchGrid(options, {SplitMode::BySize, "2", "2", "300", "300"},
                           {"1", Rgb{0, 0, 0}}, progress, notices),
              BatchOutcome::Completed);
    EXPECT_EQ(PixelOf(out() + "small.png", 50, 10), (Rgb{255, 255, 255}));
    EXPECT_EQ(PixelOf(out() + "sub/large.png", 300, 10), (Rgb{0, 0, 0}));
    EXPECT_EQ(Listing(), (std::set<std::string>{"small.png", "sub/", "sub/large.png"}));
}

// gif and ico are gridded and written back in their own format, as the loaded fileType shows. The
// red line falls at x 20 in the 40 x 20 gif and at y 16 in the 32 x 32 icon.
TEST_F(BatchRun, GridRunGridsGifAndIconsInTheirOwnFormat) {
    Image("anim.gif", 40, 20, {255, 255, 255});
    Image("app.ico", 32, 32, {255, 255, 255});
    auto options = Options();
    EXPECT_EQ(RunBatchGrid(options, {}, {"1", Rgb{255, 0, 0}}, progress, notices),
              BatchOutcome::Completed);
    Bitmap gif;
    IOParams gifParams;
    ASSERT_TRUE(LoadImage(out() + "anim.gif", gif, gifParams));
    EXPECT_EQ(gifParams.fileType, "GIF");
    EXPECT_EQ(gif.pixel(20, 3), (Rgb{255, 0, 0}));
    EXPECT_EQ(gif.pixel(19, 3), (Rgb{255, 255, 255}));
    Bitmap ico;
    IOParams icoParams;
    ASSERT_TRUE(LoadImage(out() + "app.ico", ico, icoParams));
    EXPECT_EQ(icoParams.fileType, "ICO");
    EXPECT_EQ(ico.pixel(3, 16), (Rgb{255, 0, 0}));
}

// b.wmf is taken as grid input, but its bytes cannot be loaded, so the run throws an Error naming
// it. a.png stays written, and c.png.txt, whose last extension is .txt, is never reached.
TEST_F(BatchRun, GridRunEndsAtAMetafileItCannotRead) {
    Image("a.png", 10, 10, {5, 5, 5});
    File("b.wmf", "metafile bytes");
    File("c.png.txt");
    auto options = Options();
    try {
        RunBatchGrid(options, {}, {}, progress, notices);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "图像加载失败!" + in() + "b.wmf");
    }
    EXPECT_TRUE(fs::exists(out() + "a.png"));
    EXPECT_FALSE(fs::exists(out() + "c.png.txt"));
    EXPECT_TRUE(notices.texts.empty());
}

}  // namespace
}  // namespace sliceva::test
