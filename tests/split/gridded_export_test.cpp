/*
 * Tests for SaveGriddedImage, which loads a source file, draws the grid overlay over it, flattens
 * the layers and saves the result to a target path. The fixture makes source pictures with
 * ImageMagick's convert in a scratch directory. The results are checked against DrawGridOverlay
 * followed by FlattenLayers run here, and against ImageMagick's own pixel reads. A shared TileGrid
 * receives the grid of each call.
 */
#include "split/gridded_export.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "imaging/bitmap_helpers.h"
#include "imaging/image_io.h"
#include "support/error.h"
#include "test_support.h"

namespace sliceva::test {
namespace {

class GriddedExport : public ::testing::Test {
protected:
    // A failed convert is recorded as a test failure, but the path is returned anyway.
    std::string Make(const std::string& name, const std::string& args) {
        const std::string path = dir / name;
        EXPECT_EQ(RunCommand("convert " + args + " " + ShellQuote(path)).status, 0);
        return path;
    }
    ScratchDir dir;
    TileGrid grid;
};

TEST_F(GriddedExport, SavedFileIsTheOverlayOverTheSourcePixelForPixel) {
    const std::string src = Make("s.png", "-size 100x60 plasma:red-blue -seed 4 -depth 8");
    // The two directory levels do not exist yet; the comparison below needs the file to have been
    // written there.
    const std::string target = dir / "out/deeper/g.png";
    const LineOptions line{"3", Rgb{0, 255, 0}};  // green, offset 1
    SaveGriddedImage(src, target, SplitModeOptions{}, line, grid);

    // Expected: the source with our own overlay flattened over it.
    LayeredImage expected;
    // The source goes into the image's base bitmap with its params, the same way the function
    // under test loads it.
    ASSERT_TRUE(LoadImage(src, expected.image().bitmap, expected.params));
    expected.sourcePath = src;
    DrawGridOverlay(expected, SplitModeOptions{}, line, grid);
    FlattenLayers(expected);
    const std::string expectedPath = dir / "expected.ppm";
    // Write the expectation in a format ImageMagick reads, through plain bytes.
    {
        // The header states 100x60 and 8-bit samples. Each row's stride bytes follow it.
        std::string ppm = "P6\n100 60\n255\n";
        const Bitmap& b = expected.image().bitmap;
        for (int y = 0; y < b.height(); ++y)
            ppm.append(reinterpret_cast<const char*>(b.row(y)), b.stride());
        WriteFile(expectedPath, ppm);
    }
    // The AE metric counts differing pixels, and compare prints it on stderr, hence 2>&1. "0"
    // means every pixel matches.
    EXPECT_EQ(RunCommand("compare -metric AE " + ShellQuote(target) + " " +
                         ShellQuote(expectedPath) + " null: 2>&1")
                  .out,
              "0");
    // And the lines are where the overlay puts them: column 49 green, column 47 the source.
    EXPECT_EQ(
        RunCommand("convert " + ShellQuote(target) + " -format '%[pixel:p{49,10}]' info:").out,
        "srgb(0,255,0)");
    // The [1x1+47+10] crop compares the single pixel at column 47 of the target and of the source.
    EXPECT_EQ(RunCommand("compare -metric AE " + ShellQuote(target + "[1x1+47+10]") + " " +
                         ShellQuote(src + "[1x1+47+10]") + " null: 2>&1")
                  .out,
              "0");
}

TEST_F(GriddedExport, TransparentAreasTakeTheBackgroundColour) {
    // The picture is transparent except for an opaque red 10x10 square in the top-left corner.
    const std::string src =
        Make("alpha.png", "-size 40x40 xc:none -fill red -draw 'rectangle 0,0 9,9'");
    const std::string target = dir / "g.png";
    SaveGriddedImage(src, target, SplitModeOptions{}, {"0", Rgb{0, 0, 0}}, grid);
    // The transparent pixel at 30,30 comes out as grey 240, the red one stays red, and the whole
    // saved image is opaque.
    EXPECT_EQ(RunCommand("convert " + ShellQuote(target) +
                         " -format '%[pixel:p{30,30}] %[pixel:p{5,5}] %[opaque]' info:")
                  .out,
              "srgb(240,240,240) srgb(255,0,0) true");
}

TEST_F(GriddedExport, WidthZeroGivesTheSourceReEncoded) {
    const std::string src = Make("s.png", "-size 30x30 plasma: -seed 9 -depth 8");
    const std::string target = dir / "copy.png";
    // Width "0" draws no line, so the target must match the source pixel for pixel.
    SaveGriddedImage(src, target, SplitModeOptions{}, {"0", Rgb{0, 0, 0}}, grid);
    EXPECT_EQ(RunCommand("compare -metric AE " + ShellQuote(src) + " " + ShellQuote(target) +
                         " null: 2>&1")
                  .out,
              "0");
}

TEST_F(GriddedExport, FailuresRaiseTheirMessagesAndWriteNothing) {
    const std::string src = Make("s.png", "-size 30x30 xc:white");
    const struct {
        std::string source, target;
        SplitModeOptions split;
        std::string message;
    } cases[] = {
        {dir / "missing.png", dir / "a.png", {}, ""},  // cannot open: the platform's message
        {dir / "s.png", dir / "x.emf", {}, "图像保存失败!" + (dir / "x.emf")},
        {dir / "s.png", dir / "x.unknown", {}, "图像保存失败!" + (dir / "x.unknown")},
        {dir / "s.png",
         dir / "y.png",
         {SplitMode::Even, "31", "2", "", ""},
         "分块后图像宽度不能为0!" + src},
    };
    // Every case must throw and must leave no file at its target path.
    for (const auto& c : cases) {
        try {
            SaveGriddedImage(c.source, c.target, c.split, {}, grid);
            ADD_FAILURE() << "no error for " << c.target;
        } catch (const Error& e) {
            if (!c.message.empty())
                EXPECT_EQ(std::string(e.what()), c.message);
            else
                EXPECT_EQ(std::string(e.what()).rfind("Cannot open file", 0), 0u) << e.what();
        }
        EXPECT_FALSE(std::filesystem::exists(c.target)) << c.target;
    }
    // A file with a .png name but junk content fails to load, which gives the load-failure
    // message.
    WriteFile(dir / "junk.png", "junk");
    try {
        SaveGriddedImage(dir / "junk.png", dir / "z.png", {}, {}, grid);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "图像加载失败!" + (dir / "junk.png"));
    }
}

// The gridded copy is made band by band: a line that crosses from one band into the next
// and a half-transparent source come out as the whole view flattens them, byte for byte.
TEST_F(GriddedExport, BandsGiveTheFileOfTheWholeView) {
    // A 3000x2000 gradient with alpha set to 60%, so flattening blends every pixel with the
    // background.
    const std::string src = Make("wide.png",
                                 "-size 3000x2000 gradient:red-blue -alpha set -channel A "
                                 "-evaluate set 60% +channel");
    SplitModeOptions split;
    split.kind = SplitMode::BySize;
    split.tileWidthText = "700";
    split.tileHeightText = "1864";  // the first band ends at row 1863 (16 MiB of 9000-byte rows)
    const LineOptions line{"5", Rgb{255, 0, 0}};
    // The check is run for both a lossless and a lossy format.
    for (const char* ext : {".png", ".jpg"}) {
        SCOPED_TRACE(ext);
        const std::string target = dir / (std::string("gridded") + ext);
        SaveGriddedImage(src, target, split, line, grid);

        LayeredImage expected;
        ASSERT_TRUE(LoadImage(src, expected.image().bitmap, expected.params));
        expected.sourcePath = src;
        DrawGridOverlay(expected, split, line, grid);
        FlattenLayers(expected);
        const std::string expectedPath = dir / (std::string("expected") + ext);
        // The expectation is saved through the same SaveImage with the same params, so comparing
        // the bytes also compares the encoder input.
        ASSERT_TRUE(SaveImage(expectedPath, expected.image().bitmap, expected.params));
        EXPECT_TRUE(ReadFile(target) == ReadFile(expectedPath));
    }
}

TEST_F(GriddedExport, SavingOntoTheSourceReplacesIt) {
    const std::string src = Make("self.png", "-size 20x20 xc:white");
    // Source and target are the same file. Afterwards pixel 10,3 on the vertical line is black, so
    // the white source was replaced.
    SaveGriddedImage(src, src, SplitModeOptions{}, {"1", Rgb{0, 0, 0}}, grid);
    EXPECT_EQ(RunCommand("convert " + ShellQuote(src) + " -format '%[pixel:p{10,3}]' info:").out,
              "gray(0)");
}

}  // namespace
}  // namespace sliceva::test
