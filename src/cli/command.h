#pragma once
// One subcommand of sliceva-cli: it registers its flags, then runs and gives the exit
// status (0 done, 1 the operation failed or a notice ended it; usage errors exit 2
// through CLI11 before a command runs).
#include <CLI/CLI.hpp>
#include <memory>
#include <vector>

namespace sliceva::cli {

class Command {
public:
    virtual ~Command() = default;
    virtual int Run() = 0;
    bool Chosen() const { return app_ && app_->parsed(); }

protected:
    CLI::App* app_ = nullptr;
};

std::unique_ptr<Command> MakeSplitCommand(CLI::App& parent);
std::unique_ptr<Command> MakeJoinCommand(CLI::App& parent);
std::unique_ptr<Command> MakeGridCommand(CLI::App& parent);
std::unique_ptr<Command> MakeBatchCommand(CLI::App& parent);
std::unique_ptr<Command> MakePyramidCommand(CLI::App& parent);

}  // namespace sliceva::cli
