#include "cli/split_command.h"

#include <iostream>
#include <memory>
#include <vector>

#include "cli/messages.h"
#include "cli/progress_bar.h"
#include "cli/split_flags.h"
#include "support/path_text.h"

namespace sliceva::cli {

struct SplitCommand {
    CLI::App* app = nullptr;
    std::string image;
    std::string output;
    SplitFlags flags;
    bool list = false;
    bool quiet = false;
};

SplitCommand& AddSplitCommand(CLI::App& app) {
    static SplitCommand command;
    command.app = app.add_subcommand("split", "Cut one image into tile files and an HTML page");
    command.app->add_option("IMAGE", command.image, "The image to split")->required();
    command.app->add_option("-o,--output", command.output, "Directory for the tiles")->required();
    AddSplitFlags(*command.app, command.flags);
    command.app->add_flag("--list", command.list, "Print the path of every written tile");
    command.app->add_flag("-q,--quiet", command.quiet, "No progress bar");
    return command;
}

bool SplitCommandChosen(const SplitCommand& command) { return command.app && command.app->parsed(); }

int RunSplitCommand(const SplitCommand& command) {
    const SplitOptions options = ToSplitOptions(command.flags);
    const std::string outputDir = NormalizeDir(command.output);
    if (outputDir.empty()) throw CLI::ValidationError("--output", "the output directory is blank");

    TerminalProgress progress(!command.quiet && TerminalProgress::StderrIsTerminal());
    std::vector<std::string> written;
    TileGrid grid;
    int status = 0;
    try {
        SplitImageToFiles(options, command.image, outputDir, kOwnProgressWindow, progress, &written, grid);
    } catch (const std::exception& e) {
        progress.ProgressClose();
        PrintError(e.what());
        status = 1;
    }
    if (command.list)
        for (const std::string& path : written) std::cout << path << '\n';
    return status;
}

}  // namespace sliceva::cli
