// --auto-orient: a source turned upright by its EXIF orientation gives the outputs that the
// picture turned upright by ImageMagick gives without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "imaging/codec_test_support.h"
#include "test_support.h"

namespace sliceva::test {
namespace {

namespace fs = std::filesystem;

// Joins the quoted CLI path and the arguments into one shell command; callers quote every path
// they put into args.
std::string Cli(const std::string& args) { return ShellQuote(SLICEVA_CLI_PATH) + " " + args; }

class AutoOrientCli : public ::testing::Test {
protected:
    // Every test shells out to ImageMagick and exiftool; the fatal assertion ends the test before
    // its body when any of the three is missing.
    void SetUp() override { ASSERT_TRUE(ToolsAvailable({"convert", "compare", "exiftool"})); }

    // A 69 x 45 picture stored under `orientation` (a TIFF, lossless), and the same picture
    // turned upright by ImageMagick beside it as `upright`.
    void MakePair(const std::string& stored, int orientation, const std::string& upright) {
        // Both parents are made because callers keep the stored and upright files in different
        // subdirectories, such as n/p.tif and n/up/p.png.
        fs::create_directories(fs::path(stored).parent_path());
        fs::create_directories(fs::path(upright).parent_path());
        // The built-in rose picture is cropped and +repage drops its page offset. exiftool writes
        // the tag as a number (-n) in place, and ImageMagick's -auto-orient reads that tag, so the
        // reference never comes from the CLI under test. Uncompressed TIFF keeps pixels exact for
        // the zero-difference checks.
        ASSERT_TRUE(
            Succeeds("convert rose: -crop 69x45+0+0 +repage -compress none " + ShellQuote(stored) +
                     " && exiftool -q -n -overwrite_original "
                     "-Orientation=" +
                     std::to_string(orientation) + " " + ShellQuote(stored) + " && convert " +
                     ShellQuote(stored) + " -auto-orient " + ShellQuote(upright)));
    }

    ScratchDir dir_;
};

// Lists each regular file under dir relative to it, sorted so that two trees compare as equal
// vectors whatever the iteration order; directories themselves are not listed.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// The same files under both directories: pictures pixel for pixel (by ImageMagick), every
// other file byte for byte.
void ExpectSameOutputs(const std::string& expected, const std::string& actual) {
    const std::vector<std::string> names = Names(expected);
    // An empty expected tree would let every check below pass without comparing anything.
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(Names(actual), names);
    for (const std::string& name : names) {
        const std::string a = expected + "/" + name, b = actual + "/" + name;
        // A file missing from actual has already failed the name comparison; skipping it keeps the
        // read below from failing again for the same cause.
        if (!fs::exists(b)) continue;
        // PNGs are compared by pixel because the same pixels can be encoded into different bytes.
        if (fs::path(name).extension() == ".png")
            EXPECT_EQ(DifferentPixels(a, b), 0) << name;
        else
            EXPECT_EQ(ReadFile(a), ReadFile(b)) << name;
    }
}

// Runs all eight orientations, 1 (already upright) through 8. For each, split and grid of the
// tagged TIFF with --auto-orient must equal split and grid of the upright PNG without it, so a
// wrong turn fails under its own SCOPED_TRACE.
TEST_F(AutoOrientCli, SplitAndGridOfEveryOrientationFollowTheUprightPicture) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const std::string n = std::to_string(orientation);
        // Each orientation gets its own subdirectory, so files left by one pass cannot satisfy the
        // next.
        const std::string stored = dir_ / (n + "/p.tif"), upright = dir_ / (n + "/up/p.png");
        MakePair(stored, orientation, upright);
        const std::string cut = " --cols 3 --rows 2 --format png -q ";
        // Only the stored side gets --auto-orient; the rest is the same string on both runs, so
        // the turn is the only difference.
        ASSERT_TRUE(Succeeds(Cli("split " + ShellQuote(stored) + " --auto-orient" + cut + "-o " +
                                 ShellQuote(dir_ / (n + "/ours")))));
        ASSERT_TRUE(Succeeds(
            Cli("split " + ShellQuote(upright) + cut + "-o " + ShellQuote(dir_ / (n + "/peer")))));
        ExpectSameOutputs(dir_ / (n + "/peer"), dir_ / (n + "/ours"));

