/*
 * Drives the built command line through a split that writes a JSON manifest, then through joins of
 * that manifest, and checks the results with ImageMagick, coreutils and exiftool rather than with
 * the program's own code. The fixture makes a fixed-seed 107 x 61 source in a scratch directory,
 * and Split cuts it into 40 x 25 PNG tiles under tiles/ with the manifest at pic.json. Most tests
 * call Split first and then join, move or damage the tree. A join is expected to rebuild the
 * source pixel for pixel and to find tiles relative to the manifest. It must refuse a damaged tree
 * or a dangerous output with exit status 1 before writing anything.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "test_support.h"

namespace sliceva::test {
namespace {

using nlohmann::json;

// Quotes the binary path that the build passes in as SLICEVA_CLI_PATH and appends the arguments
// unquoted, so each caller quotes its own paths.
std::string Cli(const std::string& args) { return ShellQuote(SLICEVA_CLI_PATH) + " " + args; }

// The SHA-256 as coreutils computes it, not as we do.
std::string Sha256Sum(const std::string& path) {
    // sha256sum prints the hex digest, a space and the name, so the first 64 characters are the
    // digest alone.
    return MustRun("sha256sum " + ShellQuote(path)).substr(0, 64);
}

// Throws if the file is not valid JSON, and gtest then fails the test that called it.
json ReadJson(const std::string& path) { return json::parse(ReadFile(path)); }

// Pixels that differ between two images, as ImageMagick counts them.
std::string DifferentPixels(const std::string& a, const std::string& b) {
    // compare prints its metric on standard error and exits nonzero when the images differ, hence
    // 2>&1 and || true. null: discards the difference image, so the trimmed output is just the
    // count, "0" when every pixel matches.
    return Trimmed(MustRun("compare -metric AE " + ShellQuote(a) + " " + ShellQuote(b) +
                           " null: 2>&1 || true"));
}

class ManifestJoin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ToolsAvailable({"convert", "compare", "sha256sum"}));
        // A fixed seed makes the plasma the same on every run. 107 x 61 is not a multiple of 40 x
        // 25, so the grid gets short edge tiles.
        ASSERT_TRUE(Succeeds("convert -size 107x61 -seed 3 plasma:green-yellow -depth 8 " +
                             ShellQuote(src)));
    }
    // Splits `src` by size into PNG tiles with a manifest beside the tiles' directory.
    void Split(const std::string& extra = "") {
        // `extra` is appended unquoted, so it may carry several flags.
        ASSERT_TRUE(Succeeds(Cli("split " + ShellQuote(src) + " -o " + ShellQuote(dir / "tiles") +
                                 " --tile 40x25 --format png -q --manifest " +
                                 ShellQuote(manifest) + " " + extra)));
    }
    // Each test gets its own scratch directory, with src and manifest directly inside it and the
    // tiles in its tiles subdirectory.
    ScratchDir dir;
    std::string src = dir / "pic.png";
    std::string manifest = dir / "pic.json";
};

TEST_F(ManifestJoin, ManifestNamesSourceGridAndEveryTileWithTheirHashes) {
    Split();
    const json m = ReadJson(manifest);
    // The source path is recorded as it was given, which is absolute here.
    EXPECT_EQ(m["source"]["path"], src);
    EXPECT_EQ(m["source"]["size"], std::filesystem::file_size(src));
    EXPECT_EQ(m["source"]["sha256"], Sha256Sum(src));
    EXPECT_EQ(m["source"]["width"], 107);
    EXPECT_EQ(m["source"]["height"], 61);
    // Columns and rows round up: 107 / 40 gives 3 columns and 61 / 25 gives 3 rows.
    EXPECT_EQ(m["grid"],
              json({{"tile_width", 40}, {"tile_height", 25}, {"columns", 3}, {"rows", 3}}));
    // The tile directory is stored relative to the manifest's directory, which is what lets a
    // moved tree still join.
    EXPECT_EQ(m["tile_directory"], "tiles");
    ASSERT_EQ(m["tiles"].size(), 9u);
    // The last column and row are cut short by the picture's edges.
    const json& last = m["tiles"][8];
    EXPECT_EQ(last["name"], "pic_3_3.png");
    EXPECT_EQ(last["row"], 3);
    EXPECT_EQ(last["column"], 3);
    // The last tile starts at 2 x 40 = 80 and 2 x 25 = 50, which leaves 107 - 80 = 27 columns and
    // 61 - 50 = 11 rows of pixels.
    EXPECT_EQ(json({last["x"], last["y"], last["width"], last["height"]}), json({80, 50, 27, 11}));
    for (const json& t : m["tiles"]) {
        // dir.dir() ends with a separator, so the subdirectory name is appended directly.
        const std::string path = dir.dir() + "tiles/" + t["name"].get<std::string>();
        EXPECT_EQ(t["format"], "PNG");
        EXPECT_EQ(t["sha256"], Sha256Sum(path)) << path;
        // The recorded width and height must match what ImageMagick reads from the tile file
        // itself.
        EXPECT_EQ(
            Trimmed(MustRun("identify -format '%wx%h' " + ShellQuote(path))),
            std::to_string(t["width"].get<int>()) + "x" + std::to_string(t["height"].get<int>()));
    }
}

TEST_F(ManifestJoin, JoinRebuildsTheSourceInAnyWritableFormat) {
    Split();
    // --verify makes the join compare each tile's SHA-256 with the manifest. The output format
    // follows the extension.
    for (const char* name : {"joined.png", "joined.bmp", "joined.tif"}) {
        const std::string out = dir / name;
        ASSERT_TRUE(
            Succeeds(Cli("join " + ShellQuote(manifest) + " -o " + ShellQuote(out) + " --verify")));
        EXPECT_EQ(DifferentPixels(src, out), "0") << name;
    }
    // A tree moved as a whole still joins: the tiles are found relative to the manifest.
    std::filesystem::rename(dir.path(), dir.path().string() + "-moved");
    // An empty directory is recreated at the old path, so the source's recorded absolute path no
    // longer leads to the picture.
    std::filesystem::create_directory(dir.path());
    const std::string moved = dir.path().string() + "-moved/";
    // Without -q, any failure text lands in r.out for the message printed below.
    const auto r = RunCommand(Cli("join " + ShellQuote(moved + "pic.json") + " -o " +
                                  ShellQuote(moved + "j.png") + " 2>&1"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(DifferentPixels(moved + "pic.png", moved + "j.png"), "0");
    // The moved copy lies outside the scratch directory, so this test removes it itself.
    std::filesystem::remove_all(moved);
}

TEST_F(ManifestJoin, JoinRefusesDamagedTreesBeforeWritingAnything) {
    // Each case damages a freshly split tree with a shell command, joins it, and expects exit
    // status 1 with an error that begins with `message`.
    struct Case {
        const char* what;
        std::string damage;  // shell command run in the scratch directory
        std::string flags;
        std::string message;  // the start of the error
    };
    // The sed edits change a single field: one sends a tile name out of the tile directory, and
    // the other widens the last tile to 28 so that it ends at column 80 + 28 = 108 of a 107-pixel
    // source. The pipe and /dev/zero cases pass --verify so that the join would have to read the
    // tile to hash it.
    const std::vector<Case> cases = {
        {"missing tile", "rm tiles/pic_2_2.png", "", "Tile missing: "},
        {"tile of the wrong size", "convert -size 40x24 xc:red tiles/pic_1_2.png", "",
         "Tile is 40x24 instead of 40x25: "},
        {"tile of another format", "convert -size 40x25 xc:red bmp:tiles/pic_1_2.png", "",
         "Tile holds BMP instead of PNG: "},
        {"changed tile with --verify", "convert -size 40x25 xc:red tiles/pic_1_2.png", "--verify",
         "Tile changed since the split (its SHA-256 differs): "},
        {"name leading out of the directory", "sed -i 's#\"pic_1_1.png\"#\"../pic.png\"#' pic.json",
         "", "Not a usable manifest"},
        {"rectangle outside the source", "sed -i 's#\"width\": 27#\"width\": 28#' pic.json", "",
         "Not a usable manifest"},
        {"not JSON", "echo '{' > pic.json", "", "Not a usable manifest"},
        {"output is a tile", "true", "-o tiles/pic_1_1.png", "The output is one of the tiles: "},
        {"output has no writer", "true", "-o out.cr2",
         "No format is written under the extension of "},
        {"output is the manifest", "mv pic.json m.png && ln -s m.png pic.json", "-o m.png",
         "The output is the manifest: "},
        {"output holds the source's bytes", "cp pic.png joined.png", "",
         "The output holds the source of the manifest (its size and SHA-256 match): "},
        // Neither may hang the join or feed it endless bytes.
        {"tile that is a pipe", "rm tiles/pic_1_2.png && mkfifo tiles/pic_1_2.png", "--verify",
         "Cannot open file \"" + dir.dir() + "tiles/pic_1_2.png\". "},
        {"tile far larger than its rectangle", "truncate -s 1T tiles/pic_1_2.png", "",
         "Tile is larger than its rectangle could need (1099511627776 bytes): " + dir.dir() +
             "tiles/pic_1_2.png"},
        {"tile linked to /dev/zero", "ln -sf /dev/zero tiles/pic_1_2.png", "--verify",
         "Cannot open file \"" + dir.dir() + "tiles/pic_1_2.png\". "},
    };
    for (const Case& c : cases) {
        // The tree is rebuilt for every case so that damage from one case cannot leak into the
        // next, and Split rewrites pic.json too.
        std::filesystem::remove_all(dir / "tiles");
        Split();
        // The damage runs from the scratch directory so that its relative names resolve there.
        ASSERT_TRUE(Succeeds("cd " + ShellQuote(dir.path().string()) + " && " + c.damage))
            << c.what;
        // Cases whose flags already begin with -o supply their own output, and all other cases
        // join to joined.png.
        const std::string out = c.flags.rfind("-o", 0) == 0 ? "" : " -o joined.png";
        // Read before the join so that the later comparison shows the source was left untouched.
        const std::string before = ReadFile(dir / "pic.png");
        // timeout 20 turns a hang on the pipe, or an endless read of /dev/zero, into a failed case
        // instead of a stuck test.
        const auto r = RunCommand("cd " + ShellQuote(dir.path().string()) + " && timeout 20 " +
                                  Cli("join pic.json" + out + " " + c.flags + " 2>&1"));
        EXPECT_EQ(r.status, 1) << c.what << ": " << r.out;
        // rfind from position 0 matches only at the start, so this checks that the output begins
        // with the expected message.
        EXPECT_EQ(r.out.rfind(c.message, 0), 0u) << c.what << ": " << r.out;
        EXPECT_TRUE(ReadFile(dir / "pic.png") == before) << c.what;
        // joined.png may exist only in the case whose damage made it as a copy of the source. In
        // every other case the refused join must not have created it.
        EXPECT_EQ(std::filesystem::exists(dir / "joined.png"),
                  c.damage.find("joined") != c.damage.npos)
            << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.cr2")) << c.what;
        // std::filesystem::remove returns false for a missing file, so these cleanups never throw.
        std::filesystem::remove(dir / "joined.png");
        std::filesystem::remove(dir / "m.png");
    }
    // The same changed tile without --verify joins: only its size and format are checked.
    std::filesystem::remove_all(dir / "tiles");
    Split();
    // Same size and format as the tile it replaces but different pixels, so only a hash comparison
    // can tell.
    ASSERT_TRUE(Succeeds("convert -size 40x25 xc:red " + ShellQuote(dir / "tiles/pic_1_2.png")));
    EXPECT_TRUE(
        Succeeds(Cli("join " + ShellQuote(manifest) + " -o " + ShellQuote(dir / "joined.png"))));
}

// A tree moved as a whole no longer holds the source at its recorded path; the picture
// beside the manifest is still the source, known by its recorded size and SHA-256.
TEST_F(ManifestJoin, JoinNeverReplacesTheSourceOfAMovedTree) {
    Split();
    const std::string moved = dir.path().string() + "-moved/";
    // After the move, the manifest still records the source at its original path, where nothing is
    // left.
    std::filesystem::rename(dir.path(), moved);
    std::filesystem::create_directory(dir.path());
    const std::string before = ReadFile(moved + "pic.png");
    // The output is the moved source itself, which the join can only recognise by its size and
    // hash.
    const auto r = RunCommand(Cli("join " + ShellQuote(moved + "pic.json") + " -o " +
                                  ShellQuote(moved + "pic.png") + " --verify 2>&1"));
    // The source is put back before the expectations so that remove_all cannot delete it and the
    // final check reads it at its original place.
    std::filesystem::rename(moved + "pic.png", dir / "pic.png");
    std::filesystem::remove_all(moved);
    EXPECT_EQ(r.status, 1) << r.out;
    // The message ends with the output path as given and one newline.
    EXPECT_EQ(r.out, "The output holds the source of the manifest (its size and SHA-256 match): " +
                         moved + "pic.png\n");
    EXPECT_TRUE(ReadFile(dir / "pic.png") == before) << "the source was replaced";
}

TEST_F(ManifestJoin, JsonReportsWrittenFilesAndErrors) {
    // There is no --format and no --no-html here: the two tiles come out as PNG and a pic.htm page
    // is written beside them.
    const auto r = RunCommand(Cli("split " + ShellQuote(src) + " -o " + ShellQuote(dir / "tiles") +
                                  " --cols 2 --rows 1 --json --manifest " + ShellQuote(manifest)));
    ASSERT_EQ(r.status, 0);
    const json result = json::parse(r.out);
    // The manifest is reported under its own key, not among the written files.
    EXPECT_EQ(result["written"],
              json({dir.dir() + "tiles/pic_1_1.png", dir.dir() + "tiles/pic_1_2.png",
                    dir.dir() + "tiles/pic.htm"}));
    EXPECT_EQ(result["manifest"], manifest);
    EXPECT_TRUE(result["error"].is_null());

    const std::string missing = dir / "missing.png";
    // Standard error is discarded, yet the JSON on standard output must still describe the
    // failure.
    const auto bad = RunCommand(Cli("split " + ShellQuote(missing) + " -o " +
                                    ShellQuote(dir / "t2") + " --json 2>/dev/null"));
    EXPECT_EQ(bad.status, 1);
    const json failure = json::parse(bad.out);
    // Nothing was written, and the list is an empty array rather than null.
    EXPECT_EQ(failure["written"], json::array());
    EXPECT_EQ(failure["error"].get<std::string>().rfind("Cannot open file \"" + missing + "\"", 0),
              0u);

    const auto joined = RunCommand(
        Cli("join " + ShellQuote(manifest) + " -o " + ShellQuote(dir / "j.png") + " --json"));
    ASSERT_EQ(joined.status, 0);
    EXPECT_EQ(json::parse(joined.out)["written"], json({dir / "j.png"}));
}

TEST_F(ManifestJoin, JoinedImageIsUprightWithAThumbnailOfItsOwn) {
    // Only this test needs exiftool and identify, so it checks for them here rather than in SetUp.
    ASSERT_TRUE(ToolsAvailable({"exiftool", "identify"}));
    const std::string jpeg = dir / "pic.jpg";
    ASSERT_TRUE(Succeeds("convert " + ShellQuote(src) + " " + ShellQuote(jpeg)));
    // Without --format the tiles are JPEG, named pic_1_1.jpg and so on.
    ASSERT_TRUE(Succeeds(Cli("split " + ShellQuote(jpeg) + " -o " + ShellQuote(dir / "tiles") +
                             " --tile 40x25 -q --manifest " + ShellQuote(manifest))));
    // The join takes the first tile's record: turned, with a tiny red thumbnail.
    const std::string thumb = dir / "thumb.jpg";
    ASSERT_TRUE(Succeeds("convert -size 8x8 xc:red " + ShellQuote(thumb)));
    // Orientation#=6 writes the raw value 6, and the thumbnail is embedded from the red file.
    ASSERT_TRUE(Succeeds("exiftool -q -overwrite_original -Orientation#=6 " +
                         ShellQuote("-ThumbnailImage<=" + thumb) + " " +
                         ShellQuote(dir / "tiles/pic_1_1.jpg")));

    const std::string out = dir / "joined.jpg";
    ASSERT_TRUE(Succeeds(Cli("join " + ShellQuote(manifest) + " -o " + ShellQuote(out))));
    // -n prints the raw number. A value of 1 means the joined picture is upright and the first
    // tile's orientation was not carried over.
    EXPECT_EQ(MustRun("exiftool -s3 -Orientation -n " + ShellQuote(out)), "1\n");
    const std::string extracted = dir / "joined-thumb.jpg";
    ASSERT_TRUE(
        Succeeds("exiftool -b -ThumbnailImage " + ShellQuote(out) + " > " + ShellQuote(extracted)));
    // 107 x 61 gives 160 x 91, of the joined green-yellow picture.
    EXPECT_EQ(MustRun("identify -format '%w %h %[fx:p{80,45}.r > 0.8 && p{80,45}.g < 0.3]' " +
                      ShellQuote(extracted)),
              "160 91 0");
}

}  // namespace
}  // namespace sliceva::test
