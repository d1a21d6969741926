// Camera raw reading against LibRaw's own converter, and the sources that cannot be written
// back: a split of a raw or cursor file in the source's own format writes no tile.
//
// No camera file ships with the system's packages, so the raw files are made here: LibRaw
// knows a few old cameras that wrote bare sensor data and tells them by the file's size alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imaging/codec_test_support.h"
#include "imaging/image_io.h"
#include "split/tile_export.h"
#include "test_support.h"

namespace sliceva::test {
namespace {

namespace fs = std::filesystem;

// Bare 8-bit sensor data of `size` bytes with a pattern in it.
std::string SensorData(size_t size, size_t rowLength) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + (i / rowLength) * 3) & 0xFF);
    return bytes;
}

// What LibRaw's converter makes of the file, with our settings (camera white balance, no
// rotation, 8-bit sRGB): the pixels of its PPM, after the header.
struct Converted {
    int width = 0, height = 0;
    std::string pixels;
};
Converted ConvertWithDcrawEmu(const std::string& path) {
    Converted c;
    if (RunCommand("dcraw_emu -w -t 0 " + ShellQuote(path) + " 2>&1").status != 0) return c;
    const std::string ppm = ReadFile(path + ".ppm");
    int maxval = 0, consumed = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &c.width, &c.height, &maxval, &consumed) != 3 ||
        maxval != 255)
        return c;
    c.pixels = ppm.substr(size_t(consumed) + 1);
    return c;
}

std::string PixelsOf(const Bitmap& image) {
    std::string out;
    for (int y = 0; y < image.height(); ++y)
        out.append(reinterpret_cast<const char*>(image.row(y)), size_t(image.width()) * 3);
    return out;
}

struct RawCase {
    const char* name;
    size_t size, rowLength;  // the size LibRaw knows the camera by
    int orientation;         // the stored one, which the reader keeps but does not apply
};

const RawCase kRawCases[] = {
    {"kodak-dc20.raw", 62464, 256, 1},
    {"st-micro-stv680.bay", 311696, 644, 4},
};

TEST(RawCodec, DecodesAsLibRawsConverterDoes) {
    ASSERT_TRUE(ToolsAvailable({"dcraw_emu"}));
    ScratchDir dir;
    for (const RawCase& c : kRawCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        WriteFile(path, SensorData(c.size, c.rowLength));
        Bitmap image;
        IOParams params;
        ASSERT_TRUE(LoadImage(path, image, params));
        EXPECT_EQ(params.fileType, "RAW");
        EXPECT_EQ(params.bitsPerSample, 8);
        EXPECT_EQ(params.samplesPerPixel, 3);
        EXPECT_EQ(params.dpiX, 96);
        EXPECT_EQ(params.orientation, c.orientation);
        EXPECT_FALSE(image.hasAlpha());

        const Converted reference = ConvertWithDcrawEmu(path);
        ASSERT_GT(reference.width, 0);
        EXPECT_EQ(image.width(), reference.width);
        EXPECT_EQ(image.height(), reference.height);
        EXPECT_TRUE(PixelsOf(image) == reference.pixels);
    }
}

