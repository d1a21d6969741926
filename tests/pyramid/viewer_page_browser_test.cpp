// The page beside a pyramid shows the picture in a real browser, opened from the file
// system: at the home view the whole picture fitted, and at one corner its own pixels,
// each time the source scaled to that view up to the browser's resampling, with no seam
// where tiles meet.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace sliceva::test {
namespace {

std::string Cli(const std::string& args) { return ShellQuote(SLICEVA_CLI_PATH) + " " + args; }

// The picture is 1200 x 800 and the view 600 x 400: the home view shows it at half size.
constexpr int kViewWidth = 600, kViewHeight = 400;

struct ViewCase {
    const char* layout;
    const char* fragment;  // the part of the picture to show: "" for the home view
    const char* region;    // that part, as ImageMagick crops it from the source
};
void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.layout << " #" << c.fragment; }

class ViewerPageInBrowser : public ::testing::TestWithParam<ViewCase> {};

TEST_P(ViewerPageInBrowser, ShowsTheSourceWithoutSeams) {
    ASSERT_TRUE(ToolsAvailable({"chromium", "convert", "compare"}));
    const ViewCase view = GetParam();
    ScratchDir dir;
    const std::string source = dir / "source.png";
    ASSERT_TRUE(Succeeds("convert -seed 3 -size 1200x800 plasma:green-yellow -blur 0x2 -depth 8 " +
                         ShellQuote(source)));
    ASSERT_TRUE(Succeeds(Cli("pyramid -q --format png --layout " + std::string(view.layout) + " " +
                             ShellQuote(source) + " -o " + ShellQuote(dir / "pic"))));
    // A frame of a fixed size: headless Chromium lays a page out in a smaller window than
    // the one it takes the screenshot of, and the viewer would be caught between the two.
    const std::string frame = dir / "frame.html";
    WriteFile(frame, "<!DOCTYPE html><body style=\"margin:0\"><iframe src=\"pic.html#" +
                         std::string(view.fragment) + "\" width=\"" + std::to_string(kViewWidth) +
                         "\" height=\"" + std::to_string(kViewHeight) +
                         "\" style=\"border:0; display:block\"></iframe></body>");
    const std::string shot = dir / "shot.png";
    // On a busy machine the browser now and then takes the screenshot before it has drawn
    // anything: a view of one colour is taken again, a few times at most.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const CommandResult run = RunCommand(HeadlessChromium(
            dir.path(), "--window-size=600,400 --virtual-time-budget=20000 --screenshot=" +
                            ShellQuote(shot) + " " + ShellQuote(FileUrl(frame)) + " 2>&1"));
        ASSERT_TRUE(std::filesystem::exists(shot)) << run.out;
        if (std::stod(MustRun("convert " + ShellQuote(shot) +
                              " -format '%[fx:standard_deviation]' info:")) > 0.01)
            break;
    }

    const std::string expected = dir / "expected.png";
    ASSERT_TRUE(Succeeds("convert " + ShellQuote(source + "[" + view.region + "]") +
                         " +repage -resize 600x400! " + ShellQuote(expected)));
    const std::string psnr = RunCommand("compare -metric PSNR " + ShellQuote(shot) + " " +
                                        ShellQuote(expected) + " null: 2>&1")
                                 .out;
    EXPECT_GE(std::stod(psnr), 35) << psnr;
    // A seam is a line of pixels that differs where the rest agrees: the mean difference of
    // the worst column and of the worst row stays small.
    for (const char* line : {"600x1!", "1x400!"}) {
        const std::string worst =
            MustRun("convert " + ShellQuote(shot) + " " + ShellQuote(expected) +
                    " -compose difference -composite -colorspace gray -scale " + line +
                    " -format '%[fx:maxima]' info:");
        EXPECT_LT(std::stod(worst), 0.02) << "worst " << (line[0] == '6' ? "column" : "row");
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ViewerPageInBrowser,
                         ::testing::Values(ViewCase{"dzi", "", "1200x800+0+0"},
                                           ViewCase{"dzi", "600,400,600,400", "600x400+600+400"},
                                           ViewCase{"iiif", "", "1200x800+0+0"},
                                           ViewCase{"iiif", "600,400,600,400", "600x400+600+400"},
                                           ViewCase{"zoomify", "", "1200x800+0+0"},
                                           ViewCase{"zoomify", "600,400,600,400",
                                                    "600x400+600+400"}));

}  // namespace
}  // namespace sliceva::test
