// The JPEG 2000 codecs against ImageMagick (which decodes through OpenJPEG too, but with its
// own colour and precision handling) and against hostile code stream headers.
#include <gtest/gtest.h>
#include <openjpeg.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "imaging/codec_test_support.h"
#include "imaging/codecs/codec_list.h"
#include "imaging/image_io.h"

namespace sliceva::test {
namespace {

// A test picture whose every pixel differs from its neighbours.
Bitmap Pattern(int width, int height, bool alpha) {
    // Each channel is a different wrapping function of x and y, and alpha is a fourth. At (2, 1)
    // the pixel is R 85, G 60, B 2 with alpha 83.
    Bitmap image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, {uint8_t(x * 37 + y * 11), uint8_t(y * 53 + 7), uint8_t(x * y)});
    if (alpha) {
        image.createAlpha();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) image.alphaRow(y)[x] = uint8_t(x * 40 + y * 3);
    }
    return image;
}

// All three samples of a pixel are equal (v = x * 29 + y * 71 mod 256, so 100 at (1, 1)), which is
// what lets the writer store it as one component.
Bitmap GreyPattern(int width, int height) {
    Bitmap image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t v = uint8_t(x * 29 + y * 71);
            image.setPixel(x, y, {v, v, v});
        }
    return image;
}

class Jp2CodecTest : public ImageMagickTest {};

// ---- writing and reading back ---------------------------------------------------------

struct RoundTripCase {
    const char* name;
    int width, height;
    bool alpha;
    bool grey;  // a grey image from a one-sample source: written as one component
};

// The cases cover a single pixel, a single row and a two-column strip, where tile and block edges
// are most likely to go wrong. Only the grey cases ask for one sample per pixel.
const RoundTripCase kRoundTrips[] = {
    {"colour", 37, 23, false, false}, {"colour-with-alpha", 9, 6, true, false},
    {"grey", 30, 17, false, true},    {"one-pixel", 1, 1, false, false},
    {"one-row", 70, 1, false, false}, {"two-columns", 2, 45, false, true},
};

