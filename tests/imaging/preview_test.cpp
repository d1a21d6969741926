// The window's preview and its full-resolution regions, judged by ImageMagick's reduction
// and crop of the same files, and the preview's memory bound in a child process.
#include "imaging/preview.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "imaging/codec_test_support.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/image_stream.h"

namespace sliceva::test {
namespace {

// A picture with edges and gradients, so that a reduction that mixes the wrong pixels shows.
constexpr const char* kSourcePicture =
    "-size 800x600 gradient:red-blue \\( -size 800x600 pattern:checkerboard -scale 300% \\) "
    "-compose multiply -composite -swirl 120";

class PreviewTest : public ImageMagickTest {
protected:
    // Makes the picture in the named file, its format chosen by the extension. EXPECT rather than
    // ASSERT, because ASSERT cannot be used in a function that returns a value; on failure the
    // path is still returned and the read that follows fails.
    std::string MakeSource(const std::string& name) {
        const std::string path = Path(name);
        EXPECT_TRUE(MakeWithImageMagick(kSourcePicture, path));
        return path;
    }
};

// Peak signal-to-noise ratio of our preview against ImageMagick's box reduction of the file.
double PsnrAgainstImageMagick(const Bitmap& ours, const std::string& input,
                              const std::string& scratch) {
    const std::string mine = scratch + "/ours.pam", theirs = scratch + "/theirs.png";
    WritePam(mine, ours);
    const std::string size = std::to_string(ours.width()) + "x" + std::to_string(ours.height());
    // -scale with ! forces the exact preview size; a failed convert returns 0, which fails every
    // PSNR bound.
    if (!Succeeds("convert " + ShellQuote(input) + " -scale " + size + "! " + ShellQuote(theirs)))
        return 0;
    const double rmse = NormalisedRmse(mine, theirs);
    // With rmse normalised to 0–1, PSNR is -20·log10(rmse): rmse 0.01 gives 40 dB. Identical
    // pictures give rmse 0, reported as 99 rather than infinity.
    return rmse > 0 ? -20 * std::log10(rmse) : 99;
}

struct PreviewCase {
    const char* file;
    int maxSide;
    int width, height;  // of the preview
    double leastPsnr;
};

TEST_F(PreviewTest, PreviewMatchesImageMagicksReduction) {
    // JPEG at 1/4 by the DCT alone, and at 1/8 by the DCT then halved by the box.
    const PreviewCase cases[] = {
        {"source.png", 200, 200, 150, 40}, {"source.tif", 100, 100, 75, 40},
        {"source.jpg", 200, 200, 150, 30}, {"source.jpg", 50, 50, 38, 30},
        {"source.png", 800, 800, 600, 50},
    };
    for (const PreviewCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " within " + std::to_string(c.maxSide));
        const std::string path = MakeSource(c.file);
        Preview preview;
        ASSERT_TRUE(ReadPreview(path, c.maxSide, preview));
        // The record keeps the source's size, not the preview's.
        EXPECT_EQ(preview.params.width, 800);
        EXPECT_EQ(preview.params.height, 600);
        ASSERT_EQ(preview.pixels.width(), c.width);
        ASSERT_EQ(preview.pixels.height(), c.height);
        EXPECT_GE(PsnrAgainstImageMagick(preview.pixels, path, dir_.path()), c.leastPsnr);
    }
}

TEST_F(PreviewTest, PreviewKeepsTheLoadRecord) {
    const std::string path = Path("dense.jpg");
    ASSERT_TRUE(MakeWithImageMagick(std::string(kSourcePicture) + " -density 150 -units "
                                                                  "PixelsPerInch",
                                    path));
    Preview preview;
    ASSERT_TRUE(ReadPreview(path, 100, preview));
    // The record must match what a plain reader of the same file reports.
    const std::unique_ptr<ImageReader> reader = OpenImageReader(path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(preview.params.dpiX, 150);
    EXPECT_EQ(preview.params.dpiX, reader->params().dpiX);
    EXPECT_EQ(preview.params.fileType, reader->params().fileType);
    EXPECT_EQ(preview.params.samplesPerPixel, reader->params().samplesPerPixel);
}

struct RegionCase {
    const char* file;
    int x, y, w, h;
};

TEST_F(PreviewTest, RegionIsTheSourcesOwnPixels) {
    // Inside, at odd places off the JPEG's blocks, and at the bottom-right corner.
    const RegionCase cases[] = {
        {"source.png", 37, 45, 50, 33},   {"source.png", 750, 570, 50, 30},
        {"source.jpg", 37, 45, 50, 33},   {"source.jpg", 0, 0, 17, 9},
        {"source.jpg", 733, 561, 67, 39}, {"source.tif", 401, 299, 64, 64},
    };
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.x) + "," +
                     std::to_string(c.y));
        const std::string path = MakeSource(c.file);
        Bitmap region;
        ASSERT_TRUE(ReadRegion(path, c.x, c.y, c.w, c.h, region));
        ASSERT_EQ(region.width(), c.w);
        ASSERT_EQ(region.height(), c.h);
        // +repage drops ImageMagick's crop offset, so its picture starts at 0,0 like the region.
        const std::string crop = " -crop " + std::to_string(c.w) + "x" + std::to_string(c.h) + "+" +
                                 std::to_string(c.x) + "+" + std::to_string(c.y) + " +repage";
        EXPECT_EQ(DifferenceFromImageMagick(region, path, {.options = crop}), "");
    }
}

