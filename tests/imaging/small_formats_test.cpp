// Our readers and writers of the small formats (PCX, DCX, ICO, CUR, Targa, anymaps, WBMP,
// PSD) against ImageMagick: it makes the fixtures and judges the files we write, so a
// matching pair of faults in our reader and writer cannot hide.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/codec_test_support.h"
#include "imaging/codecs/codec_list.h"
#include "imaging/format_registry.h"
#include "imaging/image_io.h"
#include "imaging/tile_writer.h"

namespace sliceva::test {
namespace {

// These are ImageMagick arguments: the built-in rose image followed by the kAlphaRamp arguments.
// Cases built from it expect four samples and an alpha channel.
const std::string kAlphaRose = std::string("rose: ") + kAlphaRamp;

// ImageMagick reads Targa rows in file order and only records the origin as an
// orientation; -auto-orient gives the image the file describes.
const std::string kUpright = " -auto-orient ";

// ImageMagick's count of pixels of `file` that differ from `reference`; -1 when compare
// failed.
long ImageMagickDifference(const std::string& file, const std::string& reference,
                           const std::string& extra = "") {
    // ImageMagick converts `file` upright to 32-bit PNG on standard output. `extra` is placed just
    // before the output, so it acts on ImageMagick's decode only, and it must carry its own
    // surrounding spaces, as kOneBitPcxIsNegated does.
    return DifferentPixels("png:-", reference,
                           "convert " + ShellQuote(file) + kUpright + extra + "PNG32:-");
}

// Compares our decode with ImageMagick's decode of the first image of `source`, upright, with
// `extra` options; "" when they agree within `tolerance`.
std::string CompareWithImageMagick(const Bitmap& ours, const std::string& source, int tolerance = 0,
                                   const std::string& extra = "") {
    PeerDecode how;
    how.options = kUpright + extra;
    how.tolerance = tolerance;
    // The [0] suffix makes ImageMagick take only the first image. This matches the single image
    // our reader returns from multi-page DCX files and multi-size icons.
    return DifferenceFromImageMagick(ours, source + "[0]", how);
}

// Each test builds its inputs with ImageMagick under Path names, then judges the results against
// ImageMagick's decode or a known pixel function.
class SmallFormats : public ImageMagickTest {
protected:
    // A source made by ImageMagick and loaded through our PNG reader.
    Bitmap Source(const std::string& args, const std::string& name) {
        const std::string path = Path(name);
        // ASSERT cannot be used in a function that returns a value, so failures are only recorded
        // here and the caller goes on with whatever loaded. PNG24 gives 8-bit RGB without alpha,
        // so every tile starts as plain colour.
        EXPECT_TRUE(MakeWithImageMagick(args, "PNG24:" + path)) << args;
        Bitmap image;
        IOParams params;
        EXPECT_TRUE(LoadImage(path, image, params)) << path;
        return image;
    }
};

// ---- writing: every writer, judged by ImageMagick ---------------------------------------

struct WriteCase {
    const char* name;
    const char* source;  // ImageMagick arguments making the tile
    const char* file;    // our file name: its extension picks the writer
    const char* peer;    // ImageMagick's format prefix where it does not know the extension
    int samplesPerPixel, bitsPerSample;  // the source record
    const char* readAs;                  // extension under which our reader loads the file back
    // This is what our reader must report for the file read back, which can differ from the source
    // record. A 24-bit ICO entry reads back with four samples, and a .win Targa with three.
    int readSamples, readBits;
    std::function<bool(const std::string&)> kind;  // what the file must hold
    bool peerNegates = false;                      // see kOneBitPcxIsNegated
};

// ImageMagick 6.9 writes and reads one-bit PCX with the bit sense reversed (set bits are
// black although the header palette says white); netpbm and GIMP read such files the way
// we write them. ImageMagick's view of a one-bit PCX is therefore checked negated.
const std::string kOneBitPcxIsNegated = " -negate ";

// As PcxHeader lays them out, b[3] is the bits per pixel per plane and b[65] the plane count. An
// 8-bit palette sits at the tail as 0x0C followed by 768 bytes, so the marker is 769 bytes from
// the end.
bool PcxKind(const std::string& b, int bits, int planes, bool tailPalette) {
    return b.size() > 128 && uint8_t(b[3]) == bits && uint8_t(b[65]) == planes &&
           (!tailPalette || (b.size() > 769 && b[b.size() - 769] == 0x0C));
}

// A two-colour rose for the one-bit writers, and a grey one for the grey writers.
const char* const kMono = "rose: -monochrome";
const char* const kGrey = "rose: -colorspace Gray";

// The PXM rows pin down how that writer chooses: a one-bit record gives P4, and a one-sample
// record gives P5 for a grey tile but P6 for a colour one. A three-sample record gives P6 even for
// a grey tile. The PBM and PGM rows show those extensions ignore a colour record, and the PPM row
// ignores a palette record.
const WriteCase kWriteCases[] = {
    {"PCX 1-bit", kMono, "t.pcx", "", 1, 1, ".pcx", 1, 1,
     [](const std::string& b) { return PcxKind(b, 1, 1, false); }, true},
    {"PCX 8-bit palette", "rose: -colors 60", "t.pcx", "", 1, 8, ".pcx", 1, 8,
     [](const std::string& b) { return PcxKind(b, 8, 1, true); }},
    {"PCX 24-bit", "rose:", "t.pcx", "", 3, 8, ".pcx", 3, 8,
     [](const std::string& b) { return PcxKind(b, 8, 3, false); }},
    {"DCX", "rose:", "t.dcx", "", 3, 8, ".dcx", 3, 8,
     [](const std::string& b) {
         // The first page must start at offset 4100 with 0x0A, the byte every header from
         // PcxHeader begins with.
         return b.size() > 4100 && b.starts_with("\xB1\x68\xDE\x3A\x04\x10\0\0") && b[4100] == 0x0A;
     }},
    {"ICO", "rose:", "t.ico", "", 3, 8, ".ico", 4, 8,
     [](const std::string& b) {  // one 32-bit BMP-style entry, 70 x 46
         // As BmpIcon builds an icon, offset 12 is the entry's bit count. Offset 22 is where the
         // entry's data starts, after the 6-byte header and one 16-byte directory entry, and it
         // must hold the DIB header size 40.
         return b.starts_with(std::string("\0\0\1\0\1\0\x46\x2E", 8)) && uint8_t(b[12]) == 32 &&
                uint8_t(b[22]) == 40;
     }},
    {"ICO larger than 256", "-size 300x20 gradient:red-blue", "t.ico", "", 3, 8, ".ico", 3, 8,
     [](const std::string& b) {  // a PNG entry, width byte 0, height 20
         // A width of 300 does not fit the directory's width byte, so that byte is 0. The entry at
         // offset 22 must be a PNG stream beginning with the PNG signature.
         return b.starts_with(std::string("\0\0\1\0\1\0\0\x14", 8)) &&
                b.compare(22, 8, "\x89PNG\r\n\x1A\n") == 0;
     }},
    {"TGA", "rose:", "t.tga", "", 3, 8, ".tga", 3, 8,
     [](const std::string& b) {  // 24-bit, uncompressed, bottom-left
         // In TgaHeader's layout, b[2] is the image type, b[16] the pixel depth and b[17] the
         // descriptor. A descriptor of 0 means no alpha bits and rows stored bottom first.
         return b.size() > 18 && b[2] == 2 && b[16] == 24 && b[17] == 0;
     }},
    {"TGA as .win", "rose:", "t.win", "tga:", 1, 8, ".tga", 3, 8,
     [](const std::string& b) { return b.size() > 18 && b[2] == 2 && b[16] == 24; }},
    {"PBM from a colour record", kMono, "t.pbm", "", 3, 8, ".pbm", 1, 1,
     [](const std::string& b) { return b.starts_with("P4\n"); }},
    {"PGM from a colour record", kGrey, "t.pgm", "", 3, 8, ".pgm", 1, 8,
     [](const std::string& b) { return b.starts_with("P5\n"); }},
    {"PPM from a palette record", "rose:", "t.ppm", "", 1, 8, ".ppm", 3, 8,
     [](const std::string& b) { return b.starts_with("P6\n"); }},
    {"PXM bilevel record", kMono, "t.pxm", "pnm:", 1, 1, ".pxm", 1, 1,
     [](const std::string& b) { return b.starts_with("P4\n"); }},
    {"PXM one sample, grey tile", kGrey, "t.pxm", "pnm:", 1, 8, ".pxm", 1, 8,
     [](const std::string& b) { return b.starts_with("P5\n"); }},
    {"PXM one sample, colour tile", "rose: -colors 60", "t.pxm", "pnm:", 1, 8, ".pxm", 3, 8,
     [](const std::string& b) { return b.starts_with("P6\n"); }},
    {"PXM three samples, grey tile", kGrey, "t.pxm", "pnm:", 3, 8, ".pxm", 3, 8,
     [](const std::string& b) { return b.starts_with("P6\n"); }},
    {"WBMP", kMono, "t.wbmp", "", 1, 1, ".wbmp", 1, 1,
     [](const std::string& b) { return b.starts_with(std::string("\0\0\x46\x2E", 4)); }},
    {"PSD", "rose:", "t.psd", "", 3, 8, ".psd", 3, 8,
     [](const std::string& b) {  // flat 8-bit RGB, three channels
         // Offset 12 holds the channel count 3, and offsets 22 to 25 hold the depth 8 and colour
         // mode 3, the mode the RGB documents built with PsdHeader use.
         return b.starts_with(std::string("8BPS\0\1\0\0\0\0\0\0\0\3", 14)) &&
                b.compare(22, 4, std::string("\0\x08\0\3", 4)) == 0;
     }},
};

// Each case runs five steps. ImageMagick makes the tile, and our writer writes it under the
// record. The bytes must be of the expected kind, and ImageMagick's decode must match the tile.
// Finally our reader loads a copy and must give the same pixels and report the expected record.
TEST_F(SmallFormats, EveryWriterGivesFilesImageMagickReadsAsTheTile) {
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.name);
        const Bitmap tile = Source(c.source, "source.png");
        IOParams record;
        record.samplesPerPixel = c.samplesPerPixel;
        record.bitsPerSample = c.bitsPerSample;
        const std::string path = Path(c.file);
        // The file is removed first, so the existence check proves this case's write and not an
        // earlier file of the same name.
        std::filesystem::remove(path);
        WriteTileImage(tile, path, record);
        ASSERT_TRUE(std::filesystem::exists(path));
        const std::string bytes = ReadFile(path);
        // kind judges the bytes our writer chose, apart from how any reader copes with them.
        EXPECT_TRUE(c.kind(bytes));

