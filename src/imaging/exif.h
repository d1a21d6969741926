#pragma once
// EXIF blocks (the TIFF structure that follows "Exif\0\0" in a JPEG APP1) through Exiv2:
// reading the few fields the record uses and rebuilding a block for a written file.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "imaging/codecs/codec.h"
#include "imaging/io_params.h"

namespace sliceva {

struct ExifRational {
    uint32_t num = 0, den = 0;
};

// EXIF resolution units.
inline constexpr int kExifUnitInch = 2;
inline constexpr int kExifUnitCentimetre = 3;

struct ExifInfo {
    int orientation = 0;                    // 0 when the block has no usable orientation (1..8)
    ExifRational xResolution, yResolution;  // 0/0 when absent
    int resolutionUnit = kExifUnitInch;     // inches when the block does not say
    std::vector<uint8_t> thumbnailJpeg;     // the IFD1 JPEG thumbnail, empty when none
};

// Parses an EXIF block. Returns false, leaving `info` as it was, when Exiv2 cannot read it.
bool ParseExifBlock(ByteSpan block, ExifInfo& info);

// Dots per inch of an EXIF resolution: the value itself for inches, times 2.54 for
// centimetres, the fraction dropped. 0 when the value is absent or not positive.
int ExifDpi(ExifRational value, int unit);

// Takes an EXIF block into the record: exif.present, exif.block, the thumbnail decoded as
// Rgb24 (left empty when it is not a decodable JPEG) and orientation (1 when the block has
// none). Returns false, leaving the record untouched, when the block cannot be parsed.
// `info`, when given, receives the parsed fields.
bool TakeExifBlock(ByteSpan block, IOParams& params, ExifInfo* info = nullptr);

// Rebuilds the record's EXIF block for a written file: the record's block with Orientation
// set to params.orientation and the thumbnail replaced by params.exif.thumbnail (encoded as
// a baseline JPEG), or removed when the record holds none. When the block would exceed
// `maxSize` bytes it is built again without the thumbnail. Returns an empty vector when the
// record's block cannot be parsed or the result still exceeds `maxSize`.
std::vector<uint8_t> BuildExifBlock(const IOParams& params,
                                    size_t maxSize = std::numeric_limits<size_t>::max());

}  // namespace sliceva
