#pragma once
// The tile layouts a deep-zoom viewer reads. Every layout is made from the same levels:
// level 0 is the picture, each next level the one above reduced 2x2 (sizes rounded up),
// down to one pixel. A layout names the tiles of the levels it keeps and writes the
// description its viewer opens first.
#include <memory>
#include <string>
#include <vector>

#include "imaging/bitmap.h"

namespace sliceva {

enum class PyramidLayoutKind { Dzi, Iiif, Xyz, Zoomify };

// Each layout with its name on the command line and in the manifest.
struct PyramidLayoutNameEntry {
    PyramidLayoutKind kind;
    const char* name;
};
inline constexpr PyramidLayoutNameEntry kPyramidLayoutNames[] = {
    {PyramidLayoutKind::Dzi, "dzi"},
    {PyramidLayoutKind::Iiif, "iiif"},
    {PyramidLayoutKind::Xyz, "xyz"},
    {PyramidLayoutKind::Zoomify, "zoomify"}};

// A small text file of a pyramid: its path and its whole text.
struct TextFile {
    std::string path, text;
};

struct LevelSize {
    int width = 0, height = 0;
};

// The levels of a picture, the full size first and a 1x1 level last.
std::vector<LevelSize> PyramidLevelSizes(int width, int height);

// How a level is cut: tiles of `tile` pixels, each widened by `overlap` on every side that
// has a neighbour (clipped at the level's edge).
struct TileCut {
    int tile = 254;
    int overlap = 1;
    int Count(int extent) const { return (extent + tile - 1) / tile; }
    int Start(int index) const { return index == 0 ? 0 : index * tile - overlap; }
    int End(int index, int extent) const {
        const int end = (index + 1) * tile + overlap;
        return end < extent ? end : extent;
    }
};

class PyramidLayout {
public:
    virtual ~PyramidLayout() = default;
    // Whether the tiles of `level` (0 = full size) are written.
    virtual bool Keeps(int level) const = 0;
    // The paths a tile is written under (a small level can also be a whole-picture size).
    virtual std::vector<std::string> TilePaths(int level, int column, int row) const = 0;
    // Gives a cut tile the shape the layout's viewer expects (XYZ pads edge tiles).
    virtual void Dress(Bitmap&) const {}
    // The description files of the finished pyramid, which its viewer opens first.
    virtual std::vector<TextFile> Descriptions() const = 0;
    // The page OUT.html that shows the pyramid with OpenSeadragon; none for a layout the
    // page does not show.
    virtual std::vector<TextFile> ViewerPage() const = 0;
};

struct PyramidShape {
    std::string output;     // the OUT the user named
    std::string extension;  // the tiles' extension with its dot: ".jpg", ".png"
    TileCut cut;
    std::vector<LevelSize> levels;
    bool padEdges = true;  // XYZ: edge tiles filled out to the full tile size
    // The first level that fits in one tile: the top of the layouts that stop there.
    int SingleTileLevel() const;
};

std::unique_ptr<PyramidLayout> MakeDziLayout(const PyramidShape& shape);
std::unique_ptr<PyramidLayout> MakeIiifLayout(const PyramidShape& shape);
std::unique_ptr<PyramidLayout> MakeXyzLayout(const PyramidShape& shape);
std::unique_ptr<PyramidLayout> MakeZoomifyLayout(const PyramidShape& shape);

}  // namespace sliceva

namespace sliceva::pyramid_steps {

// OUT without the extension `extension` (with its dot) where it ends in it: "x.dzi" and
// "x" name the same pyramid.
std::string StripExtension(const std::string& output, const std::string& extension);

// The page `base`.html beside the pyramid at `base`, showing it with OpenSeadragon opened on
// `tileSource`, a JavaScript object whose paths are relative to the page. The page reads a
// fragment "#X,Y,W,H" (the picture's pixels) as the part to show first.
TextFile ViewerPage(const std::string& base, const std::string& tileSource);

// A path below the page's directory, "<base's name><rest>", as a JavaScript string that is
// a relative URL: every name percent-encoded, so no name can end the string or the script.
std::string PageUrl(const std::string& base, const std::string& rest);

// Where the page finds OpenSeadragon, relative to it.
inline constexpr const char* kViewerFolder = "openseadragon/";

}  // namespace sliceva::pyramid_steps