        // A peer prefix names the coder for extensions ImageMagick does not know, such as .win and
        // .pxm.
        EXPECT_EQ(ImageMagickDifference(c.peer + path, Path("source.png"),
                                        c.peerNegates ? kOneBitPcxIsNegated : ""),
                  0);
        if (c.peerNegates) {
            // For one-bit PCX, netpbm's reader is the second opinion without negation, so the file
            // must match the tile there with no -negate.
            ASSERT_TRUE(ToolsAvailable({"pcxtoppm"}));
            ASSERT_EQ(
                RunCommand("pcxtoppm " + ShellQuote(path) + " > " + ShellQuote(Path("netpbm.ppm")))
                    .status,
                0);
            EXPECT_EQ(ImageMagickDifference(Path("netpbm.ppm"), Path("source.png")), 0);
        }

        // The copy goes under readAs because some written extensions, .win among them, are not
        // read.
        const std::string copy = Path(std::string("back") + c.readAs);
        WriteFile(copy, bytes);
        Bitmap back;
        IOParams params;
        ASSERT_TRUE(LoadImage(copy, back, params));
        // Both sides go through toRgb24, so a read-back with alpha or in bilevel form is judged by
        // its colours.
        EXPECT_EQ(DifferentPixels(back.toRgb24(), tile.toRgb24()), 0);
        EXPECT_EQ(params.samplesPerPixel, c.readSamples);
        EXPECT_EQ(params.bitsPerSample, c.readBits);
        // The bilevel pixel format must appear exactly when the reader reports one bit per sample.
        EXPECT_EQ(back.format() == PixelFormat::Bilevel, c.readBits == 1);
    }
}

TEST_F(SmallFormats, ResolutionTravelsThroughPcxAndPsd) {
    const Bitmap tile = Source("rose:", "source.png");
    for (const char* name : {"r.pcx", "r.psd"}) {
        SCOPED_TRACE(name);
        IOParams record;
        // Unequal horizontal and vertical values catch the two being exchanged. ImageMagick must
        // report them in pixels per inch, and our reader must bring both back.
        record.dpiX = 150;
        record.dpiY = 300;
        WriteTileImage(tile, Path(name), record);
        EXPECT_EQ(Identify("%x %y %U", Path(name)), "150 300 PixelsPerInch");
        Bitmap back;
        IOParams params;
        ASSERT_TRUE(LoadImage(Path(name), back, params));
        EXPECT_EQ(params.dpiX, 150);
        EXPECT_EQ(params.dpiY, 300);
    }
}

