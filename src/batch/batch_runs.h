#pragma once
// The two batch runs over a directory tree: split (with mirroring and copying) and grid.
#include "batch/batch_frame.h"
#include "split/grid_overlay.h"
#include "split/tile_export.h"

namespace sliceva {

// Splits, mirrors or copies every file below the input directory into the mirrored tree.
BatchOutcome RunBatchSplit(BatchOptions& options, const SplitOptions& split, ProgressSink& progress,
                           NoticeSink& notices);

// Writes every image below the input directory with the grid burnt in into the mirrored
// tree, copying the other files when asked; each image read as `look` has it.
BatchOutcome RunBatchGrid(BatchOptions& options, const SplitModeOptions& split,
                          const LineOptions& line, ProgressSink& progress, NoticeSink& notices,
                          const SourceLook& look = {});

}  // namespace sliceva
