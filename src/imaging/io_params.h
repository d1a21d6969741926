#pragma once
// The per-file parameter record: a load fills it from the file, a save applies it.
// Defaults are the values a record has after loading a file of another kind.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/georeference.h"
#include "imaging/pixel_rules.h"

namespace sliceva {

enum class JpegColorSpace { Grey, RGB, YCbCr, CMYK, YCCK };

// TIFF compression kinds of the record (not the TIFF tag values).
enum TiffCompression : int {
    kTiffNone = 0,
    kTiffCcittRle = 1,
    kTiffG3OneDim = 2,
    kTiffG3TwoDim = 3,
    kTiffG4 = 4,
    kTiffLzw = 5,
    kTiffOldJpeg = 6,
    kTiffJpeg = 7,
    kTiffPackBits = 8,
    kTiffZip = 9,
    kTiffDeflate = 10,
};

enum class BmpHeaderKind { Windows40, Os2_12, Os2_64 };

enum class PngFilter { None, Sub, Up, Average, Paeth };

// One JPEG marker segment: the marker code (0xE0..0xEF for APPn, 0xFE for COM) and the
// payload after the two length bytes.
struct JpegSegment {
    uint8_t marker = 0;
    std::vector<uint8_t> data;
};

struct PngTextEntry {
    std::string keyword;
    std::string text;
};

struct JpegParams {
    int quality = 80;
    JpegColorSpace colorSpace = JpegColorSpace::YCbCr;
    bool progressive = false;
    std::vector<JpegSegment> segments;  // every APPn and COM but the first APP0, EXIF and IPTC
};

// A PNG file's colour chunks besides iCCP, in the file's units (100000 times the value);
// zero, or -1 for the intent, where the file has none.
struct PngColourChunks {
    uint32_t gamma = 0;                        // gAMA
    std::array<uint32_t, 8> chromaticities{};  // cHRM: white, red, green, blue, each x then y
    int srgbIntent = -1;                       // sRGB: the rendering intent, 0..3
    bool operator==(const PngColourChunks&) const = default;
};

struct PngParams {
    bool interlaced = false;
    Rgb background{0, 0, 0};
    int compressionLevel = 5;
    PngFilter filter = PngFilter::None;
    std::vector<PngTextEntry> texts;
    PngColourChunks colour;
};

struct TiffParams {
    int compression = kTiffNone;
    int jpegQuality = 80;
};

struct BmpParams {
    BmpHeaderKind header = BmpHeaderKind::Windows40;
    bool rle = false;
};

struct GifParams {
    std::string version = "GIF89a";
    bool interlaced = false;
    int left = 0, top = 0;
    int delay = 0;     // hundredths of a second
    int disposal = 0;  // disposal method 0..7
    int backgroundIndex = 0;
    Rgb background{0, 0, 0};
    bool hasTransparent = false;
    Rgb transparent{0, 0, 0};
};

struct ExifParams {
    bool present = false;
    // The EXIF payload as a TIFF structure (what follows "Exif\0\0" in a JPEG APP1).
    std::vector<uint8_t> block;
    Bitmap thumbnail;  // empty when the block carries none
};

struct IOParams {
    std::string fileName;
    std::string fileType;  // "JPEG", "PNG", ... of the last load or save

    int width = 0, height = 0;
    int bitsPerSample = 8;
    int samplesPerPixel = 3;
    int dpiX = kDefaultDpi, dpiY = kDefaultDpi;

    // TIFF and EXIF orientation are one value: setting either sets both.
    int orientation = 1;
    // Load switches that would apply the stored orientation; this system keeps them off.
    bool autoOrient = false, autoOrientTiff = false, autoOrientJpeg = false;

    JpegParams jpeg;
    PngParams png;
    TiffParams tiff;
    BmpParams bmp;
    GifParams gif;
    ExifParams exif;
    std::vector<uint8_t> iptc;        // IPTC-IIM records
    std::vector<uint8_t> iccProfile;  // whole ICC profile
    bool hasAlpha = false;            // the file carried an alpha channel
    std::vector<uint8_t> xmp;         // XMP packet (WebP, JPEG XL)
    // The file's pixels were coded without loss, for formats that code either way (WebP,
    // JPEG XL); other formats are told apart by their file type.
    bool codedLosslessly = false;
    Georeference georeference;  // the picture's place on the map, where it has one
};

}  // namespace sliceva
