#include "support/app_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "support/files.h"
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
    // Shutdown reports nothing: a folder that cannot go stays where it is.
    static_cast<void>(DeleteTree(tempDir));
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

namespace {

bool IsFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// A CMake build directory holds CMakeCache.txt; multi-configuration generators put the
// programs one level below it.
bool IsBuildTree(const std::string& appDir) {
    if (appDir.empty()) return false;
    const std::filesystem::path dir(appDir);
    return IsFile((dir / "CMakeCache.txt").string()) ||
           IsFile((dir.parent_path().parent_path() / "CMakeCache.txt").string());
}

std::string EnvText(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

std::string DataDirFor(const std::string& appDir) {
    if (IsBuildTree(appDir)) return appDir + "share/sliceva/";
    const std::filesystem::path dir = std::filesystem::path(appDir).parent_path();
    return NormalizeDir((dir.parent_path() / "share/sliceva").string());
}

std::string DataDir() { return DataDirFor(AppDir()); }

std::string SettingsFilePathFor(const std::string& appDir, const std::string& programName,
                                const std::string& configHome) {
    const std::string file = (programName.empty() ? std::string("sliceva") : programName) + ".ini";
    const std::string beside = appDir.empty() ? std::string() : NormalizeDir(appDir) + file;
    if (!beside.empty() && (IsFile(beside) || IsBuildTree(NormalizeDir(appDir)))) return beside;
    if (configHome.empty()) return beside;  // no home to go to: the program's own directory
    return NormalizeDir(configHome) + "sliceva/" + file;
}

std::string ConfigHome() {
    const std::string xdg = EnvText("XDG_CONFIG_HOME");
    // The base directory rules ignore a relative path here.
    if (!xdg.empty() && xdg[0] == '/') return NormalizeDir(xdg);
    std::string home = EnvText("HOME");
    if (home.empty() || home[0] != '/') {
        const passwd* entry = ::getpwuid(::geteuid());
        home = entry && entry->pw_dir ? std::string(entry->pw_dir) : std::string();
    }
    if (home.empty() || home[0] != '/') return std::string();
    return NormalizeDir(home) + ".config/";
}

std::string SettingsFilePath() {
    const std::string module = ModulePath();
    return SettingsFilePathFor(AppDirFor(module), FileNameOf(module, false), ConfigHome());
}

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
    } catch (const std::exception&) {
        // Shutdown reports nothing; a folder that cannot go stays where it is.
    }
}

void SharedStateShutdown() {
    try {
        SharedState& state = State();
        if (!state.started) {
            SharedStateShutdownFor(ModulePath());
            return;
        }
        state.started = false;
        DeleteTempFolder(state.tempDir, state.moduleExt);
    } catch (const std::exception&) {
        // As above: shutdown swallows every error.
    }
}

}  // namespace sliceva
