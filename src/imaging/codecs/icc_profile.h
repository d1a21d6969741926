#pragma once
// What a writer needs to know of an ICC profile before it puts one in a file: whether the
// profile is whole and describes the kind of pixels being written.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace sliceva {

// True when `profile` is at least a whole ICC header, its size field matches its length, and
// its data colour space is RGB for `colour` pixels or grey for the rest. A profile for other
// pixels (CMYK, Lab) does not describe what is written and stays out.
inline bool IccProfileFits(const std::vector<uint8_t>& profile, bool colour) {
    constexpr size_t kHeaderBytes = 132;  // the header and the tag count
    if (profile.size() < kHeaderBytes || profile.size() > UINT32_MAX) return false;
    const uint32_t declared = uint32_t(profile[0]) << 24 | uint32_t(profile[1]) << 16 |
                              uint32_t(profile[2]) << 8 | uint32_t(profile[3]);
    if (declared != profile.size()) return false;
    return std::memcmp(profile.data() + 16, colour ? "RGB " : "GRAY", 4) == 0;
}

// Whether files of the format `fileType` (a format row's type) have a place for a profile:
// the writers of these formats embed the record's profile where it fits the pixels.
inline bool FormatHoldsProfile(std::string_view fileType) {
    for (std::string_view holder :
         {"JPEG", "PNG", "TIFF", "JP2", "BMP", "HEIF", "AVIF", "WEBP", "JXL"})
        if (fileType == holder) return true;
    return false;
}

}  // namespace sliceva