// The record a load fills makes a tile of the source keep the source's kind in another format.
TEST_F(SmallFormats, TilesOfTheseSourcesKeepTheirKindAsPng) {
    // The expected PNG colour types are 3 for palette, 2 for RGB and 0 for grey, with bit depth 1
    // for the WBMP source. The record from the load, passed to the writer, is what must carry each
    // kind.
    const struct {
        const char* source;  // ImageMagick arguments and our source file
        const char* file;
        const char* png;  // bit depth and colour type of the PNG tile
    } cases[] = {
        {"rose: -colors 60", "PCX:k.pcx", "8 3"},
        {"rose:", "PCX:k.pcx", "8 2"},
        {"rose: -monochrome", "WBMP:k.wbmp", "1 0"},
        {"rose: -colorspace Gray", "PGM:k.pgm", "8 0"},
        {"rose: -colors 50 -type palette", "TGA:k.tga", "8 3"},
        {"rose:", "PSD:k.psd", "8 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string output = c.file;
        // The output splits at the colon into ImageMagick's format prefix and the file name, which
        // is placed under Path.
        const std::string path = Path(output.substr(output.find(':') + 1));
        ASSERT_TRUE(MakeWithImageMagick(c.source, output.substr(0, output.find(':') + 1) + path));
        Bitmap image;
        IOParams params;
        ASSERT_TRUE(LoadImage(path, image, params));
        // A 20 x 20 crop is written with the record from the load, so the source's kind reaches
        // the PNG writer through that record.
        WriteTileImage(image.crop(0, 0, 20, 20), Path("tile.png"), params);
        EXPECT_EQ(
            Identify("%[png:IHDR.bit-depth-orig] %[png:IHDR.color-type-orig]", Path("tile.png")),
            c.png);
    }
}

// Each extension of the reading list reaches the Targa reader and each of the writing list
// the Targa writer; ".pix" is only read and ".win" only written.
TEST_F(SmallFormats, TargaExtensionsReachTheRightFunctions) {
    const Bitmap tile = Source("rose:", "source.png");
    // This .tga file, written with a default record, is the reference for both the reading and the
    // writing checks.
    WriteTileImage(tile, Path("a.tga"), IOParams{});
    const std::string targa = ReadFile(Path("a.tga"));
    for (const char* ext : {".tga", ".targa", ".vda", ".icb", ".vst", ".pix", ".win"}) {
        SCOPED_TRACE(ext);
        const bool readable = std::string(ext) != ".win";
        const bool writable = std::string(ext) != ".pix";
        const std::string read = Path(std::string("read") + ext);
        WriteFile(read, targa);
        Bitmap back;
        IOParams params;
        // A file under .win must fail to load, and one under .pix must load as TGA with the tile's
        // pixels.
        EXPECT_EQ(LoadImage(read, back, params), readable);
        if (readable) {
            EXPECT_EQ(params.fileType, "TGA");
            EXPECT_EQ(DifferentPixels(back, tile), 0);
        }
        const std::string written = Path(std::string("written") + ext);
        WriteTileImage(tile, written, IOParams{});
        EXPECT_EQ(std::filesystem::exists(written), writable);
        if (writable) {
            // Byte equality with a.tga shows that every writable extension gives the same output.
            EXPECT_EQ(ReadFile(written), targa);
        }
    }
}

// ---- reading: files ImageMagick made decode as ImageMagick decodes them -----------------

struct ReadCase {
    const char* name;
    std::string args;    // ImageMagick arguments before the output
    const char* output;  // format prefix and file name
    const char* fileType;
    int samplesPerPixel, bitsPerSample;
    bool bilevel, alpha;
    // The tolerance is passed to the ImageMagick comparison; in this table only the CMYK case sets
    // it, to 1.
    int tolerance = 0;
    const char* sameAs = nullptr;  // ImageMagick arguments of an image ours must also equal
    bool peerNegates = false;      // see kOneBitPcxIsNegated
};

// ImageMagick writes the rows as they are in memory and marks the origin from -orient.
const char* const kBilevelPalette = "rose: -dither none -remap pattern:gray50";

// A flipped rose marked bottom-left must read back as the unflipped rose, so the reader must
// follow the stored origin. The two-page DCX must give only its first page, the rose. The other
// rows pin the reported record: maxval 15 reports 8 bits, 16-bit files report 16, and CMYK reports
// three samples.
const ReadCase kReadCases[] = {
    {"PCX 24-bit", "rose:", "PCX:r.pcx", "PCX", 3, 8, false, false},
    {"PCX 32-bit planes with alpha", kAlphaRose, "PCX:r.pcx", "PCX", 4, 8, false, true},
    {"PCX 8-bit palette", "rose: -colors 60", "PCX:r.pcx", "PCX", 1, 8, false, false},
    {"PCX 8 colours", "rose: -colors 8", "PCX:r.pcx", "PCX", 1, 8, false, false},
    {"PCX 1-bit", kBilevelPalette, "PCX:r.pcx", "PCX", 1, 1, true, false, 0, nullptr, true},
    {"DCX first page", "rose: granite:", "DCX:r.dcx", "DCX", 3, 8, false, false, 0, "rose:"},
    {"TGA bottom-left origin", "rose: -flip -orient BottomLeft", "TGA:r.tga", "TGA", 3, 8, false,
     false, 0, "rose:"},
    {"TGA bottom-left origin RLE", "rose: -flip -orient BottomLeft -compress RLE", "TGA:r.tga",
     "TGA", 3, 8, false, false, 0, "rose:"},
    {"TGA top-left origin", "rose: -orient TopLeft", "TGA:r.tga", "TGA", 3, 8, false, false, 0,
     "rose:"},
    {"TGA top-left origin RLE", "rose: -orient TopLeft -compress RLE", "TGA:r.tga", "TGA", 3, 8,
     false, false, 0, "rose:"},
    {"TGA grey", "rose: -colorspace Gray", "TGA:r.tga", "TGA", 1, 8, false, false},
    {"TGA grey RLE", "rose: -colorspace Gray -compress RLE", "TGA:r.tga", "TGA", 1, 8, false,
     false},
    {"TGA colour-mapped", "rose: -colors 50 -type palette", "TGA:r.tga", "TGA", 1, 8, false, false},
    {"TGA colour-mapped RLE", "rose: -colors 50 -type palette -compress RLE", "TGA:r.tga", "TGA", 1,
     8, false, false},
    {"TGA 32-bit alpha", kAlphaRose, "TGA:r.tga", "TGA", 4, 8, false, true},
    {"TGA 32-bit alpha RLE", std::string(kAlphaRose) + " -compress RLE", "TGA:r.tga", "TGA", 4, 8,
     false, true},
    {"ICO first of several sizes", "rose: -define icon:auto-resize=64,48,32,16", "ICO:r.ico", "ICO",
     4, 8, false, true},
    {"ICO with alpha", std::string(kAlphaRose) + " -define icon:auto-resize=48,32", "ICO:r.ico",
     "ICO", 4, 8, false, true},
    {"ICO PNG entry first", "rose: -define icon:auto-resize=256,32", "ICO:r.ico", "ICO", 3, 8,
     false, false},
    {"PBM plain (P1)", "rose: -monochrome -compress none", "PBM:r.pbm", "PNM", 1, 1, true, false},
    {"PGM plain (P2)", "rose: -colorspace Gray -compress none", "PGM:r.pgm", "PNM", 1, 8, false,
     false},
    {"PPM plain (P3)", "rose: -compress none", "PPM:r.ppm", "PNM", 3, 8, false, false},
    {"PBM raw (P4)", "rose: -monochrome", "PBM:r.pbm", "PNM", 1, 1, true, false},
    {"PGM raw (P5)", "rose: -colorspace Gray", "PGM:r.pgm", "PNM", 1, 8, false, false},
    {"PPM raw (P6)", "rose:", "PPM:r.ppm", "PNM", 3, 8, false, false},
    {"PPM 16-bit", "rose: -depth 16", "PPM:r.ppm", "PNM", 3, 16, false, false},
    {"PPM 16-bit plain", "rose: -depth 16 -compress none", "PPM:r.ppm", "PNM", 3, 16, false, false},
    {"PGM maxval 15", "rose: -colorspace Gray -depth 4", "PGM:r.pgm", "PNM", 1, 8, false, false},
    {"PPM as .pxm", "rose:", "PPM:r.pxm", "PNM", 3, 8, false, false},
    {"WBMP", "rose: -monochrome", "WBMP:r.wbmp", "WBMP", 1, 1, true, false},
    {"PSD RGB", "rose:", "PSD:r.psd", "PSD", 3, 8, false, false},
    {"PSD RGB raw", "rose: -compress none", "PSD:r.psd", "PSD", 3, 8, false, false},
    {"PSD RGB 16-bit", "rose: -depth 16", "PSD:r.psd", "PSD", 3, 16, false, false},
    {"PSD grey", "rose: -colorspace Gray", "PSD:r.psd", "PSD", 1, 8, false, false},
    {"PSD CMYK", "rose: -colorspace CMYK", "PSD:r.psd", "PSD", 3, 8, false, false, 1},
};

TEST_F(SmallFormats, DecodesWhatImageMagickDecodes) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        const std::string output = c.output;
        const std::string path = Path(output.substr(output.find(':') + 1));
        // The file is removed so MakeWithImageMagick must create this case's file afresh.
        std::filesystem::remove(path);
        ASSERT_TRUE(MakeWithImageMagick(c.args, output.substr(0, output.find(':') + 1) + path));
        Bitmap image;
        IOParams params;
        ASSERT_TRUE(LoadImage(path, image, params));
        EXPECT_EQ(params.fileType, c.fileType);
        EXPECT_EQ(params.samplesPerPixel, c.samplesPerPixel);
        EXPECT_EQ(params.bitsPerSample, c.bitsPerSample);
        EXPECT_EQ(image.format() == PixelFormat::Bilevel, c.bilevel);
        EXPECT_EQ(image.hasAlpha(), c.alpha);
        // Every case in the table expects 96 dpi from the reader.
        EXPECT_EQ(params.dpiX, 96);
        // One-bit PCX is compared with ImageMagick's decode negated, as in the writing test.
        EXPECT_EQ(CompareWithImageMagick(image, path, c.tolerance,
                                         c.peerNegates ? kOneBitPcxIsNegated : ""),
                  "");
        if (c.sameAs) {
            // The reference goes to expected.png, a separate name, so the file under test is not
            // overwritten.
            const Bitmap expected = Source(c.sameAs, "expected.png");
            EXPECT_EQ(DifferentPixels(image.toRgb24(), expected.toRgb24()), 0);
        }
    }
}

