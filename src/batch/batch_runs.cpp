#include "batch/batch_runs.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "imaging/bitmap_helpers.h"
#include "imaging/format_registry.h"
#include "imaging/image_io.h"
#include "split/gridded_export.h"
#include "split/html_page.h"
#include "split/manifest.h"
#include "support/error.h"
#include "support/files.h"
#include "support/path_text.h"
#include "support/user_texts.h"

namespace sliceva {

namespace {

// How a failed step ends a batch run. This is the one place that decides it.
//
// - The mirroring steps tell a source they cannot load and a mirror they cannot save with
//   a notice, and the run ends after the box (BatchOutcome::EndedByNotice).
// - Every other failure (a split, a gridded copy, a copy, a directory that cannot be made)
//   is raised as Error. It ends the run too, and the caller shows the message (the window
//   in its error box).
// - A run that goes on past failures (keepGoing) needs every failure raised, notices
//   included: the frame then records the file and goes on with the next one.
enum class FailureChannel { Notice, Error };

// Ends the step with `text` on its channel: shows the notice and gives false, the step's
// "the run ends here", or raises Error.
bool EndStep(FailureChannel channel, const std::string& text, const BatchOptions& options,
             NoticeSink& notices) {
    if (channel == FailureChannel::Notice && !options.keepGoing) {
        notices.Notice(text);
        return false;
    }
    throw Error(text);
}

// The alpha plane travels with the colour when an image is mirrored.
void MirrorAlpha(Bitmap& image, bool leftRight) {
    if (!image.hasAlpha()) return;
    const int w = image.width(), h = image.height();
    if (leftRight) {
        for (int y = 0; y < h; ++y) std::reverse(image.alphaRow(y), image.alphaRow(y) + w);
        return;
    }
    std::vector<uint8_t> line(size_t(w), 0);
    for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
        std::memcpy(line.data(), image.alphaRow(top), size_t(w));
        std::memcpy(image.alphaRow(top), image.alphaRow(bottom), size_t(w));
        std::memcpy(image.alphaRow(bottom), line.data(), size_t(w));
    }
}

// One mirroring step: load afresh, mirror, save under the output path. Its load and save
// failures end the step through EndStep as notices.
bool MirrorOne(const BatchOptions& options, const std::string& source, const std::string& output,
               bool leftRight, NoticeSink& notices) {
    Bitmap image;
    IOParams params;
    if (!LoadImage(source, image, params))
        return EndStep(FailureChannel::Notice, texts::ImageLoadFailed(source), options, notices);
    if (leftRight)
        MirrorLeftRight(image);
    else
        MirrorTopBottom(image);
    MirrorAlpha(image, leftRight);
    MakeFileDir(output);
    // Never write a mirror over its own source; a link at the output name is replaced.
    if ((!IsSymbolicLink(output) && SameFile(source, output)) || !SaveImage(output, image, params))
        return EndStep(FailureChannel::Notice, texts::ImageSaveFailed(output), options, notices);
    notices.Written(output);
    return true;
}

std::string ManifestPathOf(const std::string& dir, const std::string& source) {
    return dir + TileBaseName(source) + ".manifest.json";
}

// The split step: the tiles, the page and, when asked, the manifest, each reported as
// written (the tiles written before a failure too).
void SplitOne(const BatchOptions& options, const SplitOptions& split, const std::string& source,
              const std::string& dir, ProgressSink& progress, NoticeSink& notices) {
    SplitResult result;
    try {
        SplitImageToFiles(split, source, dir, ProgressMode::CallersSecondaryBar, progress, result);
    } catch (...) {
        // No page after a failure: these are the tiles and the files beside them.
        for (const std::string& file : result.Written()) notices.Written(file);
        throw;
    }
    for (const std::string& file : result.Written()) notices.Written(file);
    if (options.writeManifests) {
        const std::string path = ManifestPathOf(dir, source);
        WriteManifest(BuildManifest(source, result, false, path), path);
        notices.Written(path);
    }
}

// What the split step would write, from the source's header: the tiles that have a
// writer, the page and the manifest.
std::vector<std::string> SplitTargets(const BatchOptions& options, const SplitOptions& split,
                                      const std::string& source, const std::string& dir) {
    // The plan follows the picture as the split reads it (upright, for one): the header
    // of that reading, whose pixels are never asked for.
    const std::unique_ptr<ImageReader> header = OpenSourceReader(source, split.look);
    if (!header) throw Error(texts::ImageLoadFailed(source));
    const TileFormat format = ResolveTileFormat(split, source);
    const TilePlan plan = PlanSplit(split, format, header->width(), header->height(), source);
    std::vector<std::string> targets;
    if (format.writes())
        for (const PlannedTile& tile : plan.tiles) targets.push_back(dir + tile.fileName);
    if (split.writeHtml) targets.push_back(TilePagePath(dir, TileBaseName(source)));
    if (options.writeManifests) targets.push_back(ManifestPathOf(dir, source));
    return targets;
}

// Carries out the actions of a split or grid run, or names what they would write.
class ActionRunner final : public BatchActionRunner {
public:
    ActionRunner(const BatchOptions& options, SplitOptions split, LineOptions line,
                 ProgressSink& progress, NoticeSink& notices)
        : options_(options),
          split_(std::move(split)),
          line_(std::move(line)),
          progress_(progress),
          notices_(notices) {}

