// The GeoTIFF fields of a page read into the record's georeference.
#include <algorithm>
#include <cstring>

#include "imaging/codecs/tiff_internal.h"

namespace sliceva::tiff {

namespace {

// The values of a field of `type` that libtiff holds with a count: as a field it does not
// know (a 32-bit count) or as one declared by someone else (a 16-bit count). Empty when
// the page has none of that type.
template <typename T>
std::vector<T> ValuesOf(TIFF* tif, uint32_t tag, TIFFDataType type) {
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    if (!field || TIFFFieldDataType(field) != type || !TIFFFieldPassCount(field)) return {};
    void* data = nullptr;
    uint32_t count = 0;
    if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
        if (!TIFFGetField(tif, tag, &count, &data)) return {};
    } else {
        uint16_t shortCount = 0;
        if (!TIFFGetField(tif, tag, &shortCount, &data)) return {};
        count = shortCount;
    }
    if (!data || count == 0) return {};
    std::vector<T> values(count);
    std::memcpy(values.data(), data, count * sizeof(T));
    return values;
}

std::string TextOf(TIFF* tif, uint32_t tag) {
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    if (!field || TIFFFieldDataType(field) != TIFF_ASCII) return {};
    if (TIFFFieldPassCount(field)) {
        std::vector<char> text = ValuesOf<char>(tif, tag, TIFF_ASCII);
        return std::string(text.begin(), std::find(text.begin(), text.end(), '\0'));
    }
    const char* text = nullptr;
    return TIFFGetField(tif, tag, &text) && text ? std::string(text) : std::string();
}

// The 4 x 4 model transformation the page's tags give: ModelTransformation, or one tie
// point with the pixel scale. Several tie points without a scale are control points, which
// no one transform holds; they give none.
std::vector<double> ModelOf(TIFF* tif) {
    std::vector<double> model = ValuesOf<double>(tif, kModelTransformation, TIFF_DOUBLE);
    if (model.size() == 16) return model;
    const std::vector<double> scale = ValuesOf<double>(tif, kModelPixelScale, TIFF_DOUBLE);
    const std::vector<double> tie = ValuesOf<double>(tif, kModelTiepoint, TIFF_DOUBLE);
    if (scale.size() < 2 || tie.size() < 6 || scale[0] == 0 || scale[1] == 0) return {};
    const double sx = scale[0], sy = scale[1], sz = scale.size() > 2 ? scale[2] : 0;
    // Raster point (I, J, K) lies at (X, Y, Z); rows run down while y runs up.
    return {sx, 0, 0,  tie[3] - tie[0] * sx, 0, -sy, 0, tie[4] + tie[1] * sy,
            0,  0, sz, tie[5] - tie[2] * sz, 0, 0,   0, 1};
}

}  // namespace

Georeference ReadGeoreference(TIFF* tif) {
    Georeference geo;
    geo.keyDirectory = ValuesOf<uint16_t>(tif, kGeoKeyDirectory, TIFF_SHORT);
    geo.model = ModelOf(tif);
    if (geo.keyDirectory.empty() && geo.model.empty()) return {};
    geo.doubleParams = ValuesOf<double>(tif, kGeoDoubleParams, TIFF_DOUBLE);
    geo.asciiParams = TextOf(tif, kGeoAsciiParams);
    geo.wkt = WktOfKeys(geo);
    return geo;
}

}  // namespace sliceva::tiff