// ---- hand-made files for the layouts ImageMagick does not write --------------------------

// Pixels a hand-made file must decode to, alpha in `a`.
struct Expected {
    Rgb rgb;
    // A pixel is opaque unless a case says otherwise.
    uint8_t a = 255;
};

std::string PcxHeader(int width, int height, int bits, int planes, int bytesPerLine,
                      const std::string& palette = std::string(48, '\0')) {
    // The window fields are inclusive corners, hence width - 1 and height - 1; the resolution is
    // written as 72 by 72.
    std::string h = std::string{0x0A, 5, 1, char(bits)} + Le16(0) + Le16(0) +
                    Le16(unsigned(width - 1)) + Le16(unsigned(height - 1)) + Le16(72) + Le16(72);
    // The palette must be 48 bytes for the later fields to land in place; the plane count then
    // sits at offset 65, where PcxKind reads it.
    h += palette + '\0' + char(planes) + Le16(unsigned(bytesPerLine)) + Le16(1);
    // The fields so far take 70 bytes, padded with zeros to the 128-byte header.
    return h + std::string(128 - h.size(), '\0');
}

// Bytes as PCX run-length data: each byte alone, escaped where it would read as a count.
std::string PcxLiterals(const std::string& bytes) {
    std::string out;
    for (const char b : bytes) {
        // A byte with both top bits set would read as a run count, so it is preceded by 0xC1, a
        // run of one. 0xC5 becomes C1 C5, while 0x3F stays as it is.
        if ((uint8_t(b) & 0xC0) == 0xC0) out += '\xC1';
        out += b;
    }
    return out;
}

// A 9 x 2 image of 16 colours, index (x + 5y) % 16, as 4 planes of 1 bit or 1 plane of 4.
std::string SixteenColourPcx(bool planar) {
    // Entry i is {16i, 255 - 9i, 5i}; sixteen three-byte entries fill the 48-byte header palette.
    std::string palette;
    for (int i = 0; i < 16; ++i)
        palette += std::string{char(i * 16), char(255 - i * 9), char(i * 5)};
    // Nine one-bit pixels need 2 bytes per plane line, and nine four-bit pixels need 5, rounded up
    // to an even 6.
    const int w = 9, h = 2, bytesPerLine = planar ? 2 : 6;
    std::string data;
    for (int y = 0; y < h; ++y) {
        // Planar rows store four lines, plane p holding bit p of every index, with the leftmost
        // pixel in the top bit. Packed rows put two indices in a byte, the even pixel in the high
        // nibble. Pixel (3, 1), index 8, sets 0x10 in byte 0 of plane 3, or the low nibble of byte
        // 1 when packed.
        for (int p = 0; p < (planar ? 4 : 1); ++p) {
            std::string line(size_t(bytesPerLine), '\0');
            for (int x = 0; x < w; ++x) {
                const int index = (x + 5 * y) % 16;
                if (planar) {
                    if (index & 1 << p)
                        line[size_t(x / 8)] = char(line[size_t(x / 8)] | 0x80 >> (x % 8));
                } else {
                    line[size_t(x / 2)] = char(line[size_t(x / 2)] | index << (x % 2 ? 0 : 4));
                }
            }
            data += line;
        }
    }
    // The data goes through PcxLiterals, so every byte, including those from 0xC0 up, decodes to
    // itself.
    return PcxHeader(w, h, planar ? 1 : 4, planar ? 4 : 1, bytesPerLine, palette) +
           PcxLiterals(data);
}

std::string PsdHeader(uint32_t width, uint32_t height, int channels, int depth, int mode,
                      const std::string& modeData = "") {
    // Height precedes width in the header. The mode data length and data follow, then two zero
    // lengths; callers append the compression word and the image data.
    return std::string("8BPS") + Be16(1) + std::string(6, '\0') + Be16(unsigned(channels)) +
           Be32(height) + Be32(width) + Be16(unsigned(depth)) + Be16(unsigned(mode)) +
           Be32(uint32_t(modeData.size())) + modeData + Be32(0) + Be32(0);
}

// A 10 x 2 one-bit page with the given first two header colours; bit (x + y) % 3 == 0 set.
bool OneBitPixel(int x, int y) { return (x + y) % 3 == 0; }
std::string OneBitPcx(const std::string& twoColours) {
    // Ten one-bit pixels fill two bytes per line, with the leftmost pixel in the top bit. The two
    // colours occupy the first 6 of the 48 header palette bytes.
    std::string data;
    for (int y = 0; y < 2; ++y) {
        std::string line(2, '\0');
        for (int x = 0; x < 10; ++x)
            if (OneBitPixel(x, y))
                line[size_t(x / 8)] = char(line[size_t(x / 8)] | 0x80 >> (x % 8));
        data += line;
    }
    return PcxHeader(10, 2, 1, 1, 2, twoColours + std::string(42, '\0')) + PcxLiterals(data);
}

