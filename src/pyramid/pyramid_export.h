#pragma once
// Makes a deep-zoom pyramid of one picture, streamed: the picture is read in bands, every
// level is built from the one above as its rows arrive, and each tile is encoded on the
// worker pool as soon as it is complete.
#include <string>
#include <vector>

#include "imaging/io_params.h"
#include "imaging/source_reader.h"
#include "pyramid/pyramid_layout.h"
#include "support/progress.h"

namespace sliceva {

struct PyramidOptions {
    PyramidLayoutKind layout = PyramidLayoutKind::Dzi;
    TileCut cut;
    SourceLook look;                 // the source upright and/or in sRGB
    std::string extension = ".jpg";  // the tiles' format, with its dot
    int quality = 80;                // JPEG tiles
    bool padEdges = true;            // XYZ edge tiles filled out to the tile size
    unsigned threads = 0;            // tile encoders working at once; 0 = one per core
    bool zip = false;                // one zip archive in place of the tree
    // Tiles whose every pixel lies within this of one colour (or that are fully
    // transparent) are left out; -1 writes every tile.
    int blankTolerance = -1;
};

// One tile of the pyramid as cut: where it lies on its level (0 = full size) and the
// rectangle of that level its file holds.
struct PyramidTile {
    std::string path;
    int level = 0, column = 0, row = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// What a pyramid run did; filled as it goes, so that after an Error it still tells what was
// written up to the failure.
struct PyramidResult {
    IOParams source;
    std::vector<std::string> tiles;         // every tile written, in the order cut
    std::vector<PyramidTile> cut;           // every tile cut, written or left out, in order
    std::vector<std::string> skipped;       // blank tiles left out, in the order cut
    std::vector<LevelSize> levels;          // the pyramid's levels, the full size first
    std::vector<std::string> descriptions;  // the layout's description files
    std::vector<std::string> page;          // the viewer page and the files it loads
    // With a zip archive the paths above name its entries, and the archive is the one file
    // written, once it is complete.
    bool zipped = false;
    std::string archive;
    std::vector<std::string> Written() const;
};

// The archive a zipped pyramid at OUT is written to: OUT (without a ".zip", and for DZI
// without a ".dzi") + ".zip". Its entries are named as the tree beside it would be.
std::string PyramidArchivePath(PyramidLayoutKind layout, const std::string& output);

// Builds the pyramid of `sourcePath` at `output` (the layout decides what that names, and
// with `zip` the archive holds it).
// Beside it the page OUT.html shows it with OpenSeadragon, whose files are copied from
// DataDir() + "openseadragon/" into "openseadragon/" beside the page. Raises
// "图像加载失败!<path>" for a source that cannot be read, "Cannot open file" for viewer
// files that are missing (before anything is written), and the tile writer's errors for
// a tile that cannot be written.
void BuildPyramid(const PyramidOptions& options, const std::string& sourcePath,
                  const std::string& output, ProgressSink& progress, PyramidResult& result);

}  // namespace sliceva