// Each case is written by both the file and the code stream codec. It must then decode without a
// single differing pixel, report as many samples as it has components plus alpha at 8 bits, and
// show the same size, channel layout and pixels to ImageMagick.
TEST_F(Jp2CodecTest, WritesLosslessFilesThatImageMagickReadsAsWritten) {
    for (const char* ext : {".jp2", ".j2k"}) {
        const FormatRow* codec = &CodecFor(ext);
        for (const RoundTripCase& c : kRoundTrips) {
            SCOPED_TRACE(std::string(codec->fileType) + " " + c.name);
            const Bitmap source =
                c.grey ? GreyPattern(c.width, c.height) : Pattern(c.width, c.height, c.alpha);
            IOParams record;
            // The record asks for one sample per pixel only for grey sources. The next test shows
            // what happens when colour pixels come with the same request.
            record.samplesPerPixel = c.grey ? 1 : 3;
            const std::string path = Path(std::string(c.name) + ext);
            ASSERT_TRUE(EncodeFile(*codec, path, source, record));

            const std::string bytes = ReadFile(path);
            // Compares row addresses: the JP2 signature must appear in the JP2 file and nowhere in
            // the bare code stream.
            EXPECT_EQ(codec == &CodecFor(".jp2"),
                      IsJp2Signature(
                          ByteSpan(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
            Bitmap back;
            IOParams loaded;
            ASSERT_TRUE(Decode(*codec, bytes, back, loaded));
            EXPECT_EQ(back.hasAlpha(), source.hasAlpha());
            EXPECT_EQ(DifferentPixels(back, source), 0);
            // For example, colour-with-alpha expects 3 + 1 = 4, and grey expects 1.
            EXPECT_EQ(loaded.samplesPerPixel, (c.grey ? 1 : 3) + (c.alpha ? 1 : 0));
            EXPECT_EQ(loaded.bitsPerSample, 8);
            EXPECT_EQ(loaded.dpiX, 96);

            EXPECT_EQ(Identify("%w %h", path),
                      std::to_string(c.width) + " " + std::to_string(c.height));
            EXPECT_EQ(Identify("%[channels]", path), c.grey ? "gray" : c.alpha ? "srgba" : "srgb");
            // The source is written out as PAM so that ImageMagick compares its own decode of the
            // JPEG 2000 file with the pixels that went in.
            WritePam(Path("expected.pam"), source);
            EXPECT_EQ(DifferentPixels(path, Path("expected.pam")), 0);
        }
    }
}

// The record asks for one sample per pixel, but the pixels are colour. The file must still hold
// three components (ImageMagick says "srgb") and lose nothing.
TEST_F(Jp2CodecTest, AColourTileOfAGreySourceStaysColour) {
    const Bitmap source = Pattern(8, 8, false);
    IOParams record;
    record.samplesPerPixel = 1;
    const std::string path = Path("tile.jp2");
    ASSERT_TRUE(EncodeFile(CodecFor(".jp2"), path, source, record));
    EXPECT_EQ(Identify("%[channels]", path), "srgb");
    WritePam(Path("expected.pam"), source);
    EXPECT_EQ(DifferentPixels(path, Path("expected.pam")), 0);
}

// Only ".jp2" gives the boxed file format. ".j2k", ".jpc" and ".j2c" all give a bare code stream,
// and DetectFormat must agree with the type the save reported by looking at the content.
TEST_F(Jp2CodecTest, SavingByExtensionChoosesFileOrCodeStream) {
    const Bitmap source = Pattern(12, 5, false);
    for (const char* ext : {".jp2", ".j2k", ".jpc", ".j2c"}) {
        SCOPED_TRACE(ext);
        IOParams record;
        const std::string path = Path(std::string("saved") + ext);
        ASSERT_TRUE(SaveImage(path, source, record));
        EXPECT_EQ(record.fileType, std::string(ext) == ".jp2" ? "JP2" : "J2K");
        EXPECT_EQ(DetectFormat(path), record.fileType);
        Bitmap back;
        IOParams loaded;
        ASSERT_TRUE(LoadImage(path, back, loaded));
        EXPECT_EQ(back.hasAlpha(), source.hasAlpha());
        EXPECT_EQ(DifferentPixels(back, source), 0);
    }
}

// ---- reading files made by ImageMagick ------------------------------------------------

struct ReadCase {
    const char* name;
    const char* args;  // ImageMagick arguments before the output name
    const char* ext;
    const char* prefix;  // ImageMagick writes ".jpc" as a JP2 file unless told otherwise
    int samplesPerPixel, bitsPerSample;
    bool alpha;
};

// Each source is ImageMagick's built-in 70 x 46 "rose:" image, which is why the test expects that
// size. The alpha rows add kAlphaRamp to the arguments.
const ReadCase kReadCases[] = {
    {"rgb", "rose:", ".jp2", "", 3, 8, false},
    {"rgb code stream", "rose:", ".j2k", "", 3, 8, false},
    {"grey", "rose: -colorspace Gray", ".jp2", "", 1, 8, false},
    {"grey 16-bit", "rose: -colorspace Gray -depth 16", ".j2k", "", 1, 16, false},
    {"rgb 16-bit", "rose: -depth 16", ".jp2", "", 3, 16, false},
    {"rgba", "rose:", ".jp2", "", 4, 8, true},
    {"grey with alpha", "rose: -colorspace Gray", ".jp2", "", 2, 8, true},
    {"lossy", "rose: -quality 30", ".jpc", "j2k:", 3, 8, false},
};

TEST_F(Jp2CodecTest, ReadsWhatImageMagickWrites) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("source" + std::string(c.ext));
        const std::string args =
            std::string(c.args) + (c.alpha ? std::string(" ") + kAlphaRamp : "");
        // The prefix picks ImageMagick's output coder: "j2k:" + path writes a bare code stream
        // although the name ends in ".jpc".
        ASSERT_TRUE(MakeWithImageMagick(args, c.prefix + path));
        Bitmap image;
        IOParams params;
        ASSERT_TRUE(LoadImage(path, image, params));
        EXPECT_EQ(image.width(), 70);
        EXPECT_EQ(image.height(), 46);
        EXPECT_EQ(image.hasAlpha(), c.alpha);
        EXPECT_EQ(params.hasAlpha, c.alpha);
        EXPECT_EQ(params.samplesPerPixel, c.samplesPerPixel);
        EXPECT_EQ(params.bitsPerSample, c.bitsPerSample);
        EXPECT_EQ(params.dpiX, 96);
        EXPECT_EQ(params.dpiY, 96);
        // ".jpc" counts as J2K here because its prefix forced a code stream.
        EXPECT_EQ(params.fileType, std::string(c.ext) == ".jp2" ? "JP2" : "J2K");
        // ImageMagick's decode, reduced to 8 bits in the file's own channels, is the
        // reference (asking it for RGB would bring its grey gamma handling in).
        static const char* const kRawFormats[] = {"gray", "graya", "rgb", "rgba"};
        const std::string theirs = RunCommand("convert " + ShellQuote(path) + " -depth 8 " +
                                              kRawFormats[c.samplesPerPixel - 1] + ":-")
                                       .out;
        std::string ours;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // Pixels are held as three bytes each. For grey and grey-with-alpha only the first
                // byte is taken, since all three are equal, and alpha then follows each pixel's
                // colour bytes as in ImageMagick's raw output.
                const uint8_t* p = image.row(y) + x * 3;
                ours.append(reinterpret_cast<const char*>(p), c.samplesPerPixel <= 2 ? 1 : 3);
                if (c.alpha) ours += char(image.alphaRow(y)[x]);
            }
        // ImageMagick cuts 16-bit samples down to 8 bits, we round: one step apart at most.
        const int tolerance = c.bitsPerSample > 8 ? 1 : 0;
        ASSERT_EQ(ours.size(), theirs.size());
        size_t differing = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            if (std::abs(int(uint8_t(ours[i])) - int(uint8_t(theirs[i]))) > tolerance) ++differing;
        EXPECT_EQ(differing, 0u);
    }
}

