// A split whose tiles have no place for the source's colour profile says so once on standard
// error, and still writes every tile.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/user_texts.h"
#include "test_support.h"

namespace sliceva::test {
namespace {

std::string Cli(const std::string& args) { return ShellQuote(SLICEVA_CLI_PATH) + " " + args; }

TEST(ProfileNoticeCli, TilesWithoutPlaceForTheProfileAreNamedOnce) {
    ASSERT_TRUE(ToolsAvailable({"convert"}));
    const std::string icc = "/usr/share/color/icc/ghostscript/";
    const struct {
        const char* profile;  // assigned to the source; "" for none
        const char* format;
        bool notice;
    } cases[] = {
        {"a98.icc", "gif", true},   {"a98.icc", "png", false}, {"a98.icc", "bmp", false},
        {"srgb.icc", "gif", false},  // sRGB is what a viewer assumes anyway
        {"", "gif", false},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const std::string source = dir / "photo.jpg";
        const std::string profile = *c.profile ? " -profile " + ShellQuote(icc + c.profile) : "";
        ASSERT_TRUE(
            Succeeds("convert -size 64x48 plasma: -seed 2" + profile + " " + ShellQuote(source)));
        const CommandResult r =
            RunCommand(Cli("split " + ShellQuote(source) + " -o " + ShellQuote(dir / "out") +
                           " --cols 3 --rows 3 --format " + c.format + " -q 2>&1 >/dev/null"));
        EXPECT_EQ(r.status, 0) << c.profile << " " << c.format << ": " << r.out;
        const std::string notice = texts::ProfileNotCarried("GIF", source);
        // Nine tiles, one line: the notice is given once per run.
        EXPECT_EQ(r.out, c.notice ? notice + "\n" : "")
            << c.profile << " " << c.format << ": " << r.out;
        EXPECT_TRUE(std::filesystem::exists(dir / ("out/photo_3_3." + std::string(c.format))));
    }
}

}  // namespace
}  // namespace sliceva::test
