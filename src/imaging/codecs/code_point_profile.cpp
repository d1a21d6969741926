/*
 * Builds an ICC profile from colour given as code points, or returns an empty vector when none is
 * needed or none can be made. Colour that counts as sRGB-like, a transfer with no curve, or a zero
 * or negative y chromaticity gives an empty result. Otherwise a single parametric tone curve feeds
 * all three channels of a matrix-and-curves RGB profile built from the white point and primaries.
 * The profile gets a description naming both code points and is serialised to memory. The
 * unique_ptr deleters release the lcms objects on each early return.
 */
#include "imaging/codecs/code_point_profile.h"

#include <lcms2.h>

#include <memory>
#include <optional>
#include <string>

namespace sliceva {

namespace {

// The curve of a transfer characteristic, as an ICC parametric curve of type 4
// (Y = (aX + b)^g for X >= d, else cX) or a plain gamma; nothing for transfers it cannot be.
struct Curve {
    int type;
    double parameters[5];
};

std::optional<Curve> CurveOf(int transfer) {
    switch (transfer) {
        case 2:   // unspecified: taken as sRGB
        case 13:  // sRGB
            // Type 4 parameters are g, a, b, c, d. For sRGB, X = 0.5 is at or above d = 0.04045,
            // so Y = ((0.5 + 0.055) / 1.055)^2.4 ≈ 0.214.
            return Curve{4, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}};
        case 1:   // BT.709
        case 6:   // BT.601
        case 14:  // BT.2020, 10 bits
        case 15:  // BT.2020, 12 bits
            // The threshold 0.081 is 4.5 × 0.018, where the linear segment meets the power
            // segment.
            return Curve{4, {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081}};
        case 4:  // BT.470 System M
            // Type 1 is the plain gamma Y = X^g.
            return Curve{1, {2.2}};
        case 5:  // BT.470 System B, G
            return Curve{1, {2.8}};
        case 8:  // linear
            return Curve{1, {1.0}};
        default:
            return std::nullopt;
    }
}

bool SrgbLike(const CodePointColour& colour) {
    const bool srgbPrimaries = colour.primaries == 1 || colour.primaries == 2;
    const int t = colour.transfer;
    return srgbPrimaries && (t == 1 || t == 2 || t == 6 || t == 13 || t == 14 || t == 15);
}

struct ProfileDeleter {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
struct CurveDeleter {
    void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};
struct TextDeleter {
    void operator()(cmsMLU* m) const { cmsMLUfree(m); }
};

}  // namespace

std::vector<uint8_t> ProfileOfCodePoints(const CodePointColour& colour) {
    if (SrgbLike(colour)) return {};
    const std::optional<Curve> curve = CurveOf(colour.transfer);
    if (!curve) return {};
    // Converting xyY to XYZ divides by y, so a zero y has no XYZ and a negative one gives
    // nonsense.
    if (colour.whiteY <= 0 || colour.redY <= 0 || colour.greenY <= 0 || colour.blueY <= 0)
        return {};
    const cmsCIExyY white{colour.whiteX, colour.whiteY, 1.0};
    const cmsCIExyYTRIPLE primaries{{colour.redX, colour.redY, 1.0},
                                    {colour.greenX, colour.greenY, 1.0},
                                    {colour.blueX, colour.blueY, 1.0}};
    const std::unique_ptr<cmsToneCurve, CurveDeleter> tone(
        cmsBuildParametricToneCurve(nullptr, curve->type, curve->parameters));
    if (!tone) return {};
    // The one curve serves red, green and blue alike.
    cmsToneCurve* curves[3] = {tone.get(), tone.get(), tone.get()};
    const std::unique_ptr<void, ProfileDeleter> profile(
        cmsCreateRGBProfile(&white, &primaries, curves));
    if (!profile) return {};
    const std::string name = "Colour code points " + std::to_string(colour.primaries) + "/" +
                             std::to_string(colour.transfer);
    const std::unique_ptr<cmsMLU, TextDeleter> description(cmsMLUalloc(nullptr, 1));
    if (!description || !cmsMLUsetASCII(description.get(), "en", "US", name.c_str()) ||
        !cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, description.get()))
        return {};
    // The first call, with a null buffer, only reports the size the second call needs.
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return {};
    std::vector<uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) return {};
    // Shrinks the buffer to the size the filling call reports.
    bytes.resize(size);
    return bytes;
}

}  // namespace sliceva
