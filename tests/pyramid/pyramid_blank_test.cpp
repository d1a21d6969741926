// --skip-blank leaves out exactly the tiles of one colour, as ImageMagick reads the tiles of
// the same run without it, and names them: in --json and in the manifest, which lists
// every tile cut.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "test_support.h"

namespace sliceva::test {
namespace {

namespace fs = std::filesystem;

std::string Cli(const std::string& args) { return ShellQuote(SLICEVA_CLI_PATH) + " " + args; }

std::set<std::string> Names(const nlohmann::json& list) {
    std::set<std::string> names;
    for (const nlohmann::json& item : list)
        names.insert(item.is_object() ? item["path"].get<std::string>() : item.get<std::string>());
    return names;
}

TEST(PyramidBlankTiles, LeavesOutTheTilesOfOneColourAndNamesThem) {
    ASSERT_TRUE(ToolsAvailable({"convert", "identify"}));
    ScratchDir dir;
    const std::string source = dir / "source.png";
    // Plasma on the left, white on the right: whole tiles of white on the finer levels.
    ASSERT_TRUE(
        Succeeds("convert -seed 4 -size 200x300 plasma:fractal -size 400x300 xc:white "
                 "+append -depth 8 " +
                 ShellQuote(source)));
    const std::string cut = "pyramid -q --json --format png --tile 64 " + ShellQuote(source);
    const nlohmann::json all =
        nlohmann::json::parse(MustRun(Cli(cut + " -o " + ShellQuote(dir / "all"))));
    // The tiles of one colour (one unique colour), as ImageMagick reads them.
    std::set<std::string> uniform;
    size_t tiles = 0;
    for (const nlohmann::json& path : all["written"]) {
        const std::string file = path.get<std::string>();
        if (file.find("all_files/") == std::string::npos) continue;
        ++tiles;
        if (MustRun("identify -format '%k' " + ShellQuote(file)) == "1")
            uniform.insert(fs::relative(file, dir.path()).string());
    }
    ASSERT_GT(uniform.size(), 10u);

    const std::string manifest = dir / "m.json";
    const nlohmann::json some =
        nlohmann::json::parse(MustRun(Cli(cut + " --skip-blank --manifest " + ShellQuote(manifest) +
                                          " -o " + ShellQuote(dir / "some"))));
    std::set<std::string> skipped;
    for (const std::string& path : Names(some["skipped"])) {
        EXPECT_FALSE(fs::exists(path)) << path;
        std::string relative = fs::relative(path, dir.path()).string();
        skipped.insert("all" + relative.substr(4));  // "some/..." as in the full run
    }
    EXPECT_EQ(skipped, uniform);
    EXPECT_EQ(some["written"].size() + some["skipped"].size(), all["written"].size());
    for (const nlohmann::json& path : some["written"])
        EXPECT_TRUE(fs::exists(path.get<std::string>())) << path;

    std::ifstream in(manifest);
    const nlohmann::json listed = nlohmann::json::parse(in);
    EXPECT_EQ(listed["levels"].size(), 11u);  // 600 wide halves ten times down to 1
    EXPECT_EQ(Names(listed["skipped"]), Names(some["skipped"]));
    EXPECT_EQ(listed["tiles"].size(), tiles);
}

}  // namespace
}  // namespace sliceva::test
