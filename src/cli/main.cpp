// sliceva-cli: the splitting operations of sliceva from a shell.
#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/messages.h"

int main(int argc, char** argv) {
    CLI::App app{"sliceva-cli: cut raster images into a grid of tiles"};
    app.set_version_flag("--version", std::string("sliceva-cli ") + SLICEVA_VERSION);
    app.require_subcommand(1);
    std::vector<std::unique_ptr<sliceva::cli::Command>> commands;
    commands.push_back(sliceva::cli::MakeSplitCommand(app));
    commands.push_back(sliceva::cli::MakeJoinCommand(app));
    commands.push_back(sliceva::cli::MakeGridCommand(app));
    commands.push_back(sliceva::cli::MakeBatchCommand(app));
    try {
        app.parse(argc, argv);
        for (auto& command : commands)
            if (command->Chosen()) return command->Run();
    } catch (const CLI::ParseError& e) {
        // --help and --version come this way with status 0; usage errors exit 2.
        return app.exit(e) == 0 ? 0 : 2;
    } catch (const std::exception& e) {
        // Whatever a command did not catch itself (memory running out, for one) is still
        // a failure with its reason, never an abort.
        sliceva::cli::PrintError(sliceva::cli::ErrorText(e));
        return 1;
    }
    return 0;
}
