#pragma once
// An ICC profile for colour given as code points (colour primaries and transfer
// characteristics as H.273 numbers them, HEIF's "nclx" colour box), so that such colour
// travels in the record as every other file's profile does.
#include <cstdint>
#include <vector>

namespace sliceva {

struct CodePointColour {
    int primaries = 2, transfer = 2;  // 2: unspecified
    // The chromaticities of the primaries and the white point (x, y).
    double redX = 0, redY = 0, greenX = 0, greenY = 0, blueX = 0, blueY = 0;
    double whiteX = 0, whiteY = 0;
};

// A matrix-and-curves RGB profile for the colour, or nothing where none is needed or none can
// be made: nothing for the primaries of sRGB (or none named) with an sRGB-like transfer (sRGB,
// BT.709, BT.601, BT.2020, or none named), which is what a picture without profile is taken
// for, and nothing for a transfer an ICC curve does not describe (PQ, HLG, logarithmic): such
// pixels are kept as decoded.
std::vector<uint8_t> ProfileOfCodePoints(const CodePointColour& colour);

}  // namespace sliceva