TEST(RawCodec, FilesLibRawDoesNotKnowFail) {
    ScratchDir dir;
    const std::string sensor = SensorData(62464, 256);
    const std::pair<const char*, std::string> cases[] = {
        {"empty.crw", ""},
        {"one-byte-short.raw", sensor.substr(1)},
        {"text.nef", "not a raw file at all\n"},
        {"fuji-signature-only.raf", "FUJIFILMCCD-RAW 0201FF383501"},
        {"sigma-signature-only.x3f", "FOVb\x00\x00\x02\x00"},
        {"minolta-signature-only.mrw", std::string("\0MRM\0\0\0\x10", 8)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const std::string path = dir / name;
        WriteFile(path, bytes);
        Bitmap image;
        IOParams params;
        EXPECT_FALSE(LoadImage(path, image, params));
        EXPECT_TRUE(image.empty());
    }
}

// Raw names ask LibRaw first (many raws begin like TIFF files whose first page is only a
// preview); a file LibRaw does not take still loads by its content.
TEST(RawCodec, LibRawIsAskedBeforeTheContentDecides) {
    ScratchDir dir;
    const std::string dc20 = dir / "camera.nef";  // bare Kodak DC20 data under a TIFF-raw name
    WriteFile(dc20, SensorData(62464, 256));
    Bitmap image;
    IOParams params;
    ASSERT_TRUE(LoadImage(dc20, image, params));
    EXPECT_EQ(params.fileType, "RAW");

    Bitmap tile(6, 4);
    tile.fill({10, 200, 30});
    IOParams tiffParams;
    const std::string tiff = dir / "plain.tif";
    ASSERT_TRUE(SaveImage(tiff, tile, tiffParams));
    const std::string named = dir / "plain.nef";
    fs::rename(tiff, named);
    ASSERT_TRUE(LoadImage(named, image, params));
    EXPECT_EQ(params.fileType, "TIFF");
    EXPECT_EQ(image.width(), 6);
}

TEST(RawCodec, NothingIsWrittenUnderARawName) {
    ScratchDir dir;
    Bitmap image(4, 4);
    IOParams params;
    for (const std::string_view ext : RowOf("RAW").reads) {
        const std::string path = dir / ("tile" + std::string(ext));
        EXPECT_FALSE(SaveImage(path, image, params)) << ext;
        EXPECT_FALSE(fs::exists(path)) << ext;
    }
}

// A split in the source's own format of a kind that has a reader but no writer writes no
// tile and reports nothing.
TEST(UnwritableSource, SplitInTheSourcesOwnFormatWritesNoTile) {
    ASSERT_TRUE(ToolsAvailable({"convert"}));
    ScratchDir dir;
    const std::string cursor = dir / "pointer.cur";
    // ImageMagick writes an icon whatever the name; the type field makes it a cursor (the
    // directory's planes and bit count then read as the hot spot).
    ASSERT_EQ(
        RunCommand("convert -size 32x24 gradient:red-blue " + ShellQuote("ico:" + cursor)).status,
        0);
    std::string bytes = ReadFile(cursor);
    ASSERT_EQ(bytes.substr(0, 4), std::string("\0\0\1\0", 4));
    bytes[2] = 2;
    WriteFile(cursor, bytes);
    const std::string raw = dir / "camera.raw";
    WriteFile(raw, SensorData(62464, 256));

    for (const std::string& source : {cursor, raw}) {
        SCOPED_TRACE(source);
        Bitmap image;
        IOParams params;
        ASSERT_TRUE(LoadImage(source, image, params));  // it is readable

        SplitOptions options;
        options.format = OutputFormat::Source;
        options.writeHtml = false;
        const std::string out = dir.dir() + "out-" + fs::path(source).stem().string() + "/";
        NullProgress progress;
        SplitResult result;
        EXPECT_NO_THROW(
            SplitImageToFiles(options, source, out, ProgressMode::OwnWindow, progress, result));
        EXPECT_EQ(result.plan.grid.ColumnCount * result.plan.grid.RowCount, 4);
        for (const std::string& f : result.tiles) EXPECT_FALSE(fs::exists(f)) << f;
        EXPECT_TRUE(result.WrittenTiles().empty());
        if (fs::exists(out)) {
            EXPECT_TRUE(fs::is_empty(out));
        }

        // The same source split to PNG does give tiles.
        options.format = OutputFormat::Png;
        SplitImageToFiles(options, source, out, ProgressMode::OwnWindow, progress, result);
        ASSERT_EQ(result.tiles.size(), 4u);
        for (const std::string& f : result.tiles) EXPECT_TRUE(fs::exists(f)) << f;
    }
}

}  // namespace
}  // namespace sliceva::test
