/*
 * Checks that `join` refuses a hostile manifest with status 1, an error that begins with a fixed
 * prefix, and nothing written. The fixture splits a 20 x 10 gradient into two 10 x 10 PNG tiles
 * and keeps the parsed manifest. Each case copies that manifest, changes one thing, writes it back
 * and joins under a 400 MB address-space cap and a time limit. A claimed size or a file length
 * then turns into a crash or a timeout instead of an allocation. The intact manifest, and its
 * version 1 form, must still join under the same limits.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "test_support.h"

namespace sliceva::test {
namespace {

using nlohmann::json;

// A genuine manifest of a 20x10 picture cut into two 10x10 PNG tiles, changed by each case.
class HostileManifest : public ::testing::Test {
protected:
    // Skipping inside `SetUp` also skips the test body.
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the address sanitizer reserves terabytes of address space for itself";
#endif
        ASSERT_TRUE(ToolsAvailable({"convert"}));
        ASSERT_TRUE(
            Succeeds("convert -size 20x10 gradient:red-blue " + ShellQuote(dir / "pic.png")));
        ASSERT_TRUE(Succeeds(ShellQuote(SLICEVA_CLI_PATH) +
                             " split -q --no-html --cols 2 --rows 1 " +
                             ShellQuote(dir / "pic.png") + " -o " + ShellQuote(dir / "tiles") +
                             " --manifest " + ShellQuote(manifest)));
        // Parsed once, so that every case starts from the genuine manifest.
        original = json::parse(ReadFile(manifest));
    }

    // Joins under an address space far below what a canvas of the claimed size would take,
    // with a time limit: status and what the join said.
    CommandResult Join() {
        // The output lies inside out/, so whether out/ exists shows whether the join wrote
        // anything.
        return RunCommand("ulimit -v 400000; exec timeout 20 " + ShellQuote(SLICEVA_CLI_PATH) +
                          " join " + ShellQuote(manifest) + " -o " + ShellQuote(output) +
                          " --verify 2>&1");
    }

    ScratchDir dir;
    // These initialisers use `dir`, so `dir` must stay declared before them.
    std::string manifest = dir / "pic.json";
    std::string output = dir / "out/joined.png";
    json original;
};

TEST_F(HostileManifest, IsRefusedBeforeAnythingIsAllocatedOrWritten) {
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        std::string message;  // the start of the error
    };
    const std::string bad = "Not a usable manifest \"" + manifest + "\": ";
    // Returns a reference into `m`, so that changes made through it land in the manifest.
    auto tile = [](json& m, int i) -> json& { return m["tiles"][size_t(i)]; };
    const std::vector<Case> cases = {
        {"huge declared source around two small tiles",
         [](json& m) { m["source"]["width"] = m["source"]["height"] = 46000; }, bad},
        {"one tile claiming a huge source",
         [&](json& m) {
             m["source"]["width"] = m["source"]["height"] = 46000;
             m["grid"] = {
                 {"tile_width", 46000}, {"tile_height", 46000}, {"columns", 1}, {"rows", 1}};
             tile(m, 0)["width"] = tile(m, 0)["height"] = 46000;
             tile(m, 0)["core"]["width"] = tile(m, 0)["core"]["height"] = 46000;
             m["tiles"].erase(1);
         },
         "Tile is 10x10 instead of 46000x46000: "},
        {"width past 32 bits", [](json& m) { m["source"]["width"] = 4294967552u; }, bad},
        {"width beyond every integer", [](json& m) { m["source"]["width"] = 1e20; }, bad},
        {"width as a fraction", [&](json& m) { tile(m, 0)["width"] = 10.5; }, bad},
        {"width as text", [&](json& m) { tile(m, 0)["width"] = "10"; }, bad},
        {"negative position", [&](json& m) { tile(m, 0)["x"] = -10; }, bad},
        {"negative column count", [](json& m) { m["grid"]["columns"] = -2; }, bad},
        {"negative source size", [](json& m) { m["source"]["size"] = -1; }, bad},
        {"rectangle outside the source", [&](json& m) { tile(m, 1)["x"] = 15; }, bad},
        {"overlapping tiles", [&](json& m) { tile(m, 1)["x"] = 5; }, bad},
        {"gap between the tiles",
         [&](json& m) {
             // x = 12 with width 8 still ends at 20 but leaves columns 10 and 11 uncovered.
             tile(m, 1)["x"] = 12;
             tile(m, 1)["width"] = 8;
         },
         bad},
        {"one cell twice", [](json& m) { m["tiles"][1] = m["tiles"][0]; }, bad},
        {"too few tiles", [](json& m) { m["tiles"].erase(1); }, bad},
        {"too many tiles", [](json& m) { m["tiles"].push_back(m["tiles"][1]); }, bad},
        {"tiles under a grid of other rows", [](json& m) { m["grid"]["rows"] = 2; }, bad},
        {"tile size off the grid", [](json& m) { m["grid"]["tile_width"] = 9; }, bad},
        {"hash that is no SHA-256", [&](json& m) { tile(m, 0)["sha256"] = "00"; }, bad},
        {"core off its cell", [&](json& m) { tile(m, 1)["core"]["x"] = 9; }, bad},
        {"overlap the tiles do not have", [](json& m) { m["cut"]["overlap_x"] = 2; }, bad},
        {"unknown edge rule", [](json& m) { m["cut"]["edge"] = "wrap"; }, bad},
    };
    // The intact manifest joins within the same limits, and so does its version 1 form,
    // which knew no cut rules.
    ASSERT_EQ(Join().status, 0);
    // Removing out/ after each successful join keeps the later existence checks meaningful.
    std::filesystem::remove_all(dir / "out");
    json first = original;
    first["version"] = 1;
    first.erase("cut");
    // Version 1 has no cut rules and no cores, so both are removed.
    for (json& t : first["tiles"]) t.erase("core");
    WriteFile(manifest, first.dump(2));
    // `Join()` runs a second time only to stream its output when the assertion fails.
    ASSERT_EQ(Join().status, 0) << Join().out;
    std::filesystem::remove_all(dir / "out");
    for (const Case& c : cases) {
        json changed = original;
        c.change(changed);
        WriteFile(manifest, changed.dump(2));
        const CommandResult r = Join();
        EXPECT_EQ(r.status, 1) << c.what << ": " << r.out;
        // `rfind` with position 0 only matches at the start, so this checks that the output begins
        // with the expected message.
        EXPECT_EQ(r.out.rfind(c.message, 0), 0u) << c.what << ": " << r.out;
        EXPECT_FALSE(std::filesystem::exists(dir / "out")) << c.what;
        std::filesystem::remove_all(dir / "out");
    }
}

// A manifest is small; a file far larger is refused before it is read.
TEST_F(HostileManifest, LargeFileIsRefusedUnread) {
    // The file is grown to 2^40 bytes. `Join` must refuse it from its size alone, since reading it
    // would exceed the limits.
    std::filesystem::resize_file(manifest, uintmax_t{1} << 40);
    const CommandResult r = Join();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.rfind("Not a usable manifest \"" + manifest + "\": ", 0), 0u) << r.out;
}

}  // namespace
}  // namespace sliceva::test