// A composite with transparency as Photoshop stores it: colours matted against white.
Expected MattedPixel(int x, int y) {
    static const uint8_t alphas[2][4] = {{255, 200, 128, 64}, {0, 90, 255, 160}};
    const uint8_t a = alphas[y][x];
    // A fully transparent pixel matted against white is pure white, so both the file and the
    // expectation hold white.
    if (a == 0) return {{255, 255, 255}, 0};
    return {{uint8_t(40 + 50 * x), uint8_t(200 - 60 * y), uint8_t(17 * x + 90 * y)}, a};
}
// The same composite in a document whose layer section declares it transparent (a
// negative layer count) or says nothing about it.
std::string MattedPsd(bool declared) {
    std::string channels[4];
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const Expected e = MattedPixel(x, y);
            const uint8_t colour[3] = {e.rgb.r, e.rgb.g, e.rgb.b};
            for (int c = 0; c < 3; ++c)
                channels[c] += char((colour[c] * e.a + 255 * (255 - e.a) + 127) / 255);
            channels[3] += char(e.a);
        }
    // Four 8-bit channels in mode 3: three colour channels and the matte's alpha.
    std::string header = PsdHeader(4, 2, 4, 8, 3);
    if (declared)  // the layer section: its length, the layer info's length, count -1
        header = header.substr(0, header.size() - 4) + Be32(8) + Be32(4) + Be16(0xFFFF) + Be16(0);
    // Compression 0 follows, then each channel's whole plane in turn.
    return header + Be16(0) + channels[0] + channels[1] + channels[2] + channels[3];
}

// A raw indexed document, 6 x 2, index 40 * x + y.
std::string IndexedPsd() {
    std::string planes[3];
    // The 768-byte colour table is the mode data: all reds, then all greens, then all blues. The
    // value i * 3 wraps in char.
    for (int i = 0; i < 256; ++i) {
        planes[0] += char(i);
        planes[1] += char(255 - i);
        planes[2] += char(i * 3);
    }
    std::string pixels;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) pixels += char(40 * x + y);
    return PsdHeader(6, 2, 1, 8, 2, planes[0] + planes[1] + planes[2]) + Be16(0) + pixels;
}

std::string TgaHeader(int type, int width, int height, int depth, int descriptor, int mapLength = 0,
                      int mapBits = 0) {
    // Byte 1 is the colour map type, which is 1 exactly when a map length is given. The map's
    // first index and the image origin fields are 0, which leaves width, height, depth and
    // descriptor at offsets 12 to 17.
    return std::string{0, char(mapLength ? 1 : 0), char(type)} + Le16(0) +
           Le16(unsigned(mapLength)) + char(mapBits) + Le16(0) + Le16(0) + Le16(unsigned(width)) +
           Le16(unsigned(height)) + char(depth) + char(descriptor);
}

// Grey with alpha, 16 bits a pixel: the first three pixels of a row differ, the last two
// are equal, so that run-length coding has a raw packet and a run in every row.
Expected GreyAlphaPixel(int x, int y) {
    // Pixels 3 and 4 of a row share grey and alpha, while the first three of each row differ.
    const uint8_t grey = x < 3 ? uint8_t(40 * x + 70 * y + 5) : uint8_t(250 - 30 * y);
    return {{grey, grey, grey}, x < 3 ? uint8_t(255 - 60 * x - y) : uint8_t(90 + y)};
}

std::string GreyAlphaTga(bool rle, bool topDown) {
    const int w = 5, h = 3;
    // The type is 11 when run-length coded and 3 when not. Pixels take 16 bits, with 8 alpha bits
    // in the descriptor, plus 0x20 when rows run top first.
    std::string s = TgaHeader(rle ? 11 : 3, w, h, 16, (topDown ? 0x20 : 0) | 8);
    for (int row = 0; row < h; ++row) {
        // A bottom-up file stores the last image row first.
        const int y = topDown ? row : h - 1 - row;
        std::string pixels;
        for (int x = 0; x < w; ++x) {
            const Expected e = GreyAlphaPixel(x, y);
            pixels += std::string{char(e.rgb.r), char(e.a)};
        }
        // Each row becomes a raw packet of three pixels (header 2) holding its first 6 bytes. A
        // run of two (header 0x81) follows, repeating the pixel at bytes 6 and 7, which works
        // because the last two pixels are equal.
        s += rle ? char(2) + pixels.substr(0, 6) + char(0x80 | 1) + pixels.substr(6, 2) : pixels;
    }
    return s;
}

// 16-bit pixels, 5 bits each of red, green and blue.
std::string Pixel555(int r, int g, int b) { return Le16(unsigned(r << 10 | g << 5 | b)); }

// An icon whose only entry is a BMP-style image of `bits` bits per pixel with an AND mask
// that makes every third pixel transparent; 5 x 3, so every row needs padding.
std::string BmpIcon(int bits, uint16_t type = 1) {
    const int w = 5, h = 3;
    // The indexed entries carry a colour table of 2^bits entries; the 24-bit entry has none.
    const int colours = bits <= 8 ? 1 << bits : 0;
    std::string palette;
    for (int i = 0; i < colours; ++i)
        palette += std::string{char(i * 37 % 256), char(255 - i * 11 % 256), char(i * 73 % 256), 0};
    // Rows pad to 4 bytes, so five pixels take 4 bytes at 1 or 4 bits, 8 bytes at 8 bits and 16
    // bytes at 24 bits. The five-bit AND mask row takes 4 bytes.
    const int xorStride = (w * bits + 31) / 32 * 4, andStride = 4;
    std::string pixels, mask;
    for (int y = h - 1; y >= 0; --y) {  // bottom-up
        std::string row(size_t(xorStride), '\0'), maskRow(andStride, '\0');
        for (int x = 0; x < w; ++x) {
            if (bits <= 8) {
                // Index (x + 2y) % colours is packed leftmost in the high bits. At 4 bits, x = 1
                // starts at bit 4 and shifts by 8 - 4 - 4 = 0, landing in the low nibble.
                const int index = (x + 2 * y) % colours;
                const int bit = x * bits;
                row[size_t(bit / 8)] = char(row[size_t(bit / 8)] | index << (8 - bits - bit % 8));
            } else {
                // The 24-bit entry stores three bytes per pixel directly; those pixels are judged
                // only against ImageMagick's reading.
                row[size_t(3 * x)] = char(40 * x);
                row[size_t(3 * x + 1)] = char(70 * y);
                row[size_t(3 * x + 2)] = char(200 - 30 * x);
            }
            // A mask bit is set wherever (x + y) % 3 == 0, and IconMaskBecomesAlpha requires those
            // pixels to be transparent.
            if ((x + y) % 3 == 0)
                maskRow[size_t(x / 8)] = char(maskRow[size_t(x / 8)] | 0x80 >> (x % 8));
        }
        pixels += row;
        mask += maskRow;
    }
    // The DIB height is twice the icon's, covering the colour rows and the mask rows; compression
    // and the remaining fields are zero.
    const std::string dib = Le32(40) + Le32(w) + Le32(2 * h) + Le16(1) + Le16(unsigned(bits)) +
                            Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + palette +
                            pixels + mask;
    // The directory holds one 16-byte entry after the 6-byte header, so the image starts at offset
    // 22. A 256-colour table is given as 0 in the colour-count byte.
    return Le16(0) + Le16(type) + Le16(1) + char(w) + char(h) + char(colours == 256 ? 0 : colours) +
           char(0) + Le16(1) + Le16(unsigned(bits)) + Le32(uint32_t(dib.size())) + Le32(22) + dib;
}

