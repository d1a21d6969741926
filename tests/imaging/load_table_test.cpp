// How a file is loaded, as a table over the small files in tests/data (made by
// tests/data/make_load_table.sh, each named for what it pins), and content detection as a
// table over one small file per format.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codec_test_support.h"
#include "imaging/format_registry.h"
#include "imaging/image_io.h"
#include "imaging/image_stream.h"
#include "support/error.h"

namespace sliceva::test {
namespace {

namespace fs = std::filesystem;

struct LoadRow {
    const char* file;
    int width, height;  // 0 x 0: the load fails
    // A successful load's file type, or the start of the reason a failed load gives.
    const char* fileTypeOrReason;
};

const LoadRow kLoadTable[] = {
    {"truncated.jpg", 0, 0, "JPEG: "},
    {"png-with-jpg-extension.jpg", 3, 2, "PNG"},
    {"jpeg-named-photo.dat", 0, 0, "no reader for the extension \".dat\""},
    {"jpeg-named-scan.dcm", 3, 2, "JPEG"},
    {"png-named-drawing.wmf", 3, 2, "PNG"},
    {"bmp-named-drawing.emf", 3, 2, "BMP"},
    {"tiff-named-scan.dicom", 3, 2, "TIFF"},
    {"png-without-extension", 3, 2, "PNG"},
    {"text-without-extension", 0, 0, "the content matches no known format"},
    {"dicom-preamble.dcm", 0, 0, "DICOM: files of this kind cannot be read"},
    {"gif-named-clip.mpg", 0, 0, "no reader for the extension \".mpg\""},
    {"one-by-five.png", 1, 5, "PNG"},
    {"sixteen-bit.png", 4, 3, "PNG"},
    {"multipage.tif", 3, 2, "TIFF"},
    {"tiny.jp2", 5, 3, "JP2"},
    {"tiny.j2k", 5, 3, "J2K"},
    {"jp2-named-code-stream.j2k", 0, 0, "J2K: "},
    {"empty.png", 0, 0, "PNG: "},
    {"claims-100000x100000.png", 0, 0, "PNG: "},
    {"claims-100000x100000.bmp", 0, 0, "BMP: "},
    {"claims-100000x100000.tif", 0, 0, "TIFF: "},
    {"claims-65535x65535.jpg", 0, 0, "JPEG: "},
    {"claims-100000x100000.heic", 0, 0, "HEIF: "},
    {"claims-100000x100000.avif", 0, 0, "AVIF: "},
    {"claims-100000x100000.webp", 0, 0, "WEBP: "},
    {"claims-100000x100000.jxl", 0, 0, "JXL: "},
};

// The band reader of `path`, read to its last row in bands of two: whether every row came,
// the record, and how many pixels differ from `whole` (-1 for another size).
struct BandRead {
    bool complete = false;
    std::string reason;
    IOParams params;
    long differentPixels = 0;
};

BandRead ReadInBands(const std::string& path, const Bitmap& whole) {
    BandRead read;
    const std::unique_ptr<ImageReader> reader = OpenImageReader(path, &read.reason);
    if (!reader) return read;
    read.params = reader->params();
    Bitmap band;
    for (int top = 0; top < reader->height(); top += 2) {
        const int rows = std::min(2, reader->height() - top);
        if (!reader->readRows(rows, band)) return read;
        const bool inside = top + rows <= whole.height() && reader->width() == whole.width();
        read.differentPixels +=
            inside ? DifferentPixels(band, whole.crop(0, top, whole.width(), rows)) : 1;
    }
    read.complete = true;
    return read;
}

// Each file loads whole and in bands through the one reader choice: both fail, the band
// reader no later than its last row, or both give the same record and pixels.
TEST(LoadTable, EachFileLoadsToItsSizeOrFailsLeavingTheImageAlone) {
    for (const LoadRow& row : kLoadTable) {
        SCOPED_TRACE(row.file);
        Bitmap image(2, 7);
        image.fill({1, 2, 3});
        IOParams params;
        params.fileName = "before";
        std::string reason;
        const bool loaded = LoadImage(DataPath(row.file), image, params, &reason);
        const BandRead bands = ReadInBands(DataPath(row.file), image);
        if (row.width == 0) {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(reason.rfind(row.fileTypeOrReason, 0), 0u) << reason;
            EXPECT_FALSE(reason.ends_with(": ")) << "a codec's reason says what failed";
            EXPECT_EQ(image.width(), 2);
            EXPECT_EQ(image.height(), 7);
            EXPECT_EQ(image.pixel(1, 6), (Rgb{1, 2, 3}));
            EXPECT_EQ(params.fileName, "before");
            EXPECT_FALSE(bands.complete);
            if (!bands.reason.empty()) {
                EXPECT_EQ(bands.reason.rfind(row.fileTypeOrReason, 0), 0u) << bands.reason;
            }
        } else {
            ASSERT_TRUE(loaded);
            EXPECT_EQ(image.width(), row.width);
            EXPECT_EQ(image.height(), row.height);
            EXPECT_EQ(params.width, row.width);
            EXPECT_EQ(params.height, row.height);
            EXPECT_EQ(params.fileType, row.fileTypeOrReason);
            EXPECT_EQ(params.fileName, DataPath(row.file));
            ASSERT_TRUE(bands.complete) << bands.reason;
            EXPECT_EQ(bands.params.fileType, params.fileType);
            EXPECT_EQ(bands.params.fileName, params.fileName);
            EXPECT_EQ(bands.params.width, params.width);
            EXPECT_EQ(bands.params.height, params.height);
            EXPECT_EQ(bands.differentPixels, 0);
        }
    }
}

// The files that claim huge sizes must be refused before their pixels are allocated: the
// command line loads each under an address-space limit far below what the pixels would take.
TEST(LoadTable, HugeClaimsFailWithinAGigabyteOfAddressSpace) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves terabytes of address space for itself";
#endif
    ScratchDir dir;
    for (const char* file :
         {"claims-100000x100000.png", "claims-100000x100000.bmp", "claims-100000x100000.tif",
          "claims-65535x65535.jpg", "claims-100000x100000.heic", "claims-100000x100000.avif",
          "claims-100000x100000.webp", "claims-100000x100000.jxl"}) {
        SCOPED_TRACE(file);
        const auto r = RunCommand("ulimit -v 1048576; " + ShellQuote(SLICEVA_CLI_PATH) +
                                  " split -q --no-html -o " + ShellQuote(dir.dir()) + " " +
                                  ShellQuote(DataPath(file)) + " 2>&1");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("图像加载失败!"), std::string::npos) << r.out;
    }
}

