/*
 * Checks the JPEG codec against ImageMagick and exiftool as peers, and against damaged or
 * oversized input. The fixture needs convert, identify and exiftool, owns a scratch directory, and
 * builds its inputs through MagickJpeg (a gradient through convert), ExifSource (the same plus an
 * EXIF block) and Retile (load, then save as a tile with the loaded record). Tests read the
 * written headers with MarkersOf, a segment walker that does not use libjpeg, and judge pixels
 * with Compare against the gradient or against ImageMagick's decode. A forked child under an
 * address-space limit checks how a load reports running out of memory.
 */
#include "imaging/codecs/jpeg_codec.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "imaging/codec_test_support.h"
#include "imaging/codecs/codec_list.h"
#include "imaging/image_io.h"
#include "support/error.h"

namespace sliceva::test {
namespace {

using namespace std::string_literals;

// The default gradient size, which MagickPixels and the size checks also use.
constexpr int kW = 96, kH = 64;

// Smooth in every channel, so that JPEG loss stays small and a wrong channel order,
// inversion or colour conversion shows at once.
Bitmap Gradient(int w = kW, int h = kH) {
    // Using max(…, 1) keeps the divisors above zero for one-pixel-wide or one-pixel-high images
    // such as the 160 x 1 thumbnail. At 96 x 64, red runs from 40 to 240 across, green from 30 to
    // 230 down, and blue from 220 down to 40 at the far corner.
    Bitmap b(w, h);
    const int dx = std::max(w - 1, 1), dy = std::max(h - 1, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.setPixel(x, y,
                       {uint8_t(40 + x * 200 / dx), uint8_t(30 + y * 200 / dy),
                        uint8_t(220 - (x + y) * 180 / (dx + dy))});
    return b;
}

// Uses the BT.601 luma weights, rounded. For example, (240, 30, 40) gives 71.76 + 17.61 + 4.56 =
// 93.93, which becomes 94.
uint8_t Luma(Rgb c) { return uint8_t(std::lround(0.299 * c.r + 0.587 * c.g + 0.114 * c.b)); }

Bitmap Grey(const Bitmap& b) {
    Bitmap g(b.width(), b.height());
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const uint8_t v = Luma(b.pixel(x, y));
            g.setPixel(x, y, {v, v, v});
        }
    return g;
}

struct Difference {
    double mean = 0;
    int max = 0;
};

// Throws when the sizes differ. Otherwise it sums absolute errors over every channel of every
// pixel, so the mean divides by 3 * w * h and max is the single largest channel error.
Difference Compare(const Bitmap& a, const Bitmap& b) {
    if (a.width() != b.width() || a.height() != b.height())
        throw std::runtime_error("sizes differ");
    Difference d;
    long total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Rgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (const int e : {std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)}) {
                total += e;
                d.max = std::max(d.max, e);
            }
        }
    d.mean = double(total) / (3.0 * a.width() * a.height());
    return d;
}

// Writes the bitmap as a binary PPM for the peer tools to start from.
void WritePpm(const std::string& path, const Bitmap& b) {
    // A "P6" header with the size and a maxval of 255, then w * 3 raw bytes from each row.
    std::string data =
        "P6\n" + std::to_string(b.width()) + " " + std::to_string(b.height()) + "\n255\n";
    for (int y = 0; y < b.height(); ++y)
        data.append(reinterpret_cast<const char*>(b.row(y)), size_t(b.width()) * 3);
    WriteFile(path, data);
}

// The image as ImageMagick decodes it, in sRGB.
Bitmap MagickPixels(const std::string& path, int w, int h) {
    // "-colorspace sRGB" makes grey, CMYK and YCCK files come out as plain RGB triples. Any output
    // that is not exactly w * h * 3 bytes throws instead of being misread.
    const std::string raw =
        MustRun("convert " + ShellQuote(path) + " -colorspace sRGB -depth 8 rgb:-");
    if (raw.size() != size_t(w) * h * 3) throw std::runtime_error("unexpected size from convert");
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        std::memcpy(b.row(y), raw.data() + size_t(y) * w * 3, size_t(w) * 3);
    return b;
}

std::string ExifTool(const std::string& args, const std::string& path) {
    // "-s3" makes exiftool print bare values, so tests compare them as plain strings.
    return Trimmed(MustRun("exiftool -s3 " + args + " " + ShellQuote(path)));
}

