/*
 * Binds the split options to text fields of SplitFlags with CLI11, and later turns those texts
 * into SplitOptions. AddSplitFlags, AddCutFlags and AddLookFlags register the options.
 * ToSplitOptions runs after parsing: it reads the mode first, then hands the overlap, edge and
 * remainder texts to ReadCutFlags, whose checks depend on that mode. DigitsValue is the one number
 * reader behind the overlap, tile, skip-blank, column and row checks. Every refusal is thrown as
 * CLI::ValidationError, which main catches as a parse error.
 */
#include "cli/split_flags.h"

namespace sliceva::cli {

namespace {

// The value of a text of digits, or -1 when it is none or beyond `max`.
long DigitsValue(const std::string& text, long max) {
    // Empty text is no number, so a blank value is refused like a wrong one.
    if (text.empty()) return -1;
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
        // Stopping as soon as the value passes max keeps long from overflowing on long texts: with
        // max 255, "300" fails at its third digit. Signs and spaces fail as non-digits.
        if (value > max) return -1;
    }
    return value;
}

// "N", "NxM" or "P%": the overlap in pixels across and down, or in percent of the tile.
Overlap ParseOverlap(const std::string& text) {
    const auto bad = [&] {
        return CLI::ValidationError("--overlap",
                                    "expected N, NxM or P% (P below 100), not '" + text + "'");
    };
    Overlap overlap;
    if (!text.empty() && text.back() == '%') {
        // "25%" gives 25 across and down with percent set. "100%" and "%" give -1 and are refused.
        const long percent = DigitsValue(text.substr(0, text.size() - 1), 99);
        if (percent < 0) throw bad();
        return {int(percent), int(percent), true};
    }
    // Without an x, the single number serves both ways: "32" is 32x32 and "32x16" is 32 across and
    // 16 down. "x16" or "32x" leave an empty side, which DigitsValue refuses.
    const size_t x = text.find_first_of("xX");
    const long across = DigitsValue(text.substr(0, x), kNumberFieldMax - 1);
    const long down =
        x == std::string::npos ? across : DigitsValue(text.substr(x + 1), kNumberFieldMax - 1);
    if (across < 0 || down < 0) throw bad();
    return {int(across), int(down), false};
}

// keep, shift, drop, pad or pad:RRGGBB; the padding is black unless a colour is given.
void ParseEdge(const std::string& text, CutRules& rules) {
    // "pad:ffffff" splits into the rule "pad" and the colour "ffffff". Without a colon, the rule
    // is the whole text and the colour is empty.
    const std::string rule = text.substr(0, text.find(':'));
    const std::string colour = rule.size() < text.size() ? text.substr(rule.size() + 1) : "";
    if (rule == "keep" || rule == "shift" || rule == "drop") {
        // keep, shift and drop take no colour, so "keep:ffffff" falls through to the final error.
        if (rule.size() == text.size()) {
            rules.edge = rule == "keep"    ? EdgeRule::Keep
                         : rule == "shift" ? EdgeRule::Shift
                                           : EdgeRule::Drop;
            return;
        }
    } else if (rule == "pad") {
        rules.edge = EdgeRule::Pad;
        // Plain pad leaves rules.pad as it was.
        if (rule.size() == text.size()) return;
        if (colour.size() == 6 &&
            colour.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
            // "ff8000" reads as 0xFF8000 and splits into red 255, green 128 and blue 0. Six
            // checked hex digits cannot overflow.
            const unsigned long rgb = std::stoul(colour, nullptr, 16);
            rules.pad = {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
            return;
        }
        if (colour == "transparent")
            throw CLI::ValidationError("--edge",
                                       "tiles are written without alpha, so padding "
                                       "cannot be transparent: give a colour, pad:RRGGBB");
        throw CLI::ValidationError(
            "--edge", "the padding colour is RRGGBB in hexadecimal, not '" + colour + "'");
    }
    throw CLI::ValidationError("--edge",
                               "expected keep, shift, pad, pad:RRGGBB or drop, not '" + text + "'");
}

void ReadCutFlags(const SplitFlags& flags, SplitOptions& options) {
    // ToSplitOptions has already set the mode, so its kind tells which flags apply.
    const bool bySize = options.mode.kind == SplitMode::BySize;
    if (!flags.overlap.empty()) {
        options.cut.overlap = ParseOverlap(flags.overlap);
        const Overlap& o = options.cut.overlap;
        // Only a pixel overlap with --tile can be checked without the picture: with --tile
        // 300x200, --overlap 200 fails because 200 >= 200. The split command checks the rest once
        // the picture's size is known.
        if (bySize && !o.percent &&
            (o.x >= NumberFieldValue(options.mode.tileWidthText) ||
             o.y >= NumberFieldValue(options.mode.tileHeightText)))
            throw CLI::ValidationError("--overlap", "the overlap must be smaller than the tile");
    }
    if (!flags.edge.empty()) {
        if (!bySize) throw CLI::ValidationError("--edge", "applies to a split by --tile only");
        ParseEdge(flags.edge, options.cut);
    }
    if (!flags.remainder.empty()) {
        if (bySize) throw CLI::ValidationError("--remainder", "applies to an even split only");
        if (flags.remainder != "drop" && flags.remainder != "spread")
            throw CLI::ValidationError("--remainder",
                                       "expected drop or spread, not '" + flags.remainder + "'");
        // Only drop and spread reach this line, so anything other than spread is Drop.
        options.cut.remainder =
            flags.remainder == "spread" ? RemainderRule::Spread : RemainderRule::Drop;
    }
}

}  // namespace

void AddCutFlags(CLI::App& command, SplitFlags& flags) {
    command.add_option("--overlap", flags.overlap,
                       "Grow every tile into its neighbours by N pixels, N across and M down "
                       "(NxM) or P% of the tile; names keep the grid's numbers. "
                       "Example: --overlap 32");
    command.add_option("--edge", flags.edge,
                       "With --tile, the partial last column and row: keep (narrower), shift "
                       "(moved inward to full size), pad[:RRGGBB] (filled to full size, black "
                       "by default) or drop (left out). Example: --edge pad:ffffff");
    command.add_option("--remainder", flags.remainder,
                       "Even split, the pixels the columns and rows do not divide: drop (left "
                       "out) or spread (the first columns and rows one pixel wider). "
                       "Example: --remainder spread");
    // option_text shows the value as optional, [=T], in the help.
    command
        .add_flag("--skip-blank", flags.skipBlank,
                  "Leave out tiles whose every pixel is within T (0-255, default 0) of one "
                  "colour, or fully transparent; the page shows an empty cell. "
                  "Example: --skip-blank=8")
        ->option_text("[=T]");
}

void AddLookFlags(CLI::App& command, SourceLook& look) {
    command.add_flag("--auto-orient", look.autoOrient,
                     "Turn the picture upright by its EXIF orientation before cutting; tiles "
                     "carry orientation 1");
    command.add_flag("--srgb", look.toSrgb,
                     "Convert the pixels from the source's ICC profile to sRGB and write no "
                     "profile");
}

// The source name comes first, then each output extension. The list feeds both the --format check
// and its help.
std::vector<std::string> OutputFormatNames() {
    std::vector<std::string> names = {kSourceFormatName};
    for (const OutputFormatEntry& entry : kOutputFormats) names.emplace_back(entry.extension);
    return names;
}

// A CLI11 validator returns an empty text to accept. DigitsValue returns -1 for non-digits or a
// value above max, which falls below any min of 0 or more, so NumberText(1, 99) refuses "0", "100"
// and "ab" alike.
CLI::Validator NumberText(long min, long max) {
    const std::string range =
        "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            const long value = DigitsValue(text, max);
            return value < min ? "expected " + range + ", not '" + text + "'" : std::string();
        },
        "INT in [" + std::to_string(min) + " - " + std::to_string(max) + "]");
}

