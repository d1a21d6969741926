#pragma once
// Pixels taken from the colour profile a source carries to sRGB (lcms2), so that tiles look the
// same in a viewer that ignores profiles and need carry none.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "imaging/image_stream.h"

namespace sliceva {

// True when converting 8-bit pixels from `profile` to sRGB would change none of them by more
// than one level: an sRGB profile of whatever maker, or a grey profile with sRGB's tone
// curve. False for a profile lcms2 cannot read, and for an empty one.
bool IccProfileIsSrgb(const std::vector<uint8_t>& profile);

// Whether files of `fileType` written from a source with the record `source` lose what its
// colours mean: the source has a profile that is not sRGB and the format has no place for it.
bool ProfileLostIn(const IOParams& source, std::string_view fileType);

// The rows of `reader` converted from the profile its record holds to sRGB, and its record
// without that profile (nor the JPEG chunks that carry it, nor a PNG's gamma and
// chromaticities beside it), so that no tile carries one. An
// RGB profile gives sRGB colours, a grey one keeps the pixels grey with sRGB's tone curve;
// bilevel rows stay as they are. A profile that is sRGB already, that lcms2 cannot read or
// that describes other pixels (CMYK, Lab: the reader has already made RGB of those) leaves
// the pixels as they are and is dropped all the same.
std::unique_ptr<ImageReader> ConvertedToSrgb(std::unique_ptr<ImageReader> reader);

}  // namespace sliceva
