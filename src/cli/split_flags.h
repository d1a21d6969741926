#pragma once
// The option bar as command-line flags, shared by split, grid and batch.
#include <CLI/CLI.hpp>

#include <string>

#include "split/tile_export.h"

namespace sliceva::cli {

struct SplitFlags {
    std::string columns = "2";
    std::string rows = "2";
    std::string tile;  // "WxH" switches to split by size
    std::string format = "orig";
    std::string prefix;
    bool noHtml = false;
    unsigned threads = 0;
};

// With `modeOnly` just the split-mode flags (--cols, --rows, --tile).
void AddSplitFlags(CLI::App& command, SplitFlags& flags, bool modeOnly = false);
// Raises CLI::ValidationError for a malformed --tile or --format.
SplitOptions ToSplitOptions(const SplitFlags& flags);

}  // namespace sliceva::cli
