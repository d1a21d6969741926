// sliceva-cli split IMAGE -o DIR: one image into tile files and an HTML page.
#include <unistd.h>

#include <iostream>
#include <vector>

#include "cli/command.h"
#include "cli/messages.h"
#include "cli/progress_bar.h"
#include "cli/split_flags.h"
#include "support/path_text.h"

namespace sliceva::cli {
namespace {

class SplitCommand final : public Command {
public:
    explicit SplitCommand(CLI::App& parent) {
        app_ = parent.add_subcommand("split", "Cut one image into tile files and an HTML page");
        app_->add_option("IMAGE", image_, "The image to split")->required();
        app_->add_option("-o,--output", output_, "Directory for the tiles")->required();
        AddSplitFlags(*app_, flags_);
        app_->add_flag("--list", list_, "Print the path of every written tile on standard output");
        app_->add_flag("-q,--quiet", quiet_, "No progress bar");
    }

    int Run() override {
        const SplitOptions options = ToSplitOptions(flags_);
        const std::string outputDir = NormalizeDir(output_);
        if (outputDir.empty()) throw CLI::ValidationError("--output", "the output directory is blank");

        TerminalProgress progress(!quiet_ && TerminalProgress::StderrIsTerminal());
        std::vector<std::string> written;
        TileGrid grid;
        int status = 0;
        try {
            SplitImageToFiles(options, image_, outputDir, kOwnProgressWindow, progress, &written, grid);
        } catch (const std::exception& e) {
            progress.ProgressClose();
            PrintError(ErrorText(e));
            status = 1;
        }
        // Paths go out as they are to a pipe; a terminal gets their control characters escaped.
        const bool terminal = ::isatty(STDOUT_FILENO) == 1;
        if (list_)
            for (const std::string& path : written) std::cout << (terminal ? EscapeControls(path) : path) << '\n';
        return status;
    }

private:
    std::string image_, output_;
    SplitFlags flags_;
    bool list_ = false, quiet_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeSplitCommand(CLI::App& parent) { return std::make_unique<SplitCommand>(parent); }

}  // namespace sliceva::cli
