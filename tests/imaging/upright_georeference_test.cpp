// A map turned upright keeps every pixel's place: each corner of the upright picture lies
// where the corner of the stored picture it shows lies.
#include <gtest/gtest.h>

#include "imaging/georeference.h"

namespace sliceva {
namespace {

// The map point of raster point (i, j).
std::array<double, 2> MapPoint(const Georeference& geo, double i, double j) {
    const std::vector<double>& m = geo.model;
    return {m[0] * i + m[1] * j + m[3], m[4] * i + m[5] * j + m[7]};
}

TEST(UprightGeoreference, EachCornerKeepsThePlaceOfTheStoredCornerItShows) {
    const int w = 40, h = 30;
    // A map turned a little, so that no two corners share a coordinate.
    Georeference stored;
    stored.model = {2, 0.5, 0, 1000, 0.25, -3, 0, 5000, 0, 0, 0, 0, 0, 0, 0, 1};
    struct Case {
        int orientation;
        // The stored corners the upright top-left and top-right corners show, from the EXIF
        // definitions ("row 0 is the visual right side, column 0 the visual top" for 6).
        std::array<int, 2> topLeft, topRight;
    };
    const Case cases[] = {
        {1, {0, 0}, {w, 0}}, {2, {w, 0}, {0, 0}}, {3, {w, h}, {0, h}}, {4, {0, h}, {w, h}},
        {5, {0, 0}, {0, h}}, {6, {0, h}, {0, 0}}, {7, {w, h}, {w, 0}}, {8, {w, 0}, {w, h}},
    };
    for (const Case& c : cases) {
        const Georeference upright = UprightGeoreference(stored, c.orientation, w, h);
        const int uprightWidth = c.orientation >= 5 ? h : w;
        const auto expectLeft = MapPoint(stored, c.topLeft[0], c.topLeft[1]);
        const auto expectRight = MapPoint(stored, c.topRight[0], c.topRight[1]);
        const auto left = MapPoint(upright, 0, 0);
        const auto right = MapPoint(upright, uprightWidth, 0);
        for (int axis = 0; axis < 2; ++axis) {
            EXPECT_DOUBLE_EQ(left[axis], expectLeft[axis]) << "orientation " << c.orientation;
            EXPECT_DOUBLE_EQ(right[axis], expectRight[axis]) << "orientation " << c.orientation;
        }
    }
}

}  // namespace
}  // namespace sliceva
