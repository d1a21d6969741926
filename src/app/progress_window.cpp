#include "app/progress_window.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/fonts.h"
#include "app/form_state.h"
#include "app/settings_keys.h"
#include "support/user_texts.h"

namespace sliceva {

// ---- ProgressBar ------------------------------------------------------------------

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);  // a fresh QProgressBar sits below its range until a value is set
    setTextVisible(false);
    label_ = new QLabel(QStringLiteral("0%"), this);
    label_->setAlignment(Qt::AlignCenter);
    label_->setAttribute(Qt::WA_TranslucentBackground);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(label_);
}

void ProgressBar::setMinValue(double value) {
    if (value != min_) min_ = value;
}

void ProgressBar::setMaxValue(double value) {
    if (value != max_) max_ = value;
}

void ProgressBar::setPositionValue(double value) {
    if (value == position_) return;
    position_ = value;
    const double range = max_ - min_;
    if (range == 0) return;
    // Halves go to the even neighbour (the default rounding mode), so 62.5 shows 62.
    const double percent = std::nearbyint((value - min_) * 100 / range);
    if (std::isnan(percent) || percent == double(this->value())) return;
    setValue(int(std::clamp(percent, 0.0, 100.0)));
    showPercentage();
}

void ProgressBar::setTitle(const QString& title) {
    if (title == title_) return;
    title_ = title;
    showPercentage();
}

void ProgressBar::showPercentage() {
    const QString percent = QString::number(value()) + u'%';
    label_->setText(title_.isEmpty() ? percent : title_ + u':' + percent);
}

// ---- ProgressWindow -------------------------------------------------------------------

namespace {

constexpr int kCaptionHeight = 33;
constexpr int kBarHeight = 17;
constexpr int kDetailHeight = 33;
constexpr int kTimeHeight = 13;
constexpr int kClientWidth = 482;

QLabel* MakeLine(QWidget* parent, const char* name, int height, Qt::Alignment alignment,
                 const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QLatin1String(name));
    label->setFixedHeight(height);
    label->setAlignment(alignment);
    return label;
}

ProgressBar* MakeBar(QWidget* parent, const char* name) {
    auto* bar = new ProgressBar(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setFixedHeight(kBarHeight);
    return bar;
}

}  // namespace

ProgressWindow::ProgressWindow(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QLatin1String(settings_keys::kProgressWindow));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(FormFont(13));
    // The window is disabled so that it never takes input; it must still look enabled:
    // black text on white, bars in their normal colours.
    QPalette look = palette();
    look.setColor(QPalette::Window, Qt::white);
    look.setColor(QPalette::WindowText, Qt::black);
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = QPalette::ColorRole(role);
        look.setColor(QPalette::Disabled, r, look.color(QPalette::Active, r));
    }
    setPalette(look);
    setAutoFillBackground(true);

    captionLine = MakeLine(this, "Label1", kCaptionHeight, Qt::AlignLeft | Qt::AlignVCenter,
                           texts::kProcessing);
    mainBar = MakeBar(this, "pbm");
    subBar = MakeBar(this, "pbd");
    detailLine = MakeLine(this, "Label2", kDetailHeight, Qt::AlignCenter, texts::kProcessing);
    detailLine->hide();
    timeLine =
        MakeLine(this, "Label3", kTimeHeight, Qt::AlignRight | Qt::AlignVCenter, "已用时:0秒 ");

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    for (QWidget* line : {static_cast<QWidget*>(captionLine), static_cast<QWidget*>(mainBar),
                          static_cast<QWidget*>(subBar), static_cast<QWidget*>(detailLine),
                          static_cast<QWidget*>(timeLine)})
        stack->addWidget(line);
    stack->addStretch(1);

    elapsedClock = new QTimer(this);
    elapsedClock->setObjectName(QStringLiteral("Timer1"));
    elapsedClock->setInterval(1000);
    connect(elapsedClock, &QTimer::timeout, this, &ProgressWindow::onClockTick);

    setFixedSize(kClientWidth, kFullHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

ProgressWindow::~ProgressWindow() { elapsedClock->stop(); }

void ProgressWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    startTime = TickCount();
    // Restarted, so the first time line comes one second after the window appears.
    elapsedClock->stop();
    elapsedClock->start();
}