        const std::string grid = " --cols 3 --rows 2 --line-width 1 --line-colour FF0000 -o ";
        ASSERT_TRUE(Succeeds(Cli("grid " + ShellQuote(stored) + " --auto-orient" + grid +
                                 ShellQuote(dir_ / (n + "/ours.png")))));
        ASSERT_TRUE(Succeeds(
            Cli("grid " + ShellQuote(upright) + grid + ShellQuote(dir_ / (n + "/peer.png")))));
        // Grid writes one picture per side, so a single pixel comparison covers it.
        EXPECT_EQ(DifferentPixels(dir_ / (n + "/peer.png"), dir_ / (n + "/ours.png")), 0);
    }
}

TEST_F(AutoOrientCli, ManifestAndTileRecordFollowTheUprightPicture) {
    const std::string stored = dir_ / "s/p.tif", upright = dir_ / "up/p.png";
    // Orientation 6 makes the stored 69 x 45 an upright 45 x 69, which the manifest must report
    // along with the reference's grid and tile rectangles.
    MakePair(stored, 6, upright);
    const std::string cut = " --tile 20x20 --format tif -q --manifest ";
    ASSERT_TRUE(Succeeds(Cli("split " + ShellQuote(stored) + " --auto-orient" + cut +
                             ShellQuote(dir_ / "ours.json") + " -o " + ShellQuote(dir_ / "ours"))));
    ASSERT_TRUE(Succeeds(Cli("split " + ShellQuote(upright) + cut + ShellQuote(dir_ / "peer.json") +
                             " -o " + ShellQuote(dir_ / "peer"))));
    const auto ours = nlohmann::json::parse(ReadFile(dir_ / "ours.json"));
    const auto peer = nlohmann::json::parse(ReadFile(dir_ / "peer.json"));
    EXPECT_EQ(ours["source"]["width"], 45);
    EXPECT_EQ(ours["source"]["height"], 69);
    EXPECT_EQ(ours["grid"], peer["grid"]);
    // ASSERT so the index loop below never reads past the shorter tile list.
    ASSERT_EQ(ours["tiles"].size(), peer["tiles"].size());
    // The p_4_3 tile checked after the loop fits only the upright layout: with 20 x 20 tiles the
    // upright height of 69 needs a fourth row, while the stored height of 45 would give at most
    // three.
    for (size_t i = 0; i < ours["tiles"].size(); ++i)
        for (const char* key : {"name", "x", "y", "width", "height"})
            EXPECT_EQ(ours["tiles"][i][key], peer["tiles"][i][key]) << i << " " << key;
    // Each tile stands upright on its own.
    EXPECT_EQ(MustRun("exiftool -n -s3 -Orientation " + ShellQuote(dir_ / "ours/p_4_3.tif")),
              "1\n");
}

TEST_F(AutoOrientCli, BatchRunsPlanAndCutTheUprightPicture) {
    // Orientation 8 here; the dry-run plan uses the same flags as the real run and is checked
    // against the files that run leaves.
    MakePair(dir_ / "in/a/p.tif", 8, dir_ / "up/a/p.png");
    const std::string flags = " --tile 20x20 --format png --no-copy -q";
    const std::string ours = " --input " + ShellQuote(dir_ / "in") + " --output " +
                             ShellQuote(dir_ / "ours") + " --auto-orient" + flags;
    // The dry run comes first, before ours exists, so the plan cannot draw on files from the real
    // run.
    const auto planned = nlohmann::json::parse(MustRun(Cli("batch split --dry-run --json" + ours)));
    ASSERT_TRUE(Succeeds(Cli("batch split" + ours)));
    ASSERT_TRUE(Succeeds(Cli("batch split --input " + ShellQuote(dir_ / "up") + " --output " +
                             ShellQuote(dir_ / "peer") + flags)));
    ExpectSameOutputs(dir_ / "peer", dir_ / "ours");
    std::vector<std::string> targets;
    // Targets come back as full paths under ours; made relative and sorted, they must be exactly
    // the files the real run left.
    for (const auto& step : planned["planned"])
        for (const auto& target : step["targets"])
            targets.push_back(fs::relative(target.get<std::string>(), dir_ / "ours").string());
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, Names(dir_ / "ours"));

    const std::string grid = " --cols 2 --rows 3 --line-width 1 -q";
    ASSERT_TRUE(Succeeds(Cli("batch grid --input " + ShellQuote(dir_ / "in") + " --output " +
                             ShellQuote(dir_ / "ours-grid") + " --auto-orient" + grid)));
    ASSERT_TRUE(Succeeds(Cli("batch grid --input " + ShellQuote(dir_ / "up") + " --output " +
                             ShellQuote(dir_ / "peer-grid") + grid)));
    // Each grid output keeps its source's name and extension, so the tagged TIFF gives
    // ours-grid/a/p.tif and the reference gives peer-grid/a/p.png.
    EXPECT_EQ(DifferentPixels(dir_ / "peer-grid/a/p.png", dir_ / "ours-grid/a/p.tif"), 0);
}

