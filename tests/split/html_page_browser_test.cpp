// The page must put the tiles back together in a real browser, whatever the source is
// called: a screenshot of it has to show the source image (the part the tiles cover),
// pixel for pixel up to the browser's colour rounding, and no name may run script.
#include <gtest/gtest.h>

#include <filesystem>

#include "split/tile_export.h"
#include "test_support.h"

namespace sliceva::test {
namespace {

namespace fs = std::filesystem;

// A file URL for a local path, each segment percent-encoded.
std::string FileUrl(const std::string& path) {
    std::string url = "file://";
    size_t start = 1;  // past the leading '/'
    for (;;) {
        const size_t slash = path.find('/', start);
        url += "/" + PercentEncode(path.substr(
                         start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return url;
        start = slash + 1;
    }
}

std::string Chromium(const ScratchDir& dir, const std::string& what) {
    return "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic "
           "--no-first-run "
           "--disable-background-networking --disable-component-update --disable-sync "
           "--hide-scrollbars --force-device-scale-factor=1 --user-data-dir=" +
           ShellQuote(dir / "profile") + " " + what;
}

struct PageCase {
    const char* label;
    const char* name;
    int width, height, columns, rows;
    int coveredWidth, coveredHeight;
};
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.label; }

class HtmlPageInBrowser : public ::testing::TestWithParam<PageCase> {};

TEST_P(HtmlPageInBrowser, ScreenshotOfThePageShowsTheSource) {
    ASSERT_TRUE(ToolsAvailable({"chromium", "convert", "compare"}));
    const PageCase& c = GetParam();
    ScratchDir dir;
    const std::string src = dir / c.name;
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    ASSERT_EQ(
        RunCommand("convert -size " + size + " plasma:green-yellow -seed 3 png:" + ShellQuote(src))
            .status,
        0);

    SplitOptions options;
    options.mode.columnsText = std::to_string(c.columns);
    options.mode.rowsText = std::to_string(c.rows);
    options.format = OutputFormat::Png;
    const std::string out = dir.dir() + "页面/";
    TileGrid grid;
    NullProgress progress;
    SplitImageToFiles(options, src, out, ProgressMode::None, progress, nullptr, grid);

    const std::string page = out + fs::path(src).stem().string() + ".htm";
    ASSERT_TRUE(fs::exists(page));
    const std::string shot = dir / "shot.png";
    const auto run =
        RunCommand(Chromium(dir, "--window-size=640,400 --screenshot=" + ShellQuote(shot) + " " +
                                     ShellQuote(FileUrl(page)) + " 2>&1"));
    ASSERT_TRUE(fs::exists(shot)) << run.out;

    // The body's default margin puts the table at 8, 8.
    const std::string covered =
        std::to_string(c.coveredWidth) + "x" + std::to_string(c.coveredHeight);
    const auto cmp =
        RunCommand("compare -metric AE -fuzz 1% " + ShellQuote(shot + "[" + covered + "+8+8]") +
                   " " + ShellQuote("png:" + src + "[" + covered + "+0+0]") + " null: 2>&1");
    EXPECT_EQ(cmp.out, "0") << "pixels differing from the source: " << cmp.out;
    // Beside and below the covered part the page is blank: no stretched row or column.
    const auto right = RunCommand("convert " +
                                  ShellQuote(shot + "[4x" + std::to_string(c.coveredHeight) + "+" +
                                             std::to_string(8 + c.coveredWidth) + "+8]") +
                                  " -format '%[fx:minima.intensity]' info:");
    EXPECT_EQ(right.out, "1");
}

const PageCase kPageCases[] = {
    {"Latin", "plain.png", 300, 200, 3, 2, 300, 200},
    {"Chinese", "地图.png", 300, 200, 3, 2, 300, 200},
    {"Quote", "a\"b.png", 300, 200, 3, 2, 300, 200},
    {"Hash", "a#b.png", 300, 200, 3, 2, 300, 200},
    {"Percent", "a%20b.png", 300, 200, 3, 2, 300, 200},
    {"Question", "a?b.png", 300, 200, 3, 2, 300, 200},
    {"Entity", "a&amp;b.png", 300, 200, 3, 2, 300, 200},
    {"Space", "a b.png", 300, 200, 3, 2, 300, 200},
    {"ColonBackslash", "a:b\\c.png", 300, 200, 3, 2, 300, 200},
    {"Latin1Byte", "caf\xe9.png", 300, 200, 3, 2, 300, 200},
    {"Newline", "a\nb.png", 300, 200, 3, 2, 300, 200},
    // An even split drops the remainder: 2 x 2 of 500 x 281 covers 500 x 280.
    {"Remainder", "odd.png", 500, 281, 2, 2, 500, 280},
    {"RemainderBothWays", "odd2.png", 301, 203, 3, 2, 300, 202},
};

INSTANTIATE_TEST_SUITE_P(Names, HtmlPageInBrowser, ::testing::ValuesIn(kPageCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(HtmlPage, ANameNeverRunsScript) {
    ASSERT_TRUE(ToolsAvailable({"chromium", "convert"}));
    ScratchDir dir;
    const std::string src =
        dir / "x\" onerror=\"document.body.setAttribute('data-hit','1')\" y=\".png";
    ASSERT_EQ(RunCommand("convert -size 40x40 xc:red png:" + ShellQuote(src)).status, 0);
    TileGrid grid;
    NullProgress progress;
    SplitOptions options;
    SplitImageToFiles(options, src, dir.dir() + "out/", ProgressMode::None, progress, nullptr,
                      grid);
    const std::string page = dir.dir() + "out/" + fs::path(src).stem().string() + ".htm";
    const auto dom =
        RunCommand(Chromium(dir, "--dump-dom " + ShellQuote(FileUrl(page)) + " 2>/dev/null"));
    EXPECT_NE(dom.out.find("<body"), std::string::npos) << dom.out;
    EXPECT_EQ(dom.out.find("data-hit=\"1\""), std::string::npos) << dom.out;

    // The address prefix is the user's own URL text: escaped for the attribute, not encoded.
    options.addressPrefix = "http://h/a\"b' <c>&d/";
    SplitImageToFiles(options, src, dir.dir() + "prefixed/", ProgressMode::None, progress, nullptr,
                      grid);
    const std::string text =
        ReadFile(dir.dir() + "prefixed/" + fs::path(src).stem().string() + ".htm");
    EXPECT_NE(text.find("src=\"http://h/a&quot;b&#39; "
                        "&lt;c&gt;&amp;d/x%22%20onerror%3D%22document.body.setAttribute%28%27"
                        "data-hit%27%2C%271%27%29%22%20y%3D%22_1_1.png\""),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace sliceva::test