// The APPn and COM segments of a JPEG file before its first scan, walked independently of
// libjpeg.
struct Marker {
    int code;
    std::string payload;
};
// Walks from offset 2, just past SOI. It stops at SOS, at a byte that is not 0xFF, or when fewer
// than 4 bytes remain. The length field counts its own two bytes, so the payload is length - 2.
// For example, a JFIF APP0 of length 16 gives 14 payload bytes and moves pos on by 18. Only APPn
// and COM are kept.
std::vector<Marker> MarkersOf(const std::string& file) {
    std::vector<Marker> markers;
    size_t pos = 2;
    while (pos + 4 <= file.size() && uint8_t(file[pos]) == 0xFF) {
        const int code = uint8_t(file[pos + 1]);
        if (code == 0xDA) break;
        const size_t length = uint8_t(file[pos + 2]) << 8 | uint8_t(file[pos + 3]);
        if ((code >= 0xE0 && code <= 0xEF) || code == 0xFE)
            markers.push_back({code, file.substr(pos + 4, length - 2)});
        pos += 2 + length;
    }
    return markers;
}

class JpegCodecTest : public ::testing::Test {
protected:
    // Every test here needs all three peer tools and fails at once without them.
    void SetUp() override { ASSERT_TRUE(ToolsAvailable({"convert", "identify", "exiftool"})); }

    // A JPEG made by ImageMagick from the gradient, with extra convert options.
    std::string MagickJpeg(const std::string& name, const std::string& options) {
        // The gradient PPM is written again on each call, overwriting the one before.
        const std::string ppm = dir / "gradient.ppm";
        WritePpm(ppm, Gradient());
        const std::string path = dir / name;
        MustRun("convert " + ShellQuote(ppm) + " " + options + " " + ShellQuote(path));
        return path;
    }

    // Loads `source` and writes it back as a tile, as the tile writer does.
    std::string Retile(const std::string& source, IOParams* loadedOut = nullptr) {
        Bitmap image;
        IOParams params;
        if (!LoadImage(source, image, params)) throw std::runtime_error("load failed: " + source);
        if (loadedOut) *loadedOut = params;
        const std::string tile = dir / ("tile-" + std::to_string(++tiles) + ".jpg");
        if (!SaveImage(tile, image, params)) throw std::runtime_error("save failed: " + tile);
        return tile;
    }

    // A source with EXIF orientation 6, a 64 x 48 red thumbnail and an Artist tag.
    std::string ExifSource(const std::string& name) {
        // The thumbnail is a solid 64 x 48 rgb(200, 40, 40). "#" makes exiftool take 6 as the
        // numeric orientation value.
        const std::string thumb = dir / "thumb.jpg";
        MustRun("convert -size 64x48 xc:'rgb(200,40,40)' " + ShellQuote(thumb));
        const std::string source = MagickJpeg(name, "-quality 90");
        MustRun("exiftool -q -overwrite_original -Orientation#=6 '-ThumbnailImage<=" + thumb +
                "' -Artist=Somebody " + ShellQuote(source));
        return source;
    }

    // Each test gets its own scratch directory, which all the file paths are built from.
    ScratchDir dir;
    // Counts the tiles Retile has written, so that file names do not collide.
    int tiles = 0;
};

// ---- colour spaces: our writer, read back by ImageMagick and by our reader ----------------

struct ColorSpaceCase {
    const char* name;
    JpegColorSpace space;
    int samples;
    bool jfif;
    int adobeTransform;  // -1: no Adobe segment
    bool grey;
};
// Gives parameterised test output the case name instead of a byte dump.
void PrintTo(const ColorSpaceCase& c, std::ostream* os) { *os << c.name; }

class JpegColorSpaceTest : public JpegCodecTest,
                           public ::testing::WithParamInterface<ColorSpaceCase> {};

// Saves the gradient in the record's colour space, expecting grey pixels for the grey case. It
// checks the JFIF and Adobe headers, ImageMagick's view of the pixels, and our own read-back of
// colour space, sample count and pixels.
TEST_P(JpegColorSpaceTest, WritesTheRecordsColourSpaceReadableByPeersAndUs) {
    const ColorSpaceCase& c = GetParam();
    const Bitmap source = Gradient();
    const Bitmap expected = c.grey ? Grey(source) : source;
    IOParams params;
    params.jpeg.colorSpace = c.space;
    const std::string path = dir / "out.jpg";
    ASSERT_TRUE(SaveImage(path, source, params));

    // Header: JFIF only where decoders may take it to mean YCbCr or grey.
    const std::vector<Marker> markers = MarkersOf(ReadFile(path));
    ASSERT_FALSE(markers.empty());
    // JFIF must come first exactly when the case expects it. The five-byte prefix includes the
    // terminating zero.
    EXPECT_EQ(markers[0].code == 0xE0 && markers[0].payload.starts_with(std::string("JFIF\0", 5)),
              c.jfif);
    // The Adobe APP14 transform byte follows "Adobe", the version and two flag words, at payload
    // offset 11. -1 means no such segment was found.
    int adobe = -1;
    for (const Marker& m : markers)
        if (m.code == 0xEE && m.payload.starts_with("Adobe") && m.payload.size() >= 12)
            adobe = uint8_t(m.payload[11]);
    EXPECT_EQ(adobe, c.adobeTransform);

    // Lossy coding is allowed a mean error below 2 and no channel off by more than 12.
    const Difference magick = Compare(MagickPixels(path, kW, kH), expected);
    EXPECT_LT(magick.mean, 2.0) << "as ImageMagick reads it";
    EXPECT_LE(magick.max, 12) << "as ImageMagick reads it";

    Bitmap image;
    IOParams loaded;
    ASSERT_TRUE(LoadImage(path, image, loaded));
    EXPECT_EQ(loaded.jpeg.colorSpace, c.space);
    EXPECT_EQ(loaded.samplesPerPixel, c.samples);
    EXPECT_EQ(loaded.bitsPerSample, 8);
    // Whatever the stored colour space, our reader hands back three-byte RGB pixels.
    EXPECT_EQ(image.format(), PixelFormat::Rgb24);
    const Difference ours = Compare(image, expected);
    EXPECT_LT(ours.mean, 2.0);
    EXPECT_LE(ours.max, 12);
}