// Every kind the open dialog lists but nothing reads fails as a failed read; the content of
// the four kinds whose leading bytes choose the reader still wins, except for video, which
// never loads.
TEST(LoadTable, KindsWithoutReaderFailUnlessTheContentIsAKnownImage) {
    ScratchDir dir;
    const std::string png = ReadFile(DataPath("png-named-drawing.wmf"));
    for (const char* ext : {".dcm", ".dic", ".dicom", ".v2", ".wmf", ".emf", ".iev", ".lyr", ".all",
                            ".wdp", ".hdp", ".avi", ".mpg", ".mpeg", ".wmv"}) {
        SCOPED_TRACE(ext);
        const FormatRow* codec = CodecForExtension(ext);
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(codec->read, nullptr);
        EXPECT_EQ(codec->write, nullptr);

        Bitmap image;
        IOParams params;
        const std::string other = dir / (std::string("other") + ext);
        WriteFile(other, "RIFF\x10\0\0\0AVI LIST some bytes of another kind");
        EXPECT_FALSE(LoadImage(other, image, params));
        EXPECT_FALSE(SaveImage(dir / (std::string("out") + ext), Bitmap(2, 2), params));

        const std::string picture = dir / (std::string("picture") + ext);
        WriteFile(picture, png);
        const bool video = codec->fileType == "MPEG" || codec->fileType == "WMV";
        ASSERT_EQ(LoadImage(picture, image, params), !video);
        if (!video) {
            EXPECT_EQ(params.fileType, "PNG");
        }
    }
}

