#pragma once
#include <CLI/CLI.hpp>

namespace sliceva::cli {

// Registers `split IMAGE -o DIR` on the application; the returned callback runs it and
// gives the exit status.
struct SplitCommand;
SplitCommand& AddSplitCommand(CLI::App& app);
int RunSplitCommand(const SplitCommand& command);
bool SplitCommandChosen(const SplitCommand& command);

}  // namespace sliceva::cli
