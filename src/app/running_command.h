#pragma once
// A command that runs long (a load, a split, a save, a batch run) keeps its window
// disabled from its start to its end, whichever way it ends, so that nothing else starts
// meanwhile; the window refuses to close while it runs, and the pointer shows that the
// program is busy.
#include <QPointer>
#include <functional>

class QWidget;

namespace sliceva {

class RunningCommand {
public:
    explicit RunningCommand(QWidget* window);
    ~RunningCommand();
    RunningCommand(const RunningCommand&) = delete;
    RunningCommand& operator=(const RunningCommand&) = delete;

    // Whether a command runs on the window now.
    static bool isRunning(const QWidget* window);

private:
    QPointer<QWidget> window_;
};

// The busy pointer for the life of the object. A notice shown meanwhile goes through
// WithNormalPointer, so that the box waiting for the user does not look busy.
class BusyPointer {
public:
    BusyPointer();
    ~BusyPointer();
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
};
void WithNormalPointer(const std::function<void()>& show);

// Runs `work` on a thread of its own while the window goes on repainting; returns when it
// is done and passes on what it threw. Only for a window that a RunningCommand keeps
// disabled: the events handled meanwhile must not start another command.
void RunBesideTheWindow(const std::function<void()>& work);

}  // namespace sliceva
