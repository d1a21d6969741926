/*
 * Checks BlankCheck, which decides whether the pixels of the rectangles added to it are one colour
 * within a tolerance or fully transparent; it tests the tolerance boundary, partial rectangles and
 * several bands added in turn.
 */
#include "imaging/blank_check.h"

#include <gtest/gtest.h>

namespace sliceva {
namespace {

// A 4x2 picture of one grey with a single pixel `spread` levels brighter in green,
// optionally all transparent.
Bitmap GreyWithOneBrighter(int spread, bool transparent) {
    // The one differing pixel sits at the bottom-right corner (3,1), so a rectangle can include it
    // or leave it out.
    Bitmap image(4, 2);
    image.fill({100, 100, 100});
    image.setPixel(3, 1, {100, uint8_t(100 + spread), 100});
    if (transparent) image.createAlpha(0);
    return image;
}

TEST(BlankCheck, OneColourWithinTheToleranceOrFullyTransparent) {
    struct Case {
        int spread, tolerance;
        bool transparent, blank;
    };
    // A spread still counts as one colour up to twice the tolerance: spread 2 at tolerance 1 is
    // blank and 3 is not. Spread 150 needs tolerance 75, since 74 × 2 = 148. An all-transparent
    // image is blank even at spread 150.
    const Case cases[] = {
        {0, 0, false, true},  {1, 0, false, false},    {2, 1, false, true},    {3, 1, false, false},
        {150, 0, true, true}, {150, 74, false, false}, {150, 75, false, true},
    };
    for (const Case& c : cases) {
        BlankCheck check(c.tolerance);
        check.add(GreyWithOneBrighter(c.spread, c.transparent), 0, 0, 4, 2);
        EXPECT_EQ(check.blank(), c.blank) << c.spread << " " << c.tolerance;
    }
}

TEST(BlankCheck, JudgesOnlyTheRectangleAndTheWholeOfItAcrossBands) {
    const Bitmap image = GreyWithOneBrighter(50, false);
    BlankCheck left(0);
    // Columns 0..2 leave out (3,1).
    left.add(image, 0, 0, 3, 2);
    EXPECT_TRUE(left.blank());
    BlankCheck both(0);
    both.add(image, 1, 0, 3, 1);
    EXPECT_TRUE(both.blank());
    // The second band brings in (3,1); the verdict covers every band added so far.
    both.add(image, 1, 1, 3, 1);
    EXPECT_FALSE(both.blank());
    Bitmap partlyClear = GreyWithOneBrighter(50, true);
    // A single pixel at alpha 1 is enough to stop the image counting as fully transparent.
    partlyClear.alphaRow(0)[0] = 1;
    BlankCheck clear(0);
    clear.add(partlyClear, 0, 0, 4, 2);
    EXPECT_FALSE(clear.blank());
    // A check with nothing added is not blank.
    EXPECT_FALSE(BlankCheck(0).blank());
}

}  // namespace
}  // namespace sliceva
