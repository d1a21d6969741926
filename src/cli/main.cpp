// sliceva-cli: the splitting operations of sliceva from a shell.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "cli/command.h"
#include "cli/messages.h"
#include "support/files.h"
#include "support/user_texts.h"

namespace {

// Standard output is a result like any written file: what it could not take (a full disk,
// /dev/full) fails the command with the reason.
int FlushStandardOutput(int status) {
    // The stream's flush flushes the C stream beneath it: the first failure's errno is the
    // reason.
    errno = 0;
    std::cout.flush();
    int error = std::cout ? 0 : errno;
    if (std::fflush(stdout) != 0 && !error) error = errno;
    if (std::cout && !std::ferror(stdout) && !error) return status;
    sliceva::cli::PrintError(
        sliceva::texts::StandardOutputFailed(std::strerror(error ? error : EIO)));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    sliceva::FailWritesBeyondTheSizeLimit();
    CLI::App app{"sliceva-cli: cut raster images into a grid of tiles"};
    app.set_version_flag("--version", std::string("sliceva-cli ") + SLICEVA_VERSION);
    app.require_subcommand(1);
    std::vector<std::unique_ptr<sliceva::cli::Command>> commands;
    commands.push_back(sliceva::cli::MakeSplitCommand(app));
    commands.push_back(sliceva::cli::MakeJoinCommand(app));
    commands.push_back(sliceva::cli::MakeGridCommand(app));
    commands.push_back(sliceva::cli::MakeBatchCommand(app));
    commands.push_back(sliceva::cli::MakePyramidCommand(app));
    int status = 0;
    try {
        app.parse(argc, argv);
        for (auto& command : commands)
            if (command->Chosen()) {
                status = command->Run();
                break;
            }
    } catch (const CLI::ParseError& e) {
        // --help and --version come this way with status 0; usage errors exit 2.
        status = app.exit(e) == 0 ? 0 : 2;
    } catch (const std::exception& e) {
        // Whatever a command did not catch itself (memory running out, for one) is still
        // a failure with its reason, never an abort.
        sliceva::cli::PrintError(sliceva::cli::ErrorText(e));
        status = 1;
    }
    return FlushStandardOutput(status);
}
