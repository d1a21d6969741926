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

// AppDir + "temp_" + program file name without extension + '/'. Not created here.
std::string TempDir();
std::string TempDirFor(const std::string& modulePath);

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
