#pragma once
// Where a picture lies on the map: the GeoTIFF keys as the file stored them, the model
// transform from pixels to map coordinates, and the coordinate system as WKT. A tile carries
// its source's keys with the transform moved to its own top-left pixel.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sliceva {

struct Georeference {
    // GeoKeyDirectory (34735), GeoDoubleParams (34736) and GeoAsciiParams (34737), as read.
    std::vector<uint16_t> keyDirectory;
    std::vector<double> doubleParams;
    std::string asciiParams;
    // The model transformation, row by row (4 x 4, as tag 34264 stores it): raster point
    // (i, j, k, 1) to model (x, y, z, 1). Raster points are those of the keys' raster type
    // (see PixelIsPoint). Empty when the picture has no transform.
    std::vector<double> model;
    std::string wkt;  // the coordinate system, empty when unknown

    bool empty() const { return keyDirectory.empty() && model.empty() && wkt.empty(); }
    bool hasTransform() const { return model.size() == 16; }
};

// Whether the keys say that raster point (0, 0) is the centre of the top-left pixel
// (RasterPixelIsPoint) rather than its outer corner.
bool PixelIsPoint(const Georeference& geo);

// The same place for a tile whose top-left pixel is the source's pixel (x, y): every key
// kept, the transform moved by that many pixels.
Georeference GeoreferenceForTile(const Georeference& geo, int x, int y);

// The place of the picture turned upright by its EXIF `orientation` (1 to 8), the stored
// picture being `width` x `height` pixels: each upright pixel keeps the map point of the
// stored pixel it shows.
Georeference UprightGeoreference(const Georeference& geo, int orientation, int width, int height);

// The affine part of the transform in world-file order A, D, B, E, C, F:
// x = A*column + B*row + C, y = D*column + E*row + F, where (C, F) is the centre of the
// top-left pixel. Only for a georeference with a transform.
std::array<double, 6> WorldFileNumbers(const Georeference& geo);

// The georeference six world-file numbers (A, D, B, E, C, F) describe.
Georeference GeoreferenceFromWorldFile(const std::array<double, 6>& numbers);

// The coordinate system the keys describe as WKT (through libgeotiff and PROJ), or an empty
// text when they describe none PROJ knows.
std::string WktOfKeys(const Georeference& geo);

}  // namespace sliceva
