// World files: found beside a source by the usual names, refused when they hold no
// transform, and named for each kind of tile.
#include "imaging/world_file.h"

#include <gtest/gtest.h>

#include "support/error.h"
#include "test_support.h"

namespace sliceva {
namespace {

using test::ScratchDir;
using test::WriteFile;

struct FoundCase {
    const char* source;
    const char* worldFile;  // name beside it
    const char* text;
    bool placed;  // false: the split must refuse the source
};

const FoundCase kFoundCases[] = {
    {"pic.jpg", "pic.jgw", "2\n0\n0\n-2\n101\n199\n", true},
    {"pic.jpg", "pic.jpgw", "2 0 0 -2 101 199", true},
    {"PIC.PNG", "PIC.PGW", "2\r\n0\r\n0\r\n-2\r\n101\r\n199\r\n", true},
    {"pic.tif", "pic.wld", "  2.0e0\n0\n0\n-2\n101\n199\n\n", true},
    {"pic.png", "pic.pgw", "2\n0\n0\n-2\n101\n", false},        // five numbers
    {"pic.png", "pic.pgw", "2\n0\n0\n-2\n101\nx199\n", false},  // not a number
    {"pic.png", "pic.pgw", "0\n0\n0\n0\n101\n199\n", false},    // no pixel size
};

TEST(WorldFile, IsFoundBesideTheSourceAndChecked) {
    for (const FoundCase& c : kFoundCases) {
        ScratchDir dir;
        WriteFile(dir / c.worldFile, c.text);
        IOParams record;
        if (!c.placed) {
            try {
                ReadWorldFile(dir / c.source, record);
                ADD_FAILURE() << c.worldFile << " " << c.text << " was taken";
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()).find(dir / c.worldFile), std::string::npos)
                    << e.what();
            }
            continue;
        }
        ReadWorldFile(dir / c.source, record);
        ASSERT_TRUE(record.georeference.hasTransform()) << c.worldFile;
        const std::array<double, 6> expected{2, 0, 0, -2, 101, 199};
        EXPECT_EQ(WorldFileNumbers(record.georeference), expected) << c.worldFile;
        // The top-left corner of the first pixel, half a pixel up and left of its centre.
        EXPECT_EQ(record.georeference.model[3], 100);
        EXPECT_EQ(record.georeference.model[7], 200);
    }
}

TEST(WorldFile, ThePrjBesideItGivesTheCoordinateSystem) {
    ScratchDir dir;
    WriteFile(dir / "pic.jgw", "1\n0\n0\n-1\n0.5\n-0.5\n");
    WriteFile(dir / "pic.prj", "GEOGCS[\"WGS 84\"]\n");
    IOParams record;
    ReadWorldFile(dir / "pic.jpg", record);
    EXPECT_EQ(record.georeference.wkt, "GEOGCS[\"WGS 84\"]");
}

TEST(WorldFile, ASourceThatHoldsItsPlaceKeepsIt) {
    ScratchDir dir;
    WriteFile(dir / "pic.tfw", "1\n0\n0\n-1\n0.5\n-0.5\n");
    IOParams record;
    record.georeference = GeoreferenceFromWorldFile({3, 0, 0, -3, 7.5, 9.5});
    ReadWorldFile(dir / "pic.tif", record);
    EXPECT_EQ(WorldFileNumbers(record.georeference),
              (std::array<double, 6>{3, 0, 0, -3, 7.5, 9.5}));
}

TEST(WorldFile, EachTileKindGetsItsOwnName) {
    Georeference placed = GeoreferenceFromWorldFile({1, 0, 0, -1, 0.5, -0.5});
    Georeference withSystem = placed;
    withSystem.wkt = "GEOGCS[\"WGS 84\"]";
    struct Case {
        const Georeference* geo;
        const char* extension;
        bool worldFileForTiff;
        std::vector<std::string> expected;
    };
    const Georeference none;
    const Case cases[] = {
        {&withSystem, ".jpg", false, {".jgw", ".prj"}},
        {&withSystem, ".jpeg", false, {".jgw", ".prj"}},
        {&withSystem, ".png", false, {".pgw", ".prj"}},
        {&withSystem, ".bmp", false, {".bpw", ".prj"}},
        {&withSystem, ".gif", false, {".gfw", ".prj"}},
        {&withSystem, ".PNG", false, {".PGW", ".PRJ"}},
        {&withSystem, ".tif", false, {}},
        {&withSystem, ".tif", true, {".tfw", ".prj"}},
        {&placed, ".jpg", false, {".jgw"}},
        {&none, ".jpg", false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TileSidecarExtensions(*c.geo, c.extension, c.worldFileForTiff), c.expected)
            << c.extension;
}

}  // namespace
}  // namespace sliceva
