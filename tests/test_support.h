#pragma once
// Small helpers shared by the core tests: a scratch directory removed afterwards,
// file writing and reading, and running a peer tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

namespace sliceva::test {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The directory as a text ending in '/', the way the helpers hand directories around.
    std::string dir() const { return path_.string() + "/"; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

struct CommandResult {
    int status = -1;  // exit status, or -1 when the command could not run
    std::string out;  // standard output
};
// Runs a shell command; standard error is left alone unless the command redirects it.
CommandResult RunCommand(const std::string& command);
// Quotes a text for the shell.
std::string ShellQuote(const std::string& text);
bool HaveTool(const std::string& name);
// Whether every named peer tool is installed, for ASSERT_TRUE: scripts/setup.sh installs
// them all, so a missing one is a broken setup to report, not a test to skip.
::testing::AssertionResult ToolsAvailable(std::initializer_list<const char*> tools);

}  // namespace sliceva::test