void ProgressWindow::onClockTick() {
    elapsedClock->stop();
    if (timerTag != 0) {
        timerTag = 2;
        return;
    }
    // Unsigned difference: right across the wrap of the tick counter.
    const uint32_t elapsed = TickCount() - startTime;
    QString line = QStringLiteral("已用:") + FormatElapsed(elapsed) + u' ';
    const double position = mainBar->PositionValue();
    if (!mainBar->isHidden() && position > 0) {
        // A bar pushed past its maximum has nothing left; never a negative time.
        const double remaining = std::max(
            0.0, std::nearbyint(double(elapsed) / position * (mainBar->MaxValue() - position)));
        line += QStringLiteral("剩余:") +
                FormatElapsed(remaining < 9.2e18 ? int64_t(remaining) : INT64_MAX) + u' ';
    }
    timeLine->setText(line);
    if (timerTag == 0)
        elapsedClock->start();
    else
        timerTag = 2;
}

void ProgressWindow::release() {
    if (timerTag == 0) timerTag = 1;
    // The pending tick sees the stop request and does not re-arm; wait for it (at most one
    // interval) so that no tick is left queued for a window that is going away.
    while (elapsedClock->isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (QWidget* form = rememberedForm.data()) {
        form->raise();
        form->activateWindow();
    }
    rememberedForm = nullptr;
}

QString FormatElapsed(int64_t milliseconds) {
    const int64_t hours = milliseconds / 1000 / 60 / 60;
    const int64_t minutes = (milliseconds / 1000 / 60) % 60;
    const int64_t seconds = (milliseconds / 1000) % 60;
    QString text;
    if (hours > 0) text += QString::number(hours) + QStringLiteral("小时");
    if (minutes > 0) text += QString::number(minutes) + QStringLiteral("分钟");
    if (seconds > 0) text += QString::number(seconds) + QStringLiteral("秒");
    if (hours == 0 && minutes == 0 && seconds == 0)
        text = QString::number(milliseconds) + QStringLiteral("毫秒");
    return text;
}

uint32_t TickCount() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// ---- the module's window -------------------------------------------------------------

namespace {

// Empty when no window is open. A QPointer, so that a window destroyed together with its
// owner (the program ending during a run) counts as closed.
QPointer<ProgressWindow> openWindow;

// Painting and timers go on (this window, the elapsed clock); input waits, so that nothing
// the user does can start another command in the middle of the one that shows progress.
void Pump() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

// The window that the progress calls open. Owned by the window active at this moment.
ProgressWindow* CreateWindow(bool showBars, bool showDetail, bool showSub) {
    static bool closeAtExit = false;
    if (!closeAtExit && qApp) {
        // The window must be gone before the application's windows are torn down.
        closeAtExit = true;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { ProgressClose(); });
    }
    auto* window = new ProgressWindow(QApplication::activeWindow());
    window->setProperty(kTagProperty, kNativeLookTag);
    window->mainBar->setVisible(showBars);
    window->subBar->setVisible(showBars && showSub);
    window->detailLine->setVisible(showDetail);
    int height = ProgressWindow::kFullHeight;
    if (!showBars) height -= window->mainBar->height();
    if (!(showBars && showSub)) height -= window->subBar->height();
    if (!showDetail) height -= window->detailLine->height();
    window->setFixedHeight(height);
    window->setEnabled(false);
    return window;
}

void ShowAndPump(ProgressWindow* window) {
    // The form to give the front back to: taken before showing, since some window systems
    // activate a new window even when asked not to. A reopening keeps its first choice.
    QWidget* active = QApplication::activeWindow();
    window->show();
    window->raise();
    window->repaint();
    Pump();
    if (active != window) window->rememberedForm = active;
}

void Advance(ProgressBar* bar, double position, double max) {
    if (max >= 0 && max != bar->MaxValue()) bar->setMaxValue(max);
    bar->setPositionValue(position >= 0 ? position : bar->PositionValue() + 1);
    openWindow->raise();
    bar->repaint();
    openWindow->repaint();
    Pump();
}

}  // namespace

