/*
 * Turns text into a form fit for the terminal and prints results. EscapeControls rewrites C0, DEL
 * and C1 bytes as escapes. TerminalText keeps only CR LF pairs as line ends and escapes the pieces
 * between them, and PrintError and PrintNotice send every message through TerminalText.
 * PrintSourceResult writes a command's result as one line of JSON.
 */
#include "cli/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

#include "support/path_text.h"

namespace sliceva::cli {

std::string EscapeControls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        char escape[8] = {};
        // A lone LF is escaped as well, so only the CR LF pairs that TerminalText cuts out ever
        // end a line.
        if (u == '\n')
            out += "\\n";
        else if (u == '\r')
            out += "\\r";
        else if (u == '\t')
            out += "\\t";
        else if (u < 0x20 || u == 0x7F) {
            // ESC (0x1B) becomes the four characters \x1b, which fit the eight-byte buffer with
            // the terminating NUL.
            std::snprintf(escape, sizeof escape, "\\x%02x", u);
            out += escape;
        } else if (u == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080..U+009F: terminals take U+009B as the start of a control sequence.
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(text[++i]));
            out += escape;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string TerminalText(const std::string& message) {
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t brk = message.find("\r\n", start);
        out += EscapeControls(
            message.substr(start, brk == std::string::npos ? std::string::npos : brk - start));
        if (brk == std::string::npos) return out;
        out += '\n';
        start = brk + 2;
    }
}

std::string ErrorText(const std::exception& error) {
    // The system's reason for ENOMEM replaces the library's own text for bad_alloc.
    if (dynamic_cast<const std::bad_alloc*>(&error)) return std::strerror(ENOMEM);
    return error.what();
}

void PrintError(const std::string& message) { std::cerr << TerminalText(message) << '\n'; }

void PrintNotice(const std::string& message) { std::cout << TerminalText(message) << '\n'; }

void PrintSourceResult(const std::string& source, const std::vector<std::string>& written,
                       const std::string& error, nlohmann::json extra) {
    extra["source"] = source;
    extra["written"] = written;
    // An empty error becomes JSON null. The three keys overwrite any keys of the same name in
    // extra.
    extra["error"] = error.empty() ? nlohmann::json() : nlohmann::json(error);
    std::cout << extra.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

}  // namespace sliceva::cli