// ---- content detection ----------------------------------------------------------------

struct DetectRow {
    const char* name;  // the file name; its extension never matters to detection
    const char* make;  // ImageMagick output name prefix ("coder:"), or "" for the bytes below
    const char* expected;
};

const DetectRow kDetectTable[] = {
    {"a.bin", "JPEG:", "JPEG"},
    {"b.bin", "PNG:", "PNG"},
    {"c.bin", "TIFF:", "TIFF"},
    {"d.bin", "BMP:", "BMP"},
    {"e.bin", "BMP2:", "BMP"},
    {"f.bin", "GIF:", "GIF"},
    {"g.bin", "PSD:", "PSD"},
    {"h.bin", "ICO:", "ICO"},
    {"i.bin", "PCX:", "PCX"},
    {"j.bin", "DCX:", "DCX"},
    {"k.bin", "PBM:", "PNM"},
    {"l.bin", "PGM:", "PNM"},
    {"m.bin", "PPM:", "PNM"},
    {"n.bin", "JP2:", "JP2"},
    {"o.bin", "J2K:", "J2K"},
    {"s.bin", "HEIC:", "HEIF"},
    {"t.bin", "AVIF:", "AVIF"},
    {"u.bin", "WEBP:", "WEBP"},
    {"v.bin", "JXL:", "JXL"},  // ImageMagick writes a PNG here, cjxl makes it JPEG XL
    // Kinds without a signature are not recognised by content.
    {"p.bin", "TGA:", ""},
    {"q.bin", "WBMP:", ""},
};

TEST(DetectFormat, RecognisesEverySignatureWeRead) {
    ASSERT_TRUE(ToolsAvailable({"convert", "cjxl"}));
    ScratchDir dir;
    for (const DetectRow& row : kDetectTable) {
        SCOPED_TRACE(row.make);
        const std::string path = dir / row.name;
        const bool jxl = std::string(row.make) == "JXL:";
        ASSERT_EQ(RunCommand("convert -size 6x4 gradient:red-blue -depth 8 " +
                             ShellQuote(jxl ? path + ".png" : std::string(row.make) + path))
                      .status,
                  0);
        if (jxl) {
            ASSERT_TRUE(
                Succeeds("cjxl --quiet " + ShellQuote(path + ".png") + " " + ShellQuote(path)));
        }
        EXPECT_EQ(DetectFormat(path), row.expected);
    }
    // A cursor is an icon file of type 2.
    std::string cursor = ReadFile(dir / "h.bin");
    cursor[2] = 2;
    WriteFile(dir / "r.bin", cursor);
    EXPECT_EQ(DetectFormat(dir / "r.bin"), "CUR");
    // Every format read by content is among the rows above: a new sniffer needs a row.
    for (const FormatRow& format : FormatTable()) {
        if (!format.signature || !format.read) continue;
        bool listed = format.fileType == "CUR";
        for (const DetectRow& row : kDetectTable)
            listed = listed || format.fileType == row.expected;
        EXPECT_TRUE(listed) << format.fileType;
    }
}

TEST(DetectFormat, FindsNothingInWhatIsNoImage) {
    ScratchDir dir;
    WriteFile(dir / "notes.png", "PNG is what this text talks about\n");
    WriteFile(dir / "empty.jpg", "");
    WriteFile(dir / "two.bin", "\xFF\xD8");  // shorter than any signature
    for (const std::string& path : {dir / "notes.png", dir / "empty.jpg", dir / "two.bin"})
        EXPECT_EQ(DetectFormat(path), "") << path;
    // What cannot be read is no answer about content: the caller hears why.
    fs::create_directories(dir / "folder.png");
    for (const std::string& path : {dir / "folder.png", dir / "missing.png"}) {
        try {
            DetectFormat(path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + path + "\". ", 0), 0u)
                << e.what();
        }
    }
}

}  // namespace
}  // namespace sliceva::test
