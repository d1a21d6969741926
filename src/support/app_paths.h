#pragma once
// Where the program lives, its temporary folder, and the process-wide set-up made once
// before the main window exists and undone once after it is gone.
#include <string>

namespace sliceva {

// Full path of the running program file (from /proc/self/exe), trimmed; "" if unknown.
std::string ModulePath();

// Directory of the program file, ending in '/'.
std::string AppDir();
std::string AppDirFor(const std::string& modulePath);

// Where the program's shared files lie, ending in '/': AppDir + "share/sliceva/" for a
// program run from its build tree, else the "share/sliceva/" beside the program's directory
// (/usr/bin/ gives /usr/share/sliceva/).
std::string DataDir();
std::string DataDirFor(const std::string& appDir);

// AppDir + "temp_" + program file name without extension + '/'. Not created here.
std::string TempDir();
std::string TempDirFor(const std::string& modulePath);

// The settings file. Beside the program (program file name without extension + ".ini")
// for a portable copy, that is when that file is already there, and for a program run
// from its build tree (a CMakeCache.txt beside it or one directory up). An installed
// program keeps it in ConfigHome() + "sliceva/", whoever runs it: a program directory
// such as /usr/bin is no place for one user's options, even when it is writable.
std::string SettingsFilePath();
std::string SettingsFilePathFor(const std::string& appDir, const std::string& programName,
                                const std::string& configHome);

// The user's configuration directory, ending in '/': $XDG_CONFIG_HOME when it is an
// absolute path, else $HOME/.config/, else the home directory of the user database's
// entry + ".config/"; "" when none is known.
std::string ConfigHome();

// Seeds the random generator and keeps the temporary folder and the program file's
// extension for the shutdown. Runs once; later calls before a shutdown do nothing.
void SharedStateStartup();
void SharedStateStartupFor(const std::string& modulePath);

// Deletes the kept temporary folder when the program file has no extension or ".exe"
// (a renamed tool.bin keeps its folder). Swallows every error. Without a start-up
// before it, the running program file decides. Runs once per start-up.
void SharedStateShutdown();
// The same rule for the given program file, without the kept state.
void SharedStateShutdownFor(const std::string& modulePath);

}  // namespace sliceva