TEST_F(PreviewTest, RegionIsClippedToThePicture) {
    const std::string path = MakeSource("source.png");
    Bitmap region;
    // From 780,590 only 20 × 10 pixels remain inside the 800 × 600 picture, so 100 × 100 is
    // clipped to that.
    ASSERT_TRUE(ReadRegion(path, 780, 590, 100, 100, region));
    EXPECT_EQ(region.width(), 20);
    EXPECT_EQ(region.height(), 10);
    // A region starting right of the picture succeeds with an empty bitmap.
    ASSERT_TRUE(ReadRegion(path, 900, 0, 10, 10, region));
    EXPECT_TRUE(region.empty());
}

TEST_F(PreviewTest, CancelledPreviewLeavesItsTargetAlone) {
    const std::string path = MakeSource("source.png");
    const CancelFlag cancel{true};
    Preview preview;
    // Width 7 marks the target, so any write to it before the cancelled read gives up would show.
    preview.params.width = 7;
    EXPECT_FALSE(ReadPreview(path, 100, preview, &cancel));
    EXPECT_EQ(preview.params.width, 7);
}

// A JPEG whose decoded pixels need far more memory than the child is given, written row by
// row so that making it needs little memory too.
void WriteLargeJpeg(const std::string& path, int side) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    IOParams params;
    params.jpeg.quality = 50;
    const std::unique_ptr<RowWriter> writer = StartJpegRows(file, side, side, params);
    ASSERT_TRUE(writer);
    // One RGB row, refilled for each of the side rows, so making the file never holds the whole
    // picture.
    std::vector<uint8_t> row(size_t(side) * 3);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            uint8_t* p = &row[size_t(x) * 3];
            // The samples change only every 128 or 512 pixels, so the large file compresses well
            // and is quick to write.
            p[0] = uint8_t(x >> 7);
            p[1] = uint8_t(y >> 7);
            p[2] = uint8_t((x ^ y) >> 9);
        }
        ASSERT_TRUE(writer->writeRows(row.data(), row.size(), 1));
    }
    ASSERT_TRUE(writer->finish());
    // fclose is checked too, since buffered data may be written only at close.
    ASSERT_EQ(std::fclose(file), 0);
}

TEST_F(PreviewTest, LargePictureOpensUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves terabytes of address space for itself";
#endif
    // 20000 × 20000 × 3 bytes is 1.2e9 bytes decoded, twice the limit below.
    constexpr int kSide = 20000;                  // 1.2 GB decoded
    // 600 << 20 is 600 MiB of address space.
    constexpr rlim_t kLimit = rlim_t{600} << 20;  // the window's budget and the program's own
    const std::string path = Path("large.jpg");
    WriteLargeJpeg(path, kSide);
    // The limit is set only in the forked child, so the test process keeps its own address space.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{kLimit, kLimit};
        // Exit code 3 means the limit could not be set.
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        // Any exception, such as a failed allocation, becomes exit code 2; _exit leaves without
        // running atexit handlers or flushing the parent's copied stdio buffers.
        try {
            Preview preview;
            const bool read = ReadPreview(path, kPreviewMaxSide, preview);
            // Success needs the read to work, the record to keep the full width and the preview to
            // stay within kPreviewMaxSide.
            _exit(read && preview.params.width == kSide && preview.pixels.width() <= kPreviewMaxSide
                      ? 0
                      : 1);
        } catch (...) {
            _exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal, for example on running out of memory, fails here rather than at
    // the exit code.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong preview, 2: the read raised";
}

}  // namespace
}  // namespace sliceva::test