// A raw bitmap-mode document: 1 bit per pixel, 1 = black.
std::string BitmapPsd() {
    const int w = 10, h = 3;
    std::string rows;
    // Ten pixels take two bytes per row, and row y shifts 0xA5 and 0xC0 right by y bits.
    for (int y = 0; y < h; ++y) rows += std::string{char(0xA5 >> y), char(0xC0 >> y)};
    // One 1-bit channel in mode 0, then compression 0, with the rows following at once.
    return PsdHeader(w, h, 1, 1, 0) + Be16(0) + rows;
}

struct HandMade {
    const char* name;
    const char* file;
    // Builds the file's bytes when the case runs.
    std::function<std::string()> bytes;
    // The record our reader must report.
    int samplesPerPixel, bitsPerSample;
    bool bilevel, alpha;
    // What the pixels must be; checked besides ImageMagick's decode, or instead of it where
    // ImageMagick 6.9 cannot read the file (indexed documents) or reads it with the bit
    // sense reversed (one-bit PCX).
    std::function<Expected(int x, int y)> expected = nullptr;
    // False skips ImageMagick's decode, which leaves `expected` as the only pixel check.
    bool imageMagickReads = true;
    // The tolerance applies to ImageMagick's comparison and to each colour channel of the
    // `expected` check; alpha must always match exactly.
    int tolerance = 0;
};

// The expected samples and bits follow the file. 16-bit Targa colour reads as 3 samples of 8 bits,
// and grey with alpha as 2 samples. An icon entry keeps its own bit depth and gains alpha from its
// mask.
const HandMade kHandMade[] = {
    {"TGA 16-bit", "h.tga",
     [] {
         // Type 2, uncompressed true colour, 4 x 3 at 16 bits with the bottom row first; all
         // twelve 5-bit triples stay below 32.
         std::string s = TgaHeader(2, 4, 3, 16, 0);
         for (int i = 0; i < 12; ++i) s += Pixel555(i * 2, 31 - i, (i * 7) % 32);
         return s;
     },
     3, 8, false, false},
    {"TGA 16-bit RLE, runs across rows and past the end", "h.tga",
     [] {
         std::string s = TgaHeader(10, 4, 3, 16, 0);
         s += char(0x02) + Pixel555(1, 2, 3) + Pixel555(31, 0, 0) + Pixel555(0, 31, 0);  // 3 raw
         // The raw packet covers pixels 0 to 2, and this run covers pixels 3 to 9, from the end of
         // the first row to x = 1 of the third.
         s += char(0x80 | 6) + Pixel555(0, 0, 31);   // 7 repeated: through the second row
         // Only pixels 10 and 11 remain, so 126 of the run's 128 pixels must be dropped.
         s += char(0x80 | 127) + Pixel555(9, 9, 9);  // 128 repeated: far past the image
         return s;
     },
     3, 8, false, false},
    {"TGA grey with alpha", "h.tga", [] { return GreyAlphaTga(false, false); }, 2, 8, false, true,
     &GreyAlphaPixel, false},
    {"TGA grey with alpha, top-left origin", "h.tga", [] { return GreyAlphaTga(false, true); }, 2,
     8, false, true, &GreyAlphaPixel, false},
    {"TGA grey with alpha RLE", "h.tga", [] { return GreyAlphaTga(true, false); }, 2, 8, false,
     true, &GreyAlphaPixel, false},
    {"TGA grey with alpha RLE, top-left origin", "h.tga", [] { return GreyAlphaTga(true, true); },
     2, 8, false, true, &GreyAlphaPixel, false},
    {"TGA 15-bit colour map", "h.tga",
     [] {
         // Colour-mapped type 1, 3 x 2 with 8-bit indices and the top row first. The map has 4
         // entries of 15-bit colour, each stored in 16 bits.
         std::string s = TgaHeader(1, 3, 2, 8, 0x20, 4, 15);
         for (int i = 0; i < 4; ++i) s += Pixel555(i * 8, 31 - i * 8, i * 3);
         // Six indices, one per pixel, each inside the four-entry map.
         s += std::string{0, 1, 2, 3, 2, 1};
         return s;
     },
     1, 8, false, false},
    {"ICO 1-bit with mask", "h.ico", [] { return BmpIcon(1); }, 1, 1, false, true},
    {"ICO 4-bit with mask", "h.ico", [] { return BmpIcon(4); }, 1, 4, false, true},
    {"ICO 8-bit with mask", "h.ico", [] { return BmpIcon(8); }, 1, 8, false, true},
    {"ICO 24-bit with mask", "h.ico", [] { return BmpIcon(24); }, 3, 8, false, true},
    {"PSD bitmap mode", "h.psd", [] { return BitmapPsd(); }, 1, 1, true, false},
    {"PSD indexed", "h.psd", [] { return IndexedPsd(); }, 1, 8, false, false,
     [](int x, int y) {
         const int i = 40 * x + y;
         // These are the values the three planes of IndexedPsd hold, with uint8_t wrapping i * 3
         // as char does there.
         return Expected{{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)}};
     },
     false},
    {"PSD composite declared transparent, matted against white", "h.psd",
     [] { return MattedPsd(true); }, 4, 8, false, true, &MattedPixel, false, 2},
    // Without that declaration an extra channel is a saved selection, and the image opaque.
    {"PSD composite with an undeclared extra channel", "h.psd", [] { return MattedPsd(false); }, 3,
     8, false, false},
    {"PCX 1-bit, header white then black", "h.pcx",
     [] { return OneBitPcx(std::string("\xFF\xFF\xFF\0\0\0", 6)); }, 1, 1, true, false,
     [](int x, int y) {
         // The header's first colour is white, and set bits take the second, black.
         return Expected{OneBitPixel(x, y) ? Rgb{0, 0, 0} : Rgb{255, 255, 255}};
     },
     false},
    {"PCX 1-bit, header black then white", "h.pcx",
     [] { return OneBitPcx(std::string("\0\0\0\xFF\xFF\xFF", 6)); }, 1, 1, true, false,
     [](int x, int y) {
         // Black comes first and white second, so set bits are white.
         return Expected{OneBitPixel(x, y) ? Rgb{255, 255, 255} : Rgb{0, 0, 0}};
     },
     false},
    {"PCX 1-bit, empty header palette", "h.pcx", [] { return OneBitPcx(std::string(6, '\0')); }, 1,
     1, true, false,
     [](int x, int y) {
         // An all-zero header palette reads as black, with set bits white.
         return Expected{OneBitPixel(x, y) ? Rgb{255, 255, 255} : Rgb{0, 0, 0}};
     },
     false},
    {"PCX 1-bit, red and blue", "h.pcx",
     [] { return OneBitPcx(std::string("\xFF\0\0\0\0\xFF", 6)); }, 1, 1, false, false,
     [](int x, int y) {
         // Two colours other than black and white give a one-bit record but no bilevel image; set
         // bits take the second colour, blue.
         return Expected{OneBitPixel(x, y) ? Rgb{0, 0, 255} : Rgb{255, 0, 0}};
     },
     false},
    {"PCX 16 colours in 4 planes", "h.pcx", [] { return SixteenColourPcx(true); }, 1, 4, false,
     false},
    {"PCX 16 colours in 4 bits", "h.pcx", [] { return SixteenColourPcx(false); }, 1, 4, false,
     false},
    {"PGM with comments", "h.pgm",
     [] {
         // Comments stand on their own lines and also after a number on the same line; the reader
         // must skip both kinds and still find both rows of samples.
         return std::string(
             "P2\n# a comment\n3 # width\n2\n# maxval follows\n255\n0 128 255\n1 2 3\n");
     },
     1, 8, false, false},
    {"PPM raw with a comment", "h.ppm",
     [] { return std::string("P6 # made by hand\n2 1 255\n") + "\x10\x20\x30\xF0\xE0\xD0"; }, 3, 8,
     false, false},
    {"PBM plain without separators", "h.pbm",
     [] { return std::string("P1\n# comment\n5 2\n10101\n01010\n"); }, 1, 1, true, false},
};

