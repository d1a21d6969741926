#include "cli/split_flags.h"

namespace sliceva::cli {

namespace {

// The value of a text of digits, or -1 when it is none or beyond `max`.
long DigitsValue(const std::string& text, long max) {
    if (text.empty()) return -1;
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
        if (value > max) return -1;
    }
    return value;
}

}  // namespace

std::vector<std::string> OutputFormatNames() {
    std::vector<std::string> names = {kSourceFormatName};
    for (const OutputFormatEntry& entry : kOutputFormats) names.emplace_back(entry.extension);
    return names;
}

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
    if (modeOnly) return;
    const std::vector<std::string> formats = OutputFormatNames();
    std::string formatHelp = "Tile format:";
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
}

SplitOptions ToSplitOptions(const SplitFlags& flags) {
    SplitOptions options;
    options.mode.columnsText = flags.columns;
    options.mode.rowsText = flags.rows;
    if (!flags.tile.empty()) {
        const size_t x = flags.tile.find_first_of("xX");
        if (x == std::string::npos || x == 0 || x + 1 == flags.tile.size())
            throw CLI::ValidationError("--tile", "expected WIDTHxHEIGHT, for example 300x300");
        options.mode.kind = SplitMode::BySize;
        options.mode.tileWidthText = flags.tile.substr(0, x);
        options.mode.tileHeightText = flags.tile.substr(x + 1);
        for (const std::string& side : {options.mode.tileWidthText, options.mode.tileHeightText})
            if (DigitsValue(side, kNumberFieldMax) < 1)
                throw CLI::ValidationError("--tile", "each side must be a whole number from 1 to " +
                                                         std::to_string(kNumberFieldMax));
    }
    options.format = OutputFormat::Source;
    for (const OutputFormatEntry& entry : kOutputFormats)
        if (flags.format == entry.extension) options.format = entry.format;
    options.addressPrefix = flags.prefix;
    options.writeHtml = !flags.noHtml;
    options.threads = flags.threads;
    return options;
}

}  // namespace sliceva::cli
