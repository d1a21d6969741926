/*
 * Tests for DrawGridOverlay, which adds a second layer to a LayeredImage and marks the lines
 * between tiles by nonzero alpha in it. On a 100x50 picture the default split options put the
 * vertical line at column 50 and the horizontal one at row 25. The cases check how the width text
 * spreads a line over columns and rows, that near-white lines leave nothing opaque, that drawing
 * again keeps a single grid layer, and that a grid error removes that layer.
 */
#include "split/grid_overlay.h"

#include <gtest/gtest.h>

#include <set>

#include "support/error.h"

namespace sliceva {
namespace {

// A blank picture whose params match its bitmap; the source path is what grid error messages end
// with.
LayeredImage Loaded(int w, int h) {
    LayeredImage image;
    image.image().bitmap = Bitmap(w, h);
    image.params.width = w;
    image.params.height = h;
    image.sourcePath = "/p/img.png";
    return image;
}

// The opaque columns of row `y` and the opaque rows of column `x` of the grid layer.
std::set<int> OpaqueColumns(const Bitmap& layer, int y) {
    // Reads the alpha plane only, so a line of any colour counts as long as it is opaque.
    std::set<int> columns;
    for (int x = 0; x < layer.width(); ++x)
        if (layer.alphaRow(y)[x] != 0) columns.insert(x);
    return columns;
}
std::set<int> OpaqueRows(const Bitmap& layer, int x) {
    std::set<int> rows;
    for (int y = 0; y < layer.height(); ++y)
        if (layer.alphaRow(y)[x] != 0) rows.insert(y);
    return rows;
}

struct OverlayCase {
    const char* name;
    const char* width;
    std::set<int> columns;  // opaque columns on a row away from the horizontal line
    std::set<int> rows;     // opaque rows on a column away from the vertical line
};
void PrintTo(const OverlayCase& c, std::ostream* os) { *os << c.name; }

class GridOverlayWidths : public ::testing::TestWithParam<OverlayCase> {};

// Each case draws the default split on 100x50 and reads row 5 and column 5, which lie clear of the
// horizontal and vertical lines, so each set holds the other line's spread alone.
TEST_P(GridOverlayWidths, LinesLieBetweenTilesWithTheOffsetRule) {
    const OverlayCase& c = GetParam();
    LayeredImage image = Loaded(100, 50);
    TileGrid grid;
    DrawGridOverlay(image, SplitModeOptions{}, {c.width, Rgb{0, 0, 0}}, grid);
    ASSERT_EQ(image.layers.size(), 2u);
    const Bitmap& layer = image.layers[1].bitmap;
    ASSERT_EQ(layer.width(), 100);
    ASSERT_EQ(layer.height(), 50);
    // Width 3 gives columns 48 to 50 and width 4 gives 46 to 49, so the offset rule depends on the
    // width and is not a simple centring on 50.
    EXPECT_EQ(OpaqueColumns(layer, 5), c.columns);
    EXPECT_EQ(OpaqueRows(layer, 5), c.rows);
    // Opaque grid pixels carry the line colour itself, not a blend.
    for (int x : c.columns) EXPECT_EQ(layer.pixel(x, 5), (Rgb{0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Overlay, GridOverlayWidths,
    ::testing::Values(OverlayCase{"width1", "1", {50}, {25}},
                      OverlayCase{"width2_no_offset", "2", {49, 50}, {24, 25}},
                      OverlayCase{"width3_offset1", "3", {48, 49, 50}, {23, 24, 25}},
                      OverlayCase{"width4_centred_on_48", "4", {46, 47, 48, 49}, {21, 22, 23, 24}},
                      OverlayCase{"width0_nothing", "0", {}, {}},
                      OverlayCase{"negative_is_one_without_offset", "-5", {50}, {25}},
                      OverlayCase{"no_integer_reads_as_zero", "x", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GridOverlay, NearWhiteLinesVanishAndColourIsKept) {
    LayeredImage image = Loaded(100, 50);
    TileGrid grid;
    // A colour just short of white draws no opaque pixel at all.
    DrawGridOverlay(image, SplitModeOptions{}, {"1", Rgb{255, 254, 254}}, grid);
    EXPECT_TRUE(OpaqueColumns(image.layers[1].bitmap, 5).empty());
    // The second call reuses the image that already holds a grid layer, and the new colour
    // replaces the old one.
    DrawGridOverlay(image, SplitModeOptions{}, {"1", Rgb{255, 0, 0}}, grid);
    EXPECT_EQ(image.layers[1].bitmap.pixel(50, 5), (Rgb{255, 0, 0}));
    EXPECT_EQ(image.layers.size(), 2u);  // one grid layer however often it is drawn
}

TEST(GridOverlay, OneColumnOrRowDrawsNoLineThatWay) {
    LayeredImage image = Loaded(100, 50);
    TileGrid grid;
    // One column and two rows gives no vertical line and a single horizontal line at row 25.
    DrawGridOverlay(image, {SplitMode::Even, "1", "2", "300", "300"}, {}, grid);
    EXPECT_TRUE(OpaqueColumns(image.layers[1].bitmap, 5).empty());
    EXPECT_EQ(OpaqueRows(image.layers[1].bitmap, 5), (std::set<int>{25}));
    // A 300x300 tile on a 100x50 picture makes a single tile, so there is no line either way.
    DrawGridOverlay(image, {SplitMode::BySize, "2", "2", "300", "300"}, {},
                    grid);  // tile larger than the image
    EXPECT_TRUE(OpaqueRows(image.layers[1].bitmap, 5).empty());
    EXPECT_TRUE(OpaqueColumns(image.layers[1].bitmap, 5).empty());
}

TEST(GridOverlay, EvenSplitRemainderIsNotMarkedOff) {
    LayeredImage image = Loaded(10, 10);
    TileGrid grid;
    // 10 / 3 truncates to a tile width of 3, giving lines at 3 and 6. The leftover column 9 gets
    // no line after it.
    DrawGridOverlay(image, {SplitMode::Even, "3", "1", "", ""}, {}, grid);
    EXPECT_EQ(OpaqueColumns(image.layers[1].bitmap, 5), (std::set<int>{3, 6}));
}

TEST(GridOverlay, GridErrorLeavesNoGridLayer) {
    LayeredImage image = Loaded(5, 5);
    TileGrid grid;
    // A successful first draw, so there is a grid layer for the failing call to remove.
    DrawGridOverlay(image, SplitModeOptions{}, {}, grid);
    ASSERT_EQ(image.layers.size(), 2u);
    try {
        // Six columns over five pixels gives a tile width of zero. The message ends with the path
        // set by Loaded.
        DrawGridOverlay(image, {SplitMode::Even, "6", "2", "", ""}, {}, grid);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "分块后图像宽度不能为0!/p/img.png");
    }
    EXPECT_EQ(image.layers.size(), 1u);
}

}  // namespace
}  // namespace sliceva
