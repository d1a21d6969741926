/*
 * Tests the helpers that decide which files a batch touches and the check that runs on the
 * directories first. Each test is table driven and tags a failure with its input. The directory
 * test also looks at the disk afterwards: a refusal must leave no directory, and an acceptance
 * rewrites the option texts in place.
 */
#include "batch/batch_options.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "batch/recording_notices.h"
#include "test_support.h"

namespace sliceva::test {
namespace {

namespace fs = std::filesystem;

// The key is "*." plus the lower-cased last extension of the file name only, so "/a.jpg/x.tif"
// gives "*.tif". A name with no extension, or one ending in a dot, gives "*.", which no checked
// item matches. "*.jpeg" is its own key, so a checked jpg does not admit it.
TEST(BatchFilters, TypeKeysAndCheckedItems) {
    const std::vector<std::string> checked = {"*.jpg", "*.png"};
    const struct {
        const char* path;
        const char* key;
        bool matches;
    } cases[] = {{"/a/X.JPG", "*.jpg", true},      {"/a/x.jpeg", "*.jpeg", false},
                 {"/a/x.Png", "*.png", true},      {"/a/README", "*.", false},
                 {"/a.jpg/x.tif", "*.tif", false}, {"/a/x.", "*.", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(TypeKey(c.path), c.key) << c.path;
        EXPECT_EQ(IsTypeChecked(checked, TypeKey(c.path)), c.matches) << c.path;
    }
    // An empty checked list admits no file.
    EXPECT_FALSE(IsTypeChecked({}, "*.jpg"));
    EXPECT_FALSE(IsTypeChecked({"*.JPG"}, "*.jpg"));  // exact, letter case included
}

// Tags are split at ASCII and full-width commas and semicolons, lose every blank (the full-width
// space included), even inside a tag, and are lower-cased. Empty tags are dropped, so a text of
// only separators and blanks yields none.
TEST(BatchFilters, TagTextsAreSplitAtEverySeparatorAndLoseTheirBlanks) {
    const struct {
        const char* text;
        std::vector<std::string> tags;
    } cases[] = {{"a；b，c; d", {"a", "b", "c", "d"}},
                 {"my dir", {"mydir"}},
                 {" ,;；， 　", {}},
                 {"", {}},
                 {"　Img　,PHOTO", {"img", "photo"}},
                 {"中文,目录", {"中文", "目录"}}};
    for (const auto& c : cases) EXPECT_EQ(ParseTags(c.text), c.tags) << c.text;
}

// A tag matches as a substring of the lower-cased directory part, never of the file name, so
// "a.jpg" misses. "my dir" misses because parsing turns it into "mydir". One tag of several is
// enough, and an empty text matches nothing.
TEST(BatchFilters, TagsMatchAnywhereInTheLowerCaseDirectoryText) {
    const struct {
        const char* tags;
        const char* file;
        bool matches;
    } cases[] = {{"imag", "/d/Images/2020/a.jpg", true},
                 {"photo", "/home/photos/x/a.jpg", true},
                 {"", "/d/img/a.jpg", false},
                 {"my dir", "/x/my dir/a.jpg", false},
                 {"a.jpg", "/d/x/a.jpg", false},
                 {"x；y", "/d/y/a.jpg", true},
                 {"相册", "/home/相册/a.jpg", true}};
    for (const auto& c : cases)
        EXPECT_EQ(IsTaggedDirectory(c.tags, c.file), c.matches) << c.tags << " " << c.file;
}

// The leading prefix is matched without regard to letter case ("/IN/" is replaced), and a later
// "/in/" stays. A path outside the prefix comes back unchanged.
TEST(MirrorPathTest, ReplacesTheLeadingInputPrefixOnly) {
    EXPECT_EQ(MirrorPath("/in/a/b.jpg", "/in/", "/out/"), "/out/a/b.jpg");
    EXPECT_EQ(MirrorPath("/IN/a/in/b.jpg", "/in/", "/out/"), "/out/a/in/b.jpg");
    EXPECT_EQ(MirrorPath("/in/sub", "/in/", ""), "sub");
    EXPECT_EQ(MirrorPath("/other/x", "/in/", "/out/"), "/other/x");
}

// Each case must fail with exactly one notice. The cases are outputs that cannot be made (blank,
// or under a regular file) and outputs that resolve to the input through a trailing slash, "..", a
// link, or a not-yet-made component.
TEST(ValidateBatchDirectoriesTest, EachCheckGivesItsNoticeAndLeavesWhatItDid) {
    ScratchDir dir;
    fs::create_directories(dir / "in/sub");
    WriteFile(dir / "file", "x");
    fs::create_directory_symlink(dir / "in", dir / "link");
    const struct {
        std::string input, output, notice;
    } cases[] = {
        {"", dir / "o1", "输入目录不存在,请检查!"},
        {dir / "missing", dir / "o2", "输入目录不存在,请检查!"},
        {dir / "in", "  ", "输出目录不存在,创建失败!"},
        {dir / "in", dir / "file/o3", "输出目录不存在,创建失败!"},
        {dir / "in", dir / "in/", "输出目录不能和输入目录相同!"},
        {dir / "in", dir / "in/sub/..", "输出目录不能和输入目录相同!"},
        {dir / "in", dir / "link", "输出目录不能和输入目录相同!"},
        {dir / "in", dir / "in/made/..", "输出目录不能和输入目录相同!"},
        {dir / "in", dir / "made/../in", "输出目录不能和输入目录相同!"},
    };
    for (const auto& c : cases) {
        BatchOptions options;
        options.inputDir = c.input;
        options.outputDir = c.output;
        RecordingNotices notices;
        EXPECT_FALSE(ValidateBatchDirectories(options, notices)) << c.output;
        EXPECT_EQ(notices.texts, std::vector<std::string>{c.notice}) << c.output;
    }
    // A refusal makes no directory, not even one that a spelling of the input names.
    for (const char* made : {"o1", "o2", "file/o3", "in/made", "made"})
        EXPECT_FALSE(fs::exists(dir / made)) << made;

    // Accepted: blanks trimmed, both texts normalised; the run, not the check, makes the
    // output directory.
    BatchOptions options;
    // Blanks around the input are trimmed. On success both texts end in one slash, and the nested
    // output must still not exist.
    options.inputDir = "  " + (dir / "in") + " ";
    options.outputDir = dir / "in/out/deep";
    RecordingNotices notices;
    EXPECT_TRUE(ValidateBatchDirectories(options, notices));
    EXPECT_TRUE(notices.texts.empty());
    EXPECT_EQ(options.inputDir, dir / "in/");
    EXPECT_EQ(options.outputDir, dir / "in/out/deep/");
    EXPECT_FALSE(fs::exists(dir / "in/out"));
}

}  // namespace
}  // namespace sliceva::test
