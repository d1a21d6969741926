/*
 * Shows progress as one line on standard error. The Progress calls store the caption, bars and
 * detail, and draw composes them and rewrites the line after a carriage return and an erase-to-end
 * escape. Updates before an open or after a close are ignored. A disabled sink keeps its state but
 * never writes, and ProgressClose erases whatever was drawn.
 */
#include "cli/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "cli/messages.h"

namespace sliceva::cli {

bool TerminalProgress::StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

// A negative position steps one past the last, and a negative maximum keeps the old one: set(-1,
// -1) at 3 of 10 gives 4 of 10.
void TerminalProgress::Bar::set(double p, double m) {
    if (m >= 0) max = m;
    position = p < 0 ? position + 1 : p;
}

void TerminalProgress::ProgressOpen(const std::string& caption, double mainMax, bool,
                                    bool showSub) {
    open_ = true;
    withBars_ = true;
    showSub_ = showSub;
    caption_ = caption;
    main_ = Bar{0, mainMax};
    sub_ = Bar{};
    draw();
}

void TerminalProgress::ProgressOpenText(const std::string& caption, const std::string& detail) {
    open_ = true;
    withBars_ = false;
    caption_ = caption;
    detail_ = detail;
    draw();
}

void TerminalProgress::ProgressMain(double position, double max) {
    if (!open_) return;
    main_.set(position, max);
    draw();
}

void TerminalProgress::ProgressSub(double position, double max) {
    if (!open_) return;
    sub_.set(position, max);
    draw();
}

void TerminalProgress::ProgressText(const std::string& detail) {
    if (!open_) return;
    detail_ = detail;
    draw();
}

void TerminalProgress::ProgressClose() {
    if (open_ && enabled_ && !lastLine_.empty()) std::fputs("\r\033[K", stderr);
    open_ = false;
    lastLine_.clear();
}

namespace {
std::string BarText(double position, double max) {
    constexpr int kWidth = 30;
    // Position 15 of 60 gives fraction 0.25, which draws int(7.5) = 7 hashes, 23 spaces and "]
    // 25% 15/60". A zero maximum draws an empty bar.
    const double fraction = max > 0 ? std::clamp(position / max, 0.0, 1.0) : 0.0;
    const int filled = int(fraction * kWidth);
    char figures[64];
    std::snprintf(figures, sizeof figures, "] %3d%% %.0f/%.0f", int(fraction * 100), position, max);
    return "[" + std::string(size_t(filled), '#') + std::string(size_t(kWidth - filled), ' ') +
           figures;
}
}  // namespace

void TerminalProgress::draw() {
    if (!enabled_) return;
    std::string line = caption_;
    if (withBars_) {
        line += " " + BarText(main_.position, main_.max);
        if (showSub_) line += " " + BarText(sub_.position, sub_.max);
    }
    if (!detail_.empty()) line += " " + EscapeControls(detail_);
    // An unchanged line is not written again.
    if (line == lastLine_) return;
    lastLine_ = line;
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
}

}  // namespace sliceva::cli
