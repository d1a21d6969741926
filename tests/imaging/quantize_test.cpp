/*
 * Exercises the colour quantiser and its helpers on bitmaps the test builds itself. Quantize must
 * return the image's own colours in ascending r, g, b order when they fit the limit. Otherwise it
 * must cut them to the limit, with every entry used and the mean squared error under a bound.
 * Two-colour reduction, distinct-colour counting, the grey check and nearest-entry lookup run on
 * small case tables, and ExpectExact checks that an IndexedImage rebuilds its source exactly.
 */
#include "imaging/quantize.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <tuple>

namespace sliceva {
namespace {

// `count` distinct colours spread over the cube, repeated over a 40 x 30 image.
Bitmap ColourCount(int count) {
    // Each pixel takes k = (y * 40 + x) % count, so all count colours occur among the 1200 pixels.
    // Blue is k itself, which keeps the colours distinct for counts up to 256. k = 1 gives {37,
    // 91, 1}, the second colour DistinctColours reports.
    Bitmap b(40, 30);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const int k = (y * b.width() + x) % count;
            b.setPixel(x, y, {uint8_t(k * 37 % 256), uint8_t(k * 91 % 256), uint8_t(k)});
        }
    return b;
}

Bitmap Gradient() {
    // The channels peak at 252, 235 and 220, and red and green alone fix x and y, so all 3072
    // pixels differ.
    Bitmap b(64, 48);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            b.setPixel(x, y, {uint8_t(x * 4), uint8_t(y * 5), uint8_t((x + y) * 2)});
    return b;
}

bool Less(Rgb a, Rgb b) { return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b); }

// Indices are row-major with q.width as the stride, and each must lie inside the palette before
// q.pixel reads through it.
void ExpectExact(const Bitmap& image, const IndexedImage& q) {
    ASSERT_EQ(q.width, image.width());
    ASSERT_EQ(q.height, image.height());
    ASSERT_EQ(q.indices.size(), size_t(image.width()) * size_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_LT(q.indices[size_t(y) * size_t(q.width) + size_t(x)], q.palette.size());
            ASSERT_EQ(q.pixel(x, y), image.pixel(x, y)) << x << "," << y;
        }
}

// Counts at and just under the limit check that an image that fits is kept whole, with no merged,
// duplicate or unused entries.
TEST(Quantize, FewColoursGiveExactlyThoseColours) {
    struct Case {
        int colours, maxColours;
    };
    const Case cases[] = {{1, 256}, {2, 2}, {16, 16}, {255, 256}, {256, 256}, {100, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colours) + " colours, at most " +
                     std::to_string(c.maxColours));
        const Bitmap image = ColourCount(c.colours);
        const IndexedImage q = Quantize(image, c.maxColours);
        ASSERT_EQ(q.palette.size(), size_t(c.colours));
        EXPECT_TRUE(std::is_sorted(q.palette.begin(), q.palette.end(), Less));
        ExpectExact(image, q);
    }
}

// A limit of 1 still gives two entries, and a limit above 256 is capped at 256, since the indices
// are single bytes.
TEST(Quantize, ManyColoursAreReducedToTheLimit) {
    const Bitmap image = Gradient();
    struct Case {
        int maxColours;
        size_t expected;
        double maxMeanError;  // mean squared distance per pixel
    };
    // The gradient spans many more colour cells than any of these limits.
    const Case cases[] = {
        {256, 256, 300.0}, {16, 16, 2000.0}, {2, 2, 8000.0}, {1, 2, 8000.0}, {1000, 256, 300.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxColours);
        const IndexedImage q = Quantize(image, c.maxColours);
        ASSERT_EQ(q.palette.size(), c.expected);
        ASSERT_EQ(q.indices.size(), size_t(image.width()) * size_t(image.height()));
        double error = 0;
        std::set<int> used;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const uint8_t index = q.indices[size_t(y) * size_t(q.width) + size_t(x)];
                ASSERT_LT(index, q.palette.size());
                used.insert(index);
                const Rgb a = image.pixel(x, y), b = q.palette[index];
                // The uint8_t channels promote to int, so the differences never wrap; one pixel
                // adds at most 3 * 255 * 255 = 195075.
                error += (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) +
                         (a.b - b.b) * (a.b - b.b);
            }
        EXPECT_EQ(used.size(), q.palette.size());
        // The mean is taken over the 3072 pixels.
        EXPECT_LT(error / (image.width() * image.height()), c.maxMeanError);
    }
}

TEST(Quantize, PaletteEntriesAreTheMeansOfTheirPixels) {
    // Half the image pure white, the rest many dark colours: white must stay white, not the
    // corner of its colour cell.
    Bitmap image(64, 32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(
                x, y,
                x < 32 ? Rgb{255, 255, 255} : Rgb{uint8_t(x * 2), uint8_t(y * 3), uint8_t(x + y)});
    const IndexedImage q = Quantize(image, 16);
    ASSERT_EQ(q.palette.size(), 16u);
    // (0, 0) lies in the white half, so its palette entry must be exact white.
    EXPECT_EQ(q.pixel(0, 0), (Rgb{255, 255, 255}));
}

TEST(Quantize, BilevelAndEmptyImages) {
    Bitmap bilevel(13, 5, PixelFormat::Bilevel);
    for (int x = 0; x < 13; x += 2) bilevel.setPixel(x, 2, {255, 255, 255});
    const IndexedImage q = Quantize(bilevel, 256);
    ASSERT_EQ(q.palette, (std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}}));
    ExpectExact(bilevel, q);

    const IndexedImage empty = Quantize(Bitmap(), 256);
    EXPECT_TRUE(empty.palette.empty());
    EXPECT_TRUE(empty.indices.empty());
}

