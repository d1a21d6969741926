// sliceva-cli pyramid IMAGE -o OUT: a deep-zoom pyramid of one picture.
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli/command.h"
#include "cli/messages.h"
#include "cli/progress_bar.h"
#include "pyramid/pyramid_export.h"
#include "support/output_gate.h"

namespace sliceva::cli {
namespace {

class PyramidCommand final : public Command {
public:
    explicit PyramidCommand(CLI::App& parent) {
        app_ = parent.add_subcommand("pyramid", "Make a deep-zoom tile pyramid of one image");
        app_->add_option("IMAGE", image_, "The image")->required();
        app_->add_option("-o,--output", output_,
                         "The pyramid: OUT.dzi and OUT_files/ for the DZI layout")
            ->required();
        const std::map<std::string, PyramidLayoutKind> layouts{{"dzi", PyramidLayoutKind::Dzi}};
        app_->add_option("--layout", layout_, "Tile layout: dzi")
            ->transform(CLI::CheckedTransformer(layouts, CLI::ignore_case));
        app_->add_option("--tile", tile_, "Tile size in pixels (254 for DZI)")
            ->check(CLI::Range(1, 8192));
        app_->add_option("--overlap", overlap_, "Pixels each tile shares with its neighbours (1 for DZI)")
            ->check(CLI::Range(0, 4096));
        app_->add_option("--format", format_, "Tile format: jpg or png")
            ->check(CLI::IsMember({"jpg", "png"}, CLI::ignore_case));
        app_->add_option("--quality", quality_, "JPEG quality of the tiles (1-100)")
            ->check(CLI::Range(1, 100));
        app_->add_flag("--json", json_,
                       "Print the result (written files, error) as JSON on standard output");
        app_->add_flag("-q,--quiet", quiet_, "No progress bar");
    }

    int Run() override {
        PyramidOptions options;
        options.layout = layout_;
        options.cut.tile = tile_.value_or(254);
        options.cut.overlap = overlap_.value_or(1);
        if (options.cut.overlap >= options.cut.tile)
            throw CLI::ValidationError("--overlap", "the overlap must be smaller than the tile");
        options.extension = "." + CLI::detail::to_lower(format_);
        options.quality = quality_;

        TerminalProgress progress(!quiet_ && !json_ && TerminalProgress::StderrIsTerminal());
        PyramidResult result;
        std::string error;
        ProtectedInputs inputs;
        inputs.AddFile(image_);
        try {
            BuildPyramid(options, image_, output_, progress, result);
        } catch (const std::exception& e) {
            progress.ProgressClose();
            error = ErrorText(e);
            PrintError(error);
        }
        if (json_) {
            nlohmann::json out = {{"source", image_}, {"written", result.Written()}};
            out["error"] = error.empty() ? nlohmann::json() : nlohmann::json(error);
            std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        }
        return error.empty() ? 0 : 1;
    }

private:
    std::string image_, output_, format_ = "jpg";
    PyramidLayoutKind layout_ = PyramidLayoutKind::Dzi;
    std::optional<int> tile_, overlap_;
    int quality_ = 80;
    bool quiet_ = false, json_ = false;
};

}  // namespace

std::unique_ptr<Command> MakePyramidCommand(CLI::App& parent) {
    return std::make_unique<PyramidCommand>(parent);
}

}  // namespace sliceva::cli
