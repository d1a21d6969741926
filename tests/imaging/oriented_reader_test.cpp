// A picture read upright by its EXIF orientation: what ImageMagick's -auto-orient shows, in
// the stored pixel format, whatever the bands it is spooled and read in.
#include "imaging/oriented_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "codec_test_support.h"
#include "imaging/image_io.h"

namespace sliceva::test {
namespace {

class OrientedReader : public ImageMagickTest {};

// Reads the whole picture in bands of 1, 2, 3, 1, ... rows, into one RGB bitmap
// with alpha where the bands have it; checks each band's format on the way.
Bitmap ReadUneven(ImageReader& reader, PixelFormat format) {
    Bitmap whole(reader.width(), reader.height());
    Bitmap band;
    for (int step = 0; reader.rowsRead() < reader.height(); ++step) {
        const int y = reader.rowsRead();
        const int rows = std::min(1 + step % 3, reader.height() - y);
        if (!reader.readRows(rows, band)) {
            ADD_FAILURE() << "rows from " << y << " not read: " << reader.reason();
            return Bitmap();
        }
        EXPECT_EQ(band.format(), format);
        if (band.hasAlpha() && !whole.hasAlpha()) whole.createAlpha();
        const Bitmap rgb = band.toRgb24();
        for (int r = 0; r < rows; ++r) {
            std::memcpy(whole.row(y + r), rgb.row(r), size_t(whole.width()) * 3);
            if (band.hasAlpha())
                std::memcpy(whole.alphaRow(y + r), band.alphaRow(r), size_t(whole.width()));
        }
    }
    return whole;
}

TEST_F(OrientedReader, EveryOrientationReadsAsImageMagickTurnsItUpright) {
    ASSERT_TRUE(ToolsAvailable({"exiftool"}));
    // Odd sizes, so that no turn maps the picture onto itself; resolutions that differ.
    const struct {
        const char* name;
        std::string makeArgs;
        PixelFormat format;
    } kinds[] = {
        {"colour with alpha",
         "rose: -crop 13x9+20+10 +repage " + std::string(kAlphaRamp) + " -depth 8",
         PixelFormat::Rgb24},
        {"bilevel", "rose: -crop 13x9+20+10 +repage -threshold 45% -type bilevel -depth 1",
         PixelFormat::Bilevel},
    };
    for (const auto& kind : kinds) {
        for (int orientation = 2; orientation <= 8; ++orientation) {
            SCOPED_TRACE(std::string(kind.name) + ", orientation " + std::to_string(orientation));
            const std::string path = Path("o" + std::to_string(orientation) + ".tif");
            ASSERT_TRUE(MakeWithImageMagick(
                kind.makeArgs + " -units PixelsPerInch -density 72x150 -compress none", path));
            ASSERT_TRUE(Succeeds("exiftool -q -n -overwrite_original -Orientation=" +
                                 std::to_string(orientation) + " " + ShellQuote(path)));
            std::unique_ptr<ImageReader> stored = OpenImageReader(path);
            ASSERT_TRUE(stored);
            ASSERT_EQ(stored->params().orientation, orientation);
            // Two stored rows a spooled band, so the turns gather rows from several.
            std::unique_ptr<ImageReader> upright = TurnUpright(std::move(stored), 13 * 4 * 2);

            const bool quarter = orientation >= 5;
            EXPECT_EQ(upright->width(), quarter ? 9 : 13);
            EXPECT_EQ(upright->height(), quarter ? 13 : 9);
            EXPECT_EQ(upright->params().width, upright->width());
            EXPECT_EQ(upright->params().dpiX, quarter ? 150 : 72);
            EXPECT_EQ(upright->params().dpiY, quarter ? 72 : 150);
            EXPECT_EQ(upright->params().orientation, 1);
            const Bitmap read = ReadUneven(*upright, kind.format);
            PeerDecode how;
            how.options = " -auto-orient";
            EXPECT_EQ(DifferenceFromImageMagick(read, path, how), "");
        }
    }
}

TEST_F(OrientedReader, ADamagedSourceFailsTheReadAfterItsHeader) {
    ASSERT_TRUE(ToolsAvailable({"exiftool"}));
    const std::string path = Path("cut.jpg");
    ASSERT_TRUE(MakeWithImageMagick("rose: -resize 400x300!", path));
    ASSERT_TRUE(Succeeds("exiftool -q -n -overwrite_original -Orientation=6 " + ShellQuote(path)));
    const std::string bytes = ReadFile(path);
    WriteFile(path, bytes.substr(0, bytes.size() / 3));
    std::unique_ptr<ImageReader> upright = TurnUpright(OpenImageReader(path));
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->width(), 300);
    Bitmap band;
    EXPECT_FALSE(upright->readRows(10, band));
}

}  // namespace
}  // namespace sliceva::test