// Each case is written by hand and loaded, and its record is checked. The pixels are then compared
// with ImageMagick's decode, with the known pixel function, or with both.
TEST_F(SmallFormats, HandMadeLayoutsDecodeAsImageMagickDecodesThem) {
    for (const HandMade& c : kHandMade) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(c.file);
        WriteFile(path, c.bytes());
        Bitmap image;
        IOParams params;
        ASSERT_TRUE(LoadImage(path, image, params));
        EXPECT_EQ(params.samplesPerPixel, c.samplesPerPixel);
        EXPECT_EQ(params.bitsPerSample, c.bitsPerSample);
        EXPECT_EQ(image.format() == PixelFormat::Bilevel, c.bilevel);
        EXPECT_EQ(image.hasAlpha(), c.alpha);
        if (c.imageMagickReads) {
            EXPECT_EQ(CompareWithImageMagick(image, path, c.tolerance), "");
        }
        if (c.expected) {
            long differing = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const Expected e = c.expected(x, y);
                    const Rgb p = image.pixel(x, y);
                    // Without alpha every pixel counts as opaque, so an expectation with alpha
                    // below 255 fails on an image that lost its alpha.
                    const int a = image.hasAlpha() ? image.alphaRow(y)[x] : 255;
                    // Colours may differ by the tolerance but alpha may not. Differing pixels are
                    // counted, not reported one by one.
                    if (std::abs(p.r - e.rgb.r) > c.tolerance ||
                        std::abs(p.g - e.rgb.g) > c.tolerance ||
                        std::abs(p.b - e.rgb.b) > c.tolerance || a != e.a)
                        ++differing;
                }
            EXPECT_EQ(differing, 0);
        }
    }
}

// The mask of a BMP-style icon entry is its transparency: set bits are see-through.
TEST_F(SmallFormats, IconMaskBecomesAlpha) {
    // BmpIcon stores rows bottom-up, so the mask must be flipped together with the colour rows.
    WriteFile(Path("m.ico"), BmpIcon(24));
    Bitmap image;
    IOParams params;
    ASSERT_TRUE(LoadImage(Path("m.ico"), image, params));
    ASSERT_TRUE(image.hasAlpha());
    // Alpha must be 0 exactly where BmpIcon set a mask bit, at (x + y) % 3 == 0, and 255
    // elsewhere.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(image.alphaRow(y)[x], (x + y) % 3 == 0 ? 0 : 255);
}

// ---- cursors: read like icons, never written ----------------------------------------------

TEST_F(SmallFormats, CursorLoadsAndIsNeverWritten) {
    ASSERT_TRUE(MakeWithImageMagick(std::string(kAlphaRose) + " -define icon:auto-resize=32",
                                    "ICO:" + Path("i.ico")));
    // The icon becomes a cursor by changing the type word at offset 2, with the image data left as
    // it was.
    std::string bytes = ReadFile(Path("i.ico"));
    bytes[2] = 2;  // type 2: cursor
    WriteFile(Path("c.cur"), bytes);
    // Detection by content must already tell the cursor from an icon.
    EXPECT_EQ(DetectFormat(Path("c.cur")), "CUR");

    Bitmap icon, cursor;
    IOParams iconParams, cursorParams;
    ASSERT_TRUE(LoadImage(Path("i.ico"), icon, iconParams));
    ASSERT_TRUE(LoadImage(Path("c.cur"), cursor, cursorParams));
    EXPECT_EQ(cursorParams.fileType, "CUR");
    EXPECT_EQ(cursor.width(), 32);
    // The image data is the same, so the cursor must decode to the icon's pixels.
    EXPECT_EQ(DifferentPixels(cursor, icon), 0);

    // Writing a .cur tile must neither throw nor create a file.
    EXPECT_NO_THROW(WriteTileImage(cursor.toRgb24(), Path("out/tile.cur"), cursorParams));
    EXPECT_FALSE(std::filesystem::exists(Path("out/tile.cur")));
}

// ---- content detection ---------------------------------------------------------------------

