#include "imaging/georeference.h"

#include <geotiff/geo_normalize.h>
#include <geotiff/geo_simpletags.h>
#include <geotiff/geo_tiffp.h>
#include <geotiff/geotiff.h>
#include <geotiff/geovalues.h>
#include <proj.h>

#include <memory>

namespace sliceva {

namespace {

constexpr uint16_t kRasterTypeKey = 1025;  // GTRasterTypeGeoKey
constexpr int kKeyDirectoryTag = 34735, kDoubleParamsTag = 34736, kAsciiParamsTag = 34737;

}  // namespace

bool PixelIsPoint(const Georeference& geo) {
    const std::vector<uint16_t>& keys = geo.keyDirectory;
    if (keys.size() < 4) return false;
    const size_t count = keys[3];
    for (size_t i = 1; i <= count && i * 4 + 3 < keys.size(); ++i) {
        const uint16_t* entry = &keys[i * 4];
        // A short value held in the entry itself (location 0).
        if (entry[0] == kRasterTypeKey && entry[1] == 0) return entry[3] == RasterPixelIsPoint;
    }
    return false;
}

Georeference GeoreferenceForTile(const Georeference& geo, int x, int y) {
    Georeference tile = geo;
    if (!tile.hasTransform()) return tile;
    std::vector<double>& m = tile.model;
    for (int row = 0; row < 3; ++row) m[row * 4 + 3] += m[row * 4] * x + m[row * 4 + 1] * y;
    return tile;
}

Georeference UprightGeoreference(const Georeference& geo, int orientation, int width, int height) {
    Georeference upright = geo;
    if (!geo.hasTransform() || orientation < 2 || orientation > 8) return upright;
    // The stored raster point (i, j) an upright point (u, v) shows: i = a*u + b*v + c,
    // j = d*u + e*v + f. Raster points are pixel corners, or centres where the keys say so.
    const int last = PixelIsPoint(geo) ? 1 : 0;
    const double w = width - last, h = height - last;
    double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;
    switch (orientation) {
        case 2:  // mirrored left to right
            a = -1, c = w;
            break;
        case 3:  // turned half round
            a = -1, c = w, e = -1, f = h;
            break;
        case 4:  // mirrored top to bottom
            e = -1, f = h;
            break;
        case 5:  // rows and columns swapped
            a = 0, b = 1, d = 1, e = 0;
            break;
        case 6:  // the stored left column is the top row, read upward
            a = 0, b = 1, d = -1, e = 0, f = h;
            break;
        case 7:  // swapped across the other diagonal
            a = 0, b = -1, c = w, d = -1, e = 0, f = h;
            break;
        default:  // 8: the stored right column is the top row, read downward
            a = 0, b = -1, c = w, d = 1, e = 0;
            break;
    }
    for (int row = 0; row < 3; ++row) {
        const double p = geo.model[row * 4], q = geo.model[row * 4 + 1];
        upright.model[row * 4] = p * a + q * d;
        upright.model[row * 4 + 1] = p * b + q * e;
        upright.model[row * 4 + 3] += p * c + q * f;
    }
    return upright;
}

std::array<double, 6> WorldFileNumbers(const Georeference& geo) {
    const std::vector<double>& m = geo.model;
    // The world file names the centre of the top-left pixel.
    const double centre = PixelIsPoint(geo) ? 0.0 : 0.5;
    const double x = m[0] * centre + m[1] * centre + m[3];
    const double y = m[4] * centre + m[5] * centre + m[7];
    return {m[0], m[4], m[1], m[5], x, y};
}

Georeference GeoreferenceFromWorldFile(const std::array<double, 6>& n) {
    const double a = n[0], d = n[1], b = n[2], e = n[3], c = n[4], f = n[5];
    Georeference geo;
    // Raster points are pixel corners (no keys: GeoTIFF's default), the world file's
    // origin the centre of the first pixel.
    geo.model = {a, b, 0, c - (a + b) / 2, d, e, 0, f - (d + e) / 2, 0, 0, 0, 0, 0, 0, 0, 1};
    return geo;
}

namespace {

struct SimpleTagsFree {
    void operator()(ST_TIFF* tags) const { ST_Destroy(tags); }
};
struct GtifFree {
    void operator()(GTIF* gtif) const { GTIFFree(gtif); }
};
struct DefnFree {
    void operator()(GTIFDefn* defn) const { GTIFFreeDefn(defn); }
};
struct ProjContextFree {
    void operator()(PJ_CONTEXT* context) const { proj_context_destroy(context); }
};
struct ProjFree {
    void operator()(PJ* pj) const { proj_destroy(pj); }
};

void Quiet(GTIF*, int, const char*, ...) {}

std::string WktOf(PJ_CONTEXT* context, PJ* crs) {
    if (!crs) return {};
    // WKT 1 as GDAL writes it carries the EPSG authority every reader knows; WKT 2 takes
    // what WKT 1 cannot say.
    const char* wkt = proj_as_wkt(context, crs, PJ_WKT1_GDAL, nullptr);
    if (!wkt) wkt = proj_as_wkt(context, crs, PJ_WKT2_2019, nullptr);
    return wkt ? std::string(wkt) : std::string();
}

}  // namespace

std::string WktOfKeys(const Georeference& geo) {
    if (geo.keyDirectory.size() < 4) return {};
    std::unique_ptr<ST_TIFF, SimpleTagsFree> tags(ST_Create());
    // The library copies what it is given; it takes no const.
    std::vector<uint16_t> keys = geo.keyDirectory;
    std::vector<double> doubles = geo.doubleParams;
    std::string ascii = geo.asciiParams;
    ST_SetKey(tags.get(), kKeyDirectoryTag, int(keys.size()), STT_SHORT, keys.data());
    if (!doubles.empty())
        ST_SetKey(tags.get(), kDoubleParamsTag, int(doubles.size()), STT_DOUBLE, doubles.data());
    if (!ascii.empty())
        ST_SetKey(tags.get(), kAsciiParamsTag, int(ascii.size() + 1), STT_ASCII, ascii.data());

    std::unique_ptr<PJ_CONTEXT, ProjContextFree> context(proj_context_create());
    if (!context) return {};
    proj_log_level(context.get(), PJ_LOG_NONE);
    TIFFMethod methods{};
    GTIFSetSimpleTagsMethods(&methods);
    std::unique_ptr<GTIF, GtifFree> gtif(
        GTIFNewWithMethodsEx(tags.get(), &methods, Quiet, nullptr));
    if (!gtif) return {};
    GTIFAttachPROJContext(gtif.get(), context.get());
    std::unique_ptr<GTIFDefn, DefnFree> defn(GTIFAllocDefn());
    if (!defn || !GTIFGetDefn(gtif.get(), defn.get())) return {};

    // A system the EPSG registry names comes from PROJ's database whole; one the keys spell
    // out goes through its PROJ string.
    const auto pcs = uint16_t(defn->PCS), gcs = uint16_t(defn->GCS);
    int code = 0;
    if (defn->Model == ModelTypeProjected && pcs != KvUserDefined) code = pcs;
    if (defn->Model == ModelTypeGeographic && gcs != KvUserDefined) code = gcs;
    std::unique_ptr<PJ, ProjFree> crs;
    if (code != 0)
        crs.reset(proj_create_from_database(context.get(), "EPSG", std::to_string(code).c_str(),
                                            PJ_CATEGORY_CRS, 0, nullptr));
    if (!crs) {
        char* text = GTIFGetProj4Defn(defn.get());
        if (text && *text)
            crs.reset(proj_create(context.get(), (std::string(text) + " +type=crs").c_str()));
        if (text) GTIFFreeMemory(text);
    }
    return WktOf(context.get(), crs.get());
}

}  // namespace sliceva
