#include "support/app_paths.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "support/files.h"
#include "support/message_pump.h"
#include "support/path_text.h"

namespace sliceva {
namespace {

struct SharedState {
    bool started = false;
    std::string tempDir;
    std::string moduleExt;  // lower case, with the dot; "" for none
};

SharedState& State() {
    static SharedState state;
    return state;
}

// Programs here carry no extension; one still named ".exe" is treated alike. Any other
// extension means a renamed copy that must not take its folder away.
void DeleteTempFolder(const std::string& tempDir, const std::string& moduleExt) {
    if (tempDir.empty()) return;
    if (moduleExt != "" && moduleExt != ".exe") return;
    DeleteTree(tempDir);
}

}  // namespace

std::string ModulePath() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::string();
    return Trim(exe.string());
}

std::string AppDirFor(const std::string& modulePath) {
    // FileDirOf already ends in '/'; a bare name has no directory and gives "".
    return FileDirOf(modulePath);
}

std::string AppDir() { return AppDirFor(ModulePath()); }

std::string TempDirFor(const std::string& modulePath) {
    const std::string name = FileNameOf(modulePath, false);
    const std::string dir = AppDirFor(modulePath);
    // Without a known program file there is no folder of ours to name.
    if (dir.empty() || name.empty()) return std::string();
    return dir + "temp_" + name + "/";
}

std::string TempDir() { return TempDirFor(ModulePath()); }

void SharedStateStartupFor(const std::string& modulePath) {
    SharedState& state = State();
    if (state.started) return;
    state.tempDir = TempDirFor(modulePath);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    state.moduleExt = FileExtOf(Trim(modulePath), true);
    state.started = true;
}

void SharedStateStartup() { SharedStateStartupFor(ModulePath()); }

void SharedStateShutdownFor(const std::string& modulePath) {
    try {
        DeleteTempFolder(TempDirFor(modulePath), FileExtOf(Trim(modulePath), true));
    } catch (...) {
        // Shutdown reports nothing; a folder that cannot go stays where it is.
    }
}

void SharedStateShutdown() {
    try {
        // The message loop is over by now; there is nothing left to pump.
        SetMessagePump(nullptr);
        SharedState& state = State();
        if (!state.started) {
            SharedStateShutdownFor(ModulePath());
            return;
        }
        state.started = false;
        DeleteTempFolder(state.tempDir, state.moduleExt);
    } catch (...) {
        // As above: shutdown swallows every error.
    }
}

}  // namespace sliceva