TEST_F(SmallFormats, ContentNamesTheFormatsThatHaveASignature) {
    const struct {
        const char* output;
        const char* expected;
    } cases[] = {
        {"PCX:d.pcx", "PCX"}, {"DCX:d.dcx", "DCX"}, {"ICO:d.ico", "ICO"}, {"PSD:d.psd", "PSD"},
        {"PBM:d.pbm", "PNM"}, {"PPM:d.ppm", "PNM"}, {"TGA:d.tga", ""},    {"WBMP:d.wbmp", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string output = c.output;
        // The path and the format prefix split at the colon, as in the other tables.
        const std::string path = Path(output.substr(output.find(':') + 1));
        ASSERT_TRUE(MakeWithImageMagick("rose: -monochrome",
                                        output.substr(0, output.find(':') + 1) + path));
        // Renamed, so that only the content can tell.
        std::filesystem::rename(path, Path("unnamed"));
        // Targa and WBMP carry no signature, so content alone names nothing for them.
        EXPECT_EQ(DetectFormat(Path("unnamed")), c.expected);
    }
}

// ---- hostile input -------------------------------------------------------------------------

std::string Cut(const std::string& s) { return s.substr(0, s.size() / 2); }

// Each file stops early, claims a size far beyond its data, points outside itself, or holds values
// outside the format's ranges. For every one the reader must return false and leave the bitmap
// empty.
TEST_F(SmallFormats, HostileFilesFailCleanly) {
    ASSERT_TRUE(MakeWithImageMagick("rose:", "PCX:" + Path("r.pcx")));
    ASSERT_TRUE(MakeWithImageMagick("rose:", "ICO:" + Path("r.ico")));
    ASSERT_TRUE(MakeWithImageMagick("rose: -compress RLE", "TGA:" + Path("r.tga")));
    ASSERT_TRUE(MakeWithImageMagick("rose:", "PSD:" + Path("r.psd")));
    ASSERT_TRUE(MakeWithImageMagick("rose:", "PGM:" + Path("r.pgm")));
    ASSERT_TRUE(MakeWithImageMagick("rose:", "WBMP:" + Path("r.wbmp")));
    // Valid files from ImageMagick are the base of the truncated cases: Cut halves them, and the
    // icon is cut to 60 percent.
    const std::string pcx = ReadFile(Path("r.pcx")), ico = ReadFile(Path("r.ico"));
    const std::string tga = ReadFile(Path("r.tga")), psd = ReadFile(Path("r.psd"));
    const std::string pgm = ReadFile(Path("r.pgm")), wbmp = ReadFile(Path("r.wbmp"));

    // Among the cases are a PCX line of 50 bytes for 100 pixels and a DCX page at offset 5000 in a
    // 12-byte file. An RLE Targa's raw packet of 16 pixels brings only 20 bytes, and a colour
    // index of 5 points into a 2-entry map. PNM maxvals of 0 and 65536 appear, and a PSD's third
    // row length of 60000 reaches past its data.
    const struct {
        const char* name;
        const char* file;
        std::string bytes;
    } cases[] = {
        {"PCX truncated", "x.pcx", Cut(pcx)},
        {"PCX header only", "x.pcx", PcxHeader(1, 1, 8, 1, 2)},
        {"PCX claims 65535 x 32768", "x.pcx",
         PcxHeader(65535, 32768, 8, 3, 65535) + "\xFF\x01\xFF\x01"},
        {"PCX line shorter than the width", "x.pcx",
         PcxHeader(100, 1, 8, 1, 50) + std::string(100, '\x01')},
        {"PCX 2 bits in 3 planes", "x.pcx", PcxHeader(8, 1, 2, 3, 2) + std::string(6, '\x01')},
        {"DCX page past the end", "x.dcx", Le32(0x3ADE68B1) + Le32(5000) + Le32(0)},
        {"DCX magic only", "x.dcx", Le32(0x3ADE68B1)},
        {"ICO truncated", "x.ico", ico.substr(0, ico.size() * 6 / 10)},
        {"ICO no entries", "x.ico", Le16(0) + Le16(1) + Le16(0)},
        {"ICO entry past the end", "x.ico",
         Le16(0) + Le16(1) + Le16(1) + std::string(8, '\0') + Le32(40) + Le32(100000)},
        {"ICO claims 100000 x 100000", "x.ico",
         Le16(0) + Le16(1) + Le16(1) + std::string(8, '\0') + Le32(40) + Le32(22) + Le32(40) +
             Le32(100000) + Le32(200000) + Le16(1) + Le16(32) + std::string(24, '\0')},
        {"TGA truncated", "x.tga", Cut(tga)},
        {"TGA claims 65535 x 65535", "x.tga",
         TgaHeader(2, 65535, 65535, 24, 0) + std::string(30, '\x10')},
        {"TGA RLE claims 65535 x 65535", "x.tga",
         TgaHeader(10, 65535, 65535, 24, 0) + std::string(40, '\xFF')},
        {"TGA RLE ends inside a packet", "x.tga",
         TgaHeader(10, 4, 4, 24, 0) + "\x0F" + std::string(20, '\x33')},
        {"TGA colour index outside the map", "x.tga",
         TgaHeader(1, 2, 1, 8, 0, 2, 24) + std::string(6, '\x40') + "\x01\x05"},
        {"TGA 32-bit grey", "x.tga", TgaHeader(3, 2, 2, 32, 0) + std::string(16, '\x01')},
        {"PNM claims 100000 x 100000", "x.ppm",
         std::string("P6\n100000 100000\n255\n") + std::string(16, 'x')},
        {"PNM truncated", "x.pgm", Cut(pgm)},
        {"PNM plain with too few samples", "x.pgm", "P2\n3 2\n255\n1 2 3 4 5\n"},
        {"PNM maxval 0", "x.pgm", "P2\n1 1\n0\n0\n"},
        {"PNM maxval 65536", "x.pgm", "P2\n1 1\n65536\n0\n"},
        {"PNM size overflows", "x.pgm", "P5\n99999999999 1\n255\n\x01"},
        {"PNM bitmap digit 2", "x.pbm", "P1\n2 1\n12\n"},
        {"PNM no size", "x.pgm", "P5\n"},
        {"WBMP claims 100000 x 100000", "x.wbmp",
         std::string("\0\0", 2) + "\x86\x8D\x20\x86\x8D\x20" + std::string(64, '\xFF')},
        {"WBMP endless integer", "x.wbmp",
         std::string("\0\0", 2) + std::string(6, '\x81') + "\x01\x01\xFF"},
        {"WBMP type 1", "x.wbmp", std::string("\x01\0\x08\x01\xFF", 5)},
        {"WBMP truncated", "x.wbmp", Cut(wbmp)},
        {"PSD truncated", "x.psd", Cut(psd)},
        {"PSD claims 100000 x 100000", "x.psd",
         PsdHeader(100000, 100000, 3, 8, 3) + Be16(0) + std::string(64, '\x01')},
        {"PSD row counts past the end", "x.psd",
         PsdHeader(4, 1, 3, 8, 3) + Be16(1) + Be16(2) + Be16(2) + Be16(60000) + "\x03\x01\x03\x01"},
        {"PSD 32-bit", "x.psd", PsdHeader(1, 1, 3, 32, 3) + Be16(0) + std::string(12, '\x01')},
        {"PSD RGB with two channels", "x.psd",
         PsdHeader(1, 1, 2, 8, 3) + Be16(0) + std::string(2, '\x01')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(c.file);
        WriteFile(path, c.bytes);
        Bitmap image;
        IOParams params;
        EXPECT_FALSE(LoadImage(path, image, params));
        // An empty bitmap after the failure shows that no partial image is left behind.
        EXPECT_TRUE(image.empty());
    }
}

// A run that reaches past the end of the image is cut at the image's end.
TEST_F(SmallFormats, RunsPastTheImageStopAtItsEnd) {
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        Rgb everywhere;
    };
    // This is an 8-bit PCX palette: the 0x0C marker, then entry i as {i, 255 - i, i / 2}. Entry 7
    // is {7, 248, 3}, the colour the PCX case expects.
    std::string palette = "\x0C";
    for (int i = 0; i < 256; ++i) palette += std::string{char(i), char(255 - i), char(i / 2)};
    // The PCX run of 63 bytes covers the 12 bytes of its two 6-byte lines, and the surplus must be
    // dropped before the palette. In the PSD, compression 1 is followed by six row lengths of 2,
    // one per row of each channel. Each 0x9D packet repeats its byte 100 times into a 3-byte row.
    const Case cases[] = {
        // 5 x 2 pixels of 8 bits in lines of 6 bytes: one run of 63 bytes fills them all.
        {"PCX", "run.pcx", PcxHeader(5, 2, 8, 1, 6) + "\xFF\x07" + palette, Rgb{7, 248, 3}},
        // 3 x 2 RGB, each row of each channel one run of 100 bytes.
        {"PSD", "run.psd",
         PsdHeader(3, 2, 3, 8, 3) + Be16(1) + Be16(2) + Be16(2) + Be16(2) + Be16(2) + Be16(2) +
             Be16(2) + "\x9D\x0A\x9D\x0A\x9D\x14\x9D\x14\x9D\x1E\x9D\x1E",
         Rgb{10, 20, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path(c.file), c.bytes);
        Bitmap image;
        IOParams params;
        // Loading must succeed: a run longer than the image is cut, not treated as an error as in
        // the failing cases.
        ASSERT_TRUE(LoadImage(Path(c.file), image, params));
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) EXPECT_EQ(image.pixel(x, y), c.everywhere);
    }
}

}  // namespace
}  // namespace sliceva::test
