#pragma once
#include <exception>
#include <string>

namespace sliceva::cli {

// The text with its control characters (C0, DEL and the C1 range) shown as escapes such
// as "\x1b", so that a file name cannot steer the terminal. Line breaks are escaped too.
std::string EscapeControls(const std::string& text);
// A message for the terminal: its CR LF line breaks become plain line ends, anything else
// is escaped.
std::string TerminalText(const std::string& message);
// The text of a raised error: the system's message, or the reason when memory ran out.
std::string ErrorText(const std::exception& error);

// Prints one of the system's messages on standard error as TerminalText.
void PrintError(const std::string& message);
// The same on standard output, for notices.
void PrintNotice(const std::string& message);

}  // namespace sliceva::cli
