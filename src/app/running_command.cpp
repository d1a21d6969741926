#include "app/running_command.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QThread>
#include <QWidget>
#include <exception>
#include <memory>

namespace sliceva {

namespace {

// How many commands run on the window: a command may run inside another (a load inside a
// drop), and only the outermost one enables the window again.
constexpr char kRunningProperty[] = "runningCommands";

int RunningCount(const QWidget* window) {
    return window ? window->property(kRunningProperty).toInt() : 0;
}

// Busy pointers in force; the notices lift them all and put them back.
int busyPointers = 0;

}  // namespace

RunningCommand::RunningCommand(QWidget* window) : window_(window) {
    if (!window_) return;
    const int count = RunningCount(window_);
    window_->setProperty(kRunningProperty, count + 1);
    if (count == 0) window_->setEnabled(false);
}

RunningCommand::~RunningCommand() {
    if (!window_) return;
    const int count = RunningCount(window_) - 1;
    window_->setProperty(kRunningProperty, count > 0 ? QVariant(count) : QVariant());
    if (count <= 0) window_->setEnabled(true);
}

bool RunningCommand::isRunning(const QWidget* window) { return RunningCount(window) > 0; }

BusyPointer::BusyPointer() {
    ++busyPointers;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyPointer::~BusyPointer() {
    --busyPointers;
    QApplication::restoreOverrideCursor();
}

void WithNormalPointer(const std::function<void()>& show) {
    const int lifted = busyPointers;
    for (int i = 0; i < lifted; ++i) QApplication::restoreOverrideCursor();
    struct PutBack {
        int count;
        ~PutBack() {
            for (int i = 0; i < count; ++i) QApplication::setOverrideCursor(Qt::WaitCursor);
        }
    } putBack{lifted};
    show();
}

void RunBesideTheWindow(const std::function<void()>& work) {
    auto failure = std::make_shared<std::exception_ptr>();
    std::unique_ptr<QThread> thread(QThread::create([work, failure] {
        try {
            work();
        } catch (...) {
            *failure = std::current_exception();
        }
    }));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    // Input goes nowhere while the window is disabled; painting and timers go on.
    if (!thread->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    thread->wait();
    if (*failure) std::rethrow_exception(*failure);
}

}  // namespace sliceva
