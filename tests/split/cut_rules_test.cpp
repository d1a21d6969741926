// Random splits under every cut rule, through the core: each tile file holds its rectangle
// of the picture (or the padding colour past its edge), the cores cover the covered area
// once, and the join gives that area back pixel for pixel.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "imaging/image_io.h"
#include "split/manifest.h"
#include "split/tile_export.h"
#include "support/error.h"
#include "test_support.h"

namespace sliceva::test {
namespace {

struct Combination {
    SplitOptions options;
    int width = 0, height = 0;

    std::string Describe() const {
        const SplitModeOptions& m = options.mode;
        const CutRules& c = options.cut;
        std::ostringstream out;
        out << width << "x" << height << (m.kind == SplitMode::Even ? " even " : " by size ")
            << m.columnsText << "x" << m.rowsText << " / " << m.tileWidthText << "x"
            << m.tileHeightText << " overlap " << c.overlap.x << "x" << c.overlap.y
            << (c.overlap.percent ? "%" : "") << " edge " << int(c.edge) << " remainder "
            << int(c.remainder) << " band " << options.bandBytes;
        return out.str();
    }
};

// Sides mostly small, so that two thousand splits stay quick, now and then up to 300.
int RandomSide(std::mt19937& random) {
    const int side = std::uniform_int_distribution<int>(1, 300)(random);
    return std::uniform_int_distribution<int>(0, 3)(random) == 0 ? side : 1 + side / 6;
}

Combination RandomCombination(std::mt19937& random) {
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    Combination c;
    c.width = RandomSide(random);
    c.height = RandomSide(random);
    SplitModeOptions& mode = c.options.mode;
    mode.kind = pick(0, 1) ? SplitMode::Even : SplitMode::BySize;
    mode.columnsText = std::to_string(pick(1, std::min(c.width, 6)));
    mode.rowsText = std::to_string(pick(1, std::min(c.height, 6)));
    // At most six tiles a side by size as well.
    mode.tileWidthText = std::to_string(pick((c.width + 5) / 6, c.width + 10));
    mode.tileHeightText = std::to_string(pick((c.height + 5) / 6, c.height + 10));
    CutRules& cut = c.options.cut;
    cut.edge = EdgeRule(pick(0, 3));
    cut.remainder = RemainderRule(pick(0, 1));
    cut.pad = {uint8_t(pick(0, 255)), uint8_t(pick(0, 255)), uint8_t(pick(0, 255))};
    switch (pick(0, 2)) {
        case 0:
            break;
        case 1:
            cut.overlap = {pick(0, 12), pick(0, 12), false};
            break;
        default:
            cut.overlap = {pick(0, 60), pick(0, 60), true};
            break;
    }
    c.options.format = OutputFormat::Png;
    c.options.writeHtml = false;
    c.options.threads = 1;
    // Now and then bands of a few rows, so tiles take their rows from several bands.
    if (pick(0, 1)) c.options.bandBytes = size_t(c.width) * 3 * size_t(pick(1, 5));
    return c;
}

Bitmap RandomPicture(std::mt19937& random, int width, int height) {
    Bitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x) picture.row(y)[x] = uint8_t(random());
    return picture;
}

const uint8_t* Pixel(const Bitmap& b, int x, int y) { return b.row(y) + size_t(x) * 3; }

// The tile file holds the picture inside it and the padding colour past the edge, and only
// a padded tile reaches past the edge.
::testing::AssertionResult TileHoldsItsRectangle(const Combination& c, const Bitmap& picture,
                                                 const PlannedTile& tile, const std::string& path) {
    const TileRect& f = tile.file;
    if (f.x < 0 || f.y < 0 || f.x + f.width - tile.padRight > c.width ||
        f.y + f.height - tile.padBottom > c.height)
        return ::testing::AssertionFailure() << tile.fileName << " cuts outside the picture";
    if ((tile.padRight || tile.padBottom) && c.options.cut.edge != EdgeRule::Pad)
        return ::testing::AssertionFailure() << tile.fileName << " is padded unasked";
    Bitmap file;
    IOParams params;
    if (!LoadImage(path, file, params)) return ::testing::AssertionFailure() << "no " << path;
    file = file.toRgb24();
    if (file.width() != f.width || file.height() != f.height)
        return ::testing::AssertionFailure()
               << tile.fileName << " is " << file.width() << "x" << file.height();
    const PadColour& pad = c.options.cut.pad;
    const uint8_t padding[3] = {pad.red, pad.green, pad.blue};
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const bool inside = f.x + x < c.width && f.y + y < c.height;
            const uint8_t* want = inside ? Pixel(picture, f.x + x, f.y + y) : padding;
            if (!std::equal(want, want + 3, Pixel(file, x, y)))
                return ::testing::AssertionFailure()
                       << tile.fileName << " differs at " << x << "," << y;
        }
    return ::testing::AssertionSuccess();
}

