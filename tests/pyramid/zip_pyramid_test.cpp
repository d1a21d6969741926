// A zipped pyramid is the tree in one archive: unzip accepts it, and it holds every file of
// the tree written with the same options, under the same names, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "test_support.h"

namespace sliceva::test {
namespace {

namespace fs = std::filesystem;

std::string Cli(const std::string& args) { return ShellQuote(SLICEVA_CLI_PATH) + " " + args; }

// Every file below `dir` by its path there, with its bytes.
std::map<std::string, std::string> Files(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), dir).string()] = ReadFile(entry.path().string());
    return files;
}

struct ZipCase {
    const char* layout;
    const char* format;
};
void PrintTo(const ZipCase& c, std::ostream* os) { *os << c.layout << " " << c.format; }

class ZipPyramid : public ::testing::TestWithParam<ZipCase> {};

TEST_P(ZipPyramid, HoldsTheTreeByteForByte) {
    ASSERT_TRUE(ToolsAvailable({"convert", "unzip"}));
    const ZipCase zip = GetParam();
    ScratchDir dir;
    const std::string source = dir / "source.png";
    ASSERT_TRUE(
        Succeeds("convert -seed 3 -size 301x203 plasma:fractal -depth 8 " + ShellQuote(source)));
    const std::string options = "pyramid -q --tile 64 --layout " + std::string(zip.layout) +
                                " --format " + zip.format + " " + ShellQuote(source) + " -o ";
    fs::create_directory(dir / "tree");
    fs::create_directory(dir / "zip");
    ASSERT_TRUE(Succeeds(Cli(options + ShellQuote(dir / "tree/pic"))));
    const CommandResult run =
        RunCommand(Cli(options + ShellQuote(dir / "zip/pic") + " --zip --json"));
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string archive = dir / "zip/pic.zip";
    EXPECT_EQ(nlohmann::json::parse(run.out)["written"], nlohmann::json::array({archive}));
    // Only the archive: no tree beside it, no temporary left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "zip"), fs::directory_iterator()), 1);

    ASSERT_TRUE(Succeeds("unzip -tq " + ShellQuote(archive)));
    // Tiles are compressed already: every entry is stored as it is.
    EXPECT_EQ(MustRun("zipinfo -v " + ShellQuote(archive) +
                      " | grep 'compression method:' | grep -vc 'none (stored)' || true"),
              "0\n");
    ASSERT_TRUE(
        Succeeds("unzip -q " + ShellQuote(archive) + " -d " + ShellQuote(dir / "unzipped")));
    const std::map<std::string, std::string> tree = Files(dir / "tree");
    EXPECT_GT(tree.size(), 8u);
    EXPECT_TRUE(Files(dir / "unzipped") == tree) << "the archive's entries differ from the tree";
}

INSTANTIATE_TEST_SUITE_P(Layouts, ZipPyramid,
                         ::testing::Values(ZipCase{"dzi", "jpg"}, ZipCase{"iiif", "jpg"},
                                           ZipCase{"xyz", "png"}, ZipCase{"zoomify", "jpg"}));

// An archive that cannot be put in place is an error naming it, and nothing is left.
TEST(ZipPyramidFailure, AnArchiveThatCannotBeWrittenIsReported) {
    ASSERT_TRUE(ToolsAvailable({"convert"}));
    ScratchDir dir;
    const std::string source = dir / "source.png";
    ASSERT_TRUE(Succeeds("convert -size 300x200 xc:teal " + ShellQuote(source)));
    fs::create_directories(dir / "out.zip");  // a directory where the archive would go
    const CommandResult run = RunCommand(
        Cli("pyramid --json --zip " + ShellQuote(source) + " -o " + ShellQuote(dir / "out.dzi")));
    EXPECT_EQ(run.status, 1);
    const nlohmann::json out = nlohmann::json::parse(run.out);
    ASSERT_TRUE(out["error"].is_string());
    EXPECT_NE(out["error"].get<std::string>().find("\"" + (dir / "out.zip") + "\""),
              std::string::npos)
        << out["error"];
    EXPECT_TRUE(out["written"].empty()) << out["written"];
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace sliceva::test
