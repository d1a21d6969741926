// The page must put the tiles back together in a real browser, whatever the source is
// called and whichever kind of split cut it: a screenshot of it has to show the source
// image (the part the tiles cover), pixel for pixel up to the browser's colour rounding,
// and no name may run script.
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "split/html_page.h"
#include "split/lossless_split.h"
#include "split/tile_export.h"
#include "test_support.h"

namespace sliceva::test {
namespace {

namespace fs = std::filesystem;

// Sources are 4:4:4 JPEG files whose inner tile edges lie on multiples of 8, so that the
// lossless split can cut every case too.
std::string MakeJpeg(const std::string& path, int width, int height, const char* pattern) {
    return "convert -size " + std::to_string(width) + "x" + std::to_string(height) + " " + pattern +
           " -sampling-factor 1x1 -quality 95 jpg:" + ShellQuote(path);
}

// Runs the split of the given kind; the default one writes PNG tiles, the lossless one
// the source's own JPEG data.
void Split(bool lossless, SplitOptions options, const std::string& src, const std::string& out) {
    SplitResult result;
    NullProgress progress;
    if (lossless)
        SplitJpegLosslessly(options, src, out, ProgressMode::None, progress, result);
    else
        SplitImageToFiles(options, src, out, ProgressMode::None, progress, result);
}

struct PageCase {
    const char* label;
    const char* name;
    int width, height, columns, rows;
    int coveredWidth, coveredHeight;
    int overlap;  // pixels each tile reaches into its neighbours
};
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.label; }

class HtmlPageInBrowser : public ::testing::TestWithParam<std::tuple<PageCase, bool>> {};

TEST_P(HtmlPageInBrowser, ScreenshotOfThePageShowsTheSource) {
    ASSERT_TRUE(ToolsAvailable({"chromium", "convert", "compare"}));
    const auto& [c, lossless] = GetParam();
    ScratchDir dir;
    const std::string src = dir / c.name;
    ASSERT_TRUE(Succeeds(MakeJpeg(src, c.width, c.height, "plasma:green-yellow -seed 3")));

    SplitOptions options;
    options.mode.columnsText = std::to_string(c.columns);
    options.mode.rowsText = std::to_string(c.rows);
    options.cut.overlap = {c.overlap, c.overlap, false};
    if (!lossless) options.format = OutputFormat::Png;
    const std::string out = dir.dir() + "页面/";
    Split(lossless, options, src, out);

    const std::string page = out + fs::path(src).stem().string() + ".htm";
    ASSERT_TRUE(fs::exists(page));
    const std::string shot = dir / "shot.png";
    const auto run = RunCommand(
        HeadlessChromium(dir.path(), "--window-size=640,400 --screenshot=" + ShellQuote(shot) +
                                         " " + ShellQuote(FileUrl(page)) + " 2>&1"));
    ASSERT_TRUE(fs::exists(shot)) << run.out;

    // The body's default margin puts the table at 8, 8.
    const std::string covered =
        std::to_string(c.coveredWidth) + "x" + std::to_string(c.coveredHeight);
    const auto cmp =
        RunCommand("compare -metric AE -fuzz 1% " + ShellQuote(shot + "[" + covered + "+8+8]") +
                   " " + ShellQuote(src + "[" + covered + "+0+0]") + " null: 2>&1");
    EXPECT_EQ(cmp.out, "0") << "pixels differing from the source: " << cmp.out;
    // Beside and below the covered part the page is blank: no stretched row or column.
    const auto right = RunCommand("convert " +
                                  ShellQuote(shot + "[4x" + std::to_string(c.coveredHeight) + "+" +
                                             std::to_string(8 + c.coveredWidth) + "+8]") +
                                  " -format '%[fx:minima.intensity]' info:");
    EXPECT_EQ(right.out, "1");
}

const PageCase kPageCases[] = {
    {"Latin", "plain.jpg", 320, 208, 4, 2, 320, 208, 0},
    {"Chinese", "地图.jpg", 320, 208, 4, 2, 320, 208, 0},
    {"Quote", "a\"b.jpg", 320, 208, 4, 2, 320, 208, 0},
    {"Hash", "a#b.jpg", 320, 208, 4, 2, 320, 208, 0},
    {"Percent", "a%20b.jpg", 320, 208, 4, 2, 320, 208, 0},
    {"Question", "a?b.jpg", 320, 208, 4, 2, 320, 208, 0},
    {"Entity", "a&amp;b.jpg", 320, 208, 4, 2, 320, 208, 0},
    {"Space", "a b.jpg", 320, 208, 4, 2, 320, 208, 0},
    {"ColonBackslash", "a:b\\c.jpg", 320, 208, 4, 2, 320, 208, 0},
    {"Latin1Byte", "caf\xe9.jpg", 320, 208, 4, 2, 320, 208, 0},
    {"Newline", "a\nb.jpg", 320, 208, 4, 2, 320, 208, 0},
    // An even split drops the remainder: 2 x 2 of 321 x 209 covers 320 x 208.
    {"Remainder", "odd.jpg", 321, 209, 2, 2, 320, 208, 0},
    {"RemainderBothWays", "odd2.jpg", 241, 209, 3, 2, 240, 208, 0},
    // Overlapping tiles, cropped to their cores by the page; the files begin on the
    // 8 x 8 grid, so the lossless split cuts them too.
    {"Overlap", "overlap.jpg", 320, 208, 4, 2, 320, 208, 16},
};

INSTANTIATE_TEST_SUITE_P(Names, HtmlPageInBrowser,
                         ::testing::Combine(::testing::ValuesIn(kPageCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    (std::get<1>(info.param) ? "Lossless" : "Default");
                         });

class HtmlPageOfEitherSplit : public ::testing::TestWithParam<bool> {};

TEST_P(HtmlPageOfEitherSplit, ANameNeverRunsScript) {
    ASSERT_TRUE(ToolsAvailable({"chromium", "convert"}));
    const bool lossless = GetParam();
    ScratchDir dir;
    const std::string src =
        dir / "x\" onerror=\"document.body.setAttribute('data-hit','1')\" y=\".jpg";
    ASSERT_TRUE(Succeeds(MakeJpeg(src, 48, 48, "xc:red")));
    SplitOptions options;
    Split(lossless, options, src, dir.dir() + "out/");
    const std::string page = dir.dir() + "out/" + fs::path(src).stem().string() + ".htm";
    const auto dom = RunCommand(
        HeadlessChromium(dir.path(), "--dump-dom " + ShellQuote(FileUrl(page)) + " 2>/dev/null"));
    EXPECT_NE(dom.out.find("<body"), std::string::npos) << dom.out;
    EXPECT_EQ(dom.out.find("data-hit=\"1\""), std::string::npos) << dom.out;

    // The address prefix is the user's own URL text: escaped for the attribute, not encoded.
    options.addressPrefix = "http://h/a\"b' <c>&d/";
    Split(lossless, options, src, dir.dir() + "prefixed/");
    const std::string text =
        ReadFile(dir.dir() + "prefixed/" + fs::path(src).stem().string() + ".htm");
    EXPECT_NE(text.find("src=\"http://h/a&quot;b&#39; "
                        "&lt;c&gt;&amp;d/x%22%20onerror%3D%22document.body.setAttribute%28%27"
                        "data-hit%27%2C%271%27%29%22%20y%3D%22_1_1.jpg\""),
              std::string::npos)
        << text;
}

INSTANTIATE_TEST_SUITE_P(Kinds, HtmlPageOfEitherSplit, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "Lossless" : "Default");
});

}  // namespace
}  // namespace sliceva::test