// Every pixel of the covered area lies in exactly one core, and the covered area is the
// whole picture unless the rules drop pixels.
::testing::AssertionResult CoresCoverOnce(const Combination& c, const TilePlan& plan) {
    const CutRules& cut = c.options.cut;
    const bool bySize = c.options.mode.kind == SplitMode::BySize;
    const bool dropsPixels =
        bySize ? cut.edge == EdgeRule::Drop : cut.remainder == RemainderRule::Drop;
    if (!dropsPixels && (plan.coveredWidth != c.width || plan.coveredHeight != c.height))
        return ::testing::AssertionFailure()
               << "covers " << plan.coveredWidth << "x" << plan.coveredHeight << " only";
    std::vector<int> hits(size_t(c.width) * size_t(c.height), 0);
    for (const PlannedTile& t : plan.tiles)
        for (int y = t.core.y; y < t.core.y + t.core.height; ++y)
            for (int x = t.core.x; x < t.core.x + t.core.width; ++x)
                ++hits[size_t(y) * size_t(c.width) + size_t(x)];
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const int want = x < plan.coveredWidth && y < plan.coveredHeight ? 1 : 0;
            if (hits[size_t(y) * size_t(c.width) + size_t(x)] != want)
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " in "
                                                     << hits[size_t(y) * c.width + x] << " cores";
        }
    return ::testing::AssertionSuccess();
}

// A directory in memory where there is one: thousands of small files written and removed
// on a disk would make the test slow for nothing.
class MemoryScratch {
public:
    MemoryScratch() {
        std::error_code error;
        std::string pattern =
            std::filesystem::is_directory("/dev/shm", error)
                ? "/dev/shm/sliceva-test-XXXXXX"
                : (std::filesystem::temp_directory_path() / "sliceva-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~MemoryScratch() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    std::string dir() const { return path_ + "/"; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The join of the tiles is the picture's covered area, pixel for pixel.
::testing::AssertionResult JoinedIsTheCoveredArea(const Bitmap& picture, const TilePlan& plan,
                                                  const std::string& joined) {
    Bitmap image;
    IOParams params;
    if (!LoadImage(joined, image, params)) return ::testing::AssertionFailure() << "no join";
    image = image.toRgb24();
    if (image.width() != plan.coveredWidth || image.height() != plan.coveredHeight)
        return ::testing::AssertionFailure() << "joined " << image.width() << "x" << image.height();
    for (int y = 0; y < image.height(); ++y)
        if (!std::equal(image.row(y), image.row(y) + size_t(image.width()) * 3, picture.row(y)))
            return ::testing::AssertionFailure() << "joined row " << y << " differs";
    return ::testing::AssertionSuccess();
}

TEST(CutRules, RandomSplitsHoldTheirRectanglesCoverOnceAndJoinBack) {
    std::mt19937 random(20);
    int splits = 0, refused = 0;
    for (int i = 0; splits < 2000; ++i) {
        const Combination c = RandomCombination(random);
        SCOPED_TRACE(c.Describe());
        const MemoryScratch dir;
        const std::string source = dir / "pic.png";
        const Bitmap picture = RandomPicture(random, c.width, c.height);
        IOParams params;
        ASSERT_TRUE(SaveImage(source, picture, params));
        SplitResult result;
        NullProgress progress;
        try {
            SplitImageToFiles(c.options, source, dir.dir(), ProgressMode::None, progress, result);
        } catch (const Error&) {
            // An even split with more columns than pixels, or an overlap as large as a tile.
            ++refused;
            continue;
        }
        ++splits;
        ASSERT_EQ(result.tiles.size(), result.plan.tiles.size());
        ASSERT_TRUE(CoresCoverOnce(c, result.plan));
        for (size_t t = 0; t < result.tiles.size(); ++t)
            ASSERT_TRUE(TileHoldsItsRectangle(c, picture, result.plan.tiles[t], result.tiles[t]));
        if (result.tiles.empty()) continue;  // every tile dropped: nothing to join
        const std::string manifest = dir / "pic.json";
        WriteManifest(BuildManifest(source, result, false, manifest), manifest);
        const std::string joined = dir / "joined.png";
        JoinTiles(manifest, joined, true);
        ASSERT_TRUE(JoinedIsTheCoveredArea(picture, result.plan, joined));
    }
    EXPECT_LT(refused, splits / 2) << "too few combinations make a split";
}

}  // namespace
}  // namespace sliceva::test
