/*
 * Tests batch sharding: parsing a "k/n" text into BatchShard, the hash that assigns a path to one
 * of n parts, and how evenly the parts fill. The hash test compares against the sha256sum tool, so
 * it needs that tool on the path.
 */
#include "batch/batch_shard.h"

#include <gtest/gtest.h>

#include <map>

#include "test_support.h"

namespace sliceva::test {
namespace {

// Only a bare "k/n" with 1 <= k <= n is accepted. Blanks, signs, trailing text, missing halves and
// a count too big to parse all fail.
TEST(BatchShard, ParsesKOfN) {
    struct Case {
        const char* text;
        bool ok;
        int index, count;
    };
    const Case cases[] = {
        {"1/1", true, 1, 1},
        {"3/7", true, 3, 7},
        {"7/7", true, 7, 7},
        {"0/3", false, 0, 0},
        {"4/3", false, 0, 0},
        {"1/0", false, 0, 0},
        {"-1/3", false, 0, 0},
        {"1/", false, 0, 0},
        {"/3", false, 0, 0},
        {"13", false, 0, 0},
        {"1/3x", false, 0, 0},
        {" 1/3", false, 0, 0},
        {"1/99999999999", false, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting at {9, 9} shows that a rejected text leaves the shard untouched (909).
        BatchShard shard{9, 9};
        EXPECT_EQ(ParseShard(c.text, shard), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(shard.index * 100 + shard.count, c.index * 100 + c.count) << c.text;
        else
            EXPECT_EQ(shard.index * 100 + shard.count, 909) << c.text;
    }
}

// The key drops the extension of the last component only, and a leading dot is not one. The part
// is the key's first 64 SHA-256 bits, read as big-endian hex, modulo the count, plus one.
TEST(BatchShard, HashIsSha256OfThePathWithoutItsExtension) {
    ASSERT_TRUE(ToolsAvailable({"sha256sum"}));
    struct Case {
        const char* path;
        const char* key;
    };
    // A dot in a directory name is no extension.
    const Case cases[] = {{"a/b/pic.jpg", "a/b/pic"}, {"x.y/readme", "x.y/readme"},
                          {"top.png", "top"},         {"深/图.tif", "深/图"},
                          {"a/.hidden", "a/.hidden"}, {".profile", ".profile"}};
    for (const Case& c : cases) {
        // The first 16 hex digits of the key's SHA-256, as coreutils prints it.
        const std::string hex =
            MustRun("printf '%s' " + ShellQuote(c.key) + " | sha256sum").substr(0, 16);
        const uint64_t hash = std::stoull(hex, nullptr, 16);
        for (int count : {2, 3, 7, 1000})
            EXPECT_EQ(ShardOf(c.path, count), int(hash % uint64_t(count)) + 1) << c.path;
    }
    // The same stem with another extension lands in the same part.
    EXPECT_EQ(ShardOf("a/pic.jpg", 7), ShardOf("a/pic.png", 7));
    EXPECT_EQ(ShardOf("anything", 1), 1);
}

// 7000 paths over 7 parts average 1000 each. All seven parts must appear, each holding between 800
// and 1200.
TEST(BatchShard, PartsAreRoughlyEven) {
    std::map<int, int> sizes;
    for (int i = 0; i < 7000; ++i)
        ++sizes[ShardOf("dir" + std::to_string(i % 13) + "/file" + std::to_string(i) + ".jpg", 7)];
    ASSERT_EQ(sizes.size(), 7u);
    for (const auto& [shard, size] : sizes) {
        EXPECT_GT(size, 800) << shard;
        EXPECT_LT(size, 1200) << shard;
    }
}

}  // namespace
}  // namespace sliceva::test
