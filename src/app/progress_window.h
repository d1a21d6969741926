#pragma once
// The progress window of long operations: a small borderless window above the application
// with a caption line, a main bar, optionally a secondary bar and a detail line, and the
// elapsed and remaining time. It takes no input and offers no cancel; the running
// operation drives it through the six Progress* calls, and there is at most one window,
// held by this module.
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>
#include <cstdint>

#include "support/progress.h"

class QTimer;

namespace sliceva {

// A percentage bar over a caller's range of doubles. The label on top shows
// "Title:NN%", or "NN%" without a title; it is rewritten only when the rounded
// percentage changes.
class ProgressBar : public QProgressBar {
    Q_OBJECT
    Q_PROPERTY(double MinValue READ MinValue WRITE setMinValue)
    Q_PROPERTY(double MaxValue READ MaxValue WRITE setMaxValue)
    Q_PROPERTY(double PositionValue READ PositionValue WRITE setPositionValue)
    Q_PROPERTY(QString Title READ Title WRITE setTitle)
public:
    explicit ProgressBar(QWidget* parent = nullptr);

    double MinValue() const { return min_; }
    double MaxValue() const { return max_; }
    double PositionValue() const { return position_; }
    QString Title() const { return title_; }
    // The range ends only store the value; the display follows at the next position change.
    void setMinValue(double value);
    void setMaxValue(double value);
    void setPositionValue(double value);
    void setTitle(const QString& title);

    QLabel* label() const { return label_; }

private:
    void showPercentage();

    double min_ = 0;
    double max_ = 100;
    double position_ = 0;
    QString title_;
    QLabel* label_ = nullptr;
};

class ProgressWindow : public QWidget {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget* owner = nullptr);
    ~ProgressWindow() override;

    QLabel* captionLine = nullptr;
    QLabel* detailLine = nullptr;
    ProgressBar* subBar = nullptr;
    ProgressBar* mainBar = nullptr;
    // Ticks once a second to rewrite the time line.
    QTimer* elapsedClock = nullptr;
    QLabel* timeLine = nullptr;

    // Stop flag of the clock: 0 running, 1 stop requested, 2 stop acknowledged by a tick.
    int timerTag = 0;
    // The window that was active when the progress window was opened; not owned.
    QPointer<QWidget> rememberedForm;
    // Tick count (milliseconds, 32 bits, wrapping) taken when the window was shown.
    uint32_t startTime = 0;

    void onClockTick();
    // Waits for the clock's pending tick to see the stop request, then gives the front back
    // to the remembered window. Run right before the window is destroyed.
    void release();

    // The designed client height with every part showing.
    static constexpr int kFullHeight = 116;

protected:
    void showEvent(QShowEvent* event) override;
};

// "1小时2分钟3秒"; a time under a second reads as milliseconds, "999毫秒".
QString FormatElapsed(int64_t milliseconds);

// The system's millisecond tick count; wraps after about 49 days.
uint32_t TickCount();

void ProgressOpen(const QString& caption, double mainMax, bool showDetail, bool showSub);
void ProgressOpenText(const QString& caption, const QString& detail);
void ProgressMain(double position, double max);
void ProgressSub(double position, double max);
void ProgressText(const QString& detail);
void ProgressClose();

// The window that is open, or nullptr.
ProgressWindow* CurrentProgressWindow();

// The progress calls of the core, shown in the module's progress window, and the pump that
// keeps the windows painted while the core runs. Calls from any thread but the GUI thread
// are ignored.
class GuiProgress final : public ProgressSink {
public:
    void ProgressOpen(const std::string& caption, double mainMax, bool showDetail,
                      bool showSub) override;
    void ProgressOpenText(const std::string& caption, const std::string& detail) override;
    void ProgressMain(double position, double max) override;
    void ProgressSub(double position, double max) override;
    void ProgressText(const std::string& detail) override;
    void ProgressClose() override;
    void Pump() override;
};

}  // namespace sliceva
