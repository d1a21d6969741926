#pragma once
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

// The result of a command over one source (split, pyramid) as one line of JSON on standard
// output: the source, every file written, the error (null after a success), and the fields
// of `extra` beside them. Text that is no UTF-8 is replaced, not refused.
void PrintSourceResult(const std::string& source, const std::vector<std::string>& written,
                       const std::string& error, nlohmann::json extra = nlohmann::json::object());

}  // namespace sliceva::cli
