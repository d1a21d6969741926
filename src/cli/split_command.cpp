// sliceva-cli split IMAGE -o DIR: one image into tile files and an HTML page.
#include <unistd.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/command.h"
#include "cli/messages.h"
#include "cli/progress_bar.h"
#include "cli/split_flags.h"
#include "imaging/image_stream.h"
#include "imaging/srgb_convert.h"
#include "split/lossless_split.h"
#include "split/manifest.h"
#include "split/tile_export.h"
#include "support/error.h"
#include "support/output_gate.h"
#include "support/path_text.h"
#include "support/user_texts.h"

namespace sliceva::cli {
namespace {

class SplitCommand final : public Command {
public:
    explicit SplitCommand(CLI::App& parent) {
        app_ = parent.add_subcommand("split", "Cut one image into tile files and an HTML page");
        app_->add_option("IMAGE", image_, "The image to split")->required();
        app_->add_option("-o,--output", output_, "Directory for the tiles")->required();
        AddSplitFlags(*app_, flags_);
        AddCutFlags(*app_, flags_);
        AddLookFlags(*app_, flags_.look);
        app_->add_flag("--list", list_, "Print the path of every written tile on standard output");
        app_->add_option("--manifest", manifest_,
                         "Write a JSON manifest of the source and every tile (rectangle, format, "
                         "SHA-256) to FILE");
        app_->add_flag(
            "--lossless", lossless_,
            "JPEG source and JPEG tiles: cut the tiles from the source's DCT coefficients, "
            "without re-encoding; every inner tile edge must lie on the source's iMCU grid");
        app_->add_flag(
            "--json", json_,
            "Print the result (written files, manifest, error) as JSON on standard output");
        app_->add_flag("-q,--quiet", quiet_, "No progress bar");
    }

    int Run() override {
        const SplitOptions options = ToSplitOptions(flags_);
        const std::string outputDir = NormalizeDir(output_);
        if (outputDir.empty())
            throw CLI::ValidationError("--output", "the output directory is blank");
        CheckOverlap(options);
        if (lossless_) CheckLossless(options);

        TerminalProgress progress(!quiet_ && !json_ && TerminalProgress::StderrIsTerminal());
        SplitResult result;
        std::string error;
        ProtectedInputs inputs;
        inputs.AddFile(image_);
        try {
            if (lossless_)
                SplitJpegLosslessly(options, image_, outputDir, ProgressMode::OwnWindow, progress,
                                    result);
            else
                SplitImageToFiles(options, image_, outputDir, ProgressMode::OwnWindow, progress,
                                  result);
            if (!manifest_.empty()) {
                // The manifest describes the tiles: it may not take the place of one.
                for (const std::string& tile : result.WrittenTiles()) inputs.AddFile(tile);
                WriteManifest(BuildManifest(image_, result, lossless_, manifest_), manifest_);
            }
        } catch (const std::exception& e) {
            progress.ProgressClose();
            error = ErrorText(e);
            PrintError(error);
        }
        // Not an error: the tiles are there, their colours may shift in viewers.
        if (result.format.row && ProfileLostIn(result.source, result.format.row->fileType))
            PrintError(texts::ProfileNotCarried(std::string(result.format.row->fileType), image_));
        if (json_) {
            // Every file the split wrote, as a batch lists them: the tiles, then the page.
            const bool manifest = !manifest_.empty() && error.empty();
            PrintSourceResult(
                image_, result.Written(), error,
                {{"manifest", manifest ? nlohmann::json(manifest_) : nlohmann::json()},
                 {"skipped", result.BlankTiles()}});
        } else if (list_) {
            // Paths go out as they are to a pipe; a terminal gets their control characters escaped.
            const bool terminal = ::isatty(STDOUT_FILENO) == 1;
            // The tiles, each with the files written beside it; not the page.
            for (const std::string& path : result.Written())
                if (path != result.page)
                    std::cout << (terminal ? EscapeControls(path) : path) << '\n';
        }
        return error.empty() ? 0 : 1;
    }

private:
    // An overlap as large as the tiles of an even split is known once the picture's size
    // is: a usage error all the same, found before anything is written.
    void CheckOverlap(const SplitOptions& options) const {
        if (options.cut.overlap == Overlap{}) return;
        const std::unique_ptr<ImageReader> header = OpenSourceReader(image_, options.look);
        if (!header) return;  // the split itself reports a picture it cannot read
        TileGrid grid;
        try {
            ComputeGrid(options.mode, header->width(), header->height(), image_, grid);
        } catch (const Error&) {
            return;  // and a grid that cannot be made
        }
        const Overlap pixels = OverlapPixels(options.cut, grid);
        if (pixels.x >= grid.TileWidth || pixels.y >= grid.TileHeight)
            throw CLI::ValidationError("--overlap", "the overlap (" + std::to_string(pixels.x) +
                                                        "x" + std::to_string(pixels.y) +
                                                        " pixels) must be smaller than the " +
                                                        std::to_string(grid.TileWidth) + "x" +
                                                        std::to_string(grid.TileHeight) + " tiles");
    }

    // A lossless split that cannot be done is a usage error, found before anything is
    // written: the source and the tiles must be JPEG and the inner tile edges on the grid.
    void CheckLossless(const SplitOptions& options) const {
        if (const std::string refusal = LosslessRefusal(options, image_); !refusal.empty())
            throw CLI::ValidationError("--lossless", refusal);
        JpegLayout layout;
        if (!ReadJpegLayout(image_, layout))
            throw CLI::ValidationError(
                "--lossless", "the transform cannot read the sampling layout of " + image_);
        TileGrid grid;
        try {
            grid = PlanGrid(options.mode, options.cut, layout.width, layout.height, image_);
        } catch (const Error&) {
            return;  // the split itself reports a grid that cannot be made
        }
        if (const std::string edge = OffGridEdge(
                PlanGridLines(grid, layout.width, layout.height, options.mode, options.cut),
                layout);
            !edge.empty())
            throw CLI::ValidationError("--lossless", edge);
    }

    std::string image_, output_, manifest_;
    SplitFlags flags_;
    bool list_ = false, quiet_ = false, lossless_ = false, json_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeSplitCommand(CLI::App& parent) {
    return std::make_unique<SplitCommand>(parent);
}

}  // namespace sliceva::cli