TEST(Quantize, ConcurrentCallsAgree) {
    // giflib's quantiser keeps its sort axis in a static variable; calls from several threads
    // must still give what one call alone gives. Every 5-bit colour cell occurs once, so that
    // most of the time goes into the sorting that reads that variable.
    Bitmap image(256, 128);
    // The top, middle and low five bits of i give red, green and blue, each shifted up by 3. For
    // example, i = 1057 splits into 1, 1, 1 and sets {8, 8, 8} at (33, 4).
    for (int i = 0; i < 32768; ++i)
        image.setPixel(
            i % 256, i / 256,
            {uint8_t((i >> 10) << 3), uint8_t(((i >> 5) & 31) << 3), uint8_t((i & 31) << 3)});
    const IndexedImage alone = Quantize(image, 256);
    std::vector<IndexedImage> results(4);
    std::vector<std::thread> threads;
    // Each thread writes only its own element of results, and every thread is joined before any
    // element is read. Five calls apiece lengthen the time the threads overlap.
    for (auto& r : results)
        threads.emplace_back([&image, &r] {
            for (int i = 0; i < 5; ++i) r = Quantize(image, 256);
        });
    for (auto& t : threads) t.join();
    for (const auto& r : results) {
        EXPECT_EQ(r.palette, alone.palette);
        EXPECT_EQ(r.indices, alone.indices);
    }
}

TEST(QuantizeToTwoColours, KeepsTwoColoursAndCutsMoreAtTheLightRule) {
    // Two colours, however dark or alike, keep their values in ascending order.
    Bitmap two(5, 2);
    two.fill({90, 10, 10});
    two.setPixel(3, 1, {10, 10, 90});
    const IndexedImage kept = QuantizeToTwoColours(two);
    ASSERT_EQ(kept.palette, (std::vector<Rgb>{{10, 10, 90}, {90, 10, 10}}));
    ExpectExact(two, kept);

    // A third colour: black and white, white from a sum of 384 up.
    Bitmap three(3, 1);
    three.setPixel(0, 0, {127, 128, 128});  // 383
    three.setPixel(1, 0, {128, 128, 128});  // 384
    three.setPixel(2, 0, {255, 0, 0});
    // The sums 383 and 255 fall below 384 and take index 0, black; the sum 384 takes index 1,
    // white.
    const IndexedImage cut = QuantizeToTwoColours(three);
    ASSERT_EQ(cut.palette, (std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}}));
    EXPECT_EQ(cut.indices, (std::vector<uint8_t>{0, 1, 0}));

    // The same rule decides a bilevel bitmap's pixels.
    Bitmap bilevel(3, 1, PixelFormat::Bilevel);
    for (int x = 0; x < 3; ++x) bilevel.setPixel(x, 0, three.pixel(x, 0));
    for (int x = 0; x < 3; ++x) EXPECT_EQ(bilevel.pixel(x, 0), cut.pixel(x, 0)) << x;
}

TEST(DistinctColours, StopsAtTheLimit) {
    // A limit equal to the colour count succeeds; one colour more gives nullopt.
    EXPECT_EQ(DistinctColours(ColourCount(5), 5)->size(), 5u);
    EXPECT_FALSE(DistinctColours(ColourCount(6), 5).has_value());
    const auto two = DistinctColours(ColourCount(2), 256);
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(*two, (std::vector<Rgb>{{0, 0, 0}, {37, 91, 1}}));
}

TEST(IsAllGrey, Cases) {
    Bitmap grey(5, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            grey.setPixel(x, y, {uint8_t(x * 50), uint8_t(x * 50), uint8_t(x * 50)});
    // The tints sit at the bottom-right and top-left pixels, so the check must reach both ends of
    // the image.
    Bitmap lastPixelTinted = grey;
    lastPixelTinted.setPixel(4, 3, {200, 200, 201});
    Bitmap greenish = grey;
    greenish.setPixel(0, 0, {0, 1, 0});
    struct Case {
        const char* name;
        Bitmap image;
        bool grey;
    };
    const Case cases[] = {
        {"grey", grey, true},
        {"last pixel tinted", lastPixelTinted, false},
        {"first pixel green", greenish, false},
        {"bilevel", Bitmap(9, 3, PixelFormat::Bilevel), true},
        {"empty", Bitmap(), true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsAllGrey(c.image), c.grey) << c.name;
}

TEST(NearestPaletteIndex, Cases) {
    // Entry 4 repeats entry 2, and {150, 0, 150} lies 50² + 150² = 25000 from both {200, 0, 0} and
    // {0, 0, 200}.
    const std::vector<Rgb> palette = {
        {0, 0, 0}, {255, 255, 255}, {200, 0, 0}, {0, 0, 200}, {200, 0, 0}};
    struct Case {
        Rgb colour;
        int index;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0},     {{255, 255, 255}, 1},
        {{180, 20, 10}, 2}, {{200, 0, 0}, 2},  // duplicates: the lower index
        {{150, 0, 150}, 2},                    // equally near 2 and 3: the lower index
        {{10, 10, 150}, 3}, {{140, 140, 140}, 1},
    };
    // For {140, 140, 140}, white is 3 * 115² = 39675 away, {200, 0, 0} is 42800 and black is
    // 58800, so index 1 wins.
    for (const Case& c : cases)
        EXPECT_EQ(NearestPaletteIndex(palette, c.colour), c.index)
            << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b);
    EXPECT_EQ(NearestPaletteIndex({}, {1, 2, 3}), -1);
}

}  // namespace
}  // namespace sliceva