    std::vector<std::string> Targets(const BatchAction& action) override {
        if (action.kind == BatchActionKind::Split)
            return SplitTargets(options_, split_, action.source, FileDirOf(action.target));
        return {action.target};
    }

    bool CarryOut(const BatchAction& action) override {
        const std::string& target = action.target;
        // A link at one of the target's directories is replaced before anything is written.
        ReplaceOutputDirLinks(options_.outputDir,
                              action.kind == BatchActionKind::Directory ? target + "/" : target);
        switch (action.kind) {
            case BatchActionKind::Split:
                SplitOne(options_, split_, action.source, FileDirOf(target), progress_, notices_);
                return true;
            case BatchActionKind::MirrorLeftRight:
            case BatchActionKind::MirrorTopBottom:
                return MirrorOne(options_, action.source, target,
                                 action.kind == BatchActionKind::MirrorLeftRight, notices_);
            case BatchActionKind::Grid:
                return GridOne(action.source, target);
            case BatchActionKind::Copy:
                CopyOneFile(action.source, target, progress_);
                notices_.Written(target);
                return true;
            case BatchActionKind::Directory:
                MakeDir(target);
                return true;
        }
        return true;
    }

private:
    // The gridded copy of one image. A failure is raised (EndStep's Error channel).
    bool GridOne(const std::string& source, const std::string& target) {
        // Never write a gridded copy over its own source; a link at the output name is
        // replaced.
        if (!IsSymbolicLink(target) && SameFile(source, target))
            return EndStep(FailureChannel::Error, texts::ImageSaveFailed(target), options_,
                           notices_);
        SaveGriddedImage(source, target, split_.mode, line_, grid_, split_.look);
        notices_.Written(target);
        return true;
    }

    const BatchOptions& options_;
    const SplitOptions split_;  // the grid run fills only its mode and look
    const LineOptions line_;    // the split run leaves it empty
    ProgressSink& progress_;
    NoticeSink& notices_;
    TileGrid grid_;
};

}  // namespace

BatchOutcome RunBatchSplit(BatchOptions& options, const SplitOptions& split, ProgressSink& progress,
                           NoticeSink& notices) {
    static constexpr BatchFrameTexts kTexts{texts::kBatchSplitting, true, true,
                                            texts::kBatchSplitDone};
    ActionRunner runner(options, split, {}, progress, notices);
    return RunBatchFrame(options, kTexts, BatchRunKind::Split, progress, notices, runner);
}

BatchOutcome RunBatchGrid(BatchOptions& options, const SplitModeOptions& split,
                          const LineOptions& line, ProgressSink& progress, NoticeSink& notices,
                          const SourceLook& look) {
    static constexpr BatchFrameTexts kTexts{texts::kBatchGridding, false, false,
                                            texts::kBatchGridDone};
    SplitOptions gridSplit;
    gridSplit.mode = split;
    gridSplit.look = look;
    ActionRunner runner(options, std::move(gridSplit), line, progress, notices);
    return RunBatchFrame(options, kTexts, BatchRunKind::Grid, progress, notices, runner);
}

}  // namespace sliceva