// YCbCr and grey carry JFIF and no Adobe segment. RGB and CMYK carry Adobe transform 0, which
// marks stored components that are not converted. YCCK carries transform 2.
INSTANTIATE_TEST_SUITE_P(
    Jpeg, JpegColorSpaceTest,
    ::testing::Values(ColorSpaceCase{"ycbcr", JpegColorSpace::YCbCr, 3, true, -1, false},
                      ColorSpaceCase{"grey", JpegColorSpace::Grey, 1, true, -1, true},
                      ColorSpaceCase{"rgb", JpegColorSpace::RGB, 3, false, 0, false},
                      ColorSpaceCase{"cmyk", JpegColorSpace::CMYK, 4, false, 0, false},
                      ColorSpaceCase{"ycck", JpegColorSpace::YCCK, 4, false, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The left 20 columns are white and the rest black. ImageMagick must read a bright pixel on the
// left and a dark one on the right, however the bilevel format is stored.
TEST_F(JpegCodecTest, BilevelImagesAreWrittenAsBlackAndWhite) {
    Bitmap bilevel(40, 16, PixelFormat::Bilevel);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 40; ++x)
            bilevel.setPixel(x, y, x < 20 ? Rgb{255, 255, 255} : Rgb{0, 0, 0});
    IOParams params;
    const std::string path = dir / "bilevel.jpg";
    ASSERT_TRUE(SaveImage(path, bilevel, params));
    const Bitmap read = MagickPixels(path, 40, 16);
    EXPECT_GE(read.pixel(4, 8).r, 240);
    EXPECT_LE(read.pixel(36, 8).r, 15);
}

// ---- settings taken over from a JPEG source, and those that are not -------------------

class JpegQualityTest : public JpegCodecTest, public ::testing::WithParamInterface<int> {};

// Sources at quality 95 and 30 without chroma subsampling must both give tiles at quality 80,
// 4:2:0 sampling ("2x2,1x1,1x1") and no progressive coding, whatever the source used.
TEST_P(JpegQualityTest, TilesAreQuality80With420SamplingWhateverTheSource) {
    const std::string source = MagickJpeg(
        "source.jpg", "-quality " + std::to_string(GetParam()) + " -sampling-factor 1x1");
    ASSERT_EQ(Identify("%Q", source), std::to_string(GetParam()));
    const std::string tile = Retile(source);
    EXPECT_EQ(Identify("%Q", tile), "80");
    EXPECT_EQ(Identify("%[jpeg:sampling-factor]", tile), "2x2,1x1,1x1");
    EXPECT_EQ(Identify("%[interlace]", tile), "None");
}

INSTANTIATE_TEST_SUITE_P(Jpeg, JpegQualityTest, ::testing::Values(95, 30),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "quality_" + std::to_string(info.param);
                         });

// Unlike quality, progressive coding and the grey colour space carry over from the source into the
// tile.
TEST_F(JpegCodecTest, ProgressiveGreySourceGivesProgressiveGreyTiles) {
    const std::string source = MagickJpeg("grey.jpg", "-colorspace Gray -interlace JPEG");
    IOParams loaded;
    const std::string tile = Retile(source, &loaded);
    EXPECT_TRUE(loaded.jpeg.progressive);
    EXPECT_EQ(loaded.jpeg.colorSpace, JpegColorSpace::Grey);
    EXPECT_EQ(loaded.samplesPerPixel, 1);

    EXPECT_EQ(Identify("%[interlace]", tile), "JPEG");
    EXPECT_EQ(Identify("%[colorspace]", tile), "Gray");
    EXPECT_EQ(Identify("%[channels]", tile), "gray");
    EXPECT_EQ(Identify("%Q", tile), "80");
}

// ---- resolution -------------------------------------------------------------------------

struct ResolutionCase {
    const char* name;
    const char* convertOptions;
    const char* exiftoolOptions;  // applied afterwards when not empty
    int dpiX, dpiY;
};
void PrintTo(const ResolutionCase& c, std::ostream* os) { *os << c.name; }

class JpegResolutionTest : public JpegCodecTest,
                           public ::testing::WithParamInterface<ResolutionCase> {};

// The source's density is read into the record, and the tile must write it back as JFIF density in
// dots per inch.
TEST_P(JpegResolutionTest, ReadsDotsPerInchAndWritesThemAsJfifDensity) {
    const ResolutionCase& c = GetParam();
    const std::string source = MagickJpeg("source.jpg", c.convertOptions);
    // An empty exiftool option string, tested by its first character, means no edit.
    if (*c.exiftoolOptions)
        MustRun(std::string("exiftool -q -overwrite_original ") + c.exiftoolOptions + " " +
                ShellQuote(source));
    IOParams loaded;
    const std::string tile = Retile(source, &loaded);
    EXPECT_EQ(loaded.dpiX, c.dpiX);
    EXPECT_EQ(loaded.dpiY, c.dpiY);

    // A JFIF ResolutionUnit of 1 means dots per inch.
    EXPECT_EQ(ExifTool("-n -JFIF:ResolutionUnit", tile), "1");
    EXPECT_EQ(ExifTool("-n -JFIF:XResolution", tile), std::to_string(c.dpiX));
    EXPECT_EQ(ExifTool("-n -JFIF:YResolution", tile), std::to_string(c.dpiY));
}

// The expected values mean this: JFIF dots per inch win over EXIF, and per-centimetre values are
// multiplied by 2.54 (118/cm is 299.72, expected as 299, and 100/cm is 254). EXIF is used where
// JFIF gives no real density, and 96 is used when there is neither.
INSTANTIATE_TEST_SUITE_P(
    Jpeg, JpegResolutionTest,
    ::testing::Values(
        ResolutionCase{"jfif_300_dpi", "-density 300 -units PixelsPerInch", "", 300, 300},
        ResolutionCase{"jfif_300x150_dpi", "-density 300x150 -units PixelsPerInch", "", 300, 150},
        ResolutionCase{"jfif_118_per_cm", "-density 118 -units PixelsPerCentimeter", "", 299, 299},
        ResolutionCase{"jfif_1x1_exif_240_dpi", "-strip",
                       "-EXIF:XResolution=240 -EXIF:YResolution=240 -EXIF:ResolutionUnit=inches",
                       240, 240},
        ResolutionCase{"jfif_1x1_exif_100_per_cm", "-strip",
                       "-EXIF:XResolution=100 -EXIF:YResolution=100 -EXIF:ResolutionUnit=cm", 254,
                       254},
        ResolutionCase{"jfif_dpi_wins_over_exif", "-density 150 -units PixelsPerInch",
                       "-EXIF:XResolution=240 -EXIF:YResolution=240 -EXIF:ResolutionUnit=inches",
                       150, 150},
        ResolutionCase{"no_jfif_exif_72_dpi", "-strip",
                       "-JFIF:all= -EXIF:XResolution=72 -EXIF:YResolution=72 "
                       "-EXIF:ResolutionUnit=inches",
                       72, 72},
        ResolutionCase{"jfif_1x1_nothing_else", "-strip", "", 96, 96},
        ResolutionCase{"no_jfif_nothing_else", "-strip", "-JFIF:all=", 96, 96}),
    [](const auto& info) { return std::string(info.param.name); });

// A zero density in the record is written as 96, not as 0.
TEST_F(JpegCodecTest, ZeroResolutionIsWrittenAs96) {
    IOParams params;
    params.dpiX = 0;
    params.dpiY = 0;
    const std::string path = dir / "zero.jpg";
    ASSERT_TRUE(SaveImage(path, Gradient(), params));
    EXPECT_EQ(ExifTool("-n -JFIF:XResolution", path), "96");
    EXPECT_EQ(ExifTool("-n -JFIF:YResolution", path), "96");
}

// ---- EXIF ----------------------------------------------------------------------------

TEST_F(JpegCodecTest, ReadsExifOrientationAndThumbnailWithoutTurningThePixels) {
    // The source has orientation 6. The pixels must still come back unrotated at 96 x 64 and close
    // to the gradient, with the orientation left in the record for the caller.
    const std::string source = ExifSource("exif.jpg");
    Bitmap image;
    IOParams params;
    ASSERT_TRUE(LoadImage(source, image, params));
    EXPECT_EQ(image.width(), kW);
    EXPECT_EQ(image.height(), kH);
    EXPECT_LT(Compare(image, Gradient()).mean, 2.5);
    EXPECT_TRUE(params.exif.present);
    EXPECT_EQ(params.orientation, 6);
    ASSERT_EQ(params.exif.thumbnail.width(), 64);
    ASSERT_EQ(params.exif.thumbnail.height(), 48);
    EXPECT_EQ(params.exif.thumbnail.format(), PixelFormat::Rgb24);
    // The centre of the decoded thumbnail must still be near the solid red it was made from.
    const Rgb t = params.exif.thumbnail.pixel(32, 24);
    EXPECT_NEAR(t.r, 200, 8);
    EXPECT_NEAR(t.g, 40, 8);
    EXPECT_NEAR(t.b, 40, 8);
    // The block is held in the record, not in the segment list as well.
    for (const JpegSegment& s : params.jpeg.segments)
        EXPECT_FALSE(s.marker == 0xE1 && s.data.size() >= 6 &&
                     std::memcmp(s.data.data(), "Exif", 4) == 0);
}

struct ExifWriteCase {
    const char* name;
    int thumbWidth, thumbHeight;  // 0: the record holds no thumbnail
};
void PrintTo(const ExifWriteCase& c, std::ostream* os) { *os << c.name; }

class JpegExifWriteTest : public JpegCodecTest,
                          public ::testing::WithParamInterface<ExifWriteCase> {};

// The thumbnail and orientation in the loaded record are changed before saving. Other tags such as
// Artist must survive from the source block, which shows the segment is rebuilt from the whole
// record.
TEST_P(JpegExifWriteTest, RebuildsTheExifSegmentFromTheRecord) {
    const ExifWriteCase& c = GetParam();
    const std::string source = ExifSource("exif.jpg");
    Bitmap image;
    IOParams params;
    ASSERT_TRUE(LoadImage(source, image, params));
    params.orientation = 1;
    params.exif.thumbnail = c.thumbWidth ? Gradient(c.thumbWidth, c.thumbHeight) : Bitmap();
    const std::string tile = dir / "tile.jpg";
    ASSERT_TRUE(SaveImage(tile, image, params));

    EXPECT_EQ(ExifTool("-n -Orientation", tile), "1");
    EXPECT_EQ(ExifTool("-Artist", tile), "Somebody");
    const std::string thumb = dir / "tile-thumb.jpg";
    // exiftool writes the raw thumbnail bytes to a file, and that file stays empty when the tile
    // has none.
    MustRun("exiftool -b -ThumbnailImage " + ShellQuote(tile) + " > " + ShellQuote(thumb));
    if (c.thumbWidth) {
        EXPECT_EQ(Identify("%w %h", thumb),
                  std::to_string(c.thumbWidth) + " " + std::to_string(c.thumbHeight));
    } else {
        EXPECT_EQ(ReadFile(thumb), "");
    }
    // EXIF comes right after the JFIF header.
    const std::vector<Marker> markers = MarkersOf(ReadFile(tile));
    ASSERT_GE(markers.size(), 2u);
    EXPECT_EQ(markers[0].code, 0xE0);
    EXPECT_EQ(markers[1].code, 0xE1);
    EXPECT_TRUE(markers[1].payload.starts_with(std::string("Exif\0\0", 6)));
}

// The 160 x 1 case relies on Gradient's guard against a zero divisor.
INSTANTIATE_TEST_SUITE_P(Jpeg, JpegExifWriteTest,
                         ::testing::Values(ExifWriteCase{"new_thumbnail", 160, 106},
                                           ExifWriteCase{"thin_thumbnail", 160, 1},
                                           ExifWriteCase{"no_thumbnail", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The EXIF block has to fit in one APP1 segment, whose length field cannot exceed 65535. The
// oversized thumbnail is dropped, but orientation and Artist are still written.
TEST_F(JpegCodecTest, ThumbnailTooLargeForTheSegmentIsDroppedButExifStays) {
    const std::string source = ExifSource("exif.jpg");
    Bitmap image;
    IOParams params;
    ASSERT_TRUE(LoadImage(source, image, params));
    // Noise compresses badly: this thumbnail alone is far beyond 64 KB.
    Bitmap noise(400, 400);
    std::mt19937 random(7);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 1200; ++x) noise.row(y)[x] = uint8_t(random());
    params.exif.thumbnail = noise;
    params.orientation = 1;
    const std::string tile = dir / "tile.jpg";
    ASSERT_TRUE(SaveImage(tile, image, params));
    EXPECT_EQ(ExifTool("-n -Orientation", tile), "1");
    EXPECT_EQ(ExifTool("-Artist", tile), "Somebody");
    EXPECT_EQ(MustRun("exiftool -b -ThumbnailImage " + ShellQuote(tile)), "");
}

// ---- segments ------------------------------------------------------------------------

TEST_F(JpegCodecTest, KeepsCommentXmpAndIptcButNotTheFirstApp0OrTheExifSegment) {
    // Adds a comment, an XMP title and IPTC keywords on top of the EXIF source, so each kind of
    // metadata can be followed through a load and save.
    const std::string source = ExifSource("meta.jpg");
    MustRun(
        "exiftool -q -overwrite_original -Comment=Hello -XMP-dc:Title=Tiles "
        "-IPTC:Keywords=harbour " +
        ShellQuote(source));
    IOParams loaded;
    const std::string tile = Retile(source, &loaded);

    // Of the loaded segments only XMP and the comment stay in the list. JFIF and EXIF live in the
    // record, and IPTC lives in params.iptc.
    std::vector<int> codes;
    for (const JpegSegment& s : loaded.jpeg.segments) codes.push_back(s.marker);
    EXPECT_EQ(codes, (std::vector<int>{0xE1, 0xFE})) << "XMP APP1 and COM only";
    EXPECT_NE(std::string(loaded.iptc.begin(), loaded.iptc.end()).find("harbour"),
              std::string::npos);

    EXPECT_EQ(ExifTool("-Comment", tile), "Hello");
    EXPECT_EQ(ExifTool("-XMP-dc:Title", tile), "Tiles");
    EXPECT_EQ(ExifTool("-IPTC:Keywords", tile), "harbour");
    EXPECT_EQ(ExifTool("-Artist", tile), "Somebody");
    std::vector<int> written;
    for (const Marker& m : MarkersOf(ReadFile(tile))) written.push_back(m.code);
    // The tile holds, in order, JFIF, EXIF, XMP, the IPTC segment and the comment.
    EXPECT_EQ(written, (std::vector<int>{0xE0, 0xE1, 0xE1, 0xED, 0xFE}));
}

// The marker is kept as a single byte, with the payload copied from the string.
JpegSegment Segment(int marker, const std::string& data) {
    return {uint8_t(marker), std::vector<uint8_t>(data.begin(), data.end())};
}

// ICC chunk layout: the 12-byte "ICC_PROFILE\0" tag, a one-byte sequence number, a one-byte chunk
// count, then that chunk's share of the profile.
std::string IccChunk(int seq, int count, const std::string& body) {
    return std::string("ICC_PROFILE\0", 12) + char(seq) + char(count) + body;
}

// Segments are given out of order with two defects in them. The writer must emit them in marker
// order with EXIF straight after JFIF, drop the Adobe segment and the oversized comment, and keep
// comments in their given order.
TEST_F(JpegCodecTest, WritesSegmentsInMarkerOrderWithExifFirstAndIccByChunkNumber) {
    IOParams params;
    params.exif.present = true;  // an empty block: built from the record alone
    params.orientation = 8;
    params.iptc = {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x04};
    // The 70000-byte comment is more than one segment's length field can express.
    params.jpeg.segments = {
        Segment(0xFE, "first comment"),
        Segment(0xEE, std::string("Adobe\0d\0\0\0\0\1", 12)),  // says YCbCr: must go
        Segment(0xE2, IccChunk(2, 2, "second half")),
        Segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33)),
        Segment(0xFE, std::string(70000, 'x')),  // cannot be written: skipped
        Segment(0xE2, IccChunk(1, 2, "first half ")),
        Segment(0xEF, "app15"),
        Segment(0xFE, "second comment"),
    };
    const std::string path = dir / "segments.jpg";
    ASSERT_TRUE(SaveImage(path, Gradient(), params));

    std::vector<std::pair<int, std::string>> got;
    for (const Marker& m : MarkersOf(ReadFile(path)))
        got.emplace_back(m.code, m.payload.substr(0, 5));
    // The two ICC entries look alike in their first five bytes, so the order of their content is
    // checked through the reassembled profile below. The IPTC block is written in a segment whose
    // payload starts "Photo".
    const std::vector<std::pair<int, std::string>> expected = {
        {0xE0, "JFIF"s + '\0'}, {0xE1, "Exif"s + '\0'}, {0xE1, "http:"},
        {0xE2, "ICC_P"},        {0xE2, "ICC_P"},        {0xED, "Photo"},
        {0xEF, "app15"},        {0xFE, "first"},        {0xFE, "secon"}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(ExifTool("-n -Orientation", path), "8");

    Bitmap image;
    IOParams loaded;
    ASSERT_TRUE(LoadImage(path, image, loaded));
    const std::string icc(loaded.iccProfile.begin(), loaded.iccProfile.end());
    // Chunk 1 is "first half " and chunk 2 is "second half". Joined by sequence number, they give
    // this string.
    EXPECT_EQ(icc, "first half second half");
    EXPECT_EQ(loaded.iptc, params.iptc);
    EXPECT_EQ(loaded.orientation, 8);
    // Reading back gives the six segments the writer kept. JFIF and EXIF are not among them
    // because they live in the record.
    EXPECT_EQ(loaded.jpeg.segments.size(), 6u) << "XMP, two ICC chunks, APP15, two comments";
}

// ---- CMYK sources -------------------------------------------------------------------

TEST_F(JpegCodecTest, CmykSourceReadsAsImageMagickSeesItAndWritesBackAsCmyk) {
    const std::string source = MagickJpeg("cmyk.jpg", "-colorspace CMYK");
    ASSERT_EQ(Identify("%[colorspace]", source), "CMYK");
    const Bitmap reference = MagickPixels(source, kW, kH);
    // A sanity check that ImageMagick's CMYK round trip stays near the gradient, so it can serve
    // as the reference.
    ASSERT_LT(Compare(reference, Gradient()).mean, 3.0) << "the peer's own conversion";

    IOParams loaded;
    Bitmap image;
    ASSERT_TRUE(LoadImage(source, image, loaded));
    // libjpeg stores CMYK input as YCCK unless told otherwise, and ImageMagick does not.
    EXPECT_EQ(loaded.jpeg.colorSpace, JpegColorSpace::YCCK);
    EXPECT_EQ(loaded.samplesPerPixel, 4);
    // Our CMYK-to-RGB conversion must closely match ImageMagick's, with a mean below 1 and no
    // channel off by more than 4.
    const Difference d = Compare(image, reference);
    EXPECT_LT(d.mean, 1.0);
    EXPECT_LE(d.max, 4);

    const std::string tile = Retile(source);
    // The tile is written back as CMYK, not converted to RGB.
    EXPECT_EQ(Identify("%[colorspace]", tile), "CMYK");
    EXPECT_LT(Compare(MagickPixels(tile, kW, kH), reference).mean, 2.0);
}

// ---- damaged and hostile input ------------------------------------------------------

// A complete header for a grey baseline image of the given size, followed by a few bytes of
// scan data: everything a decoder needs to start allocating.
std::string TinyFileClaiming(int width, int height) {
    // Starts with SOI.
    std::string f = "\xFF\xD8"s;
    // DQT: length 67 covers 2 + 1 + 64 bytes, table 0 at 8-bit precision, with every quantiser 1.
    f += "\xFF\xDB\x00\x43\x00"s + std::string(64, '\x01');
    // SOF0 with length 11 and 8-bit precision, then height and width as big-endian 16-bit values.
    // Sizes are therefore limited to 65535.
    f += "\xFF\xC0\x00\x0B\x08"s;
    f += char(height >> 8);
    f += char(height & 0xFF);
    f += char(width >> 8);
    f += char(width & 0xFF);
    // One component with id 1, 1 x 1 sampling and quantisation table 0.
    f += "\x01\x01\x11\x00"s;
    // One DC and one AC Huffman table, each with a single one-bit code for symbol 0.
    for (const char table : {'\x00', '\x10'})
        f += "\xFF\xC4\x00\x14"s + table + "\x01"s + std::string(15, '\0') + "\x00"s;
    // SOS for the single component, using Huffman tables 0 and 0, coefficients 0 to 63, and no
    // successive approximation.
    f += "\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00"s;
    // Each zero bit decodes as symbol 0: a DC difference of 0, then an AC end-of-block. A block
    // takes 2 bits, so these 512 bits fill 256 blocks. That is enough for 16 x 16 (4 blocks) but
    // nowhere near 60000 x 30000 (28 million blocks).
    f += std::string(64, '\0');
    return f;
}

TEST_F(JpegCodecTest, DamagedDataFailsCleanly) {
    const std::string baseline = ReadFile(MagickJpeg("baseline.jpg", "-quality 90"));
    const std::string progressive = ReadFile(MagickJpeg("progressive.jpg", "-interlace JPEG"));
    std::mt19937 random(11);
    // The fixed seed gives the same 20000 random bytes after SOI and a lone 0xFF on every run.
    std::string garbage = "\xFF\xD8\xFF"s;
    for (int i = 0; i < 20000; ++i) garbage += char(random());

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"baseline cut in half", baseline.substr(0, baseline.size() / 2)},
        {"progressive cut in half", progressive.substr(0, progressive.size() / 2)},
        {"baseline cut inside the header", baseline.substr(0, 40)},
        {"random bytes after FF D8 FF", garbage},
        {"nothing after the start marker", "\xFF\xD8\xFF"s},
        {"no data at all", ""},
        {"60000 x 30000 pixels claimed by a few bytes", TinyFileClaiming(60000, 30000)},
    };
    // The hand-made header is sound: at a size its data can fill, it decodes.
    const std::string tiny = TinyFileClaiming(16, 16);
    Bitmap control;
    ASSERT_TRUE(
        DecodeJpeg(ByteSpan(reinterpret_cast<const uint8_t*>(tiny.data()), tiny.size()), control));
    EXPECT_EQ(control.width(), 16);

    // Each case must be refused both through the codec row and through DecodeJpeg directly.
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(RefusesLeavingTargetAlone(CodecFor(".jpg"), bytes));
        const ByteSpan span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        Bitmap image;
        EXPECT_FALSE(DecodeJpeg(span, image));
    }
}