void AddSplitFlags(CLI::App& command, SplitFlags& flags, bool modeOnly) {
    command
        .add_option("--cols", flags.columns,
                    "Columns of an even split; the text's length is also the column number's width")
        ->check(NumberText(1, kNumberFieldMax))
        ->capture_default_str();
    command
        .add_option("--rows", flags.rows,
                    "Rows of an even split; the text's length is also the row number's width")
        ->check(NumberText(1, kNumberFieldMax))
        ->capture_default_str();
    command.add_option("--tile", flags.tile, "Split by tile size instead, WIDTHxHEIGHT in pixels");
    // With modeOnly set, only --cols, --rows and --tile are added.
    if (modeOnly) return;
    const std::vector<std::string> formats = OutputFormatNames();
    std::string formatHelp = "Tile format:";
    // Three names come out as " a, b or c": a space before the first, " or " before the last and
    // commas between the rest.
    for (size_t i = 0; i < formats.size(); ++i)
        formatHelp += (i == 0 ? " " : i + 1 == formats.size() ? " or " : ", ") + formats[i];
    command.add_option("--format", flags.format, formatHelp)
        ->check(CLI::IsMember(formats))
        ->capture_default_str();
    command.add_option("--prefix", flags.prefix,
                       "Address written before each tile name in the HTML page");
    command.add_flag("--no-html", flags.noHtml, "Do not write the HTML page");
    command.add_option("--threads", flags.threads, "Tile encoders at once (0: one per core)")
        ->check(CLI::Range(0u, kMaxThreads))
        ->capture_default_str();
    command.add_flag("--world-file", flags.worldFile,
                     "Write a world file (.tfw) and .prj beside TIFF tiles of a map too; other "
                     "tiles of a map always get theirs");
}

