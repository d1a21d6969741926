// sliceva-cli: the splitting operations of sliceva from a shell.
#include <CLI/CLI.hpp>

#include <iostream>

int main(int argc, char** argv) {
    CLI::App app{"sliceva-cli: cut raster images into a grid of tiles"};
    app.set_version_flag("--version", std::string("sliceva-cli ") + SLICEVA_VERSION);
    app.require_subcommand(0, 1);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version through this path with status 0.
        const int status = app.exit(e);
        return status == 0 ? 0 : 2;
    }
    if (app.get_subcommands().empty()) {
        std::cout << app.help();
        return 0;
    }
    return 0;
}