// `file` with a comment segment of `length` bytes after the start marker.
std::string PaddedWithComment(const std::string& file, size_t length) {
    // Inserts a COM segment right after SOI. Its length field counts its own two bytes, so 40000
    // bytes of padding is written as 40002.
    return file.substr(0, 2) + "\xFF\xFE"s + Be16(uint32_t(length + 2)) + std::string(length, ' ') +
           file.substr(2);
}

TEST_F(JpegCodecTest, TransformTakesOnlyTheCoefficientsTheFileCanHold) {
    // A lossless transform holds every block of a file, 128 bytes each, whatever its coding.
    // 16000 x 16000 grey is 4 million blocks: 40 KB passes the decoders' bound of a byte for
    // 8192 pixels, as an honest file of that size could, but not a byte for 64 blocks.
    const std::string progressive = ReadFile(MagickJpeg("progressive.jpg", "-interlace JPEG"));
    // At 16000 x 16000 there are 2000 * 2000 blocks. 40206 bytes pass 256 million / 8192 = 31250
    // but fall short of 4 million / 64 = 62500. At 2000 x 2000 there are 62500 blocks, which need
    // 977 bytes, and the 1206-byte file has them.
    const struct {
        const char* name;
        std::string file;
        bool fits;
    } cases[] = {
        {"16000 x 16000 in 40 KB", PaddedWithComment(TinyFileClaiming(16000, 16000), 40000), false},
        {"2000 x 2000 in 1 KB", PaddedWithComment(TinyFileClaiming(2000, 2000), 1000), true},
        {"a real progressive file", progressive, true},
        {"no JPEG", "GIF89a"s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JpegCoefficientsFit(Bytes(c.file)), c.fits);
    }
}

