#include "imaging/resample.h"

#include <gtest/gtest.h>

namespace sliceva {
namespace {

TEST(ResampleTriangle, ShrinkAveragesAndKeepsFlatColours) {
    Bitmap stripes(320, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 320; ++x)
            stripes.setPixel(x, y, x % 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0});
    const Bitmap half = ResampleTriangle(stripes, 160, 5);
    ASSERT_EQ(half.width(), 160);
    ASSERT_EQ(half.height(), 5);
    // Alternating black and white must average to mid grey, not alias to one of them.
    for (int x = 1; x < 159; ++x) EXPECT_NEAR(half.pixel(x, 2).r, 128, 2) << x;

    Bitmap flat(200, 1);
    flat.fill({12, 34, 56});
    const Bitmap thin = ResampleTriangle(flat, 160, 1);
    for (int x = 0; x < 160; ++x) EXPECT_EQ(thin.pixel(x, 0), (Rgb{12, 34, 56}));
}

}  // namespace
}  // namespace sliceva
