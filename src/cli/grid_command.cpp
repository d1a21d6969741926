// sliceva-cli grid IMAGE -o TARGET: a copy of the image with the grid burnt in.
#include "cli/command.h"
#include "cli/line_flags.h"
#include "cli/messages.h"
#include "cli/split_flags.h"
#include "split/gridded_export.h"
#include "support/output_gate.h"
#include "support/path_text.h"

namespace sliceva::cli {
namespace {

class GridCommand final : public Command {
public:
    explicit GridCommand(CLI::App& parent) {
        app_ =
            parent.add_subcommand("grid", "Save a copy of an image with the grid lines burnt in");
        app_->add_option("IMAGE", image_, "The source image")->required();
        app_->add_option("-o,--output", target_,
                         "The file to write; its extension chooses the format")
            ->required();
        AddSplitFlags(*app_, split_, true);
        AddLineFlags(*app_, line_);
        AddLookFlags(*app_, split_.look);
    }

    // Converts the flags, adjusts the target and saves once. The target gains "./" only when it
    // has no slash and is not blank: "out.png" becomes "./out.png", while "dir/out.png" and "   "
    // stay as given.
    int Run() override {
        const SplitOptions split = ToSplitOptions(split_);
        const LineOptions line = ToLineOptions(line_);
        // A fresh grid for this single save, handed to SaveGriddedImage by reference.
        TileGrid grid;
        // A bare file name means the current directory, as it does for every shell tool.
        const std::string target = target_.find('/') == std::string::npos && !Trim(target_).empty()
                                       ? "./" + target_
                                       : target_;
        // Declared before the save, so it holds the source image's path for the whole save and is
        // destroyed when Run returns.
        ProtectedInputs inputs;
        inputs.AddFile(image_);
        try {
            // Mode and look both come from the split flags, as in a batch grid run.
            SaveGriddedImage(image_, target, split.mode, line, grid, split.look);
        } catch (const std::exception& e) {
            // A failed save prints its text and exits 1. Flag conversion errors above, such as a
            // bad --line-colour, are raised outside this try.
            PrintError(ErrorText(e));
            return 1;
        }
        // Reached only when the save returned without raising.
        return 0;
    }

private:
    std::string image_, target_;
    SplitFlags split_;
    LineFlags line_;
};

}  // namespace

std::unique_ptr<Command> MakeGridCommand(CLI::App& parent) {
    return std::make_unique<GridCommand>(parent);
}

}  // namespace sliceva::cli
