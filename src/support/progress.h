#pragma once
// The six progress calls that long operations drive, and the pump between their steps. The
// GUI shows them in the progress window, the command line as a bar on a terminal;
// NullProgress shows nothing.
#include <string>

namespace sliceva {

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // Opens (or refreshes) the window with bars.
    virtual void ProgressOpen(const std::string& caption, double mainMax, bool showDetail,
                              bool showSub) = 0;
    // Opens (or refreshes) the window without bars.
    virtual void ProgressOpenText(const std::string& caption, const std::string& detail) = 0;
    // A negative position advances by one; a negative maximum leaves the maximum as it is.
    virtual void ProgressMain(double position, double max) = 0;
    virtual void ProgressSub(double position, double max) = 0;
    virtual void ProgressText(const std::string& detail) = 0;
    virtual void ProgressClose() = 0;
    // Called between the steps of a long operation (tiles, bands, files, directory
    // entries), on the thread that runs it, so that a window can repaint meanwhile. The
    // window's sink handles its pending events there; by default nothing happens.
    virtual void Pump() {}
};

// Closes the progress window when it goes out of scope, on every way out of an operation.
class ProgressCloser {
public:
    explicit ProgressCloser(ProgressSink& progress, bool active = true)
        : progress_(progress), active_(active) {}
    ~ProgressCloser() {
        if (active_) progress_.ProgressClose();
    }
    ProgressCloser(const ProgressCloser&) = delete;
    ProgressCloser& operator=(const ProgressCloser&) = delete;

private:
    ProgressSink& progress_;
    bool active_;
};

class NullProgress : public ProgressSink {
public:
    void ProgressOpen(const std::string&, double, bool, bool) override {}
    void ProgressOpenText(const std::string&, const std::string&) override {}
    void ProgressMain(double, double) override {}
    void ProgressSub(double, double) override {}
    void ProgressText(const std::string&) override {}
    void ProgressClose() override {}
};

}  // namespace sliceva
