/*
 * Runs the CLI's batch split over generated trees through the shell and checks three features.
 * Runs given --shard k/n must together write exactly what one run writes, byte for byte. A
 * malformed --shard value must be refused as usage. In the KeepGoing fixture, one undecodable .jpg
 * among good pictures tests --keep-going, --dry-run and --json. Each test reads the JSON result on
 * stdout and compares its written and planned path lists with each other and with what is on disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "test_support.h"

namespace sliceva::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::string Cli(const std::string& args) { return ShellQuote(SLICEVA_CLI_PATH) + " " + args; }

// A tree with images in several directories (two sharing a base name, so that their
// tiles collide), other files, an empty directory and a directory with a dot in its name.
void MakeTree(const std::string& in) {
    // in ends with a slash, so plain concatenation forms paths such as in/a/b; d.e checks that a
    // dot in a directory name is not taken for an extension.
    for (const char* dir : {"a/b", "c", "d.e", "f/g/h"}) fs::create_directories(in + dir);
    const char* images[] = {"a/p1.jpg", "a/p1.png",       "a/b/p2.png", "d.e/p3.jpg",
                            "top.jpg",  "f/g/h/deep.png", "f/q1.jpg",   "f/q2.jpg",
                            "f/q3.png", "f/g/r1.jpg",     "f/g/r2.png", "a/b/s1.jpg"};
    // A distinct plasma seed per image makes each picture different, while fixing the seeds keeps
    // the tree the same for every run of MakeTree.
    int seed = 1;
    for (const char* image : images)
        MustRun("convert -size 61x47 -seed " + std::to_string(seed++) + " plasma: -depth 8 " +
                ShellQuote(in + image));
    WriteFile(in + "a/b/notes.txt", "notes");
    WriteFile(in + "readme.txt", "read me");
    WriteFile(in + "f/g/data.bin", std::string(3000, 'x'));
}

// Shared by the single and the sharded runs, so --shard is the only flag that differs between
// them.
const std::string kSplit = " --split-types jpg,png --tile 25x25 --format jpg --manifest -q";

TEST(BatchCli, ShardsIntoOneTreeEqualASingleRunByteForByte) {
    ASSERT_TRUE(ToolsAvailable({"convert", "diff"}));
    ScratchDir dir;
    const std::string in = dir.dir() + "in/";
    MakeTree(in);
    const auto single = RunCommand(Cli("batch split --input " + ShellQuote(in) + " --output " +
                                       ShellQuote(dir / "single") + kSplit + " --json"));
    ASSERT_EQ(single.status, 0) << single.out;
    // A multiset, so a file written by two shards counts twice and fails the equality below
    // instead of collapsing into one entry.
    std::multiset<std::string> singleWritten;
    const json singleResult = json::parse(single.out);
    // Stripping the single/ prefix lets these paths be compared with the shard trees, which live
    // under another root.
    for (const json& p : singleResult["written"])
        singleWritten.insert(p.get<std::string>().substr((dir.dir() + "single/").size()));
    // More than one entry per image (twelve images) shows that tiles and manifests were listed,
    // not just copies.
    ASSERT_GT(singleWritten.size(), 12u) << single.out;

    // One shard must be the whole run; three and seven split the twelve images unevenly, and the
    // seven run at once into one output tree, so shared directories are made by several processes
    // together.
    for (int n : {1, 3, 7}) {
        const std::string out = dir / ("shards" + std::to_string(n));
        // The shards of three run one after the other, those of seven all at once.
        std::string script;
        for (int k = 1; k <= n; ++k) {
            script +=
                Cli("batch split --input " + ShellQuote(in) + " --output " + ShellQuote(out) +
                    kSplit + " --json --shard " + std::to_string(k) + "/" + std::to_string(n)) +
                " > " + ShellQuote(dir / ("shard" + std::to_string(k) + ".json")) +
                (n == 7 ? " &\n" : "\n");
        }
        // wait holds the script until every background shard of the n = 7 case has finished, so
        // their JSON files are complete before they are read.
        script += "wait\n";
        ASSERT_TRUE(Succeeds("bash -c " + ShellQuote(script))) << n;
        std::multiset<std::string> shardWritten;
        for (int k = 1; k <= n; ++k) {
            const json result =
                json::parse(ReadFile(dir / ("shard" + std::to_string(k) + ".json")));
            EXPECT_EQ(result["outcome"], "completed") << k << "/" << n;
            EXPECT_EQ(result["shard"], json({{"index", k}, {"count", n}}));
            // out has no trailing slash, hence the + 1 that drops the separator.
            for (const json& p : result["written"])
                shardWritten.insert(p.get<std::string>().substr(out.size() + 1));
        }
        // Disjoint parts that together make the whole, and the same tree to the byte,
        // empty directories included.
        EXPECT_EQ(shardWritten, singleWritten) << n;
        // diff -r compares contents as well as names, which the written lists alone cannot show.
        EXPECT_TRUE(Succeeds("diff -r " + ShellQuote(dir / "single") + " " + ShellQuote(out))) << n;
    }
}

TEST(BatchCli, ShardFlagIsCheckedAsUsage) {
    ScratchDir dir;
    // Index 0, an index above the count, no slash, non-numbers and a count of 0 must each exit
    // with status 2 and name the flag.
    for (const char* shard : {"0/3", "4/3", "3", "a/b", "1/0"}) {
        const auto r =
            RunCommand(Cli("batch split --input " + ShellQuote(dir.dir()) + " --output " +
                           ShellQuote(dir / "o") + " --shard " + shard + " 2>&1"));
        EXPECT_EQ(r.status, 2) << shard << ": " << r.out;
        EXPECT_NE(r.out.find("--shard"), std::string::npos) << r.out;
    }
}

// a-bad.jpg holds text and cannot be decoded, b-good.jpg and sub/c-good.png are real pictures, and
// z.txt is a file to copy.
class KeepGoing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ToolsAvailable({"convert"}));
        fs::create_directories(in + "sub");
        WriteFile(in + "a-bad.jpg", "not a picture");
        MustRun("convert -size 30x20 xc:teal " + ShellQuote(in + "b-good.jpg"));
        MustRun("convert -size 30x20 xc:olive " + ShellQuote(in + "sub/c-good.png"));
        WriteFile(in + "z.txt", "text");
    }
    // stderr goes to a file so messages can be compared exactly, while stdout stays in the result
    // for the JSON and the completion text.
    CommandResult Run(const std::string& flags) {
        return RunCommand(Cli("batch split --input " + ShellQuote(in) + " --output " +
                              ShellQuote(out) + " --split-types jpg,png --cols 2 --rows 1 -q " +
                              flags + " 2>" + ShellQuote(dir / "stderr")));
    }
    ScratchDir dir;
    // Both end in a slash, so paths are formed by appending names.
    std::string in = dir.dir() + "in/", out = dir.dir() + "out/";
};

TEST_F(KeepGoing, WithoutItTheFirstFailureEndsTheRun) {
    // Without --keep-going the run exits 1 with only the load error, and b-good.jpg, which follows
    // a-bad.jpg, is never cut.
    const auto r = Run("");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(dir / "stderr"), "图像加载失败!" + in + "a-bad.jpg\n");
    EXPECT_FALSE(fs::exists(out + "b-good_1_1.jpg"));
}

TEST_F(KeepGoing, FailuresAreReportedAndListedAndTheRunGoesOn) {
    const auto r = Run("--keep-going");
    EXPECT_EQ(r.status, 1);
    // Both good pictures are cut into halves by --cols 2 --rows 1, b-good also gets its .htm page
    // and z.txt is copied; the bad file is neither cut nor copied.
    for (const char* written :
         {"b-good_1_1.jpg", "b-good_1_2.jpg", "b-good.htm", "sub/c-good_1_2.png", "z.txt"})
        EXPECT_TRUE(fs::exists(out + written)) << written;
    EXPECT_FALSE(fs::exists(out + "a-bad.jpg"));
    // Reported when it happens, listed again at the end; no completion notice.
    const std::string err = ReadFile(dir / "stderr");
    EXPECT_EQ(err, "失败: " + in + "a-bad.jpg: 图像加载失败!" + in + "a-bad.jpg\n" +
                       "1 个文件失败:\n" + in + "a-bad.jpg: 图像加载失败!" + in + "a-bad.jpg\n");
    EXPECT_EQ(r.out.find("批量分割图片成功!"), std::string::npos) << r.out;

    // The JSON form reports outcome failed and each failure as its path with the error, and still
    // lists the files written around it.
    const auto j = Run("--keep-going --json");
    EXPECT_EQ(j.status, 1);
    const json result = json::parse(j.out);
    EXPECT_EQ(result["outcome"], "failed");
    EXPECT_EQ(
        result["failures"],
        json::array({{{"path", in + "a-bad.jpg"}, {"error", "图像加载失败!" + in + "a-bad.jpg"}}}));
    EXPECT_NE(std::find(result["written"].begin(), result["written"].end(), json(out + "z.txt")),
              result["written"].end());
}

TEST_F(KeepGoing, DryRunListsWhatARunWritesAndTouchesNothing) {
    // Without the bad file the run succeeds, so the plan and the real run can be compared in full.
    fs::remove(in + "a-bad.jpg");
    const auto dry = Run("--dry-run --json --manifest");
    ASSERT_EQ(dry.status, 0) << ReadFile(dir / "stderr");
    // A dry run must not even create the output root.
    EXPECT_FALSE(fs::exists(out));
    const json plan = json::parse(dry.out);
    EXPECT_TRUE(plan["dry_run"].get<bool>());
    EXPECT_TRUE(plan["written"].empty());
    std::set<std::string> planned, directories;
    for (const json& step : plan["planned"])
        for (const json& target : step["targets"]) {
            (step["action"] == "directory" ? directories : planned)
                .insert(target.get<std::string>());
            // A directory step names the directory it recreates, not the input root.
            if (step["action"] == "directory") {
                // For the source in + "sub" the target must be out + "sub".
                EXPECT_EQ(out + step["source"].get<std::string>().substr(in.size()), target);
            }
        }
    const auto text = Run("--dry-run");
    EXPECT_NE(text.out.find("directory: " + in + "sub -> " + out + "sub\n"), std::string::npos)
        << text.out;

    const auto real = Run("--json --manifest");
    ASSERT_EQ(real.status, 0) << ReadFile(dir / "stderr");
    std::set<std::string> written;
    const json realResult = json::parse(real.out);
    for (const json& p : realResult["written"]) written.insert(p.get<std::string>());
    // The real run writes exactly the planned files, and below the disk holds exactly those files.
    EXPECT_EQ(planned, written);
    std::set<std::string> files, dirs;
    for (const auto& entry : fs::recursive_directory_iterator(out))
        (entry.is_directory() ? dirs : files).insert(entry.path().string());
    EXPECT_EQ(planned, files);
    // Every directory on disk must have been planned, named with or without a trailing slash.
    for (const std::string& d : dirs)
        EXPECT_TRUE(directories.count(d) || directories.count(d + "/")) << d;
}

}  // namespace
}  // namespace sliceva::test
