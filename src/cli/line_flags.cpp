/*
 * Registers the grid line width and colour flags and turns them into LineOptions. The width stays
 * text, checked by NumberText at parse time, while the colour is checked and packed only in
 * ToLineOptions.
 */
#include "cli/line_flags.h"

#include <algorithm>
#include <cctype>

#include "cli/split_flags.h"

namespace sliceva::cli {

void AddLineFlags(CLI::App& command, LineFlags& flags) {
    command.add_option("--line-width", flags.width, "Grid line width in pixels")
        ->check(NumberText(0, kNumberFieldMax))
        ->capture_default_str();
    command
        .add_option("--line-colour,--line-color", flags.colour,
                    "Grid line colour, RRGGBB in hexadecimal")
        ->capture_default_str();
}

LineOptions ToLineOptions(const LineFlags& flags) {
    std::string hex = flags.colour;
    // One leading "#" is allowed, so "#FF0000" and "FF0000" both pass.
    if (!hex.empty() && hex[0] == '#') hex.erase(0, 1);
    if (hex.size() != 6 ||
        !std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c); }))
        throw CLI::ValidationError("--line-colour",
                                   "expected RRGGBB in hexadecimal, for example FF0000");
    // Six checked hex digits fit in 24 bits, so stoul cannot overflow. "FF8000" gives red 255,
    // green 128 and blue 0 through the shifts and the uint8_t truncation.
    const uint32_t rgb = uint32_t(std::stoul(hex, nullptr, 16));
    LineOptions line;
    line.widthText = flags.width;
    line.colour = Rgb{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
    return line;
}

}  // namespace sliceva::cli
