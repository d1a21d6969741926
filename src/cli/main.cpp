// sliceva-cli: the splitting operations of sliceva from a shell.
#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/split_command.h"

int main(int argc, char** argv) {
    CLI::App app{"sliceva-cli: cut raster images into a grid of tiles"};
    app.set_version_flag("--version", std::string("sliceva-cli ") + SLICEVA_VERSION);
    app.require_subcommand(1);
    auto& split = sliceva::cli::AddSplitCommand(app);
    try {
        app.parse(argc, argv);
        if (sliceva::cli::SplitCommandChosen(split)) return sliceva::cli::RunSplitCommand(split);
    } catch (const CLI::ParseError& e) {
        // --help and --version come this way with status 0; usage errors exit 2.
        return app.exit(e) == 0 ? 0 : 2;
    }
    return 0;
}
