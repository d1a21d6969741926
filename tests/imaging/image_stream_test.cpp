// Rows in bands: a reader that gives the header first must give the same record and
// pixels as a whole load, and a tile fed row band by row band must be the same file as the
// tile written whole.
#include "imaging/image_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "codec_test_support.h"
#include "imaging/image_io.h"
#include "imaging/tile_writer.h"
#include "support/error.h"

namespace sliceva::test {
namespace {

namespace fs = std::filesystem;

// Adds nothing to ImageMagickTest; it only gives these tests their own suite name.
class ImageStream : public ImageMagickTest {};

// Reads the whole image through the reader in bands of `bandRows` rows. One band is handed
// in again and again, painted over in between, so a reader that leaves any pixel of it
// as it was shows.
Bitmap ReadInBands(ImageReader& reader, int bandRows, bool& ok) {
    // The whole picture gets an alpha plane only when the header announces one, so the check below
    // also holds each band's alpha to what the header promised.
    Bitmap whole(reader.width(), reader.height());
    if (reader.params().hasAlpha) whole.createAlpha();
    ok = true;
    Bitmap band;
    // The loop goes by the reader's own count, so a successful readRows must move rowsRead forward
    // by exactly the rows asked; a reader that left it unchanged would make this loop run forever.
    while (reader.rowsRead() < reader.height()) {
        const int y = reader.rowsRead();
        // The last band is shorter: a height of 53 in bands of 7 gives seven bands of 7 (49 rows)
        // and one of 4; with 1000 the whole height comes in one band.
        const int rows = std::min(bandRows, reader.height() - y);
        // The fill runs before every read, so any pixel the reader skips keeps this colour or the
        // previous band's rows and shows up as a difference later.
        band.fill(Rgb{231, 157, 53});  // light: every bit set in a bilevel band
        // On failure the rows read so far are returned with ok false; rows below keep whatever the
        // freshly made bitmap holds.
        if (!reader.readRows(rows, band)) {
            ok = false;
            return whole;
        }
        EXPECT_EQ(band.width(), reader.width());
        EXPECT_EQ(band.height(), rows);
        // Converting every band to 24-bit RGB lets bilevel, grey, palette and deep bands all be
        // copied at three bytes a pixel.
        const Bitmap rgb = band.toRgb24();
        EXPECT_EQ(band.hasAlpha(), whole.hasAlpha());
        for (int r = 0; r < rows; ++r) {
            std::memcpy(whole.row(y + r), rgb.row(r), size_t(whole.width()) * 3);
            // Alpha is copied only when both sides have it; a mismatch has already been reported
            // by the check above.
            if (band.hasAlpha() && whole.hasAlpha())
                std::memcpy(whole.alphaRow(y + r), band.alphaRow(r), size_t(whole.width()));
        }
    }
    return whole;
}

// The same BMP with its rows stored top-down: the height negated, the rows reversed.
std::string TopDownBmp(std::string bytes) {
    // A BMP keeps the offset of its pixel data at byte 10 and the height at byte 22.
    const uint32_t dataOffset = Le32At(bytes, 10);
    const int32_t height = int32_t(Le32At(bytes, 22));
    // The pixel data is taken to run to the end of the file, so each row's padded length is that
    // data divided by the height: 37 pixels of 24 bits are 111 bytes, padded to 112, and 21 rows
    // make 2352.
    const size_t rowBytes = (bytes.size() - dataOffset) / size_t(height);
    std::string rows;
    // Stored row 0 of a bottom-up file is the bottom row, so collecting from the last stored row
    // down puts the top row first.
    for (int32_t r = height - 1; r >= 0; --r)
        rows += bytes.substr(dataOffset + size_t(r) * rowBytes, rowBytes);
    // A negative height is what marks a BMP as top-down.
    bytes.replace(22, 4, Le32(uint32_t(-height)));
    // The reversed rows are exactly as long as the rows they replace, so the file keeps its size
    // and its data offset.
    bytes.replace(dataOffset, rows.size(), rows);
    return bytes;
}

// The same PNG with its text chunks moved after the image data, as some writers place them.
std::string TextsAfterPixels(std::string bytes) {
    // The eight-byte PNG signature stays first; every other chunk is sorted into kept, texts or
    // end.
    std::string kept = bytes.substr(0, 8), texts, end;
    // Each chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC, so it spans length
    // + 12 bytes; the loop stops once fewer than 12 bytes remain.
    for (size_t pos = 8; pos + 12 <= bytes.size();) {
        // The chunk length is stored big-endian.
        const auto length = size_t(uint8_t(bytes[pos])) << 24 |
                            size_t(uint8_t(bytes[pos + 1])) << 16 |
                            size_t(uint8_t(bytes[pos + 2])) << 8 | size_t(uint8_t(bytes[pos + 3]));
        // Whole chunks are moved, CRC included, so each stays valid in its new place.
        const std::string chunk = bytes.substr(pos, length + 12);
        const std::string type = chunk.substr(4, 4);
        (type == "tEXt" || type == "zTXt" || type == "iTXt" ? texts
         : type == "IEND"                                   ? end
                                                            : kept) += chunk;
        pos += length + 12;
    }
    // The text chunks land after the image data but before IEND, which must stay last.
    return kept + texts + end;
}

// Each format's files, whether they come in bands or whole: bottom-up and top-down,
// packed bits, wide samples, strips, tiles and planes.
TEST_F(ImageStream, BandsGiveTheRecordAndPixelsOfAWholeLoad) {
    // Either puts no demand on which kind of reader a format gets; InBands and Whole require a row
    // reader or a whole-image reader.
    enum Served { Either, InBands, Whole };
    struct Case {
        const char* name;
        const char* args;  // ImageMagick options that make the file
        Served served = Either;
        // The change is applied to the bytes ImageMagick wrote, before anything reads the file.
        std::string (*change)(std::string bytes) = nullptr;
    };
    const Case cases[] = {
        {"photo.jpg", "-size 67x53 plasma:red-blue -seed 3 -density 150 -quality 90"},
        {"grey.jpg", "-size 40x31 gradient:white-black -colorspace Gray -quality 85"},
        {"cmyk.jpg", "-size 33x17 plasma:green-yellow -seed 4 -colorspace CMYK"},
        {"progressive.jpg", "-size 50x45 plasma:red-blue -seed 5 -interlace JPEG"},
        {"exif.jpg", "-size 48x40 plasma: -seed 6 -set exif:Orientation 6"},
        {"rgb.png", "-size 41x29 plasma:red-blue -seed 7 -depth 8"},
        {"interlaced.png", "-size 41x29 plasma:red-blue -seed 8 -interlace PNG"},
        {"texts-after.png", "-size 41x29 plasma:red-blue -seed 26 -set comment 'read first'",
         InBands, &TextsAfterPixels},
        {"bilevel.tif", "-size 45x13 pattern:checkerboard -monochrome -compress Group4"},
        {"palette.bmp", "-size 23x19 plasma: -seed 9 -colors 16 -type Palette"},
        {"bottom-up.bmp", "-size 37x21 plasma: -seed 10 -type TrueColor", InBands},
        {"top-down.bmp", "-size 37x21 plasma: -seed 10 -type TrueColor", InBands, &TopDownBmp},
        {"bilevel.bmp", "-size 45x13 pattern:checkerboard -monochrome", InBands},
        {"rgb565.bmp", "-size 19x11 plasma: -seed 11 -define bmp:subtype=RGB565", InBands},
        {"alpha.bmp", "-size 19x11 plasma: -seed 12 -alpha set -channel A -fx 'i/w' +channel",
         Whole},
        {"rle.bmp", "-size 23x19 plasma: -seed 13 -colors 16 -type Palette -compress RLE", Whole},
        {"bottom-up.tga", "-size 29x17 plasma: -seed 14", InBands},
        {"top-down.tga", "-size 29x17 plasma: -seed 14 -orient TopLeft", InBands},
        {"rle.tga", "-size 29x17 plasma: -seed 15 -compress RLE", Whole},
        {"grey.tga", "-size 29x17 gradient:white-black -colorspace Gray", InBands},
        {"alpha.tga", "-size 29x17 plasma: -seed 16 -alpha set -channel A -fx 'j/h' +channel",
         Whole},
        {"raw.ppm", "-size 31x9 plasma: -seed 17", InBands},
        {"raw16.ppm", "-size 31x9 plasma: -seed 18 -depth 16", InBands},
        {"raw.pgm", "-size 31x9 gradient:white-black", InBands},
        {"raw.pbm", "-size 45x13 pattern:checkerboard", InBands},
        {"plain.ppm", "-size 31x9 plasma: -seed 19 -compress none", Whole},
        {"strips.tif", "-size 41x37 plasma: -seed 20 -define tiff:rows-per-strip=5", InBands},
        {"tiles.tif", "-size 41x37 plasma: -seed 21 -define tiff:tile-geometry=16x16", InBands},
        {"planes.tif", "-size 41x37 plasma: -seed 22 -interlace Plane", InBands},
        {"lzw.tif", "-size 41x37 plasma: -seed 23 -compress LZW", InBands},
        {"grey16.tif", "-size 41x37 gradient:white-black -colorspace Gray -depth 16", InBands},
        {"alpha.tif", "-size 41x37 plasma: -seed 24 -alpha set -channel A -fx 'i/w' +channel",
         InBands},
        {"ycbcr.tif",
         "-size 41x37 plasma: -seed 25 -colorspace YCbCr -define tiff:rows-per-strip=8",
         InBands},  // through libtiff's RGBA decoder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(c.name);
        ASSERT_TRUE(MakeWithImageMagick(c.args, path));
        if (c.change) WriteFile(path, c.change(ReadFile(path)));
        Bitmap loaded;
        IOParams params;
        // The whole load is the reference for both the record and the pixels.
        ASSERT_TRUE(LoadImage(path, loaded, params));
        // 1000 is taller than every picture here, so that pass reads each file in one band.
        for (int bandRows : {1, 7, 1000}) {
            SCOPED_TRACE(bandRows);
            std::unique_ptr<ImageReader> reader = OpenImageReader(path);
            ASSERT_NE(reader, nullptr);
            // Any reader other than WholeImageReader counts as one that serves rows in bands.
            const bool inBands = dynamic_cast<WholeImageReader*>(reader.get()) == nullptr;
            if (c.served != Either) {
                EXPECT_EQ(inBands, c.served == InBands);
            }
            // The header is checked before any rows are read, so a reader must know the whole
            // record up front, text chunks placed after the pixels included.
            const IOParams& header = reader->params();
            EXPECT_EQ(header.fileName, params.fileName);
            EXPECT_EQ(header.fileType, params.fileType);
            EXPECT_EQ(header.width, params.width);
            EXPECT_EQ(header.height, params.height);
            EXPECT_EQ(header.bitsPerSample, params.bitsPerSample);
            EXPECT_EQ(header.samplesPerPixel, params.samplesPerPixel);
            EXPECT_EQ(header.dpiX, params.dpiX);
            EXPECT_EQ(header.dpiY, params.dpiY);
            EXPECT_EQ(header.jpeg.colorSpace, params.jpeg.colorSpace);
            EXPECT_EQ(header.jpeg.progressive, params.jpeg.progressive);
            // Only the number of JPEG segments is compared.
            EXPECT_EQ(header.jpeg.segments.size(), params.jpeg.segments.size());
            EXPECT_EQ(header.exif.present, params.exif.present);
            EXPECT_EQ(header.exif.block, params.exif.block);
            EXPECT_EQ(header.iccProfile, params.iccProfile);
            EXPECT_EQ(header.png.interlaced, params.png.interlaced);
            // ASSERT rather than EXPECT, so the loop below never indexes past the shorter list.
            ASSERT_EQ(header.png.texts.size(), params.png.texts.size());
            for (size_t i = 0; i < params.png.texts.size(); ++i)
                EXPECT_EQ(header.png.texts[i].text, params.png.texts[i].text);
            EXPECT_EQ(header.tiff.compression, params.tiff.compression);
            EXPECT_EQ(header.bmp.header, params.bmp.header);
            EXPECT_EQ(header.bmp.rle, params.bmp.rle);
            EXPECT_EQ(header.hasAlpha, params.hasAlpha);
            bool ok = false;
            const Bitmap banded = ReadInBands(*reader, bandRows, ok);
            ASSERT_TRUE(ok);
            EXPECT_EQ(DifferentPixels(banded, loaded.toRgb24()), 0);
            // The loop runs only when both pictures carry alpha; whether they agree on having it
            // is checked through the header and in ReadInBands.
            for (int y = 0; y < loaded.height() && loaded.hasAlpha() && banded.hasAlpha(); ++y) {
                const bool same = std::memcmp(banded.alphaRow(y), loaded.alphaRow(y),
                                              size_t(loaded.width())) == 0;
                ASSERT_TRUE(same) << "alpha of row " << y;
            }
            Bitmap more;
            // Once every row has been read, asking for another must fail.
            EXPECT_FALSE(reader->readRows(1, more)) << "a row past the bottom";
        }
    }
}

TEST_F(ImageStream, DamageAfterTheHeaderFailsTheRowsNotTheProcess) {
    const std::string whole = Path("whole.jpg");
    // At quality 95 a 300 x 200 plasma keeps most of its bytes in the scan, so cutting it to two
    // thirds leaves the header whole and loses the lower rows.
    ASSERT_TRUE(MakeWithImageMagick("-size 300x200 plasma: -seed 2 -quality 95", whole));
    std::string bytes = ReadFile(whole);
    const std::string cut = Path("cut.jpg");
    WriteFile(cut, bytes.substr(0, bytes.size() * 2 / 3));
    Bitmap image;
    IOParams params;
    // The whole load must fail, while opening a reader only needs the header.
    EXPECT_FALSE(LoadImage(cut, image, params));
    std::unique_ptr<ImageReader> reader = OpenImageReader(cut);
    ASSERT_NE(reader, nullptr) << "the header is whole";
    bool ok = true;
    ReadInBands(*reader, 16, ok);
    EXPECT_FALSE(ok);
    Bitmap band;
    // A reader that has failed stays failed.
    EXPECT_FALSE(reader->readRows(1, band)) << "nothing after a failure";
}

TEST_F(ImageStream, MissingFileRaisesAndUnknownKindsGiveNoReader) {
    // A missing file throws, while a file of no known kind, or one whose signature is right but
    // whose header is not, gives a null reader.
    EXPECT_THROW(OpenImageReader(Path("missing.jpg")), Error);
    WriteFile(Path("notes.txt"), "plain text");
    EXPECT_EQ(OpenImageReader(Path("notes.txt")), nullptr);
    WriteFile(Path("fake.png"), "\x89PNG\r\n\x1a\n not really");
    EXPECT_EQ(OpenImageReader(Path("fake.png")), nullptr);
    // The leading bytes of a JPEG choose its reader whatever the name says.
    ASSERT_TRUE(MakeWithImageMagick("-size 20x10 plasma: -seed 1", Path("photo.png.jpg")));
    // The file is written under a .jpg name so ImageMagick makes a JPEG, then renamed so its name
    // says PNG.
    fs::rename(Path("photo.png.jpg"), Path("photo.png"));
    std::unique_ptr<ImageReader> reader = OpenImageReader(Path("photo.png"));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->params().fileType, "JPEG");
}

// The record kinds a tile can take, and the formats: each tile fed in uneven bands must
// be the file that WriteTileImage writes from the whole tile, byte for byte.
TEST_F(ImageStream, TileFedInBandsIsTheFileWrittenWhole) {
    // The tile is 64 x 48, as the JPEG check at the end of the last test reads back.
    const Bitmap tile = ManyColourTile();
    struct Case {
        const char* name;
        // Each case starts from a default record and changes only the fields that select the
        // file's kind.
        void (*shape)(IOParams&);
    };
    const Case cases[] = {
        {"ycbcr.jpg", [](IOParams&) {}},
        {"grey.jpg", [](IOParams& p) { p.jpeg.colorSpace = JpegColorSpace::Grey; }},
        {"cmyk.jpg", [](IOParams& p) { p.jpeg.colorSpace = JpegColorSpace::CMYK; }},
        {"progressive.jpg", [](IOParams& p) { p.jpeg.progressive = true; }},
        {"segments.jpg",
         [](IOParams& p) {
             p.jpeg.segments.push_back({0xFE, {'h', 'i'}});
             p.iptc = {0x1C, 0x02, 0x05, 0x00, 0x02, 'T', 'i'};
             p.dpiX = 300;
         }},
        {"rgb.png",
         [](IOParams& p) {
             p.png.texts.push_back({"Title", "tile"});
         }},
        {"bilevel.png",
         [](IOParams& p) {
             p.samplesPerPixel = 1;
             p.bitsPerSample = 1;
         }},
        {"palette.png", [](IOParams& p) { p.samplesPerPixel = 1; }},
        {"interlaced.png", [](IOParams& p) { p.png.interlaced = true; }},
        {"lzw.tif", [](IOParams& p) { p.tiff.compression = kTiffLzw; }},
        {"plain.tif", [](IOParams& p) { p.dpiX = 72; }},
        {"jpeg.tif", [](IOParams& p) { p.tiff.compression = kTiffJpeg; }},
        {"deflate.tif", [](IOParams& p) { p.tiff.compression = kTiffDeflate; }},
        {"grey.tif", [](IOParams& p) { p.samplesPerPixel = 1; }},
        {"plain.bmp", [](IOParams&) {}},
        {"plain.gif", [](IOParams&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IOParams record;
        c.shape(record);
        const std::string whole = Path(std::string("whole-") + c.name);
        const std::string banded = Path(std::string("banded-") + c.name);
        // The file written from the whole tile is the reference the banded file must match.
        WriteTileImage(tile, whole, record);
        {
            TileFileWriter writer(banded, WriterFor(banded), tile.width(), tile.height(), record);
            int y = 0;
            // Uneven bands, the last cut to what remains: 1 + 5 + 17 = 23 rows, then min(100, 48 -
            // 23) gives 25, ending at 48.
            for (int rows : {1, 5, 17, 100}) {
                rows = std::min(rows, tile.height() - y);
                writer.addRows(tile.row(y), tile.stride(), rows);
                y += rows;
            }
            // The band sizes have to cover the tile exactly, or the comparison below would be of
            // different pictures.
            ASSERT_EQ(y, tile.height());
            // The writer is finished and then destroyed at the end of the block, before its file
            // is read.
            writer.finish();
        }
        const std::string expected = ReadFile(whole);
        ASSERT_FALSE(expected.empty());
        // The files are compared with == inside EXPECT_TRUE, so a mismatch does not print two
        // binary files.
        EXPECT_TRUE(ReadFile(banded) == expected);
    }
}

// A tile too large to compress in one piece goes through libpng band by band; either way
// the file is a PNG that ImageMagick reads back to the same pixels.
TEST_F(ImageStream, LargePngTileIsStreamedAndSmallOneMadeWhole) {
    // 300 is written in one piece and 1800 band by band, going by the comment above.
    for (int side : {300, 1800}) {
        SCOPED_TRACE(side);
        Bitmap tile(side, side);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                tile.setPixel(x, y, {uint8_t(x * 7 + y), uint8_t(y * 3), uint8_t(x ^ y)});
        const std::string whole = Path("whole.png"), banded = Path("banded.png");
        WriteTileImage(tile, whole, IOParams());
        {
            TileFileWriter writer(banded, WriterFor(banded), side, side, IOParams());
            // Bands of 250 rows: 250 + 50 for a side of 300, and seven bands of 250 plus one of 50
            // for 1800.
            for (int y = 0; y < side; y += 250)
                writer.addRows(tile.row(y), tile.stride(), std::min(250, side - y));
            writer.finish();
        }
        EXPECT_TRUE(ReadFile(banded) == ReadFile(whole));
        WritePam(Path("tile.pam"), tile);
        EXPECT_EQ(DifferentPixels(Path("tile.pam"), banded), 0);
        // Colour type 2 is PNG truecolour RGB, so the streamed file is plain 8-bit RGB with no
        // palette and no alpha.
        EXPECT_EQ(Identify("%[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig]", banded),
                  "2 8");
    }
}

TEST_F(ImageStream, UnfinishedTileLeavesNoFileAndABlockedNameRaises) {
    const Bitmap tile = ManyColourTile();
    const std::string dir = Path("tiles") + "/";
    {
        TileFileWriter writer(dir + "half.jpg", WriterFor(dir + "half.jpg"), tile.width(),
                              tile.height(), IOParams());
        // The writer is destroyed after 10 of 48 rows without finish, which must leave nothing
        // behind.
        writer.addRows(tile.row(0), tile.stride(), 10);
    }
    EXPECT_TRUE(fs::is_empty(dir)) << "no tile and no temporary file";
    {
        // Without a writer nothing is written, and finish says so.
        TileFileWriter writer(dir + "none.xyz", nullptr, tile.width(), tile.height(), IOParams());
        writer.addRows(tile.row(0), tile.stride(), tile.height());
        // A writer made without a format writer accepts rows but reports NoWriter from finish and
        // creates no file.
        EXPECT_EQ(writer.finish(), TileFileWriter::Outcome::NoWriter);
    }
    EXPECT_TRUE(fs::is_empty(dir));

    // A directory at the tile's name makes creating the file fail.
    fs::create_directories(dir + "blocked.png");
    try {
        TileFileWriter writer(dir + "blocked.png", WriterFor(dir + "blocked.png"), tile.width(),
                              tile.height(), IOParams());
        writer.addRows(tile.row(0), tile.stride(), tile.height());
        writer.finish();
        FAIL() << "no error";
    } catch (const Error& e) {
        // rfind with position 0 returns 0 only when the message starts with this text.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + dir + "blocked.png\". ", 0),
                  0u)
            << e.what();
    }
    // Only the blocking directory may remain; a temporary file left by the failed write would show
    // up here.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"blocked.png"});

    // A link at the tile's name is replaced, never written through.
    WriteFile(Path("elsewhere.jpg"), "keep me");
    // The tile's name is a symbolic link to a file outside the tile directory.
    fs::create_symlink(Path("elsewhere.jpg"), dir + "linked.jpg");
    TileFileWriter writer(dir + "linked.jpg", WriterFor(dir + "linked.jpg"), tile.width(),
                          tile.height(), IOParams());
    writer.addRows(tile.row(0), tile.stride(), tile.height());
    writer.finish();
    EXPECT_EQ(ReadFile(Path("elsewhere.jpg")), "keep me");
    // The name now holds a file of its own, and the link's target is untouched.
    EXPECT_FALSE(fs::is_symlink(dir + "linked.jpg"));
    // The JPEG written at the link's name reads back with the tile's 64 x 48 size.
    EXPECT_EQ(Identify("%m %w %h", dir + "linked.jpg"), "JPEG 64 48");
}

}  // namespace
}  // namespace sliceva::test
