#pragma once
// Progress on a terminal: one line on standard error, redrawn in place.
#include <string>

#include "support/progress.h"

namespace sliceva::cli {

class TerminalProgress final : public ProgressSink {
public:
    // Draws only when `enabled` (standard error is a terminal and --quiet was not given).
    explicit TerminalProgress(bool enabled) : enabled_(enabled) {}
    ~TerminalProgress() override { ProgressClose(); }

    void ProgressOpen(const std::string& caption, double mainMax, bool showDetail,
                      bool showSub) override;
    void ProgressOpenText(const std::string& caption, const std::string& detail) override;
    void ProgressMain(double position, double max) override;
    void ProgressSub(double position, double max) override;
    void ProgressText(const std::string& detail) override;
    void ProgressClose() override;

    // Whether standard error is a terminal.
    static bool StderrIsTerminal();

private:
    struct Bar {
        double position = 0, max = 100;
        void set(double p, double m);
    };
    void draw();

    bool enabled_;
    bool open_ = false;
    bool withBars_ = false;
    bool showSub_ = false;
    std::string caption_, detail_;
    Bar main_, sub_;
    std::string lastLine_;
};

}  // namespace sliceva::cli
