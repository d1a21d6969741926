// The GIF codec against ImageMagick: ImageMagick makes the sources and judges the files we
// write (pixels, transparency, interlace, version, placement and timing).
#include "imaging/codecs/gif_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imaging/codec_test_support.h"
#include "imaging/codecs/codec_list.h"
#include "imaging/image_io.h"
#include "imaging/tile_writer.h"

namespace sliceva::test {
namespace {

// ImageMagick's first frame as 8-bit RGBA.
std::string ImageMagickRgba(const std::string& path) {
    // The pixels come 4 bytes each, in row order. Errors are discarded, so a file convert cannot
    // read gives an empty string.
    return RunCommand("convert " + ShellQuote(path + "[0]") + " -depth 8 rgba:- 2>/dev/null").out;
}

// ---- tiles ------------------------------------------------------------------------------

Bitmap TileOf(int width, int height, int colours) {
    Bitmap b(width, height);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            // The index mixes column thirds, rows and a product term. For example, x = 4 and y = 2
            // give 1 + 10 + 1 = 12, taken modulo `colours`.
            const int i = (x / 3 + y * 5 + (x * y) % 7) % colours;
            // The red sample i * 37 wraps modulo 256, and because 37 is odd it differs for every
            // index below 256. The tile therefore holds at most `colours` distinct colours, one
            // per index.
            b.setPixel(x, y, {uint8_t(i * 37), uint8_t(250 - i * 11), uint8_t((i * 97) % 256)});
        }
    return b;
}

// These are the colours the transparency tests mark and look for.
const Rgb kRed{255, 0, 0}, kBlue{0, 0, 255};

class GifCodecTest : public ImageMagickTest {};

// ImageMagick gives transparent pixels a colour of its own: only their alpha is compared.
const PeerDecode kGifReading{.colourWhereTransparent = false};

// ---- reading ----------------------------------------------------------------------------

TEST_F(GifCodecTest, DecodesTheFirstImageAsImageMagickDoes) {
    struct Case {
        const char* name;
        const char* args;
        // This is ImageMagick's coder prefix put before the output path. "GIF87:" makes it write
        // the older version.
        const char* prefix;
        int width, height;
        int bitsPerSample;
        const char* version;
        bool interlaced, transparent;
        int left, top, delay, disposal;
    };
    // The transparent case uses disposal Background, code 2, and a delay of 25 hundredths. The
    // last case's first frame is the negated rose at half size (35 x 23), placed at 7,3 on a 70 x
    // 46 page.
    const Case cases[] = {
        {"256 colours", "rose:", "", 70, 46, 8, "GIF89a", false, false, 0, 0, 0, 0},
        {"2 colours", "rose: -monochrome", "", 70, 46, 1, "GIF89a", false, false, 0, 0, 0, 0},
        {"16 colours", "rose: -colors 16", "", 70, 46, 4, "GIF89a", false, false, 0, 0, 0, 0},
        {"interlaced", "rose: -interlace GIF", "", 70, 46, 8, "GIF89a", true, false, 0, 0, 0, 0},
        {"GIF87a", "rose: -interlace GIF", "GIF87:", 70, 46, 8, "GIF87a", true, false, 0, 0, 0, 0},
        {"transparent, delay, disposal",
         "-delay 25 -dispose Background -size 40x30 xc:red -fill blue -draw 'rectangle 5,5 20,20' "
         "-fill green -draw 'rectangle 25,3 30,25' -transparent blue",
         "", 40, 30, 2, "GIF89a", false, true, 0, 0, 25, 2},
        {"placed inside a larger screen", "rose: -page 100x80+10+5", "", 70, 46, 8, "GIF89a", false,
         false, 10, 5, 0, 0},
        {"animation, first frame", "-delay 10 rose: \\( rose: -resize 50% -negate \\) -loop 0", "",
         70, 46, 8, "GIF89a", false, false, 0, 0, 10, 0},
        {"animation whose first frame is the small one",
         "\\( rose: -resize 50% -negate -set page 70x46+7+3 \\) rose:", "", 35, 23, 8, "GIF89a",
         false, false, 7, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = Path("source.gif");
        ASSERT_TRUE(MakeWithImageMagick(c.args, c.prefix + source));
        Bitmap image;
        IOParams params;
        ASSERT_TRUE(DecodeFile(CodecFor(".gif"), source, image, params));
        EXPECT_EQ(image.width(), c.width);
        EXPECT_EQ(image.height(), c.height);
        // Palette images decode to 24-bit colour. The palette's depth is reported as bitsPerSample
        // with a single sample per pixel.
        EXPECT_EQ(image.format(), PixelFormat::Rgb24);
        EXPECT_EQ(image.hasAlpha(), c.transparent);
        EXPECT_EQ(params.bitsPerSample, c.bitsPerSample);
        EXPECT_EQ(params.samplesPerPixel, 1);
        // Every case expects 96 dpi; the GIF files here carry no resolution of their own.
        EXPECT_EQ(params.dpiX, 96);
        EXPECT_EQ(params.dpiY, 96);
        EXPECT_EQ(params.gif.version, c.version);
        EXPECT_EQ(params.gif.interlaced, c.interlaced);
        EXPECT_EQ(params.gif.hasTransparent, c.transparent);
        EXPECT_EQ(params.gif.left, c.left);
        EXPECT_EQ(params.gif.top, c.top);
        EXPECT_EQ(params.gif.delay, c.delay);
        EXPECT_EQ(params.gif.disposal, c.disposal);
        const std::string bytes = ReadFile(source);
        // Byte 11 of a GIF is the screen's background index; byte 10 holds the flags whose top bit
        // announces a global colour table.
        EXPECT_EQ(params.gif.backgroundIndex, int(uint8_t(bytes[11])));
        if (uint8_t(bytes[10]) & 0x80) {  // the background colour is the global table's entry
            // The global table starts at byte 13, three bytes per entry, so index 3 would be read
            // at 22.
            const size_t at = 13 + 3 * size_t(params.gif.backgroundIndex);
            EXPECT_EQ(params.gif.background,
                      (Rgb{uint8_t(bytes[at]), uint8_t(bytes[at + 1]), uint8_t(bytes[at + 2])}));
        }
        EXPECT_EQ(DifferenceFromImageMagick(image, source + "[0]", kGifReading), "");
        if (c.transparent) {
            // The transparent colour is the table entry behind the transparent pixels.
            EXPECT_EQ(image.alphaRow(10)[10], 0);
            EXPECT_EQ(image.alphaRow(10)[27], 255);
            EXPECT_EQ(params.gif.transparent, image.pixel(10, 10));
        }
    }
}

TEST_F(GifCodecTest, AnImageLargerThanItsScreenIsNotCropped) {
    const std::string source = Path("source.gif");
    ASSERT_TRUE(MakeWithImageMagick("rose:", source));
    std::string bytes = ReadFile(source);
    // The logical screen width and height are little-endian 16-bit fields at bytes 6 and 8.
    // Shrinking them to 20 x 10 leaves the 70 x 46 image data intact.
    bytes[6] = 20;  // logical screen 20 x 10
    bytes[7] = 0;
    bytes[8] = 10;
    bytes[9] = 0;
    Bitmap image;
    IOParams params;
    ASSERT_TRUE(Decode(CodecFor(".gif"), bytes, image, params));
    EXPECT_EQ(image.width(), 70);
    EXPECT_EQ(image.height(), 46);
    EXPECT_EQ(DifferenceFromImageMagick(image, source + "[0]", kGifReading), "");
}

// ---- writing ----------------------------------------------------------------------------

TEST_F(GifCodecTest, WritesExactPalettesWithTheRecordsVersionAndInterlace) {
    struct Depth {
        int bitsPerSample;
        Bitmap tile;
    };
    // Each depth gets a tile with at most that many colours. The 3 x 2 tile of a single colour
    // still asks for 8 bits.
    const Depth depths[] = {
        {1, TileOf(21, 5, 2)},   {2, TileOf(19, 13, 4)},   {4, TileOf(37, 11, 16)},
        {8, TileOf(37, 23, 60)}, {8, TileOf(50, 40, 256)}, {8, TileOf(3, 2, 1)},  // a single colour
    };
    // Two versions, two interlace settings and six tiles give 24 encodes.
    for (const char* version : {"GIF87a", "GIF89a"})
        for (bool interlaced : {false, true})
            for (const Depth& d : depths) {
                SCOPED_TRACE(std::string(version) + (interlaced ? " interlaced " : " ") +
                             std::to_string(d.bitsPerSample) + " bits " +
                             std::to_string(d.tile.width()) + "x" +
                             std::to_string(d.tile.height()));
                IOParams params;
                params.samplesPerPixel = 1;
                params.bitsPerSample = d.bitsPerSample;
                params.gif.version = version;
                params.gif.interlaced = interlaced;
                const std::string written = Path("tile.gif");
                ASSERT_TRUE(EncodeFile(CodecFor(".gif"), written, d.tile, params));

                const std::string bytes = ReadFile(written);
                EXPECT_EQ(bytes.substr(0, 6), version);
                // The screen is written at exactly the tile's size, and the image descriptor's
                // place is +0+0.
                EXPECT_EQ(Le16At(bytes, 6), uint32_t(d.tile.width()));  // logical screen
                EXPECT_EQ(Le16At(bytes, 8), uint32_t(d.tile.height()));
                EXPECT_EQ(bytes.find("\x21\xF9"), std::string::npos);  // no control extension
                EXPECT_EQ(bytes.back(), ';');
                // identify prints the interlace mode and the geometry, as "GIF 21x5+0+0" for an
                // interlaced 21 x 5 tile.
                EXPECT_EQ(Identify("%[interlace] %g", written),
                          std::string(interlaced ? "GIF " : "None ") +
                              std::to_string(d.tile.width()) + "x" +
                              std::to_string(d.tile.height()) + "+0+0");
                const std::string expected = Path("expected.pam");
                WritePam(expected, d.tile);
                // Zero differing pixels shows that the palette held every colour of the tile
                // exactly.
                EXPECT_EQ(DifferentPixels(expected, written), 0);

                Bitmap image;
                IOParams reread;
                ASSERT_TRUE(DecodeFile(CodecFor(".gif"), written, image, reread));
                EXPECT_EQ(reread.gif.version, version);
                EXPECT_EQ(reread.gif.interlaced, interlaced);
                // This compares palette capacities. A 4-bit request reread as 4 bits passes, while
                // a reread of 8 bits would fail.
                EXPECT_LE(1 << reread.bitsPerSample, 1 << std::max(1, d.bitsPerSample));
                EXPECT_EQ(DifferentPixels(image, d.tile), 0);
            }
}

TEST_F(GifCodecTest, ReducesColoursToWhatTheBitsAllow) {
    struct Case {
        const char* name;
        Bitmap tile;
        int bitsPerSample;
        int maxColours;
        // A bound of 0 requires an exact match. A positive bound limits ImageMagick's normalised
        // RMSE.
        double maxError;  // -1: exact after a black-and-white threshold
    };
    const Bitmap bilevel = BilevelTile();
    const Case cases[] = {
        {"1 bit, many colours", ManyColourTile(), 1, 2, -1},
        {"1 bit, bilevel bitmap", bilevel, 1, 2, 0},
        {"2 bits", ManyColourTile(), 2, 4, 0.2},
        {"4 bits", ManyColourTile(), 4, 16, 0.12},
        {"8 bits", ManyColourTile(), 8, 256, 0.05},
        {"16 bits per sample", ManyColourTile(), 16, 256, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IOParams params;
        params.bitsPerSample = c.bitsPerSample;
        const std::string written = Path("tile.gif");
        ASSERT_TRUE(EncodeFile(CodecFor(".gif"), written, c.tile, params));
        // %k is ImageMagick's count of unique colours in the file.
        EXPECT_LE(std::stoi(Identify("%k", written)), c.maxColours);
        const std::string expected = Path("expected.pam");
        // One-bit output of a many-colour tile is judged against the thresholded tile, exactly.
        // For example, the "2 bits" case may use 4 colours and must stay below 0.2 RMSE.
        WritePam(expected, c.maxError < 0 ? Thresholded(c.tile) : c.tile);
        if (c.maxError <= 0)
            EXPECT_EQ(DifferentPixels(expected, written), 0);
        else
            EXPECT_LT(NormalisedRmse(expected, written), c.maxError);
    }
}

// Pixel positions of `colour` in `tile`, and ImageMagick's transparent pixels of `path`.
std::vector<bool> PixelsOf(const Bitmap& tile, Rgb colour) {
    // Positions are pushed row by row, the order of ImageMagick's RGBA dump, so the two vectors
    // compare element by element.
    std::vector<bool> out;
    for (int y = 0; y < tile.height(); ++y)
        for (int x = 0; x < tile.width(); ++x) out.push_back(tile.pixel(x, y) == colour);
    return out;
}
std::vector<bool> TransparentPixels(const std::string& path) {
    const std::string rgba = ImageMagickRgba(path);
    std::vector<bool> out;
    // Starting at 3 and stepping by 4 reads the alpha byte of each pixel.
    for (size_t i = 3; i < rgba.size(); i += 4) out.push_back(rgba[i] == 0);
    return out;
}

TEST_F(GifCodecTest, MarksThePaletteEntryNearestTheTransparentColour) {
    struct Case {
        const char* name;
        Bitmap tile;
        int bitsPerSample;
        Rgb transparent;  // the record's colour
        Rgb entry;        // the tile colour that must become transparent
        const char* version;
    };
    // Red is not among the tile's twelve colours, whose green samples are 250 - 11i and never 0
    // below i = 12. Only the painted band, columns 2 to 19 of rows 4 to 8, is red.
    Bitmap redBlue = TileOf(30, 20, 12);
    for (int y = 4; y < 9; ++y)
        for (int x = 2; x < 20; ++x) redBlue.setPixel(x, y, kRed);
    Bitmap twoColours(16, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) twoColours.setPixel(x, y, (x + y) % 3 ? kBlue : kRed);
    // The record's colour need not be in the palette: 240,20,10 must pick red, and 10,10,200 must
    // pick blue in the two-entry palette.
    const Case cases[] = {
        {"colour present", redBlue, 8, kRed, kRed, "GIF89a"},
        {"nearest colour", redBlue, 8, {240, 20, 10}, kRed, "GIF89a"},
        {"two colours", twoColours, 1, {10, 10, 200}, kBlue, "GIF89a"},
        // a control extension needs GIF89a, whatever the record's version says
        {"GIF87a record", redBlue, 8, kRed, kRed, "GIF87a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IOParams params;
        params.bitsPerSample = c.bitsPerSample;
        params.gif.version = c.version;
        params.gif.hasTransparent = true;
        params.gif.transparent = c.transparent;
        const std::string written = Path("tile.gif");
        ASSERT_TRUE(EncodeFile(CodecFor(".gif"), written, c.tile, params));
        const std::string bytes = ReadFile(written);
        EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
        // The graphic control extension starts with introducer 0x21, label 0xF9 and block size 4.
        // Its packed byte follows, and bit 0 of that byte is the transparent-colour flag.
        const size_t gce = bytes.find("\x21\xF9\x04");
        ASSERT_NE(gce, std::string::npos);
        EXPECT_EQ(bytes[gce + 3] & 1, 1);  // transparent colour flag
        EXPECT_EQ(Identify("%A", written), "True");
        // Transparency must fall exactly on the pixels of the chosen entry, no more and no fewer.
        EXPECT_EQ(TransparentPixels(written), PixelsOf(c.tile, c.entry));

        Bitmap image;
        IOParams reread;
        ASSERT_TRUE(DecodeFile(CodecFor(".gif"), written, image, reread));
        EXPECT_TRUE(reread.gif.hasTransparent);
        // The reread colour is the palette entry, not the record's request; a request of 240,20,10
        // reads back as pure red.
        EXPECT_EQ(reread.gif.transparent, c.entry);
    }
}

TEST_F(GifCodecTest, WritesPositionTimingAndBackgroundFromTheRecord) {
    Bitmap tile = TileOf(30, 20, 12);
    // Pixel 4,4 has index (1 + 20 + 2) mod 12 = 11, red 151. The record asks for 153, and the
    // nearest entry, 151, must be written.
    const Rgb background = tile.pixel(4, 4);
    IOParams params;
    params.gif.left = 10;
    params.gif.top = 5;
    params.gif.delay = 25;
    params.gif.disposal = 2;
    params.gif.background = {uint8_t(background.r + 2), background.g, background.b};  // nearest
    const std::string written = Path("tile.gif");
    ASSERT_TRUE(EncodeFile(CodecFor(".gif"), written, tile, params));
    // The image keeps its place; the screen grows so that the image lies inside it.
    EXPECT_EQ(Identify("%g %T %D", written), "40x25+10+5 25 Background");
    const std::string expected = Path("expected.pam");
    WritePam(expected, tile);
    EXPECT_EQ(DifferentPixels(expected, written), 0);

    Bitmap image;
    IOParams reread;
    ASSERT_TRUE(DecodeFile(CodecFor(".gif"), written, image, reread));
    EXPECT_EQ(image.width(), 30);
    EXPECT_EQ(reread.gif.left, 10);
    EXPECT_EQ(reread.gif.top, 5);
    EXPECT_EQ(reread.gif.delay, 25);
    EXPECT_EQ(reread.gif.disposal, 2);
    EXPECT_EQ(reread.gif.background, background);
    EXPECT_FALSE(reread.gif.hasTransparent);
    EXPECT_FALSE(image.hasAlpha());

    // Positions that would push the image past GIF's 16-bit screen are pulled back.
    params.gif.left = 70000;
    params.gif.top = -4;
    // The left edge 70000 comes back to 65535 - 30 = 65505 so the 30-wide image still fits. Top -4
    // becomes 0, and the screen widens to the 16-bit maximum.
    ASSERT_TRUE(EncodeFile(CodecFor(".gif"), written, tile, params));
    EXPECT_EQ(Identify("%g", written), "65535x20+65505+0");
}

// ---- tiles through the tile writer --------------------------------------------------------

TEST_F(GifCodecTest, TilesKeepTheSourcesTransparencyInterlaceAndVersion) {
    struct Case {
        const char* name;
        const char* args;
        const char* prefix;
        const char* version;
        const char* interlace;
        bool transparent;
    };
    const Case cases[] = {
        {"transparent source",
         "-size 40x30 xc:red -fill blue -draw 'rectangle 5,5 20,20' -fill green -draw 'rectangle "
         "25,3 30,25' -transparent blue",
         "", "GIF89a", "None", true},
        {"interlaced GIF87a source", "rose: -interlace GIF", "GIF87:", "GIF87a", "GIF", false},
        {"interlaced GIF89a source", "rose: -interlace GIF", "", "GIF89a", "GIF", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("source.gif");
        ASSERT_TRUE(MakeWithImageMagick(c.args, c.prefix + path));
        Bitmap source;
        IOParams record;
        ASSERT_TRUE(LoadImage(path, source, record));
        EXPECT_EQ(record.fileType, "GIF");
        const Bitmap tile = source.crop(3, 2, 24, 20);
        const std::string target = Path("out/tile.gif");
        // The record loaded with the source carries its version, interlace and transparency into
        // the tile's file.
        WriteTileImage(tile, target, record);
        EXPECT_EQ(ReadFile(target).substr(0, 6), c.version);
        EXPECT_EQ(Identify("%[interlace]", target), c.interlace);
        EXPECT_EQ(Identify("%A", target), c.transparent ? "True" : "False");
        if (c.transparent) {
            std::vector<bool> wanted;
            for (int y = 0; y < tile.height(); ++y)
                for (int x = 0; x < tile.width(); ++x) wanted.push_back(tile.alphaRow(y)[x] == 0);
            EXPECT_EQ(TransparentPixels(target), wanted);
        } else {
            const std::string expected = Path("expected.pam");
            WritePam(expected, tile);
            EXPECT_EQ(DifferentPixels(expected, target), 0);
        }
    }
}

TEST_F(GifCodecTest, RegistryKnowsGifByNameAndContent) {
    const std::string path = Path("source.gif");
    ASSERT_TRUE(MakeWithImageMagick("rose:", path));
    // DetectFormat is given a file named .gif. The copy without an extension below must be
    // recognised by its content alone.
    EXPECT_EQ(DetectFormat(path), "GIF");
    const std::string noExtension = Path("source");
    WriteFile(noExtension, ReadFile(path));
    Bitmap image;
    IOParams params;
    ASSERT_TRUE(LoadImage(noExtension, image, params));
    EXPECT_EQ(params.fileType, "GIF");
    IOParams record;
    // A fresh record is filled with the file type chosen for the .gif name.
    ASSERT_TRUE(SaveImage(Path("tile.gif"), image, record));
    EXPECT_EQ(record.fileType, "GIF");

    const std::vector<std::pair<std::string, bool>> heads = {
        {"GIF87a", true}, {"GIF89a", true}, {"GIF88a", false}, {"GIF8", false}, {"gif89a", false}};
    for (const auto& [head, matches] : heads) {
        const std::vector<uint8_t> bytes(head.begin(), head.end());
        EXPECT_EQ(IsGifSignature(ByteSpan(bytes.data(), bytes.size())), matches) << head;
    }
}

// ---- damaged and hostile files --------------------------------------------------------

// A small good file of ours, checked by ImageMagick, to damage in known places: header (6),
// screen (7), two-colour table (6), image descriptor at 19 (size at 24), LZW code size at 29.
std::string SmallGoodFile(const std::string& path) {
    IOParams params;
    params.bitsPerSample = 1;
    // This is a 4 x 2 tile of two colours at 1 bit, so the table has two entries and the offsets
    // in the comment above hold.
    EXPECT_TRUE(EncodeFile(CodecFor(".gif"), path, TileOf(4, 2, 2), params));
    const std::string expected = path + ".pam";
    WritePam(expected, TileOf(4, 2, 2));
    // ImageMagick confirms the file is good before it is damaged, so each refusal is due to the
    // damage alone.
    EXPECT_EQ(DifferentPixels(expected, path), 0);
    return ReadFile(path);
}

TEST_F(GifCodecTest, RefusesDamagedAndHostileFiles) {
    const std::string small = SmallGoodFile(Path("small.gif"));
    // The patches below rely on the image separator sitting at 19 and the trailer at the end.
    ASSERT_EQ(small[19], ',');
    ASSERT_EQ(small.back(), ';');
    auto patched = [&](size_t at, const std::string& bytes) {
        std::string s = small;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    std::string garbageLzw = small;
    // Everything from 31 up to the last two bytes becomes 0xFF, which keeps the block terminator
    // and the trailer.
    for (size_t i = 31; i + 2 < garbageLzw.size(); ++i) garbageLzw[i] = char(0xFF);

    // Patching 24 rewrites the width (and with four bytes, the height). "Extension cut short"
    // claims four bytes of control data and gives two. "Runs dry" keeps the code size at 29, then
    // one sub-block of one byte.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"claims 40000 x 40000 in a few bytes", DataFile("gif-claims-40000x40000.gif")},
        {"claims 65535 x 65535", patched(24, std::string("\xFF\xFF\xFF\xFF", 4))},
        {"zero width", patched(24, std::string("\x00\x00", 2))},
        {"no image at all", small.substr(0, 19) + ";"},
        {"garbage in place of a record", small.substr(0, 19) + "\x01\x02\x03"},
        {"extension cut short", small.substr(0, 19) + std::string("\x21\xF9\x04\x01\x00", 5)},
        {"LZW data that runs dry", small.substr(0, 30) + std::string("\x01\x04\x00;", 4)},
        {"LZW garbage", garbageLzw},
        {"not a GIF", std::string("GIF90a") + small.substr(6)},
    };
    const std::string good = Path("good.gif");
    ASSERT_TRUE(MakeWithImageMagick("rose: -interlace GIF", good));
    const std::string whole = ReadFile(good);
    // An interlaced ImageMagick file is cut inside the signature, at its end, inside the screen,
    // and at later points through the data.
    for (size_t cut : {size_t(3), size_t(6), size_t(12), size_t(100), size_t(790), whole.size() / 2,
                       whole.size() - 20})
        cases.push_back({"cut at " + std::to_string(cut), whole.substr(0, cut)});

    for (const auto& [name, bytes] : cases)
        EXPECT_TRUE(RefusesLeavingTargetAlone(CodecFor(".gif"), bytes)) << name;
}

TEST_F(GifCodecTest, ReadsNothingPastTheFirstImage) {
    // An animation whose second frame is damaged still gives its first frame.
    const std::string path = Path("anim.gif");
    ASSERT_TRUE(MakeWithImageMagick("rose: \\( rose: -negate \\)", path));
    std::string bytes = ReadFile(path);
    // The last image separator with place 0,0 is taken to be the second frame's. The next check,
    // past byte 800, confirms it is not the first frame's.
    const size_t second = bytes.rfind(std::string("\x2C\x00\x00\x00\x00", 5));
    ASSERT_NE(second, std::string::npos);
    ASSERT_GT(second, 800u);
    // Twenty bytes of the second frame are kept, cutting its data short.
    bytes.resize(second + 20);
    Bitmap image;
    IOParams params;
    ASSERT_TRUE(Decode(CodecFor(".gif"), bytes, image, params));
    EXPECT_EQ(DifferenceFromImageMagick(image, path + "[0]", kGifReading), "");
}

TEST_F(GifCodecTest, WriterRefusesWhatGifCannotHold) {
    IOParams params;
    const std::string path = Path("tile.gif");
    // An empty bitmap and a width of 70000, beyond GIF's 16-bit size fields, are both refused.
    EXPECT_FALSE(EncodeFile(CodecFor(".gif"), path, Bitmap(), params));
    EXPECT_FALSE(EncodeFile(CodecFor(".gif"), path, Bitmap(70000, 1), params));
}

}  // namespace
}  // namespace sliceva::test
