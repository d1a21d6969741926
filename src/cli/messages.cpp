#include "cli/messages.h"

#include <iostream>

#include "support/path_text.h"

namespace sliceva::cli {

void PrintError(const std::string& message) { std::cerr << ReplaceAllText(message, "\r\n", "\n") << '\n'; }

void PrintNotice(const std::string& message) { std::cout << ReplaceAllText(message, "\r\n", "\n") << '\n'; }

}  // namespace sliceva::cli
