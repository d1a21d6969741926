// A DZI pyramid must be what a deep-zoom viewer expects and what libvips makes of the same
// picture: the same tiles with the same edges on every level, the same pixels up to
// rounding, the full-size level exact, and the description's numbers read back by a
// reader we did not write.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "test_support.h"

namespace sliceva::test {
namespace {

namespace fs = std::filesystem;

std::string Cli(const std::string& args) { return ShellQuote(SLICEVA_CLI_PATH) + " " + args; }

// Every tile under a pyramid's _files directory, by its path below it, with its size as
// ImageMagick reads it.
std::map<std::string, std::string> TileSizes(const std::string& filesDir) {
    std::map<std::string, std::string> sizes;
    std::istringstream lines(
        MustRun("identify -format '%d/%f %wx%h\\n' " + ShellQuote(filesDir) + "/*/*.png"));
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.rfind(' ');
        const std::string path = line.substr(0, space);
        sizes[fs::relative(path, filesDir).string()] = line.substr(space + 1);
    }
    return sizes;
}

std::string DziAttribute(const std::string& dzi, const std::string& xpath) {
    return Trimmed(
        MustRun("xmllint --xpath " + ShellQuote("string(" + xpath + ")") + " " + ShellQuote(dzi)));
}

// ImageMagick's comparison of two pictures: "inf" when equal, else the PSNR in dB.
double Psnr(const std::string& a, const std::string& b) {
    const std::string said =
        RunCommand("compare -metric PSNR " + ShellQuote(a) + " " + ShellQuote(b) + " null: 2>&1")
            .out;
    return said.starts_with("inf") ? 1e9 : std::stod(said);
}

struct Picture {
    int width, height;
};

class DziPyramid : public ::testing::TestWithParam<Picture> {};

TEST_P(DziPyramid, MatchesLibvipsLevelByLevel) {
    ASSERT_TRUE(ToolsAvailable({"vips", "identify", "compare", "convert", "xmllint"}));
    const Picture picture = GetParam();
    ScratchDir dir;
    const std::string source = dir / "source.png";
    ASSERT_TRUE(Succeeds("convert -seed 7 -size " + std::to_string(picture.width) + "x" +
                         std::to_string(picture.height) + " plasma:fractal -depth 8 " +
                         ShellQuote(source)));
    ASSERT_TRUE(Succeeds(
        Cli("pyramid -q --format png " + ShellQuote(source) + " -o " + ShellQuote(dir / "ours"))));
    ASSERT_TRUE(Succeeds("vips dzsave " + ShellQuote(source) + " " + ShellQuote(dir / "vips") +
                         " --tile-size 254 --overlap 1 --suffix .png"));

    const std::string dzi = dir / "ours.dzi";
    const std::string image = "/*[local-name()='Image']";
    EXPECT_EQ(DziAttribute(dzi, image + "/@TileSize"), "254");
    EXPECT_EQ(DziAttribute(dzi, image + "/@Overlap"), "1");
    EXPECT_EQ(DziAttribute(dzi, image + "/@Format"), "png");
    EXPECT_EQ(DziAttribute(dzi, image + "/*[local-name()='Size']/@Width"),
              std::to_string(picture.width));
    EXPECT_EQ(DziAttribute(dzi, image + "/*[local-name()='Size']/@Height"),
              std::to_string(picture.height));

    const std::map<std::string, std::string> ours = TileSizes(dir / "ours_files");
    ASSERT_EQ(ours, TileSizes(dir / "vips_files"));

    // The full-size level is the source itself; the others are libvips's reduction of it.
    int fullLevel = 0;  // the levels halve down to 1x1, which is level 0
    while ((1 << fullLevel) < std::max(picture.width, picture.height)) ++fullLevel;
    for (const auto& [tile, size] : ours) {
        const double psnr = Psnr(dir / ("ours_files/" + tile), dir / ("vips_files/" + tile));
        if (tile.starts_with(std::to_string(fullLevel) + "/"))
            EXPECT_EQ(psnr, 1e9) << tile << " differs from the source";
        else
            EXPECT_GE(psnr, 40) << tile;
    }
}

INSTANTIATE_TEST_SUITE_P(OddSizes, DziPyramid,
                         ::testing::Values(Picture{601, 333}, Picture{255, 509}, Picture{1, 1},
                                           Picture{513, 2}, Picture{254, 254}));

// The source's colour profile travels into the tiles of every level, where a viewer needs it
// to show the colours as the source does; exiftool reads it back.
TEST(DziPyramidRecord, EveryLevelCarriesTheSourcesProfile) {
    ASSERT_TRUE(ToolsAvailable({"convert", "exiftool"}));
    const std::string profile = "/usr/share/color/icc/ghostscript/a98.icc";
    ScratchDir dir;
    const std::string source = dir / "source.jpg";
    ASSERT_TRUE(Succeeds("convert -size 300x200 gradient:red-blue -profile " + profile + " " +
                         ShellQuote(source)));
    ASSERT_TRUE(
        Succeeds(Cli("pyramid -q " + ShellQuote(source) + " -o " + ShellQuote(dir / "out"))));
    const std::string expected = ReadFile(profile);
    for (const char* tile : {"out_files/9/1_0.jpg", "out_files/8/0_0.jpg", "out_files/0/0_0.jpg"})
        EXPECT_EQ(MustRun("exiftool -b -icc_profile " + ShellQuote(dir / tile)), expected) << tile;
}

// A tile that cannot be written ends the run with its path and the reason, and the tiles
// written before it are still listed: nothing is left out silently.
TEST(DziPyramidFailure, ATileThatCannotBeWrittenIsReportedAndTheOthersListed) {
    ASSERT_TRUE(ToolsAvailable({"convert"}));
    ScratchDir dir;
    const std::string source = dir / "source.png";
    ASSERT_TRUE(Succeeds("convert -size 300x200 xc:teal " + ShellQuote(source)));
    fs::create_directories(dir / "out_files");
    WriteFile(dir / "out_files/0", "a file where the 1x1 level's directory would go");
    const CommandResult run =
        RunCommand(Cli("pyramid --json " + ShellQuote(source) + " -o " + ShellQuote(dir / "out")));
    EXPECT_EQ(run.status, 1);
    const nlohmann::json out = nlohmann::json::parse(run.out);
    ASSERT_TRUE(out["error"].is_string());
    EXPECT_NE(out["error"].get<std::string>().find(dir / "out_files/0"), std::string::npos)
        << out["error"];
    // Every tile above the 1x1 level was written: 2 on the full-size level, 1 on each of
    // the eight below it.
    EXPECT_EQ(out["written"].size(), 10u) << out["written"];
    for (const nlohmann::json& path : out["written"])
        EXPECT_TRUE(fs::exists(path.get<std::string>())) << path;
    EXPECT_FALSE(fs::exists(dir / "out.dzi"));
}

// Peak memory follows the width: a picture whose decoded pixels are several times the
// address space the run may use still makes its pyramid.
TEST(DziPyramidBound, BuildsAPictureFarLargerThanItsAddressSpace) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves terabytes of address space for itself";
#endif
    ASSERT_TRUE(ToolsAvailable({"vips"}));
    ScratchDir dir;
    const std::string source = dir / "big.jpg";  // 20000 x 20000 x 3 = 1.2 GB decoded
    ASSERT_TRUE(Succeeds("vips black " + ShellQuote(source) + " 20000 20000 --bands 3"));
    // A third of the decoded size, plus the ~100 MB the program's libraries map before any work.
    const CommandResult run = RunCommand(
        "ulimit -v 502400; exec " + Cli("pyramid -q --tile 1024 --overlap 0 " + ShellQuote(source) +
                                        " -o " + ShellQuote(dir / "big") + " 2>&1"));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(MustRun("identify -format '%wx%h' " + ShellQuote(dir / "big_files/15/19_19.jpg")),
              "544x544");
    EXPECT_TRUE(fs::exists(dir / "big_files/0/0_0.jpg"));
}

}  // namespace
}  // namespace sliceva::test
