// Tiles of a map keep their place: GDAL, which we did not write, finds every tile's corners
// where the source has that rectangle, in the source's coordinate system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "split/manifest.h"
#include "split/tile_export.h"
#include "test_support.h"

namespace sliceva {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::MustRun;
using test::ScratchDir;
using test::ShellQuote;

// pic.png as a GeoTIFF placed by GDAL itself: 300 x 200 metres of UTM zone 33N.
constexpr const char* kGeoTiff =
    "gdal_translate -q -of GTiff -a_srs EPSG:32633 -a_ullr 500000 5000000 500300 4999800 "
    "pic.png map.tif";

struct GeoCase {
    const char* name;
    // Shell commands in the scratch directory that make the source from pic.png (8 bits).
    const char* makeSource;
    const char* source;
    OutputFormat format;
    bool worldFile;
    // Where GDAL reads a tile's coordinate system: the tile itself or its .prj.
    bool crsInTile;
};
void PrintTo(const GeoCase& c, std::ostream* os) { *os << c.name; }

const GeoCase kGeoCases[] = {
    {"geotiff to tiff", kGeoTiff, "map.tif", OutputFormat::Tif, false, true},
    {"geotiff to tiff with world files", kGeoTiff, "map.tif", OutputFormat::Tif, true, false},
    {"geotiff to jpeg", kGeoTiff, "map.tif", OutputFormat::Jpg, false, false},
    {"geotiff to png", kGeoTiff, "map.tif", OutputFormat::Png, false, false},
    // Tie points at pixel centres: the tiles keep that convention, world files are the same.
    {"point geotiff to tiff",
     "gdal_translate -q -of GTiff -mo AREA_OR_POINT=Point -a_srs EPSG:32633 -a_ullr 500000 "
     "5000000 500300 4999800 pic.png map.tif",
     "map.tif", OutputFormat::Tif, false, true},
    {"point geotiff to jpeg",
     "gdal_translate -q -of GTiff -mo AREA_OR_POINT=Point -a_srs EPSG:32633 -a_ullr 500000 "
     "5000000 500300 4999800 pic.png map.tif",
     "map.tif", OutputFormat::Jpg, false, false},
    // GDAL writes its world file as .wld; ours is looked up by the .pgw convention.
    {"png with a world file to jpeg",
     "gdal_translate -q -of PNG -co WORLDFILE=YES -a_srs EPSG:32633 -a_ullr 500000 5000000 "
     "500300 4999800 pic.png map.png && mv map.wld map.pgw && rm -f map.png.aux.xml && "
     "gdalsrsinfo -o wkt1 EPSG:32633 > map.prj",
     "map.png", OutputFormat::Jpg, false, false},
};

// GDAL's geotransform of a file: x0, dx, rx, y0, ry, dy.
std::vector<double> GeoTransformOf(const std::string& path) {
    const json info = json::parse(MustRun("gdalinfo -json " + ShellQuote(path)));
    return info.at("geoTransform").get<std::vector<double>>();
}

std::array<double, 2> At(const std::vector<double>& t, double x, double y) {
    return {t[0] + t[1] * x + t[2] * y, t[3] + t[4] * x + t[5] * y};
}

class TileGeoreference : public ::testing::TestWithParam<GeoCase> {};

TEST_P(TileGeoreference, GdalPlacesEveryTileWhereTheSourceHasIt) {
    const GeoCase& c = GetParam();
    ASSERT_TRUE(test::ToolsAvailable({"convert", "gdal_translate", "gdalinfo", "gdalsrsinfo"}));
    ScratchDir dir;
    MustRun("cd " + ShellQuote(dir.path().string()) +
            " && convert -size 300x200 gradient:red-blue -depth 8 pic.png && " + c.makeSource);
    const std::string source = dir / c.source;
    const std::vector<double> place = GeoTransformOf(source);
    const double pixel = std::abs(place[1]);

    SplitOptions options;
    options.mode.columnsText = options.mode.rowsText = "3";
    options.format = c.format;
    options.worldFile = c.worldFile;
    options.writeHtml = false;
    SplitResult result;
    NullProgress progress;
    const std::string out = dir.dir() + "tiles/";
    SplitImageToFiles(options, source, out, ProgressMode::None, progress, result);
    ASSERT_EQ(result.tiles.size(), 9u);

    // Every file the split wrote is listed, each tile's own files right after it.
    std::vector<std::string> onDisk;
    for (const auto& entry : fs::directory_iterator(out)) onDisk.push_back(entry.path().string());
    std::vector<std::string> listed = result.Written();
    std::vector<std::string> sorted = listed;
    std::sort(onDisk.begin(), onDisk.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(onDisk, sorted);
    const size_t perTile = c.crsInTile ? 1 : 3;
    ASSERT_EQ(listed.size(), 9 * perTile);

    for (size_t i = 0; i < result.tiles.size(); ++i) {
        const std::string& tile = result.tiles[i];
        EXPECT_EQ(listed[i * perTile], tile);
        const TileRect rect = result.plan.tiles[i].file;
        const json info = json::parse(MustRun("gdalinfo -json " + ShellQuote(tile)));
        const json& corners = info.at("cornerCoordinates");
        const auto upperLeft = At(place, rect.x, rect.y);
        const auto lowerRight = At(place, rect.x + rect.width, rect.y + rect.height);
        for (int axis = 0; axis < 2; ++axis) {
            EXPECT_NEAR(corners.at("upperLeft")[axis].get<double>(), upperLeft[axis], 1e-6 * pixel)
                << tile;
            EXPECT_NEAR(corners.at("lowerRight")[axis].get<double>(), lowerRight[axis],
                        1e-6 * pixel)
                << tile;
        }
        const std::string crsFrom =
            c.crsInTile ? tile : listed[i * perTile + 2];  // the tile's .prj
        EXPECT_EQ(
            test::Trimmed(MustRun("gdalsrsinfo -o epsg " + ShellQuote(crsFrom) + " | grep EPSG")),
            "EPSG:32633")
            << crsFrom;
    }
}

INSTANTIATE_TEST_SUITE_P(Places, TileGeoreference, ::testing::ValuesIn(kGeoCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// The manifest keeps the source's place: the six numbers of its world file and its WKT.
TEST(ManifestGeoreference, RecordsTheSourcesTransform) {
    ASSERT_TRUE(test::ToolsAvailable({"convert", "gdal_translate"}));
    ScratchDir dir;
    MustRun("cd " + ShellQuote(dir.path().string()) +
            " && convert -size 30x20 gradient: -depth 8 pic.png && " + std::string(kGeoTiff));
    SplitOptions options;
    options.writeHtml = false;
    SplitResult result;
    NullProgress progress;
    SplitImageToFiles(options, dir / "map.tif", dir.dir() + "tiles/", ProgressMode::None, progress,
                      result);
    const std::string path = dir / "map.json";
    WriteManifest(BuildManifest(dir / "map.tif", result, false, path), path);
    const json manifest = json::parse(test::ReadFile(path));
    // 30 x 20 pixels over 300 x 200 metres: ten metres a pixel, the first pixel's centre
    // five metres in.
    EXPECT_EQ(manifest.at("georeference").at("transform"),
              json({10.0, 0.0, 0.0, -10.0, 500005.0, 4999995.0}));
    EXPECT_NE(manifest.at("georeference").at("wkt").get<std::string>().find("32633"),
              std::string::npos);
}

}  // namespace
}  // namespace sliceva