// Chroma sampled at half the luma resolution, as a camera or scanner writes it: made with
// OpenJPEG directly, since ImageMagick samples every component alike.
std::string EncodeSubsampled(OPJ_CODEC_FORMAT format, int width, int height, uint8_t luma,
                             uint8_t cb, uint8_t cr) {
    // Component 0 is full size. Components 1 and 2 step 2 in both directions and their sizes round
    // up, so a 7 x 5 image gets 4 x 3 chroma planes.
    opj_image_cmptparm_t parts[3];
    std::memset(parts, 0, sizeof parts);
    for (int c = 0; c < 3; ++c) {
        const int d = c == 0 ? 1 : 2;
        parts[c].dx = parts[c].dy = OPJ_UINT32(d);
        parts[c].w = OPJ_UINT32((width + d - 1) / d);
        parts[c].h = OPJ_UINT32((height + d - 1) / d);
        parts[c].prec = 8;
    }
    // The components are declared sYCC, so a decoder has to convert them to RGB as well as stretch
    // the chroma planes.
    opj_image_t* image = opj_image_create(3, parts, OPJ_CLRSPC_SYCC);
    // The image area is set from the full-resolution size, so the chroma planes cover it at half
    // resolution.
    image->x1 = OPJ_UINT32(width);
    image->y1 = OPJ_UINT32(height);
    const uint8_t values[3] = {luma, cb, cr};
    // Every sample of a component holds one constant, so each decoded pixel should give the same
    // colour whatever interpolation is used.
    for (int c = 0; c < 3; ++c)
        for (OPJ_UINT32 i = 0; i < parts[c].w * parts[c].h; ++i)
            image->comps[c].data[i] = values[c];
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.numresolution = 2;
    parameters.tcp_numlayers = 1;
    // With distortion allocation on, a rate of 0 for the single layer asks OpenJPEG for lossless
    // coding.
    parameters.tcp_rates[0] = 0;
    parameters.cp_disto_alloc = 1;
    opj_codec_t* codec = opj_create_compress(format);
    opj_setup_encoder(codec, &parameters, image);
    // mkstemp only reserves a unique name. The descriptor is closed at once because OpenJPEG opens
    // the file again by name.
    char name[] = "/tmp/sliceva-subsampled-XXXXXX";
    const int fd = mkstemp(name);
    close(fd);
    opj_stream_t* stream = opj_stream_create_default_file_stream(name, OPJ_FALSE);
    // The && chain skips the later steps once one of them fails, and ok records whether all three
    // succeeded.
    const bool ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                    opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    // An empty string means the encode failed, which the caller asserts against. The temporary
    // file is removed in either case.
    std::string bytes = ok ? ReadFile(name) : std::string();
    std::remove(name);
    return bytes;
}

