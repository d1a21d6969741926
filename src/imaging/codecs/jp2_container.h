#pragma once
// The JP2 file around a JPEG 2000 code stream. We lay out the boxes ourselves so that the
// colour box can hold an ICC profile: the OpenJPEG of this system asserts when asked to.
#include <cstdint>
#include <vector>

namespace sliceva {

struct Jp2Header {
    uint32_t width = 0, height = 0;
    bool grey = false;   // one colour component, else three (RGB)
    bool alpha = false;  // one more component after them, the alpha
    // The ICC profile the colour box carries; null: sRGB or grey, named by number.
    const std::vector<uint8_t>* profile = nullptr;
};

// Everything before the code stream for a code stream of `codeStreamSize` bytes: the
// signature, the file type, the header (image header, colour, channels where alpha) and
// the code stream box's own header.
std::vector<uint8_t> Jp2BoxesBefore(const Jp2Header& header, uint64_t codeStreamSize);

}  // namespace sliceva
