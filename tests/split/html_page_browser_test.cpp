// The page must put the tiles back together in a real browser: a screenshot of it has
// to show the source image, pixel for pixel up to the browser's colour rounding.
#include <gtest/gtest.h>

#include <filesystem>

#include "split/tile_export.h"
#include "test_support.h"

namespace sliceva::test {
namespace {

class HtmlPageInBrowser : public ::testing::TestWithParam<const char*> {};

TEST_P(HtmlPageInBrowser, ScreenshotOfThePageShowsTheSource) {
    ASSERT_TRUE(ToolsAvailable({"chromium", "convert"}));
    ScratchDir dir;
    const std::string src = dir / GetParam();
    ASSERT_EQ(RunCommand("convert -size 300x200 plasma:green-yellow -seed 3 " + ShellQuote(src)).status, 0);

    SplitOptions options;
    options.mode.columns = "3";
    options.mode.rows = "2";
    options.formatIndex = 2;  // png
    const std::string out = dir.dir() + "页面/";
    TileGrid grid;
    NullProgress progress;
    SplitImageToFiles(options, src, out, 0, progress, nullptr, grid);

    const std::string page = out + std::filesystem::path(src).stem().string() + ".htm";
    ASSERT_TRUE(std::filesystem::exists(page));
    const std::string shot = dir / "shot.png";
    const std::string profile = dir / "profile";
    const auto run = RunCommand(
        "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
        "--disable-background-networking --disable-component-update --disable-sync "
        "--hide-scrollbars --force-device-scale-factor=1 --user-data-dir=" + ShellQuote(profile) +
        " --window-size=400,300 --screenshot=" + ShellQuote(shot) + " " +
        ShellQuote("file://" + page) + " 2>&1");
    ASSERT_TRUE(std::filesystem::exists(shot)) << run.out;

    // The body's default margin puts the table at 8, 8.
    const auto cmp = RunCommand("compare -metric AE -fuzz 1% " + ShellQuote(shot + "[300x200+8+8]") + " " +
                                ShellQuote(src) + " null: 2>&1");
    EXPECT_EQ(cmp.out, "0") << "pixels differing from the source: " << cmp.out;
}

INSTANTIATE_TEST_SUITE_P(Names, HtmlPageInBrowser, ::testing::Values("plain.png", "地图.png"),
                         [](const auto& info) { return info.index == 0 ? std::string("Latin") : std::string("Chinese"); });

}  // namespace
}  // namespace sliceva::test
