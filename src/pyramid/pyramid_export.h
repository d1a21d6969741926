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
};

// What a pyramid run did; filled as it goes, so that after an Error it still tells what was
// written up to the failure.
struct PyramidResult {
    IOParams source;
    std::vector<std::string> tiles;         // every tile written, in the order cut
    std::vector<std::string> descriptions;  // the layout's description files
    std::vector<std::string> Written() const;
};

// Builds the pyramid of `sourcePath` at `output` (the layout decides what that names).
// Raises "图像加载失败!<path>" for a source that cannot be read, and the tile writer's
// errors for a tile that cannot be written.
void BuildPyramid(const PyramidOptions& options, const std::string& sourcePath,
                  const std::string& output, ProgressSink& progress, PyramidResult& result);

}  // namespace sliceva