// The third DecodeJpeg argument is a pixel limit: 96 * 64 - 1 = 6143 is one pixel short, so the
// decode must fail. An empty bitmap must encode to no bytes at all.
TEST_F(JpegCodecTest, EncodeAndDecodeRoundTripInMemory) {
    const Bitmap source = Gradient();
    const std::vector<uint8_t> data = EncodeJpeg(source, 90);
    ASSERT_FALSE(data.empty());
    Bitmap decoded;
    ASSERT_TRUE(DecodeJpeg(data, decoded));
    EXPECT_LT(Compare(decoded, source).mean, 2.0);
    Bitmap small;
    EXPECT_FALSE(DecodeJpeg(data, small, uint64_t(kW) * kH - 1)) << "pixel limit";
    EXPECT_TRUE(EncodeJpeg(Bitmap(), 80).empty());
}

#if !defined(__SANITIZE_ADDRESS__)  // it reserves terabytes of address space for itself
// Runs in a child: limits the address space to what is mapped now and `roomMb` more, then
// loads `path` whole (or opens it for bands), and exits 0 when the failure names the path and
// says memory ran out, 1 otherwise, telling on standard error what it got.
[[noreturn]] void LoadShortOfMemoryAndExit(const std::string& path, bool whole, long roomMb) {
    // The first field of /proc/self/statm is the process's total mapped size in pages. Multiplying
    // by the page size turns it into bytes.
    unsigned long long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t mapped = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
    // The soft limit is what is mapped now plus roomMb megabytes, so only the load itself is short
    // of memory. The hard limit stays unlimited.
    const rlimit limit{mapped + rlim_t(roomMb) * 1024 * 1024, RLIM_INFINITY};
    // Exit code 3 marks a failed setrlimit, kept apart from the 0 and 1 the parent checks for.
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    std::string message = "no error";
    try {
        Bitmap image;
        IOParams params;
        // With whole set this is a full load. Otherwise opening a band reader counts as success
        // when it returns a reader.
        if (whole ? LoadImage(path, image, params) : OpenImageReader(path) != nullptr)
            message = "loaded";
    } catch (const Error& e) {
        message = e.what();
    }
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    // Exits 0 only when the message contains both "out of memory" and the file's path.
    const bool said = message.find("out of memory") != std::string::npos &&
                      message.find(path) != std::string::npos;
    // _Exit ends the child at once, without running destructors or atexit handlers.
    std::_Exit(said ? 0 : 1);
}

// The source is a 4000 x 4000 progressive image, 48 MB as three-byte pixels, written with the
// normal save.
TEST_F(JpegCodecTest, ProgressiveSourceBeyondTheMemoryFailsSayingSoWithThePath) {
    // libjpeg holds a progressive file's coefficients until its last scan: 48 MB for these
    // 4000 x 4000 pixels, and the whole image 48 MB more. With 32 MB of room neither a whole
    // load nor a band reader can have them.
    const std::string path = dir / "progressive-4000x4000.jpg";
    IOParams params;
    params.jpeg.progressive = true;
    ASSERT_TRUE(SaveImage(path, Bitmap(4000, 4000), params));
    // A fresh process, so that what is mapped is this test's alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole load" : "band reader");
        // Passes only when the child exits 0, that is, when the failure both says "out of memory"
        // and names the path, for the whole load and for the band reader alike.
        EXPECT_EXIT(LoadShortOfMemoryAndExit(path, whole, 32), ::testing::ExitedWithCode(0), "");
    }
}
#endif

}  // namespace
}  // namespace sliceva::test