TEST_F(Jp2CodecTest, SubsampledChromaIsStretchedToTheImageAndConvertedToRgb) {
    // Y 120, Cb 160, Cr 90: R = 120 + 1.402 * -38, G = 120 - 0.344 * 32 + 0.714 * 38,
    // B = 120 + 1.772 * 32.
    for (OPJ_CODEC_FORMAT format : {OPJ_CODEC_JP2, OPJ_CODEC_J2K}) {
        SCOPED_TRACE(format == OPJ_CODEC_JP2 ? "JP2" : "J2K");
        // An odd 7 x 5 size means the 4 x 3 chroma must be stretched and clipped to fit. The
        // expected values follow the formula above: R = 120 - 53.28 = 66.7, G = 120 - 11.01 +
        // 27.13 = 136.1, B = 120 + 56.7 = 176.7, each checked within 1.
        const std::string bytes = EncodeSubsampled(format, 7, 5, 120, 160, 90);
        ASSERT_FALSE(bytes.empty());
        Bitmap image;
        IOParams params;
        ASSERT_TRUE(Decode(format == OPJ_CODEC_JP2 ? CodecFor(".jp2") : CodecFor(".j2k"), bytes,
                           image, params));
        ASSERT_EQ(image.width(), 7);
        ASSERT_EQ(image.height(), 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                const Rgb p = image.pixel(x, y);
                EXPECT_NEAR(p.r, 67, 1) << x << "," << y;
                EXPECT_NEAR(p.g, 136, 1) << x << "," << y;
                EXPECT_NEAR(p.b, 177, 1) << x << "," << y;
            }
    }
}

// ---- files that must fail -------------------------------------------------------------

