/*
 * Turns one scanned file, or the scanned directories, into the actions a batch run carries out or,
 * in a dry run, lists. The split run may split and mirror an image of a checked type, and the
 * other run grids any image type. A file left without an action is copied when copying is on.
 */
#include "batch/batch_plan.h"

namespace sliceva {

bool IsImageType(const std::string& typeKey) {
    // The trailing comma keeps a key from matching the start of a longer one: "*.tif," is not
    // found inside "*.tiff,".
    return std::string(kImageTypeList).find(typeKey + ",") != std::string::npos;
}

const char* ActionName(BatchActionKind kind) {
    switch (kind) {
        case BatchActionKind::Split:
            return "split";
        case BatchActionKind::MirrorLeftRight:
            return "mirror left to right";
        case BatchActionKind::MirrorTopBottom:
            return "mirror top to bottom";
        case BatchActionKind::Grid:
            return "grid";
        case BatchActionKind::Copy:
            return "copy";
        case BatchActionKind::Directory:
            return "directory";
    }
    // Reached only for a value outside the enumerators, which falls back to the copy name.
    return "copy";
}

namespace {

// The split run: an image of a checked type is split (in a tagged directory only, when
// asked) and mirrored by the mirroring boxes; a file that none of them takes is copied.
void PlanSplitRun(const BatchOptions& options, const std::string& source, const std::string& output,
                  std::vector<BatchAction>& actions) {
    const std::string key = TypeKey(output);
    // A non-image file gets no split or mirror action, so it falls through to the copy step in
    // PlanFileActions.
    if (!IsImageType(key)) return;
    if (IsTypeChecked(options.splitTypes, key) &&
        (!options.taggedOnly || IsTaggedDirectory(options.splitTags, source)))
        actions.push_back({BatchActionKind::Split, source, output});
    // Both mirrorings write the same name: the top-bottom one comes last and stays.
    if (options.mirrorLeftRight && IsTypeChecked(options.mirrorLrTypes, key) &&
        IsTaggedDirectory(options.mirrorLrTags, source))
        actions.push_back({BatchActionKind::MirrorLeftRight, source, output});
    if (options.mirrorTopBottom && IsTypeChecked(options.mirrorTbTypes, key) &&
        IsTaggedDirectory(options.mirrorTbTags, source))
        actions.push_back({BatchActionKind::MirrorTopBottom, source, output});
}

}  // namespace

std::vector<BatchAction> PlanFileActions(BatchRunKind run, const BatchOptions& options,
                                         const std::string& source, const std::string& output) {
    std::vector<BatchAction> actions;
    if (run == BatchRunKind::Split)
        PlanSplitRun(options, source, output, actions);
    else if (IsImageType(TypeKey(output)))
        actions.push_back({BatchActionKind::Grid, source, output});
    if (actions.empty() && options.copyOthers)
        actions.push_back({BatchActionKind::Copy, source, output});
    return actions;
}

std::vector<BatchAction> PlanDirectoryActions(const BatchOptions& options,
                                              const std::vector<std::string>& dirs) {
    std::vector<BatchAction> actions;
    // Directories are recreated only when other files are copied too; otherwise no directory
    // action is planned.
    if (!options.copyOthers || !options.copyEmptyDirs) return actions;
    for (const std::string& dir : dirs)
        actions.push_back({BatchActionKind::Directory, dir,
                           MirrorPath(dir, options.inputDir, options.outputDir)});
    return actions;
}

}  // namespace sliceva