TEST_F(AutoOrientCli, AnOverlapIsMeasuredAgainstTheUprightTiles) {
    // Stored 69 x 45, upright 45 x 69: three columns and two rows make tiles of 15 x 34
    // upright, 23 x 22 stored.
    const std::string stored = dir_ / "p.tif";
    // Against the upright 15 x 34 tiles, 20x0 is too wide and refused with status 2 while 0x25
    // fits; against stored 23 x 22 tiles both verdicts would swap (20 < 23, 25 > 22), so measuring
    // the wrong way fails a check.
    MakePair(stored, 6, dir_ / "up/p.png");
    const std::string split = "split " + ShellQuote(stored) + " --auto-orient -q --cols 3 -o ";
    // 2>&1 brings the usage message into out, where the find below looks for it.
    const auto wide = RunCommand(Cli(split + ShellQuote(dir_ / "wide") + " --overlap 20x0 2>&1"));
    EXPECT_EQ(wide.status, 2) << wide.out;
    EXPECT_NE(wide.out.find("the overlap (20x0 pixels) must be smaller than the 15x34 tiles"),
              std::string::npos)
        << wide.out;
    EXPECT_TRUE(Succeeds(Cli(split + ShellQuote(dir_ / "fits") + " --overlap 0x25")));
}

TEST_F(AutoOrientCli, AGriddedCopyKeepsItsThumbnailUpright) {
    const std::string photo = dir_ / "p.jpg", thumb = dir_ / "thumb.jpg";
    // The ! makes -resize ignore aspect, so the photo is exactly 64 x 48 and the thumbnail 32 x
    // 24; exiftool then tags orientation 6 and embeds the thumbnail from its file.
    ASSERT_TRUE(Succeeds("convert rose: -resize 64x48! " + ShellQuote(photo) +
                         " && convert rose: -resize 32x24! " + ShellQuote(thumb) +
                         " && exiftool -q -n -overwrite_original -Orientation=6 "
                         "'-ThumbnailImage<=" +
                         thumb + "' " + ShellQuote(photo)));
    ASSERT_TRUE(Succeeds(Cli("grid " + ShellQuote(photo) + " --auto-orient --cols 2 -o " +
                             ShellQuote(dir_ / "g.jpg"))));
    const std::string kept = dir_ / "kept.jpg", peer = dir_ / "peer.png";
    // exiftool -b writes the embedded thumbnail as raw bytes; the reference is the original
    // thumbnail turned 90 degrees clockwise, so after the turn the kept one must be 24 x 32.
    ASSERT_TRUE(Succeeds("exiftool -b -ThumbnailImage " + ShellQuote(dir_ / "g.jpg") + " > " +
                         ShellQuote(kept) + " && convert " + ShellQuote(thumb) + " -rotate 90 " +
                         ShellQuote(peer)));
    EXPECT_EQ(Trimmed(MustRun("identify -format '%wx%h' " + ShellQuote(kept))), "24x32");
    EXPECT_LT(NormalisedRmse(peer, kept), 0.1);  // any other turn differs by 0.27 and more
}

TEST_F(AutoOrientCli, ATemporaryFileThatCannotBeMadeFailsTheLoadWithTheSystemsReason) {
    const std::string stored = dir_ / "p.tif";
    // TMPDIR points at a directory that does not exist, so the temporary file cannot be made. The
    // run must exit 1 with output that starts with the fixed message and source path, names the
    // directory and the system's error text, and writes no tile.
    MakePair(stored, 6, dir_ / "up/p.png");
    const std::string missing = dir_ / "no-such-dir";
    const auto r = RunCommand(
        "TMPDIR=" + ShellQuote(missing) + " " +
        Cli("split " + ShellQuote(stored) + " --auto-orient -q -o " + ShellQuote(dir_ / "out")) +
        " 2>&1");
    EXPECT_EQ(r.status, 1);
    // rfind from position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(r.out.rfind("图像加载失败!" + stored, 0), 0u) << r.out;
    EXPECT_NE(r.out.find(missing), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("No such file or directory"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir_ / "out/p_1_1.tif"));
}