TEST_F(Jp2CodecTest, HostileAndBrokenFilesFailCleanly) {
    const std::string j2k = Path("good.j2k"), jp2 = Path("good.jp2");
    ASSERT_TRUE(MakeWithImageMagick("rose:", j2k));
    ASSERT_TRUE(MakeWithImageMagick("rose:", jp2));
    const std::string stream = ReadFile(j2k), file = ReadFile(jp2);
    // Inside the JP2 file the code stream sits in a box, so its SOC and SIZ markers are searched
    // for. In the bare stream SIZ follows straight after SOC, which is why its base offset below
    // is 4.
    const size_t soc = file.find("\xFF\x4F\xFF\x51");  // SOC and SIZ markers
    ASSERT_NE(soc, std::string::npos);
    const size_t jp2Siz = soc + 4;
    // SIZ fields after FF51: Lsiz 0, Rsiz 2, Xsiz 4, Ysiz 8, XOsiz 12, YOsiz 16, XTsiz 20,
    // YTsiz 24, XTOsiz 28, YTOsiz 32, Csiz 36.
    struct Case {
        const char* name;
        const FormatRow* codec;
        std::string bytes;
    };
    std::vector<Case> cases;
    // Each edit puts bytes at an offset into SIZ.
    using Edits = std::initializer_list<std::pair<size_t, std::string>>;
    // Copies the good file or stream and writes each edit at base + offset, replacing as many
    // bytes as the edit holds. The file keeps its length.
    auto patched = [&](const char* name, bool inJp2, Edits edits) {
        std::string bytes = inJp2 ? file : stream;
        for (const auto& [at, value] : edits)
            bytes.replace((inJp2 ? jp2Siz : 4) + at, value.size(), value);
        cases.push_back({name, inJp2 ? &CodecFor(".jp2") : &CodecFor(".j2k"), bytes});
    };
    // Two copies of the same 4-byte value, 8 bytes in all. Written at 4 they set Xsiz and Ysiz,
    // and at 20 they set XTsiz and YTsiz.
    auto square = [](uint32_t side) { return Be32(side) + Be32(side); };
    for (bool inJp2 : {false, true}) {
        patched("claims 100000 x 100000", inJp2, {{4, square(100000)}, {20, square(100000)}});
        patched("claims 40000 x 40000 in a few bytes", inJp2,
                {{4, square(40000)}, {20, square(40000)}});
        // A 4000 x 4000 image in 1 x 1 tiles declares 16 million tiles.
        patched("one tile per pixel of 4000 x 4000", inJp2, {{4, square(4000)}, {20, square(1)}});
        patched("no components", inJp2, {{36, Be16(0)}});
        patched("16384 components", inJp2, {{36, Be16(16384)}});
        patched("origin past the end", inJp2, {{12, Be32(0xFFFFFFF0u)}});
        // Csiz takes two bytes at 36, and each component then has Ssiz, XRsiz and YRsiz. Offset 39
        // is therefore the first component's horizontal step.
        patched("zero sampling step", inJp2, {{39, std::string(1, '\0')}});  // first XRsiz
        // Cuts at 2, 20, 60 and 200 bytes end inside the signature, the SIZ segment and the
        // headers after it.
        for (size_t keep : {size_t{2}, size_t{20}, size_t{60}, size_t{200}}) {
            const std::string& whole = inJp2 ? file : stream;
            cases.push_back({"cut short", inJp2 ? &CodecFor(".jp2") : &CodecFor(".j2k"),
                             whole.substr(0, keep)});
        }
    }
    // Each reader is handed the other's format, so both must reject content that is valid for the
    // other codec.
    cases.push_back({"code stream given to the file reader", &CodecFor(".jp2"), stream});
    cases.push_back({"file given to the code stream reader", &CodecFor(".j2k"), file});
    // The first 12 bytes are the JP2 signature box alone, with nothing after it.
    cases.push_back({"signature only", &CodecFor(".jp2"), file.substr(0, 12)});
    cases.push_back({"empty", &CodecFor(".j2k"), std::string()});
    for (const Case& c : cases)
        EXPECT_TRUE(RefusesLeavingTargetAlone(*c.codec, c.bytes))
            << c.codec->fileType << " " << c.name;
}

// A JP2 file is saved under a code stream's name, and a code stream under a file's name. Detection
// goes by content and names the real type, but LoadImage picks its reader by extension and must
// fail on both.
TEST_F(Jp2CodecTest, TheExtensionChoosesTheReaderAndTheContentIsKnownToDetection) {
    const std::string jp2 = Path("photo.j2k");  // a JP2 file under a code stream's name
    ASSERT_TRUE(MakeWithImageMagick("rose:", "jp2:" + jp2));
    EXPECT_EQ(DetectFormat(jp2), "JP2");
    Bitmap image;
    IOParams params;
    EXPECT_FALSE(LoadImage(jp2, image, params));
    const std::string j2k = Path("photo.jp2");
    ASSERT_TRUE(MakeWithImageMagick("rose:", "j2k:" + j2k));
    EXPECT_EQ(DetectFormat(j2k), "J2K");
    EXPECT_FALSE(LoadImage(j2k, image, params));
}

}  // namespace
}  // namespace sliceva::test
