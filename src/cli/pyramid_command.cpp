// sliceva-cli pyramid IMAGE -o OUT: a deep-zoom pyramid of one picture.
#include <iostream>
#include <map>
#include <optional>

#include "cli/command.h"
#include "cli/messages.h"
#include "cli/progress_bar.h"
#include "cli/split_flags.h"
#include "pyramid/pyramid_export.h"
#include "pyramid/pyramid_manifest.h"
#include "support/output_gate.h"

namespace sliceva::cli {
namespace {

// The pyramid subcommand. The constructor binds CLI11 options to the fields, and Run turns them
// into PyramidOptions, checks what CLI11 cannot check and builds the pyramid.
class PyramidCommand final : public Command {
public:
    explicit PyramidCommand(CLI::App& parent) {
        app_ = parent.add_subcommand("pyramid", "Make a deep-zoom tile pyramid of one image");
        app_->add_option("IMAGE", image_, "The image")->required();
        app_->add_option(
                "-o,--output", output_,
                "The pyramid: OUT.dzi and OUT_files/ for DZI, the directory OUT for the others")
            ->required();
        // Layout names map to kinds for CheckedTransformer, which accepts them in any letter case
        // and stores the kind in layout_.
        std::map<std::string, PyramidLayoutKind> layouts;
        for (const PyramidLayoutNameEntry& entry : kPyramidLayoutNames)
            layouts.emplace(entry.name, entry.kind);
        app_->add_option("--layout", layout_,
                         "Tile layout: dzi (OUT.dzi, OUT_files/), iiif (OUT/info.json), xyz "
                         "(OUT/Z/X/Y), zoomify (OUT/ImageProperties.xml)")
            ->transform(CLI::CheckedTransformer(layouts, CLI::ignore_case));
        // tile_ and overlap_ stay empty when not given, so Run can pick the default for the chosen
        // layout.
        app_->add_option("--tile", tile_, "Tile size in pixels (254 for DZI, 256 for the others)")
            ->check(CLI::Range(1, 8192));
        app_->add_option("--overlap", overlap_,
                         "Pixels each DZI tile shares with its neighbours (1)")
            ->check(CLI::Range(0, 4096));
        app_->add_option("--format", format_, "Tile format: jpg or png")
            ->check(CLI::IsMember({"jpg", "png"}, CLI::ignore_case));
        app_->add_option("--quality", quality_, "JPEG quality of the tiles (1-100)")
            ->check(CLI::Range(1, 100));
        app_->add_option("--edge", edge_, "XYZ edge tiles: pad (to the tile size) or keep")
            ->check(CLI::IsMember({"pad", "keep"}));
        // A flag, so that the picture after it is not taken for its value.
        skipBlank_ = app_->add_flag("--skip-blank", skipBlankText_,
                                    "Leave out tiles whose every pixel is within T (0-255, "
                                    "default 0) of one colour: --skip-blank[=T]");
        AddLookFlags(*app_, look_);
        app_->add_option("--manifest", manifest_,
                         "Write a JSON manifest of the levels and of every tile (file, level, "
                         "rectangle), the blank ones left out named as skipped");
        app_->add_flag("--zip", zip_,
                       "Write the pyramid as one zip archive, OUT.zip, in place of the tree");
        app_->add_flag("--json", json_,
                       "Print the result (written files, error) as JSON on standard output");
        app_->add_flag("-q,--quiet", quiet_, "No progress bar");
    }

    int Run() override {
        PyramidOptions options;
        options.layout = layout_;
        const bool dzi = layout_ == PyramidLayoutKind::Dzi;
        // DZI tiles default to 254 pixels, the other layouts to 256.
        options.cut.tile = tile_.value_or(dzi ? 254 : 256);
        // The other layouts' viewers place tiles edge to edge.
        if (!dzi && overlap_.value_or(0) != 0)
            throw CLI::ValidationError("--overlap", "only the DZI layout has overlapping tiles");
        // DZI defaults to a 1-pixel overlap, the others to none.
        options.cut.overlap = overlap_.value_or(dzi ? 1 : 0);
        options.padEdges = edge_ == "pad";
        // This check runs after the defaults apply, so --tile 1 with DZI's default overlap of 1 is
        // refused here.
        if (options.cut.overlap >= options.cut.tile)
            throw CLI::ValidationError("--overlap", "the overlap must be smaller than the tile");
        // Lower-casing makes --format PNG give .png.
        options.extension = "." + CLI::detail::to_lower(format_);
        options.quality = quality_;
        options.zip = zip_;
        // count() tells whether --skip-blank was given at all. Without it, blankTolerance keeps
        // its default.
        if (skipBlank_->count() > 0) {
            // The flag alone reads as "true".
            const std::string text = skipBlankText_ == "true" ? "" : skipBlankText_;
            // Allowing at most three digits keeps stoi from overflowing. "8" gives 8, "256" passes
            // this test but is refused by the next one, and "1000" and "-1" are refused here.
            const bool number =
                text.empty() ||
                (text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos);
            if (!number || (!text.empty() && std::stoi(text) > 255))
                throw CLI::ValidationError("--skip-blank", "T must be a number from 0 to 255");
            options.blankTolerance = text.empty() ? 0 : std::stoi(text);
        }
        options.look = look_;

        // The bar is drawn only when standard error is a terminal, and never with --quiet or
        // --json.
        TerminalProgress progress(!quiet_ && !json_ && TerminalProgress::StderrIsTerminal());
        PyramidResult result;
        std::string error;
        ProtectedInputs inputs;
        inputs.AddFile(image_);
        try {
            BuildPyramid(options, image_, output_, progress, result);
            // The manifest is written only after the pyramid is built, because a failure skips it.
            if (!manifest_.empty()) WritePyramidManifest(options, image_, result, manifest_);
        } catch (const std::exception& e) {
            // Erasing the bar first keeps the error message off the progress line.
            progress.ProgressClose();
            error = ErrorText(e);
            PrintError(error);
        }
        // The JSON result is printed after a failure too, with whatever result holds and the
        // error.
        if (json_) {
            nlohmann::json skipped = nlohmann::json::array();
            for (const std::string& path : result.skipped)
                skipped.push_back({{"path", path}, {"reason", "blank"}});
            // The manifest field is null without --manifest or after any error.
            const bool manifest = !manifest_.empty() && error.empty();
            PrintSourceResult(
                image_, result.Written(), error,
                {{"skipped", skipped},
                 {"manifest", manifest ? nlohmann::json(manifest_) : nlohmann::json()}});
        }
        return error.empty() ? 0 : 1;
    }

private:
    std::string image_, output_, format_ = "jpg", edge_ = "pad", manifest_;
    std::string skipBlankText_;  // T of --skip-blank[=T]; "" for the flag alone
    // Kept so that Run can ask whether --skip-blank appeared at all.
    CLI::Option* skipBlank_ = nullptr;
    SourceLook look_;
    PyramidLayoutKind layout_ = PyramidLayoutKind::Dzi;
    std::optional<int> tile_, overlap_;
    int quality_ = 80;
    bool quiet_ = false, json_ = false, zip_ = false;
};

}  // namespace

std::unique_ptr<Command> MakePyramidCommand(CLI::App& parent) {
    return std::make_unique<PyramidCommand>(parent);
}

}  // namespace sliceva::cli
