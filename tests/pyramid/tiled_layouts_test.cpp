// XYZ and Zoomify pyramids hold the tiles libvips writes for the same layout, named and
// sized alike; an IIIF pyramid's info.json holds the picture's numbers and every size it
// lists is there as a whole picture of that size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "test_support.h"

namespace sliceva::test {
namespace {

namespace fs = std::filesystem;

std::string Cli(const std::string& args) { return ShellQuote(SLICEVA_CLI_PATH) + " " + args; }

// Every picture below `dir` by its path there (through `rename`), with its size as
// ImageMagick reads it.
std::map<std::string, std::string> Pictures(const fs::path& dir,
                                            std::string (*rename)(const std::string&)) {
    std::map<std::string, std::string> sizes;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".png" && ext != ".jpg") continue;
        const std::string name = fs::relative(entry.path(), dir).string();
        if (name == "blank.png") continue;  // libvips's shared blank tile
        sizes[rename(name)] =
            MustRun("identify -format '%wx%h' " + ShellQuote(entry.path().string()));
    }
    return sizes;
}

std::string AsIs(const std::string& name) { return name; }
// libvips's Google layout is Z/Y/X; the slippy-map order is Z/X/Y.
std::string SwapXY(const std::string& name) {
    const size_t a = name.find('/'), b = name.find('/', a + 1), dot = name.rfind('.');
    return name.substr(0, a + 1) + name.substr(b + 1, dot - b - 1) + "/" +
           name.substr(a + 1, b - a - 1) + name.substr(dot);
}

struct LayoutCase {
    const char* ours;
    const char* vips;
    std::string (*rename)(const std::string&);
};

class TiledLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(TiledLayout, HoldsTheTilesLibvipsWrites) {
    ASSERT_TRUE(ToolsAvailable({"vips", "identify", "convert"}));
    const LayoutCase layout = GetParam();
    ScratchDir dir;
    const std::string source = dir / "source.png";
    ASSERT_TRUE(
        Succeeds("convert -seed 5 -size 700x300 plasma:fractal -depth 8 " + ShellQuote(source)));
    ASSERT_TRUE(Succeeds(Cli("pyramid -q --format png --layout " + std::string(layout.ours) + " " +
                             ShellQuote(source) + " -o " + ShellQuote(dir / "ours"))));
    ASSERT_TRUE(Succeeds("vips dzsave " + ShellQuote(source) + " " + ShellQuote(dir / "vips") +
                         " --suffix .png --layout " + layout.vips));
    EXPECT_EQ(Pictures(dir / "ours", AsIs), Pictures(dir / "vips", layout.rename));
}

INSTANTIATE_TEST_SUITE_P(Layouts, TiledLayout,
                         ::testing::Values(LayoutCase{"xyz", "google", SwapXY},
                                           LayoutCase{"zoomify", "zoomify", AsIs}));

TEST(IiifLayout, InfoHoldsThePicturesNumbersAndItsSizes) {
    ASSERT_TRUE(ToolsAvailable({"identify", "convert"}));
    ScratchDir dir;
    const std::string source = dir / "source.png";
    ASSERT_TRUE(Succeeds("convert -size 601x333 xc:teal " + ShellQuote(source)));
    ASSERT_TRUE(Succeeds(
        Cli("pyramid -q --layout iiif " + ShellQuote(source) + " -o " + ShellQuote(dir / "iiif"))));
    std::ifstream in(dir / "iiif/info.json");
    const nlohmann::json info = nlohmann::json::parse(in);
    EXPECT_EQ(info["@context"], "http://iiif.io/api/image/3/context.json");
    EXPECT_EQ(info["profile"], "level0");
    EXPECT_EQ(info["width"], 601);
    EXPECT_EQ(info["height"], 333);
    EXPECT_EQ(info["tiles"][0]["width"], 256);
    // 601 wide halves ten times down to one pixel.
    EXPECT_EQ(info["tiles"][0]["scaleFactors"].size(), 11u);
    ASSERT_FALSE(info["sizes"].empty());
    for (const nlohmann::json& size : info["sizes"]) {
        const std::string width = std::to_string(int(size["width"]));
        EXPECT_EQ(MustRun("identify -format '%wx%h' " +
                          ShellQuote(dir / ("iiif/full/" + width + ",/0/default.jpg"))),
                  width + "x" + std::to_string(int(size["height"])));
    }
    // The full-size corner tile: the region in the picture's pixels, then its width.
    EXPECT_EQ(MustRun("identify -format '%wx%h' " +
                      ShellQuote(dir / "iiif/512,256,89,77/89,/0/default.jpg")),
              "89x77");
}

}  // namespace
}  // namespace sliceva::test