ProgressWindow* CurrentProgressWindow() { return openWindow.data(); }

void ProgressOpen(const QString& caption, double mainMax, bool showDetail, bool showSub) {
    if (!(mainMax >= 1)) return;
    if (!openWindow) openWindow = CreateWindow(true, showDetail, showSub);
    ProgressWindow* window = openWindow;
    if (showSub) {
        window->mainBar->setTitle(QStringLiteral("主进度"));
        window->subBar->setTitle(QStringLiteral("子进度"));
    }
    window->mainBar->setMaxValue(mainMax);
    window->mainBar->setPositionValue(0);
    window->subBar->setMaxValue(0);
    window->subBar->setPositionValue(0);
    window->subBar->setVisible(showSub);
    window->captionLine->setText(caption);
    window->detailLine->setText(QString());
    window->mainBar->repaint();
    window->subBar->repaint();
    ShowAndPump(window);
}

void ProgressOpenText(const QString& caption, const QString& detail) {
    if (!openWindow) openWindow = CreateWindow(false, true, false);
    ProgressWindow* window = openWindow;
    window->captionLine->setText(caption);
    window->detailLine->setText(detail);
    ShowAndPump(window);
}

void ProgressMain(double position, double max) {
    if (openWindow) Advance(openWindow->mainBar, position, max);
}

void ProgressSub(double position, double max) {
    if (openWindow) Advance(openWindow->subBar, position, max);
}

void ProgressText(const QString& detail) {
    if (!openWindow) return;
    openWindow->detailLine->setText(detail);
    openWindow->raise();
    openWindow->repaint();
    Pump();
}

void ProgressClose() {
    Pump();
    // Taken out of the module first: the wait in release pumps messages, and a handler run
    // from there must find no window to close a second time.
    QPointer<ProgressWindow> window = openWindow;
    openWindow = nullptr;
    if (window) {
        try {
            window->release();
            delete window.data();  // null again if its owner went away meanwhile
        } catch (...) {
            // Closing never reports: the operation that ran has its own outcome to tell.
        }
    }
    Pump();
}

// ---- GuiProgress ---------------------------------------------------------------------

namespace {
bool OnGuiThread() {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}
}  // namespace

void GuiProgress::ProgressOpen(const std::string& caption, double mainMax, bool showDetail,
                               bool showSub) {
    if (OnGuiThread())
        sliceva::ProgressOpen(QString::fromStdString(caption), mainMax, showDetail, showSub);
}

void GuiProgress::ProgressOpenText(const std::string& caption, const std::string& detail) {
    if (OnGuiThread())
        sliceva::ProgressOpenText(QString::fromStdString(caption), QString::fromStdString(detail));
}

void GuiProgress::ProgressMain(double position, double max) {
    if (OnGuiThread()) sliceva::ProgressMain(position, max);
}

void GuiProgress::ProgressSub(double position, double max) {
    if (OnGuiThread()) sliceva::ProgressSub(position, max);
}

void GuiProgress::ProgressText(const std::string& detail) {
    if (OnGuiThread()) sliceva::ProgressText(QString::fromStdString(detail));
}

void GuiProgress::ProgressClose() {
    if (OnGuiThread()) sliceva::ProgressClose();
}

void GuiProgress::Pump() {
    if (OnGuiThread()) sliceva::Pump();
}

}  // namespace sliceva
