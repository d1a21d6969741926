#pragma once
#include <CLI/CLI.hpp>
#include <string>

#include "split/grid_overlay.h"

namespace sliceva::cli {

struct LineFlags {
    std::string width = std::to_string(kDefaultLineWidth);
    std::string colour = "000000";
};

void AddLineFlags(CLI::App& command, LineFlags& flags);
// Raises CLI::ValidationError for a colour that is not RRGGBB.
LineOptions ToLineOptions(const LineFlags& flags);

}  // namespace sliceva::cli
