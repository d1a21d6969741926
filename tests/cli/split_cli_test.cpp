/*
 * Runs the command-line binary through the shell and checks its exit statuses, its messages, the
 * files it writes and what it prints. Each test makes its source in a ScratchDir, usually with
 * ImageMagick's convert. It then runs a split command line built by Cli and inspects the status,
 * the captured output and the output directory. One test also runs the same split through
 * SplitImageToFiles and compares the two results byte for byte. The JSON tests parse the printed
 * report with nlohmann::json and hold its lists against the files actually present.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "split/tile_export.h"
#include "test_support.h"

namespace sliceva::test {
namespace {

// Quotes the binary's path for the shell, so every test command is a shell line. Arguments and
// redirections are appended to it as plain text, so any argument holding spaces must be quoted by
// the caller.
std::string Cli(const std::string& args) { return ShellQuote(SLICEVA_CLI_PATH) + " " + args; }

TEST(SplitCli, UsageErrorsExitWithTwo) {
    ScratchDir dir;
    // Each entry lacks a required part (subcommand, image, -o), gives a value or flag the parser
    // rejects, or names an unknown command; every one must give status 2.
    for (const char* args :
         {"", "split", "split a.png", "split a.png -o x --format xcf", "split a.png -o x --tile 30",
          "split a.png -o x --bogus", "frobnicate"}) {
        // Output is thrown away, since only the status counts here; the args text labels a failing
        // entry.
        EXPECT_EQ(RunCommand(Cli(args) + " >/dev/null 2>&1").status, 2) << args;
    }
    // Help is not an error and gives status 0; --version must print exactly the program name, the
    // build's version and one newline.
    EXPECT_EQ(RunCommand(Cli("--help") + " >/dev/null").status, 0);
    EXPECT_EQ(RunCommand(Cli("--version")).out,
              std::string("sliceva-cli ") + SLICEVA_VERSION + "\n");
}

// Cut rules that cannot be: a usage error that says what is wrong, before any file is read.
TEST(SplitCli, BadCutRulesAreUsageErrorsNamingTheFlag) {
    ScratchDir dir;
    // A real 60x40 file exists, so each refusal below comes from the flags and not from a missing
    // source.
    ASSERT_TRUE(Succeeds("convert -size 60x40 xc:red " + ShellQuote(dir / "a.png")));
    const std::string image = ShellQuote(dir / "a.png") + " -o " + ShellQuote(dir / "out");
    // Each case pairs flags with a piece of the expected message. With the 60x40 source, --cols 2
    // makes columns 60 / 2 = 30 wide, so an overlap of 30 is no smaller than the tile, just as
    // with --tile 30x30.
    const struct {
        const char* flags;
        const char* says;
    } cases[] = {
        {"--tile 30x30 --overlap 30", "--overlap: the overlap must be smaller than the tile"},
        {"--cols 2 --overlap 30x5", "--overlap: the overlap (30x5 pixels) must be smaller"},
        {"--overlap -2", "--overlap: expected N, NxM or P%"},
        {"--overlap 100%", "--overlap: expected N, NxM or P%"},
        {"--tile 30x30 --edge pad:12345g", "--edge: the padding colour is RRGGBB"},
        {"--tile 30x30 --edge pad:transparent", "--edge: tiles are written without alpha"},
        {"--tile 30x30 --edge wrap", "--edge: expected keep, shift, pad"},
        {"--edge shift", "--edge: applies to a split by --tile only"},
        {"--tile 30x30 --remainder spread", "--remainder: applies to an even split only"},
        {"--skip-blank=256", "--skip-blank: expected a whole number from 0 to 255"},
    };
    for (const auto& c : cases) {
        // 2>&1 folds the error text into out so it can be searched.
        const CommandResult r = RunCommand(Cli("split " + image + " " + c.flags) + " 2>&1");
        EXPECT_EQ(r.status, 2) << c.flags << ": " << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.flags << ": " << r.out;
        // The output directory must not appear: the flags are refused before anything is written.
        EXPECT_FALSE(std::filesystem::exists(dir / "out")) << c.flags;
    }
}

TEST(SplitCli, FailureShowsTheSystemsMessageAndExitsWithOne) {
    ScratchDir dir;
    const std::string missing = dir / "missing.png";
    const auto r = RunCommand(
        Cli("split " + ShellQuote(missing) + " -o " + ShellQuote(dir / "out") + " 2>&1"));
    EXPECT_EQ(r.status, 1);
    // rfind(..., 0) == 0 tests for a prefix: the output must open with the quoted path and the
    // system's text, and more may follow.
    EXPECT_EQ(r.out.rfind("Cannot open file \"" + missing + "\". No such file or directory", 0), 0u)
        << r.out;

    WriteFile(dir / "junk.png", "not an image");
    const auto bad = RunCommand(
        Cli("split " + ShellQuote(dir / "junk.png") + " -o " + ShellQuote(dir / "out") + " 2>&1"));
    EXPECT_EQ(bad.status, 1);
    // Unreadable content gives status 1 and an exact message: the fixed text, the path and one
    // newline.
    EXPECT_EQ(bad.out, "图像加载失败!" + (dir / "junk.png") + "\n");
}

TEST(SplitCli, WritesTheSameFilesAsTheWindowForTheSameOptions) {
    ASSERT_TRUE(ToolsAvailable({"convert"}));
    ScratchDir dir;
    const std::string src = dir / "pic.jpg";
    ASSERT_EQ(RunCommand("convert -size 250x130 plasma:red-blue -seed 5 " + ShellQuote(src)).status,
              0);

    // The CLI gets both --cols/--rows and --tile, and a --prefix value with spaces and a slash
    // inside single quotes; with --quiet, out must hold only what --list prints.
    const auto r = RunCommand(
        Cli("split " + ShellQuote(src) + " -o " + ShellQuote(dir / "cli") +
            " --cols 03 --rows 2 --tile 100x100 --format png --prefix ' t/ ' --list --quiet"));
    ASSERT_EQ(r.status, 0);

    SplitOptions options;
    // The same choices as core options: BySize, with the column and row counts kept as the strings
    // given, the leading zero of 03 included.
    options.mode = {SplitMode::BySize, "03", "2", "100", "100"};
    options.format = OutputFormat::Png;
    options.addressPrefix = " t/ ";
    SplitResult result;
    NullProgress progress;
    // Writes the same split into core/, beside the CLI's cli/, so each tile can be compared byte
    // for byte.
    SplitImageToFiles(options, src, dir.dir() + "core/", ProgressMode::None, progress, result);

    std::string expectedList;
    // result.tiles gives the core's paths in order; the CLI must list the same file names in the
    // same order, under its own directory, one per line.
    for (const std::string& f : result.tiles) {
        const std::string name = std::filesystem::path(f).filename().string();
        expectedList += dir.dir() + "cli/" + name + "\n";
        EXPECT_EQ(ReadFile(dir.dir() + "cli/" + name), ReadFile(f)) << name;
    }
    EXPECT_EQ(r.out, expectedList);
    EXPECT_EQ(result.tiles.size(), 6u);
    EXPECT_EQ(std::filesystem::path(result.tiles.back()).filename(), "pic_2_03.png");
    // The page carries the address prefix, so it must match as well.
    EXPECT_EQ(ReadFile(dir.dir() + "cli/pic.htm"), ReadFile(dir.dir() + "core/pic.htm"));
}

TEST(SplitCli, NoHtmlLeavesThePageOut) {
    ASSERT_TRUE(ToolsAvailable({"convert"}));
    ScratchDir dir;
    const std::string src = dir / "a.png";
    ASSERT_EQ(RunCommand("convert -size 20x20 xc:red " + ShellQuote(src)).status, 0);
    // -q is the short form of --quiet, and no cut flags are given.
    ASSERT_EQ(RunCommand(Cli("split " + ShellQuote(src) + " -o " + ShellQuote(dir / "o") +
                             " --no-html -q"))
                  .status,
              0);
    // Tiles are still written; only the .htm page is left out.
    EXPECT_TRUE(std::filesystem::exists(dir / "o/a_2_2.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "o/a.htm"));
}

TEST(SplitCli, JsonListsEveryWrittenFileThePageIncluded) {
    ASSERT_TRUE(ToolsAvailable({"convert"}));
    ScratchDir dir;
    const std::string src = dir / "pic.jpg";
    ASSERT_EQ(RunCommand("convert -size 32x32 plasma:red-blue -seed 5 -sampling-factor 2x2 " +
                         ShellQuote(src))
                  .status,
              0);
    const std::vector<std::string> tiles = {"pic_1_1.jpg", "pic_1_2.jpg", "pic_2_1.jpg",
                                            "pic_2_2.jpg"};
    struct Case {
        const char* flags;
        bool page;
    };
    // Three runs: default, --lossless and --no-html; only the last drops the page from the list.
    for (const Case& c : {Case{"", true}, Case{" --lossless", true}, Case{" --no-html", false}}) {
        // Each run gets its own directory named after the page flag and the flags text, space
        // included, e.g. out1 --lossless/; ShellQuote keeps it a single argument.
        const std::string out = dir.dir() + "out" + std::to_string(c.page) + c.flags + "/";
        const auto r = RunCommand(
            Cli("split " + ShellQuote(src) + " -o " + ShellQuote(out) + " --json" + c.flags));
        ASSERT_EQ(r.status, 0) << c.flags << r.out;
        std::vector<std::string> expected;
        for (const std::string& t : tiles) expected.push_back(out + t);
        if (c.page) expected.push_back(out + "pic.htm");
        // written must hold the four tiles in the order listed, then the page, in exactly that
        // order.
        EXPECT_EQ(nlohmann::json::parse(r.out)["written"], nlohmann::json(expected)) << c.flags;
        // The list names every file in the directory: nothing written goes unreported.
        std::vector<std::string> present;
        for (const auto& entry : std::filesystem::directory_iterator(out))
            present.push_back(entry.path().string());
        // directory_iterator has no set order, so both lists are sorted before comparing.
        std::sort(present.begin(), present.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(present, expected) << c.flags;
    }
}

TEST(SplitCli, JsonNamesTheBlankTilesLeftOutApartFromTheWrittenOnes) {
    ASSERT_TRUE(ToolsAvailable({"convert"}));
    ScratchDir dir;
    const std::string src = dir / "pic.png";
    // A 40x40 white image with a red square from 25,25 to 30,30. In a 2x2 split only the tile
    // covering 20..39 on both axes holds anything but white.
    ASSERT_TRUE(Succeeds("convert -size 40x40 xc:white -fill red -draw 'rectangle 25,25 30,30' " +
                         ShellQuote(src)));
    const std::string out = dir.dir() + "out/";
    const auto r = RunCommand(Cli("split " + ShellQuote(src) + " -o " + ShellQuote(out) +
                                  " --cols 2 --rows 2 --skip-blank --json"));
    ASSERT_EQ(r.status, 0) << r.out;
    const nlohmann::json result = nlohmann::json::parse(r.out);
    // The three all-white tiles appear under skipped with the paths they would have had, and not
    // under written.
    EXPECT_EQ(result["skipped"],
              nlohmann::json({out + "pic_1_1.png", out + "pic_1_2.png", out + "pic_2_1.png"}));
    EXPECT_EQ(result["written"], nlohmann::json({out + "pic_2_2.png", out + "pic.htm"}));
    size_t files = 0;
    // Counting directory entries proves the skipped tiles were never created: only one tile and
    // the page are there.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(out)) ++files;
    EXPECT_EQ(files, 2u);
}

// A source without extension gives tiles without one, which nothing writes: neither --json
// nor --list may name a tile file that is not there.
TEST(SplitCli, TilesWithoutWriterAreNotReportedAsWritten) {
    ASSERT_TRUE(ToolsAvailable({"convert"}));
    ScratchDir dir;
    const std::string src = dir / "bare";
    // png: forces the PNG writer although the file name has no extension.
    ASSERT_EQ(RunCommand("convert -size 20x20 xc:red png:" + ShellQuote(src)).status, 0);
    const std::string out = dir.dir() + "out/";
    const auto json = RunCommand(
        Cli("split " + ShellQuote(src) + " -o " + ShellQuote(out) + " --cols 2 --rows 2 --json"));
    ASSERT_EQ(json.status, 0) << json.out;
    // Only the page is reported as written.
    EXPECT_EQ(nlohmann::json::parse(json.out)["written"],
              nlohmann::json(std::vector<std::string>{out + "bare.htm"}));
    const auto list = RunCommand(Cli("split " + ShellQuote(src) + " -o " + ShellQuote(out) +
                                     " --cols 2 --rows 2 --list --no-html"));
    ASSERT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "");
}

}  // namespace
}  // namespace sliceva::test
