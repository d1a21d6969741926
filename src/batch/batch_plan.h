#pragma once
// What a batch run does with each file and directory, decided before anything is done: a
// dry run lists these actions, a real run carries them out one by one.
#include <string>
#include <vector>

#include "batch/batch_options.h"

namespace sliceva {

// The image-type list: a file is an image when it holds its type key followed by ",".
inline constexpr const char kImageTypeList[] =
    ",*.jpg,*.tif,*.bmp,*.png,*.gif,*.ico,*.emf,*.wmf,*.heic,*.avif,*.webp,*.jxl,";
bool IsImageType(const std::string& typeKey);

enum class BatchRunKind { Split, Grid };

enum class BatchActionKind {
    Split,            // cut the source into tiles beside `target`, with page and manifest
    MirrorLeftRight,  // write the source mirrored left to right to `target`
    MirrorTopBottom,  // write the source mirrored top to bottom to `target`
    Grid,             // write the source with the grid burnt in to `target`
    Copy,             // copy the source to `target`
    Directory,        // make the directory `target`, the mirror of the directory `source`
};

struct BatchAction {
    BatchActionKind kind;
    std::string source;
    std::string target;  // the mirrored path; a split writes into its directory

    bool operator==(const BatchAction&) const = default;
};

// The word that names the action in a dry run's listing ("split", "copy", ...).
const char* ActionName(BatchActionKind kind);

// The actions for one file of the scan, in the order they are carried out; `output` is the
// file's mirrored path. The one place that decides, from the options, which files a run
// splits, mirrors, grids or copies.
std::vector<BatchAction> PlanFileActions(BatchRunKind run, const BatchOptions& options,
                                         const std::string& source, const std::string& output);

// The directories the run recreates after the files, each mirrored from the scanned
// directories `dirs`: all of them when the other files are copied with empty directories.
std::vector<BatchAction> PlanDirectoryActions(const BatchOptions& options,
                                              const std::vector<std::string>& dirs);

}  // namespace sliceva
