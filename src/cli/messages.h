#pragma once
#include <string>

namespace sliceva::cli {

// Prints one of the system's messages on standard error; its CR LF line breaks become
// plain line ends for the terminal.
void PrintError(const std::string& message);
// The same on standard output, for notices.
void PrintNotice(const std::string& message);

}  // namespace sliceva::cli
