/*
 * Tests the bitmap helpers on tiny hand-built bitmaps whose every pixel is known. It covers
 * mirroring in both directions, bilevel and alpha included, and per-channel colour bounds around a
 * tolerance. It also covers turning one colour transparent and flattening a LayeredImage's layers
 * into its image. For flattening it checks that layer pixels are burnt in and that transparent
 * pixels take a background colour. It further checks that layers offset past the top-left corner
 * are cut off and that the alpha plane is dropped.
 */
#include "imaging/bitmap_helpers.h"

#include <gtest/gtest.h>

namespace sliceva {
namespace {

// Row 0 holds reds 10, 11, 12 and row 1 greens 20, 21, 22, left to right, so each pixel's value
// tells where it came from.
Bitmap Rows3x2() {
    Bitmap b(3, 2);
    for (int x = 0; x < 3; ++x) {
        b.setPixel(x, 0, {uint8_t(10 + x), 0, 0});  // row A
        b.setPixel(x, 1, {0, uint8_t(20 + x), 0});  // row B
    }
    return b;
}

TEST(Mirror, TopBottomSwapsRowsAndLeftRightReversesEachRow) {
    Bitmap b = Rows3x2();
    MirrorTopBottom(b);
    // After the vertical flip, (0,0) holds old row 1's first pixel and (2,1) holds old row 0's
    // last pixel, 12.
    EXPECT_EQ(b.pixel(0, 0), (Rgb{0, 20, 0}));
    EXPECT_EQ(b.pixel(2, 1), (Rgb{12, 0, 0}));
    b = Rows3x2();
    MirrorLeftRight(b);
    // The horizontal flip maps x to 2 - x, so (0,0) gets 12 and the middle column keeps 11.
    EXPECT_EQ(b.pixel(0, 0), (Rgb{12, 0, 0}));
    EXPECT_EQ(b.pixel(1, 0), (Rgb{11, 0, 0}));
    EXPECT_EQ(b.pixel(2, 1), (Rgb{0, 20, 0}));
    EXPECT_EQ(b.format(), PixelFormat::Rgb24);
}

TEST(Mirror, BilevelKeepsItsFormatAcrossByteBoundaries) {
    // Width 11 spreads each row over two bytes, so the flip must move bits across the byte
    // boundary at x = 8.
    Bitmap b(11, 2, PixelFormat::Bilevel);
    b.setPixel(0, 0, {255, 255, 255});
    b.setPixel(9, 1, {255, 255, 255});
    // x maps to 10 - x: the pixel at (0,0) moves to (10,0) and the one at (9,1) moves to (1,1).
    MirrorLeftRight(b);
    EXPECT_EQ(b.format(), PixelFormat::Bilevel);
    EXPECT_EQ(b.pixel(10, 0).r, 255);
    EXPECT_EQ(b.pixel(0, 0).r, 0);
    EXPECT_EQ(b.pixel(1, 1).r, 255);
    // Then the rows swap: (10,0) goes to (10,1) and (1,1) goes to (1,0).
    MirrorTopBottom(b);
    EXPECT_EQ(b.pixel(10, 1).r, 255);
    EXPECT_EQ(b.pixel(1, 0).r, 255);
}

TEST(Mirror, AlphaPlaneIsNotTouched) {
    Bitmap b = Rows3x2();
    b.createAlpha(255);
    // A marker at alpha (0,0) is still there after both flips, so only the colour moves.
    b.alphaRow(0)[0] = 7;
    MirrorLeftRight(b);
    MirrorTopBottom(b);
    EXPECT_EQ(b.alphaRow(0)[0], 7);
}

TEST(ColourBounds, ClampPerChannelAndRefuseNegativeTolerance) {
    struct Case {
        int tolerance;
        uint32_t colour;
        int32_t lower, upper;
    };
    // Each channel moves by the tolerance and is clamped to 0..255. For 0x00FF10 at tolerance 1,
    // red stops at 0 and green at 0xFF, giving 0x00FE0F and 0x01FF11. A negative tolerance yields
    // -1 for both bounds, and the top byte of 0xFF123456 is ignored.
    for (const Case& c :
         {Case{1, 0x000000, 0x000000, 0x010101}, Case{1, 0xFFFFFF, 0xFEFEFE, 0xFFFFFF},
          Case{1, 0x00FF10, 0x00FE0F, 0x01FF11}, Case{-1, 0x123456, -1, -1},
          Case{0, 0xFF123456, 0x123456, 0x123456}}) {
        EXPECT_EQ(ColourLowerBound(c.tolerance, c.colour), c.lower) << std::hex << c.colour;
        EXPECT_EQ(ColourUpperBound(c.tolerance, c.colour), c.upper) << std::hex << c.colour;
    }
}

TEST(MakeColourTransparent, WhiteWithinOneStepVanishesOthersStayOpaque) {
    const Rgb colours[] = {{255, 255, 255}, {254, 254, 254}, {255, 254, 255},
                           {253, 255, 255}, {0, 0, 0},       {254, 254, 200}};
    const uint8_t expected[] = {0, 0, 0, 255, 255, 255};
    Bitmap b(6, 1);
    for (int x = 0; x < 6; ++x) b.setPixel(x, 0, colours[x]);
    // Even at tolerance 0, pixels within one step of white in each channel become transparent
    // (254,254,254 and 255,254,255), while 253 in any one channel stays opaque.
    MakeColourTransparent(b, Rgb{255, 255, 255}, 0);
    ASSERT_TRUE(b.hasAlpha());
    for (int x = 0; x < 6; ++x) EXPECT_EQ(b.alphaRow(0)[x], expected[x]) << "pixel " << x;
}

TEST(FlattenLayers, GridLayerIsBurntInAndTransparencyTakesTheBackground) {
    LayeredImage image;
    image.image().bitmap = Bitmap(4, 2);
    image.image().bitmap.fill({10, 20, 30});
    image.image().bitmap.createAlpha(255);
    image.image().bitmap.alphaRow(1)[3] = 0;  // a transparent pixel in the image itself

    Layer grid;
    grid.bitmap = Bitmap(4, 2);
    grid.bitmap.fill({255, 255, 255});
    grid.bitmap.setPixel(2, 0, {0, 0, 0});
    grid.bitmap.setPixel(2, 1, {0, 0, 0});
    // Only the grid's black column x = 2 stays opaque.
    MakeColourTransparent(grid.bitmap, Rgb{255, 255, 255}, 0);
    image.layers.push_back(std::move(grid));

    FlattenLayers(image);
    ASSERT_EQ(image.layers.size(), 1u);
    const Bitmap& out = image.image().bitmap;
    EXPECT_EQ(out.width(), 4);
    EXPECT_EQ(out.height(), 2);
    EXPECT_FALSE(out.hasAlpha());
    EXPECT_EQ(out.pixel(0, 0), (Rgb{10, 20, 30}));
    EXPECT_EQ(out.pixel(2, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(out.pixel(2, 1), (Rgb{0, 0, 0}));
    // The background was not set in this test, and the transparent pixel comes out kButtonFace.
    EXPECT_EQ(out.pixel(3, 1), kButtonFace);
}

TEST(FlattenLayers, LayerOutsideToTheLeftDoesNotShiftOrGrowTheImage) {
    LayeredImage image;
    image.image().bitmap = Bitmap(3, 3);
    image.image().bitmap.fill({100, 100, 100});
    Layer over;
    over.bitmap = Bitmap(3, 3);
    over.bitmap.fill({1, 2, 3});
    // At -2,-1 the 3x3 layer covers only column 0, rows 0..1, of the image; the rest lies outside
    // and is cut off.
    over.x = -2;
    over.y = -1;
    image.layers.push_back(std::move(over));
    FlattenLayers(image);
    const Bitmap& out = image.image().bitmap;
    ASSERT_EQ(out.width(), 3);
    ASSERT_EQ(out.height(), 3);
    EXPECT_EQ(out.pixel(0, 0), (Rgb{1, 2, 3}));
    EXPECT_EQ(out.pixel(1, 0), (Rgb{100, 100, 100}));
    EXPECT_EQ(out.pixel(0, 1), (Rgb{1, 2, 3}));
    EXPECT_EQ(out.pixel(0, 2), (Rgb{100, 100, 100}));
}

TEST(FlattenLayers, SingleLayerLosesAlphaAndKeepsSize) {
    LayeredImage image;
    image.background = {1, 2, 3};
    image.image().bitmap = Bitmap(2, 1);
    image.image().bitmap.fill({200, 200, 200});
    // Alpha is 0 everywhere, so every pixel shows the background 1,2,3.
    image.image().bitmap.createAlpha(0);
    FlattenLayers(image);
    EXPECT_FALSE(image.image().bitmap.hasAlpha());
    EXPECT_EQ(image.image().bitmap.width(), 2);
    EXPECT_EQ(image.image().bitmap.pixel(1, 0), (Rgb{1, 2, 3}));
}

}  // namespace
}  // namespace sliceva
