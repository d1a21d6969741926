// Opens one picture in the window, as a drop does, and prints how long the window took to
// paint it and to repaint after each of a number of grid option changes, then a 100 % view
// of the picture's bottom-right corner. For bench/preview_bench.sh: run it under Xvfb or
// with QT_QPA_PLATFORM=offscreen, and its peak memory measured from outside.
//   sliceva_preview_probe PICTURE [GRID_CHANGES]
// Prints for each of first_picture, grid_change_median and corner_100 the lines
// "NAME_wall_ms N", "NAME_cpu_ms N" (the process) and "NAME_window_cpu_ms N" (its thread).
#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <vector>

#include "app/image_view.h"
#include "app/main_window.h"
#include "app/single_page.h"
#include "app/spin_edit.h"

using namespace sliceva;

namespace {

// Notes each paint of the view that draws a picture.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(ImageView& view) : view_(view) {
        view.viewport()->installEventFilter(this);
    }
    bool painted = false;

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && view_.hasImage()) painted = true;
        return false;
    }

private:
    ImageView& view_;
};

double Milliseconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Wall time, with the CPU time of the whole process and of the window's own thread beside
// it: on a busy machine the wall time also counts the waits for a core.
struct Stopwatch {
    double wall = 0, process = 0, thread = 0;
    void start() {
        wall = Milliseconds(CLOCK_MONOTONIC);
        process = Milliseconds(CLOCK_PROCESS_CPUTIME_ID);
        thread = Milliseconds(CLOCK_THREAD_CPUTIME_ID);
    }
    Stopwatch elapsed() const {
        return {Milliseconds(CLOCK_MONOTONIC) - wall,
                Milliseconds(CLOCK_PROCESS_CPUTIME_ID) - process,
                Milliseconds(CLOCK_THREAD_CPUTIME_ID) - thread};
    }
};

void Print(const char* name, const Stopwatch& t) {
    std::printf("%s_wall_ms %.2f\n%s_cpu_ms %.2f\n%s_window_cpu_ms %.2f\n", name, t.wall, name,
                t.process, name, t.thread);
}

// Runs the event loop until the view has painted again.
void UntilPainted(PaintWatch& watch) {
    while (!watch.painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PICTURE [GRID_CHANGES]\n", argv[0]);
        return 2;
    }
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const int changes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;

    MainWindow form;
    form.resize(1280, 900);
    form.show();
    // The first tick restores the options; the open comes after it, as a drop would.
    bool ticked = false;
    QObject::connect(form.firstTickTimer, &QTimer::timeout, [&ticked] { ticked = true; });
    while (!ticked) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ImageView& view = *form.singlePage->sourceView;
    PaintWatch watch(view);

    Stopwatch clock;
    clock.start();
    try {
        form.singlePage->onImageDropped(path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    if (!view.hasImage()) {
        std::fprintf(stderr, "no picture shown\n");
        return 1;
    }
    UntilPainted(watch);
    Print("first_picture", clock.elapsed());

    // One step of the columns, as the spin box's arrows take it.
    std::vector<Stopwatch> times;
    for (int i = 0; i < changes; ++i) {
        watch.painted = false;
        clock.start();
        form.columnsEdit->setValue(form.columnsEdit->value() % 20 + 2);
        UntilPainted(watch);
        times.push_back(clock.elapsed());
    }
    std::sort(times.begin(), times.end(),
              [](const Stopwatch& a, const Stopwatch& b) { return a.wall < b.wall; });
    Print("grid_change_median", times[times.size() / 2]);

    // Actual size at the bottom-right corner: the source's pixels decoded for the part shown.
    clock.start();
    view.setZoom(100);
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    const QRect shown = QRectF(view.viewToImage(QPointF(0, 0)), QSizeF(view.viewport()->size()))
                            .toAlignedRect()
                            .intersected(QRect(QPoint(0, 0), view.sourceSize()));
    while (view.showsPreview() && !view.regionRect().contains(shown))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    view.viewport()->repaint();
    Print("corner_100", clock.elapsed());
    return 0;
}
