// What real files hold beyond the plain cases: each small file of tests/data (made by
// tests/data/make_quirk_fixtures.sh) must load and equal its reference PNG as ImageMagick
// reads it.
#include <gtest/gtest.h>

#include <string>

#include "imaging/codec_test_support.h"
#include "imaging/image_io.h"

namespace sliceva::test {
namespace {

struct QuirkRow {
    const char* file;
    const char* reference;  // in tests/data
    int tolerance;          // the largest difference allowed in a sample
};

const QuirkRow kQuirks[] = {
    // TIFF grey samples wider than 8 bits, and floating point from 0 to 1.
    {"tiff-grey-12bit.tif", "tiff-grey.ref.png", 1},
    {"tiff-grey-32bit.tif", "tiff-grey.ref.png", 1},
    {"tiff-grey-float.tif", "tiff-grey.ref.png", 1},
    // CIELab: white stays white, colours are sRGB's, whichever white the file is relative to.
    {"tiff-lab-d50.tif", "tiff-lab-d50.ref.png", 1},
    {"tiff-lab-16bit.tif", "tiff-lab.ref.png", 2},
    // Whole units of a* and b* move the dark reds of this picture by several levels.
    {"tiff-lab-8bit.tif", "tiff-lab.ref.png", 8},
    // Targa grey with alpha.
    {"tga-grey-alpha.tga", "tga-grey-alpha.ref.png", 0},
    // GIF without any colour table: black and white first, as browsers show it.
    {"gif-without-colour-table.gif", "gif-without-colour-table.ref.png", 0},
    // GIF whose codes start wider than 8 bits.
    {"gif-code-size-11.gif", "gif-code-size-11.ref.png", 0},
    // Icons whose directory misstates the entry's byte size and dimensions.
    {"ico-bmp-entry-misstated.ico", "ico-bmp-entry-misstated.ref.png", 0},
    {"ico-png-entry-misstated.ico", "ico-png-entry-misstated.ref.png", 0},
    // BMP without its file header.
    {"packed-dib-16bit.dib", "packed-dib-16bit.ref.png", 0},
    {"packed-dib-8bit.dib", "packed-dib-8bit.ref.png", 0},
};

TEST(FileQuirks, EachFileLoadsAndEqualsItsReference) {
    ASSERT_TRUE(ToolsAvailable({"convert"}));
    for (const QuirkRow& row : kQuirks) {
        SCOPED_TRACE(row.file);
        Bitmap image;
        IOParams params;
        ASSERT_TRUE(LoadImage(DataPath(row.file), image, params));
        PeerDecode how;
        how.tolerance = row.tolerance;
        EXPECT_EQ(DifferenceFromImageMagick(image, DataPath(row.reference), how), "");
    }
}

}  // namespace
}  // namespace sliceva::test
