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
// Runs a command (standard error joined to its output) for ASSERT_TRUE: the failure carries
// the command and what it said.
::testing::AssertionResult Succeeds(const std::string& command);
// Runs a command that must succeed and returns its standard output; throws otherwise, which
// fails the test with the command in the message.
std::string MustRun(const std::string& command);
// The text without trailing line ends and blanks.
std::string Trimmed(std::string text);
// Quotes a text for the shell.
std::string ShellQuote(const std::string& text);
bool HaveTool(const std::string& name);
// A file URL for a local path, each segment percent-encoded.
std::string FileUrl(const std::string& path);
// The shell command that runs headless Chromium with `arguments` (a screenshot, a dump of
// the page), its profile kept in `scratch`.
std::string HeadlessChromium(const std::filesystem::path& scratch, const std::string& arguments);
// Whether every named peer tool is installed, for ASSERT_TRUE: scripts/setup.sh installs
// them all, so a missing one is a broken setup to report, not a test to skip.
::testing::AssertionResult ToolsAvailable(std::initializer_list<const char*> tools);

}  // namespace sliceva::test
