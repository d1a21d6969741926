/*
 * Shared test helpers. ScratchDir makes a unique temporary directory with mkdtemp and deletes it
 * when destroyed, giving permissions back first so read-only files do not block removal. WriteFile
 * and ReadFile handle whole files as bytes and throw on failure. RunCommand runs a shell command
 * through popen and collects its output; Succeeds, MustRun, HaveTool and ToolsAvailable build on
 * it, each reporting failure differently. ShellQuote, FileUrl and HeadlessChromium only build
 * strings for those commands.
 */
#include "test_support.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "split/html_page.h"

namespace sliceva::test {

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sliceva-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside the buffer it is given, so the pattern needs a writable
    // buffer and afterwards holds the real name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // Every call uses an error_code, so the destructor never throws; on an error the directory is
    // simply left behind.
    std::error_code ec;
    // Tests make files read-only on purpose; give write permission back before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The add option keeps existing bits; a directory needs write and execute permission
        // before its entries can be removed.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << content;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    // If popen fails, the result keeps its defaults: status -1 and empty output.
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.out.append(buffer.data(), n);
    int status = pclose(pipe);
    // A command ended by a signal also reports -1, the same as one that could not run.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

::testing::AssertionResult Succeeds(const std::string& command) {
    // The parentheses run the command in a subshell, so 2>&1 covers all of it, even a list like
    // "a; b".
    const CommandResult r = RunCommand("( " + command + " ) 2>&1");
    if (r.status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "exit status " << r.status << ": " << command << "\n"
                                         << r.out;
}

std::string MustRun(const std::string& command) {
    const CommandResult r = RunCommand(command);
    if (r.status != 0)
        throw std::runtime_error("exit status " + std::to_string(r.status) + ": " + command);
    return r.out;
}

std::string Trimmed(std::string text) {
    // Only '\n', '\r' and ' ' are removed from the end; tabs and leading blanks stay.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // A single quote cannot appear inside single quotes, so the quoting closes, adds an
        // escaped quote, and reopens: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

bool HaveTool(const std::string& name) {
    return RunCommand("command -v " + ShellQuote(name) + " >/dev/null 2>&1").status == 0;
}

::testing::AssertionResult ToolsAvailable(std::initializer_list<const char*> tools) {
    std::string missing;
    for (const char* tool : tools)
        if (!HaveTool(tool)) missing += std::string(missing.empty() ? "" : ", ") + tool;
    if (missing.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "not installed: " << missing << " (scripts/setup.sh installs the peer tools)";
}

std::string FileUrl(const std::string& path) {
    std::string url = "file://";
    size_t start = 1;  // past the leading '/'
    for (;;) {
        const size_t slash = path.find('/', start);
        url += "/" + PercentEncode(path.substr(
                         start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return url;
        start = slash + 1;
    }
}

std::string HeadlessChromium(const std::filesystem::path& scratch, const std::string& arguments) {
    // timeout stops a browser that hangs; the profile directory sits in scratch, so it is deleted
    // along with the scratch directory.
    return "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic "
           "--no-first-run "
           "--disable-background-networking --disable-component-update --disable-sync "
           "--hide-scrollbars --force-device-scale-factor=1 --user-data-dir=" +
           ShellQuote((scratch / "profile").string()) + " " + arguments;
}

}  // namespace sliceva::test
