// Tiles cut with the source converted to sRGB hold ImageMagick's conversion of the source
// (through lcms2 as well) and no profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "split/tile_export.h"
#include "test_support.h"

namespace sliceva {
namespace {

using test::MustRun;
using test::RunCommand;
using test::ScratchDir;
using test::ShellQuote;

const char kIccDir[] = "/usr/share/color/icc/ghostscript/";

struct SrgbCase {
    const char* name;
    const char* source;   // file name of the source
    const char* make;     // ImageMagick arguments that make its pixels
    const char* profile;  // the profile assigned to them
    OutputFormat format;
    bool lossless;  // the tile's pixels can be compared level for level
};
void PrintTo(const SrgbCase& c, std::ostream* os) { *os << c.name; }

const SrgbCase kSrgbCases[] = {
    {"adobe rgb png to png", "rgb.png", "-size 64x48 plasma: -seed 2 -depth 8", "a98.icc",
     OutputFormat::Png, true},
    {"adobe rgb jpeg to png", "rgb.jpg", "-size 64x48 plasma: -seed 2 -depth 8", "a98.icc",
     OutputFormat::Png, true},
    {"adobe rgb jpeg to jpeg", "rgb.jpg", "-size 64x48 plasma: -seed 2 -depth 8", "a98.icc",
     OutputFormat::Jpg, false},
    {"prophoto tiff to tiff", "rgb.tif", "-size 64x48 plasma: -seed 5 -depth 8", "rommrgb.icc",
     OutputFormat::Tif, true},
    {"grey png to png", "grey.png", "-size 64x48 gradient: -colorspace Gray -depth 8",
     "ps_gray.icc", OutputFormat::Png, true},
};

// The largest difference of one byte between two byte strings of the same length.
int WorstDifference(const std::string& a, const std::string& b) {
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))));
    return worst;
}

class SrgbTiles : public ::testing::TestWithParam<SrgbCase> {};

TEST_P(SrgbTiles, TilesHoldTheConvertedPixelsAndNoProfile) {
    const SrgbCase& c = GetParam();
    ASSERT_TRUE(test::ToolsAvailable({"convert", "exiftool"}));
    ScratchDir dir;
    const std::string source = dir / c.source;
    const std::string srgb = std::string(kIccDir) + "srgb.icc";
    ASSERT_TRUE(test::Succeeds(std::string("convert ") + c.make + " -profile " +
                               ShellQuote(std::string(kIccDir) + c.profile) + " " +
                               ShellQuote(source)));

    SplitOptions options;
    options.format = c.format;
    options.writeHtml = false;
    options.look.toSrgb = true;
    SplitResult result;
    NullProgress progress;
    SplitImageToFiles(options, source, dir.dir() + "tiles/", ProgressMode::None, progress, result);
    ASSERT_EQ(result.tiles.size(), result.plan.tiles.size());
    ASSERT_FALSE(result.tiles.empty());
    const std::string& tile = result.tiles.back();
    EXPECT_EQ(RunCommand("exiftool -b -ICC_Profile " + ShellQuote(tile)).out, "");
    if (!c.lossless) return;

    const TileRect r = result.plan.tiles.back().Cut();
    const std::string crop = " -crop " + std::to_string(r.width) + "x" + std::to_string(r.height) +
                             "+" + std::to_string(r.x) + "+" + std::to_string(r.y) +
                             " +repage -depth 8 rgb:-";
    const std::string expected =
        MustRun("convert " + ShellQuote(source) + " -profile " + ShellQuote(srgb) + crop);
    const std::string stored = MustRun("convert " + ShellQuote(source) + crop);
    const std::string actual = MustRun("convert " + ShellQuote(tile) + " -depth 8 rgb:-");
    ASSERT_EQ(actual.size(), size_t(r.width) * r.height * 3);
    ASSERT_EQ(expected.size(), actual.size());
    // The stored pixels are far from their sRGB values, so a tile left unconverted fails.
    EXPECT_GT(WorstDifference(stored, expected), 1);
    EXPECT_LE(WorstDifference(actual, expected), 1);
}

INSTANTIATE_TEST_SUITE_P(Profiles, SrgbTiles, ::testing::ValuesIn(kSrgbCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
}  // namespace sliceva
