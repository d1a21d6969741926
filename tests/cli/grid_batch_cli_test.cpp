/*
 * Drives the CLI's grid and batch commands on white pictures made with the project's own imaging
 * calls, then checks exit status, printed text, which files exist and, through LoadImage, single
 * pixels. In every case checked here, status 1 marks a failed run or save and status 2 a rejected
 * argument.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "imaging/image_io.h"
#include "test_support.h"

namespace sliceva::test {
namespace {

namespace fs = std::filesystem;

std::string Cli(const std::string& args) { return ShellQuote(SLICEVA_CLI_PATH) + " " + args; }

void WhiteImage(const std::string& path, int w, int h) {
    Bitmap b(w, h);
    b.fill({255, 255, 255});
    IOParams params;
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(SaveImage(path, b, params));
}

// A failed load leaves the bitmap empty; the default Rgb is returned instead of reading from it,
// and the EXPECT records the failure.
Rgb Pixel(const std::string& path, int x, int y) {
    Bitmap b;
    IOParams p;
    EXPECT_TRUE(LoadImage(path, b, p)) << path;
    return b.empty() ? Rgb{} : b.pixel(x, y);
}

TEST(GridCli, BurnsTheGridInWithTheLineFlags) {
    ScratchDir dir;
    // A 100-wide picture in 4 columns has its first boundary at x = 25; a 2-pixel line covers x =
    // 24 and 25 in FF8000, that is (255, 128, 0), and x = 26 stays white.
    WhiteImage(dir / "w.png", 100, 50);
    const auto r =
        RunCommand(Cli("grid " + ShellQuote(dir / "w.png") + " -o " + ShellQuote(dir / "g/w.png") +
                       " --cols 4 --rows 1 --line-width 2 --line-colour FF8000 2>&1"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Pixel(dir / "g/w.png", 24, 10), (Rgb{255, 128, 0}));
    EXPECT_EQ(Pixel(dir / "g/w.png", 25, 10), (Rgb{255, 128, 0}));
    EXPECT_EQ(Pixel(dir / "g/w.png", 26, 10), (Rgb{255, 255, 255}));

    // An extension with no image writer makes the save fail with status 1 and a message naming the
    // output path.
    const auto bad = RunCommand(Cli("grid " + ShellQuote(dir / "w.png") + " -o " +
                                    ShellQuote(dir / "x.nowriter") + " 2>&1"));
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "图像保存失败!" + (dir / "x.nowriter") + "\n");
    // a.png does not exist, so status 2 rather than 1 shows the colour name is refused as usage
    // before any load.
    EXPECT_EQ(RunCommand(Cli("grid a.png -o b.png --line-colour red 2>/dev/null")).status, 2);
}

TEST(BatchCli, RunsPrintNoticesAndExitWithTheirOutcome) {
    ScratchDir dir;
    WhiteImage(dir / "in/a/p.jpg", 40, 40);
    WriteFile(dir / "in/a/notes.txt", "n");
    const std::string io =
        " --input " + ShellQuote(dir / "in") + " --output " + ShellQuote(dir / "out");

    // --no-copy leaves notes.txt behind; the 40 x 40 picture yields a tile p_2_2.
    auto r =
        RunCommand(Cli("batch split" + io + " --split-types jpg,png --no-copy --format png -q"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "批量分割图片成功!\n");
    EXPECT_TRUE(fs::exists(dir / "out/a/p_2_2.png"));
    EXPECT_FALSE(fs::exists(dir / "out/a/notes.txt"));

    r = RunCommand(Cli("batch split" + io + " --tagged-only zzz -q"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(dir / "out/a/p.jpg"), ReadFile(dir / "in/a/p.jpg"));  // untagged: copied

    r = RunCommand(Cli("batch grid" + io + " --no-empty-dirs -q"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "图片批量添加网格成功!\n");

    r = RunCommand(Cli("batch split --input " + ShellQuote(dir / "missing") + " --output " +
                       ShellQuote(dir / "o") + " -q"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "输入目录不存在,请检查!\n");

    // An unsupported split type and an unknown batch command are both usage errors.
    EXPECT_EQ(RunCommand(Cli("batch split" + io + " --split-types gif 2>/dev/null")).status, 2);
    EXPECT_EQ(RunCommand(Cli("batch shuffle" + io + " 2>/dev/null")).status, 2);
}

// Without --split-types each of the four picture types is split and none is copied, while the text
// file is still copied.
TEST(BatchCli, SplitsEveryTypeWithoutTypeFlag) {
    ScratchDir dir;
    for (const char* ext : {"jpg", "tif", "bmp", "png"})
        WhiteImage(dir / ("in/a/p." + std::string(ext)), 40, 20);
    WriteFile(dir / "in/a/notes.txt", "n");
    const auto r = RunCommand(Cli("batch split --input " + ShellQuote(dir / "in") + " --output " +
                                  ShellQuote(dir / "out") + " --cols 2 --rows 1 -q 2>&1"));
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* ext : {"jpg", "tif", "bmp", "png"}) {
        EXPECT_TRUE(fs::exists(dir / ("out/a/p_1_2." + std::string(ext)))) << ext;
        EXPECT_FALSE(fs::exists(dir / ("out/a/p." + std::string(ext)))) << ext;  // not copied
    }
    EXPECT_TRUE(fs::exists(dir / "out/a/notes.txt"));
}

}  // namespace
}  // namespace sliceva::test