TEST_F(AutoOrientCli, LosslessSplitRefusesAPictureItWouldHaveToTurn) {
    const std::string turned = dir_ / "turned.jpg", upright = dir_ / "upright.jpg";
    // The copy is taken before exiftool runs, so only turned.jpg carries orientation 6 while both
    // hold the same pixels.
    ASSERT_TRUE(Succeeds("convert rose: -resize 64x48! " + ShellQuote(turned) + " && cp " +
                         ShellQuote(turned) + " " + ShellQuote(upright) +
                         " && exiftool -q -n -overwrite_original -Orientation=6 " +
                         ShellQuote(turned)));
    const std::string flags = " --lossless --auto-orient --cols 2 --rows 2 -q -o ";
    const auto r = RunCommand(
        Cli("split " + ShellQuote(turned) + flags + ShellQuote(dir_ / "turned-out") + " 2>&1"));
    // A picture tagged 6 would need turning, which lossless split refuses with status 2 before
    // making its output directory.
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("EXIF orientation 6"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir_ / "turned-out"));
    // Upright already: nothing to turn, the lossless split goes ahead.
    EXPECT_TRUE(Succeeds(Cli("split " + ShellQuote(upright) + flags + ShellQuote(dir_ / "out"))));
}

#if !defined(__SANITIZE_ADDRESS__)  // it reserves terabytes of address space for itself
TEST_F(AutoOrientCli, ALargeTurnedPhotoSplitsWithinAFractionOfItsDecodedSize) {
    // 1.2 GB is 20000 x 20000 x 3 bytes; ulimit -v 614400 is in KiB, 600 MiB, so a split that held
    // the whole decoded photo could not allocate it.
    ASSERT_TRUE(ToolsAvailable({"vips"}));
    // 20000 x 20000 is 1.2 GB decoded; the split may have 600 MB of address space.
    const std::string grey = dir_ / "grey.v", photo = dir_ / "large.jpg";
    // vips sines makes a varied grey pattern, falsecolour colours it into a JPEG at quality 80;
    // the 400 MB grey file is removed once used.
    ASSERT_TRUE(Succeeds("vips sines " + ShellQuote(grey) +
                         " 20000 20000 --uchar --hfreq 37 --vfreq 23 && vips falsecolour " +
                         ShellQuote(grey) + " " + ShellQuote(photo + "[Q=80]") +
                         " && exiftool -q -n -overwrite_original -Orientation=6 " +
                         ShellQuote(photo)));
    fs::remove(grey);
    const std::string out = dir_ / "tiles";
    // The limit is set inside bash -c, so it binds only that shell and the CLI it execs, never the
    // test process.
    const auto r = RunCommand(
        "bash -c " +
        ShellQuote("ulimit -v 614400; exec " +
                   Cli("split --auto-orient --no-html --cols 2 --rows 1 --format jpg -q -o " +
                       ShellQuote(out) + " " + ShellQuote(photo))) +
        " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    // Two columns and one row on the upright 20000 x 20000 photo give tiles 10000 wide and 20000
    // high, tile 1_2 starting at x = 10000.
    const std::string tile = out + "/large_1_2.jpg";  // the right half of the upright photo
    EXPECT_EQ(Trimmed(MustRun("identify -ping -format '%wx%h' " + ShellQuote(tile))),
              "10000x20000");
    // Its 256 x 256 pixels at (2000, 7000), upright (12000, 7000), are the stored ones at
    // (7000, 7744) turned a quarter clockwise: vips cuts both without holding either picture,
    // and the JPEG coding twice allows a little difference.
    const std::string ours = dir_ / "ours.png", peer = dir_ / "peer.png";
    // A quarter turn clockwise sends upright x 12000..12255 to stored rows 20000 - 12256 = 7744
    // through 7999, and upright y 7000..7255 to stored columns 7000..7255, hence the stored crop
    // at (7000, 7744) and rot d90.
    ASSERT_TRUE(Succeeds("vips crop " + ShellQuote(tile) + " " + ShellQuote(ours) +
                         " 2000 7000 256 256 && vips crop " + ShellQuote(photo) + " " +
                         ShellQuote(dir_ / "stored.v") + " 7000 7744 256 256 && vips rot " +
                         ShellQuote(dir_ / "stored.v") + " " + ShellQuote(peer) + " d90"));
    EXPECT_LT(NormalisedRmse(peer, ours), 0.05);
    // The tile holds upright pixels, so its orientation must be 1 lest readers turn it again.
    EXPECT_EQ(MustRun("exiftool -n -s3 -Orientation " + ShellQuote(tile)), "1\n");
}
#endif

}  // namespace
}  // namespace sliceva::test
