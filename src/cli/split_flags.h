#pragma once
// The option bar as command-line flags, shared by split, grid and batch.
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "split/tile_export.h"

namespace sliceva::cli {

// The --format name of OutputFormat::Source; the others are the formats' extensions.
inline constexpr const char kSourceFormatName[] = "orig";

struct SplitFlags {
    std::string columns = std::to_string(kDefaultCount);
    std::string rows = std::to_string(kDefaultCount);
    std::string tile;  // "WxH" switches to split by size
    std::string format = kSourceFormatName;
    std::string prefix;
    bool noHtml = false;
    unsigned threads = 0;
    bool worldFile = false;
    // The cut rules of a split (AddCutFlags); empty: the defaults.
    std::string overlap, edge, remainder;
    std::string skipBlank;  // --skip-blank[=T]; empty when not given
    SourceLook look;        // AddLookFlags
};

// A whole number from `min` to `max` in decimal digits (leading zeros kept: for the counts
// the text's length matters). Anything else is a usage error.
CLI::Validator NumberText(long min, long max);
// The most tile encoders a split may ask for.
inline constexpr unsigned kMaxThreads = 256;

// With `modeOnly` just the split-mode flags (--cols, --rows, --tile).
void AddSplitFlags(CLI::App& command, SplitFlags& flags, bool modeOnly = false);
// --overlap, --edge and --remainder: how the split command cuts each tile's file.
void AddCutFlags(CLI::App& command, SplitFlags& flags);

// --auto-orient and --srgb: how the source is read before anything is planned.
void AddLookFlags(CLI::App& command, SourceLook& look);
// The --format names: kSourceFormatName, then the extensions of kOutputFormats.
std::vector<std::string> OutputFormatNames();
// Raises CLI::ValidationError for a malformed --tile, --format, --overlap, --edge or
// --remainder, an overlap not smaller than the --tile size, and an --edge with an even split
// or a --remainder with a split by size.
SplitOptions ToSplitOptions(const SplitFlags& flags);

}  // namespace sliceva::cli
