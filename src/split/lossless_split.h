#pragma once
// Lossless JPEG tiles: where every inner tile edge lies on the source's iMCU grid, a JPEG
// source is cut into JPEG tiles straight from its DCT coefficients (libjpeg-turbo's
// transform), so that the tiles hold the source's own data and cost no encode.
#include <string>
#include <vector>

#include "split/grid.h"
#include "split/tile_export.h"
#include "support/progress.h"

namespace sliceva {

// The size of a JPEG file and the size of its iMCU, the block a lossless cut must follow.
struct JpegLayout {
    int width = 0, height = 0;
    int blockWidth = 0, blockHeight = 0;
};

// Reads the layout from the file's header. False when the file is no JPEG that the
// transform can work on (including sampling layouts it does not know). Raises
// "Cannot open file ..." when the file cannot be read.
[[nodiscard]] bool ReadJpegLayout(const std::string& path, JpegLayout& layout);

// The first edge of a tile file in the plan (PlanGridLines is enough) that does not lie on
// the iMCU grid, described for the user ("the left edge of column 2 (x = 300) is not on the
// source's 16 x 16 iMCU grid"), or a column or row padded past the picture; an empty text
// when every file can be cut losslessly. The image's own right and bottom edges may lie
// anywhere.
[[nodiscard]] std::string OffGridEdge(const TilePlan& plan, const JpegLayout& layout);

// Why a split with these options cannot be lossless, or an empty text when it can: the
// source must be a JPEG file and the tiles JPEG files.
[[nodiscard]] std::string LosslessRefusal(const SplitOptions& options,
                                          const std::string& sourcePath);

// SplitImageToFiles for a JPEG source with JPEG tiles, cutting every tile losslessly:
// the same plan, names, order, result, progress and HTML page. Each tile gets the record a
// re-encoded tile would (EXIF with orientation 1 and a new thumbnail, the segments, IPTC,
// resolution, progressive mode). Raises Error when the source is not such a JPEG, when a
// tile edge is off the iMCU grid (naming the edge), or when a tile cannot be made.
void SplitJpegLosslessly(const SplitOptions& options, const std::string& sourcePath,
                         const std::string& outputDir, ProgressMode progressMode,
                         ProgressSink& progress, SplitResult& result);

}  // namespace sliceva