SplitOptions ToSplitOptions(const SplitFlags& flags) {
    SplitOptions options;
    options.mode.columnsText = flags.columns;
    options.mode.rowsText = flags.rows;
    if (!flags.tile.empty()) {
        const size_t x = flags.tile.find_first_of("xX");
        // An x that is first, last or missing is refused, so "x300", "300x" and "300" all fail.
        if (x == std::string::npos || x == 0 || x + 1 == flags.tile.size())
            throw CLI::ValidationError("--tile", "expected WIDTHxHEIGHT, for example 300x300");
        options.mode.kind = SplitMode::BySize;
        options.mode.tileWidthText = flags.tile.substr(0, x);
        options.mode.tileHeightText = flags.tile.substr(x + 1);
        // Each side must be from 1 to kNumberFieldMax. ReadCutFlags later reads these texts again
        // to compare them with the overlap.
        for (const std::string& side : {options.mode.tileWidthText, options.mode.tileHeightText})
            if (DigitsValue(side, kNumberFieldMax) < 1)
                throw CLI::ValidationError("--tile", "each side must be a whole number from 1 to " +
                                                         std::to_string(kNumberFieldMax));
    }
    // The format stays Source when the text matches no extension.
    options.format = OutputFormat::Source;
    for (const OutputFormatEntry& entry : kOutputFormats)
        if (flags.format == entry.extension) options.format = entry.format;
    options.addressPrefix = flags.prefix;
    options.writeHtml = !flags.noHtml;
    options.threads = flags.threads;
    options.worldFile = flags.worldFile;
    // This must come after the mode is set, because ReadCutFlags reads it.
    ReadCutFlags(flags, options);
    options.look = flags.look;
    // The flag alone reads "true": the tolerance is then 0.
    if (flags.skipBlank == "true") {
        options.skipBlank = 0;
    } else if (!flags.skipBlank.empty()) {
        // "8" gives 8. "256" or "x" give -1 and are refused.
        options.skipBlank = int(DigitsValue(flags.skipBlank, 255));
        if (options.skipBlank < 0)
            throw CLI::ValidationError("--skip-blank",
                                       "expected a whole number from 0 to 255, "
                                       "not '" +
                                           flags.skipBlank + "'");
    }
    return options;
}

}  // namespace sliceva::cli
