#include "imaging/srgb_convert.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "imaging/codecs/icc_profile.h"
#include "imaging/codecs/jpeg_internal.h"

namespace sliceva {
namespace {

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using TransformHandle = std::unique_ptr<void, TransformDeleter>;

// sRGB's tone curve as a grey profile: where a grey picture lands without leaving grey.
ProfileHandle SrgbGreyProfile() {
    const cmsFloat64Number srgbCurve[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
    if (!curve) return nullptr;
    ProfileHandle profile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return profile;
}

// A transform of 8-bit samples from a source's profile to sRGB. A grey one takes single
// samples, so that it can run over the three samples of RGB pixels that hold grey.
struct Conversion {
    TransformHandle transform;
    bool grey = false;
};

// Perceptual intent: what the profile's maker meant for pictures where it has tables for it;
// a matrix profile (most cameras and scanners, Adobe RGB, Display P3) has none, and lcms2
// then converts it relative colorimetric, clipping what lies outside sRGB.
Conversion ConversionFrom(const std::vector<uint8_t>& profile) {
    Conversion c;
    if (profile.empty() || profile.size() > UINT32_MAX) return c;
    ProfileHandle source(cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size())));
    if (!source) return c;
    const cmsColorSpaceSignature space = cmsGetColorSpace(source.get());
    if (space != cmsSigRgbData && space != cmsSigGrayData) return c;
    c.grey = space == cmsSigGrayData;
    ProfileHandle target(c.grey ? SrgbGreyProfile().release() : cmsCreate_sRGBProfile());
    if (!target) return c;
    const cmsUInt32Number format = c.grey ? TYPE_GRAY_8 : TYPE_RGB_8;
    c.transform.reset(cmsCreateTransform(source.get(), format, target.get(), format,
                                         INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC));
    return c;
}

// Converts `count` pixels in place (lcms2 allows the same buffer in and out).
void Convert(const Conversion& c, uint8_t* pixels, int count) {
    cmsDoTransform(c.transform.get(), pixels, pixels, cmsUInt32Number(count) * (c.grey ? 3 : 1));
}

bool IsIccChunk(const JpegSegment& s) {
    return s.marker == JPEG_APP0 + 2 &&
           jpeg::HasPrefix(s.data.data(), s.data.size(), jpeg::kIccSignature,
                           jpeg::kIccSignatureSize);
}

bool CarriesProfile(const IOParams& params) {
    return !params.iccProfile.empty() ||
           std::any_of(params.jpeg.segments.begin(), params.jpeg.segments.end(), IsIccChunk);
}

class SrgbReader final : public ImageReader {
public:
    SrgbReader(std::unique_ptr<ImageReader> source, Conversion conversion)
        : source_(std::move(source)), conversion_(std::move(conversion)) {
        params_ = source_->params();
        // A PNG's gamma and chromaticities beside a profile describe what it does; once the
        // pixels are sRGB they would mislead. Without a profile they stay, as the pixels do.
        if (!params_.iccProfile.empty()) params_.png.colour = {};
        params_.iccProfile.clear();
        std::erase_if(params_.jpeg.segments, IsIccChunk);
    }

private:
    bool decodeRows(int rows, Bitmap& band) override {
        if (!source_->readRows(rows, band)) {
            // A reason (memory ran out) travels on; a damaged file has none.
            if (!source_->reason().empty()) throw std::runtime_error(source_->reason());
            return false;
        }
        if (conversion_.transform && band.format() == PixelFormat::Rgb24)
            for (int y = 0; y < band.height(); ++y) Convert(conversion_, band.row(y), band.width());
        return true;
    }

    std::unique_ptr<ImageReader> source_;
    Conversion conversion_;
};

// Whether the conversion leaves every colour where it was (within one step): the profile
// is sRGB in all but name.
bool LeavesColours(const Conversion& c) {
    if (!c.transform) return false;
    // A lattice of colours (grey ones among them) stands for all: profiles are smooth.
    constexpr int kSteps = 16;
    std::vector<uint8_t> colours;
    for (int r = 0; r < kSteps; ++r)
        for (int g = 0; g < kSteps; ++g)
            for (int b = 0; b < kSteps; ++b)
                for (int level : {r, g, b}) colours.push_back(uint8_t(level * 255 / (kSteps - 1)));
    std::vector<uint8_t> converted = colours;
    Convert(c, converted.data(), int(colours.size() / 3));
    for (size_t i = 0; i < colours.size(); ++i)
        if (std::abs(int(colours[i]) - int(converted[i])) > 1) return false;
    return true;
}

}  // namespace

bool IccProfileIsSrgb(const std::vector<uint8_t>& profile) {
    return LeavesColours(ConversionFrom(profile));
}

bool ProfileLostIn(const IOParams& source, std::string_view fileType) {
    return !source.iccProfile.empty() && !FormatHoldsProfile(fileType) &&
           !IccProfileIsSrgb(source.iccProfile);
}

std::unique_ptr<ImageReader> ConvertedToSrgb(std::unique_ptr<ImageReader> reader) {
    if (!reader || !CarriesProfile(reader->params())) return reader;
    // One transform, made once: an sRGB profile needs none.
    Conversion conversion = ConversionFrom(reader->params().iccProfile);
    if (LeavesColours(conversion)) conversion = {};
    return std::make_unique<SrgbReader>(std::move(reader), std::move(conversion));
}

}  // namespace sliceva
