#pragma once
// The device-independent bitmap (DIB) that BMP files and BMP-style icon entries hold: its
// info header, its palette and its uncompressed rows. The BMP reader and the icon reader
// each add what their container says (the file header's pixel offset, the icon's doubled
// height and AND mask) and check what their format allows.
#include <array>
#include <cstddef>
#include <cstdint>

#include "imaging/bitmap.h"
#include "imaging/codecs/codec.h"
#include "imaging/io_params.h"

namespace sliceva::dib {

enum Compression : uint32_t {
    kBiRgb = 0,
    kBiRle8 = 1,
    kBiRle4 = 2,
    kBiBitFields = 3,  // OS/2 2.x: Huffman 1D (fax coding)
    kBiJpeg = 4,       // OS/2 2.x: RLE24
    kBiPng = 5,
    kBiAlphaBitFields = 6,
};

// The largest info header (Windows version 5).
constexpr size_t kMaxInfoHeaderSize = 124;

// An info header as read, with the places of what follows it. Offsets count from the start
// of the bytes the header was read from.
struct InfoHeader {
    uint32_t infoSize = 0;
    BmpHeaderKind kind = BmpHeaderKind::Windows40;
    int width = 0;
    int height = 0;  // rows as stored, whichever way up
    bool topDown = false;
    int planes = 0;
    int bits = 0;
    uint32_t compression = kBiRgb;
    int32_t ppmX = 0, ppmY = 0;
    uint32_t coloursUsed = 0;
    std::array<uint32_t, 4> masks{};  // red, green, blue, alpha
    size_t paletteOffset = 0;         // after the header and any masks that follow it
    size_t paletteEntrySize = 4;
    size_t dataOffset = 0;  // the pixels; set by the container
};

// The header variant an info header of `size` bytes is; false for sizes none uses.
bool KindOfInfoSize(uint32_t size, BmpHeaderKind& kind);

// Reads the info header at `at` and, for bit-field pixels after a 40-byte header, the masks
// that follow it; masks the header does not state get the defaults of the depth (5-5-5 for
// 16 bits, 8-8-8 for 24 and 32). Headers cut short (OS/2 2.x allows it) read as if the
// missing fields were zero. False when the bytes end early, the size is no variant's, the
// width is not positive or there are no rows; depth, compression and size limits are the
// caller's to check.
bool ReadInfoHeader(ByteSpan bytes, size_t at, InfoHeader& h);

// The palette between paletteOffset and dataOffset, padded with black to 256 entries so
// that any index a file holds is safe to look up; `count` entries are the file's. False
// when a palette image has no room for a single entry; true with no entries above 8 bits.
bool ReadPalette(ByteSpan bytes, const InfoHeader& h, std::array<Rgb, 256>& palette, int& count);

// Bytes of one stored row, padded to four bytes.
size_t RowBytes(int width, int bits);

// Decodes the uncompressed rows at `data`, which holds at least every row the header
// promises (the last row's padding may be missing), into `image` (the header's size): into
// a Bilevel image bit for bit (a palette whose first entry is white inverts), else through
// the palette or the masks, and into the alpha plane when the image has one. Bit fields
// narrower than 8 bits are widened by repeating their bits, so that 5-bit 31 becomes 255.
void DecodeRows(const uint8_t* data, const InfoHeader& h, const std::array<Rgb, 256>& palette,
                Bitmap& image);
// The same for the one stored row at `in`, into row `y` of `image` (as wide as the header).
void DecodeRow(const uint8_t* in, const InfoHeader& h, const std::array<Rgb, 256>& palette,
               Bitmap& image, int y);

}  // namespace sliceva::dib
