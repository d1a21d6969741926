// The progress window: its six calls, the percentage bars, the time line and its clock.
#include "app/progress_window.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <vector>

#include "imaging/image_io.h"
#include "split/tile_export.h"

using namespace sliceva;

namespace {

// Counts its paint events.
class PaintCounter final : public QWidget {
public:
    // Read by pumpPaintsAndRunsTimers to tell whether a pending paint was delivered.
    int paints = 0;

protected:
    // Draws nothing; counting the events is enough to show that paints were processed.
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// Closes whatever window a test left open, also when a check failed half way.
struct CloseAtEnd {
    // QVERIFY and QCOMPARE return from the test function on failure, and this destructor still
    // runs then, so no window is left open for the next test.
    ~CloseAtEnd() { ProgressClose(); }
};

}  // namespace

class ProgressWindowTest : public QObject {
    Q_OBJECT
private slots:
    void formatElapsed_data();
    void formatElapsed();
    void barSteps_data();
    void barSteps();
    void barWithoutRange();
    void barClampsToItsRange();
    void titleForms();
    void openBelowOneOpensNothing();
    void heights_data();
    void heights();
    void openTextHidesBars();
    void windowTakesNoInputAndStaysOnTop();
    void mainAndSubCalls();
    void reopenReusesWindow();
    void textReplacesDetail();
    void timeLine();
    void noRemainingWithoutProgress();
    void clockWritesTimeLine();
    void closeAbsorbsPendingTick();
    void ownerTakesWindowAlong();
    void splitDrivesWindow();
    void otherThreadsAreIgnored();
    void pumpPaintsAndRunsTimers();
};

void ProgressWindowTest::formatElapsed_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    // Zero parts are omitted and milliseconds appear only under one second. For example, 3723000
    // ms is 3723 s, which is 1 h, 2 min and 3 s; 61999 ms drops its 999 ms and gives 1 min 1 s.
    QTest::newRow("hours minutes seconds") << qint64(3723000) << "1小时2分钟3秒";
    QTest::newRow("whole minutes") << qint64(120000) << "2分钟";
    QTest::newRow("whole hour") << qint64(3600000) << "1小时";
    QTest::newRow("hour and seconds") << qint64(3605000) << "1小时5秒";
    QTest::newRow("under a second") << qint64(999) << "999毫秒";
    QTest::newRow("nothing") << qint64(0) << "0毫秒";
    QTest::newRow("seconds drop milliseconds") << qint64(61999) << "1分钟1秒";
    // 90000000 ms is 25 hours; hours are not carried over into days.
    QTest::newRow("beyond a day") << qint64(90000000) << "25小时";
}

void ProgressWindowTest::formatElapsed() {
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(FormatElapsed(ms), text);
}

void ProgressWindowTest::barSteps_data() {
    QTest::addColumn<double>("max");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("thirds") << 3.0 << QStringList{"33%", "67%", "100%"};
    // 62.5 goes to the even neighbour.
    QTest::newRow("eighths") << 8.0 << QStringList{"12%", "25%", "38%", "50%",
                                                   "62%", "75%", "88%", "100%"};
}

void ProgressWindowTest::barSteps() {
    QFETCH(double, max);
    QFETCH(QStringList, labels);
    ProgressBar bar;
    // A new bar with no range yet reads 0% and has value 0.
    QCOMPARE(bar.label()->text(), QStringLiteral("0%"));
    QCOMPARE(bar.value(), 0);
    bar.setMaxValue(max);
    QStringList seen;
    // The steps run 1 to n, where n equals the maximum, so the last step reaches 100%. For thirds,
    // 1/3 is 33.3 and gives 33, while 2/3 is 66.7 and gives 67.
    for (int step = 1; step <= labels.size(); ++step) {
        bar.setPositionValue(step);
        seen << bar.label()->text();
    }
    QCOMPARE(seen, labels);
    QCOMPARE(bar.value(), 100);
}

void ProgressWindowTest::barWithoutRange() {
    ProgressBar bar;
    // A maximum of 0 leaves nothing to divide by. The position is still stored, even a negative
    // one, but the display stays at 0%.
    bar.setMaxValue(0);
    for (double position : {1.0, 5.0, -3.0}) {
        bar.setPositionValue(position);
        QCOMPARE(bar.PositionValue(), position);
        QCOMPARE(bar.label()->text(), QStringLiteral("0%"));
        QCOMPARE(bar.value(), 0);
    }
}

void ProgressWindowTest::barClampsToItsRange() {
    ProgressBar bar;
    bar.setMaxValue(4);
    bar.setPositionValue(6);  // 150 %
    QCOMPARE(bar.value(), 100);
    QCOMPARE(bar.label()->text(), QStringLiteral("100%"));
    bar.setMinValue(2);  // stored only: the display follows the next position change
    QCOMPARE(bar.label()->text(), QStringLiteral("100%"));
    bar.setPositionValue(3);  // (3 - 2) * 100 / 2
    QCOMPARE(bar.label()->text(), QStringLiteral("50%"));
    // (1 - 2) * 100 / 2 is -50, which is clamped to 0.
    bar.setPositionValue(1);
    QCOMPARE(bar.value(), 0);
    QCOMPARE(bar.label()->text(), QStringLiteral("0%"));
}

void ProgressWindowTest::titleForms() {
    ProgressBar bar;
    bar.setMaxValue(10);
    bar.setPositionValue(4);
    QCOMPARE(bar.label()->text(), QStringLiteral("40%"));
    // Unlike setMinValue, setTitle redraws the label at once, as "title:percent"; an empty title
    // goes back to the bare percentage.
    bar.setTitle(QStringLiteral("主进度"));
    QCOMPARE(bar.label()->text(), QStringLiteral("主进度:40%"));
    bar.setPositionValue(5);
    QCOMPARE(bar.label()->text(), QStringLiteral("主进度:50%"));
    bar.setTitle(QString());
    QCOMPARE(bar.label()->text(), QStringLiteral("50%"));
}

void ProgressWindowTest::openBelowOneOpensNothing() {
    CloseAtEnd closer;
    // A maximum below 1 (0 here, 0.5 below) opens no window. The following calls then act on no
    // window and must do nothing.
    ProgressOpen(QStringLiteral("x"), 0, true, true);
    QVERIFY(!CurrentProgressWindow());
    ProgressMain(-1, -1);
    ProgressSub(1, 5);
    ProgressText(QStringLiteral("y"));
    ProgressClose();
    QVERIFY(!CurrentProgressWindow());
    ProgressOpen(QStringLiteral("x"), 0.5, false, false);
    QVERIFY(!CurrentProgressWindow());
}

void ProgressWindowTest::heights_data() {
    QTest::addColumn<bool>("detail");
    QTest::addColumn<bool>("sub");
    QTest::addColumn<int>("height");
    // The width is always 482. The detail line adds 33 (116 - 83, 99 - 66) and the secondary bar
    // adds 17 (83 - 66, 116 - 99).
    QTest::newRow("both") << true << true << 116;
    QTest::newRow("detail only") << true << false << 99;
    QTest::newRow("secondary bar only") << false << true << 83;
    QTest::newRow("neither") << false << false << 66;
}

void ProgressWindowTest::heights() {
    QFETCH(bool, detail);
    QFETCH(bool, sub);
    QFETCH(int, height);
    CloseAtEnd closer;
    ProgressOpen(QStringLiteral("正在处理,请稍等......"), 10, detail, sub);
    ProgressWindow* window = CurrentProgressWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->size(), QSize(482, height));
    QCOMPARE(window->mainBar->isVisible(), true);
    QCOMPARE(window->subBar->isVisible(), sub);
    QCOMPARE(window->detailLine->isVisible(), detail);
    QCOMPARE(window->captionLine->text(), QStringLiteral("正在处理,请稍等......"));
    QCOMPARE(window->detailLine->text(), QString());
    // The opening text reads "已用时", while clock ticks write "已用:"; clockWritesTimeLine relies on
    // this difference.
    QCOMPARE(window->timeLine->text(), QStringLiteral("已用时:0秒 "));
    // Every visible line lies inside the window.
    for (QWidget* line : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (line->isVisible())
            QVERIFY2(window->rect().contains(line->geometry()), qPrintable(line->objectName()));
    // With a secondary bar both bars carry titles; without one the main bar shows the bare
    // percentage.
    QCOMPARE(window->mainBar->label()->text(),
             sub ? QStringLiteral("主进度:0%") : QStringLiteral("0%"));
    if (sub) QCOMPARE(window->subBar->label()->text(), QStringLiteral("子进度:0%"));
}

void ProgressWindowTest::openTextHidesBars() {
    CloseAtEnd closer;
    ProgressOpenText(QStringLiteral("正在检索目录,请稍等......"), QStringLiteral("/data/in/"));
    ProgressWindow* window = CurrentProgressWindow();
    QVERIFY(window);
    // The text-only window is 82 high, with both bars hidden and the detail line shown.
    QCOMPARE(window->height(), 82);
    QVERIFY(!window->mainBar->isVisible());
    QVERIFY(!window->subBar->isVisible());
    QVERIFY(window->detailLine->isVisible());
    QCOMPARE(window->captionLine->text(), QStringLiteral("正在检索目录,请稍等......"));
    QCOMPARE(window->detailLine->text(), QStringLiteral("/data/in/"));
}

void ProgressWindowTest::windowTakesNoInputAndStaysOnTop() {
    CloseAtEnd closer;
    QWidget owner;
    owner.show();
    owner.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&owner));
    ProgressOpen(QStringLiteral("x"), 3, false, false);
    ProgressWindow* window = CurrentProgressWindow();
    QVERIFY(window);
    QVERIFY(!window->isEnabled());
    QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(window->property("tag").toInt(), 99);
    // The window is parented to the window that was active when it opened, and that window is also
    // kept in rememberedForm.
    QCOMPARE(window->parentWidget(), &owner);
    QCOMPARE(window->rememberedForm.data(), &owner);
    // Disabled for input, yet drawn in black on white like an enabled window.
    QCOMPARE(window->captionLine->palette().color(QPalette::Disabled, QPalette::WindowText),
             QColor(Qt::black));
    QCOMPARE(window->palette().color(QPalette::Disabled, QPalette::Window), QColor(Qt::white));
    // A click on it reaches nothing.
    QVERIFY(!window->captionLine->isEnabled());
}

void ProgressWindowTest::mainAndSubCalls() {
    CloseAtEnd closer;
    ProgressOpen(QStringLiteral("正在批量分割图片,请稍等......"), 5, true, true);
    ProgressWindow* window = CurrentProgressWindow();
    // Passing -1, -1 advances the position by one. Two steps out of 5 are 2/5, which is 40%.
    ProgressMain(-1, -1);
    ProgressMain(-1, -1);
    QCOMPARE(window->mainBar->PositionValue(), 2.0);
    QCOMPARE(window->mainBar->label()->text(), QStringLiteral("主进度:40%"));
    QCOMPARE(window->subBar->label()->text(), QStringLiteral("子进度:0%"));

    ProgressSub(0, 4);
    QCOMPARE(window->subBar->MaxValue(), 4.0);
    ProgressSub(3, -1);  // a negative maximum keeps 4
    QCOMPARE(window->subBar->MaxValue(), 4.0);
    QCOMPARE(window->subBar->label()->text(), QStringLiteral("子进度:75%"));
    // -1, -1 advances the secondary bar from 3 to 4 of 4, which is 100%.
    ProgressSub(-1, -1);
    QCOMPARE(window->subBar->PositionValue(), 4.0);
    QCOMPARE(window->subBar->label()->text(), QStringLiteral("子进度:100%"));

    ProgressMain(1, 10);  // position and maximum given
    QCOMPARE(window->mainBar->MaxValue(), 10.0);
    QCOMPARE(window->mainBar->label()->text(), QStringLiteral("主进度:10%"));
}

void ProgressWindowTest::reopenReusesWindow() {
    CloseAtEnd closer;
    ProgressOpen(QStringLiteral("first"), 4, false, false);
    ProgressWindow* window = CurrentProgressWindow();
    ProgressMain(-1, -1);
    // Saved so the check below can show that reopening does not restart the clock.
    const uint32_t started = window->startTime;
    ProgressOpen(QStringLiteral("second"), 8, true, true);
    QCOMPARE(CurrentProgressWindow(), window);
    // The layout of the first open (no detail, no secondary bar) stays, even though the second
    // open asks for both.
    QCOMPARE(window->height(), 66);  // not re-laid out
    QCOMPARE(window->startTime, started);
    QCOMPARE(window->captionLine->text(), QStringLiteral("second"));
    QCOMPARE(window->mainBar->MaxValue(), 8.0);
    // Reopening resets the position to 0 and takes the new maximum and caption.
    QCOMPARE(window->mainBar->PositionValue(), 0.0);
    QCOMPARE(window->mainBar->label()->text(), QStringLiteral("主进度:0%"));
    QVERIFY(!window->detailLine->isVisible());  // the detail line's visibility stays
}

void ProgressWindowTest::textReplacesDetail() {
    CloseAtEnd closer;
    ProgressOpen(QStringLiteral("x"), 2, true, false);
    ProgressText(QStringLiteral("a/b.jpg"));
    QCOMPARE(CurrentProgressWindow()->detailLine->text(), QStringLiteral("a/b.jpg"));
}

void ProgressWindowTest::timeLine() {
    CloseAtEnd closer;
    ProgressOpen(QStringLiteral("x"), 2, false, false);
    ProgressWindow* window = CurrentProgressWindow();
    ProgressMain(-1, -1);  // half way: what is left equals what has gone
    // TickCount counts milliseconds here, so subtracting 10000 puts the start 10 s back. Calling
    // onClockTick directly then avoids waiting for a real tick.
    window->startTime = TickCount() - 10000;
    window->onClockTick();
    QCOMPARE(window->timeLine->text(), QStringLiteral("已用:10秒 剩余:10秒 "));
    QVERIFY(window->elapsedClock->isActive());  // re-armed
}

void ProgressWindowTest::noRemainingWithoutProgress() {
    CloseAtEnd closer;
    ProgressOpen(QStringLiteral("x"), 2, false, false);
    ProgressWindow* window = CurrentProgressWindow();
    // The position is still 0, so there is no progress to estimate from and only the elapsed part
    // is written.
    window->startTime = TickCount() - 3000;
    window->onClockTick();
    QCOMPARE(window->timeLine->text(), QStringLiteral("已用:3秒 "));
    ProgressClose();

    // Text-only window: the main bar is hidden, so never a remaining time.
    ProgressOpenText(QStringLiteral("x"), QStringLiteral("y"));
    window = CurrentProgressWindow();
    // Even with a position set on the hidden main bar, the text-only window shows no remaining
    // time.
    window->mainBar->setPositionValue(1);
    window->startTime = TickCount() - 3000;
    window->onClockTick();
    QCOMPARE(window->timeLine->text(), QStringLiteral("已用:3秒 "));
}

void ProgressWindowTest::clockWritesTimeLine() {
    CloseAtEnd closer;
    ProgressOpen(QStringLiteral("x"), 2, false, false);
    ProgressWindow* window = CurrentProgressWindow();
    QCOMPARE(window->timeLine->text(), QStringLiteral("已用时:0秒 "));
    QVERIFY(window->elapsedClock->isActive());
    QCOMPARE(window->elapsedClock->interval(), 1000);
    // The clock first fires after its 1000 ms interval; QTRY_VERIFY keeps polling until that tick
    // has replaced the opening wording.
    QTRY_VERIFY(window->timeLine->text().startsWith(QStringLiteral("已用:")));
}

void ProgressWindowTest::closeAbsorbsPendingTick() {
    // Without CloseAtEnd, because this test itself checks that closing destroys the window.
    ProgressOpen(QStringLiteral("x"), 2, false, false);
    QPointer<ProgressWindow> window = CurrentProgressWindow();
    QVERIFY(window->elapsedClock->isActive());
    window->release();
    QCOMPARE(window->timerTag, 2);  // the tick ran and saw the stop request
    QVERIFY(!window->elapsedClock->isActive());
    ProgressClose();
    // The QPointer becomes null only once the window object is deleted, so ProgressClose destroys
    // the window rather than just hiding it.
    QVERIFY(window.isNull());
    QVERIFY(!CurrentProgressWindow());
    ProgressClose();  // nothing left to close
}

void ProgressWindowTest::ownerTakesWindowAlong() {
    // Allocated on the heap so it can be deleted in the middle of the test. The progress window,
    // as its child, goes with it, and the later calls find no window.
    auto* owner = new QWidget;
    owner->show();
    owner->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(owner));
    ProgressOpen(QStringLiteral("x"), 3, false, false);
    QCOMPARE(CurrentProgressWindow()->parentWidget(), owner);
    delete owner;
    QVERIFY(!CurrentProgressWindow());
    ProgressMain(-1, -1);
    ProgressClose();
}

void ProgressWindowTest::splitDrivesWindow() {
    // A 2 x 2 split in mode 1 opens the window with the tile count, advances the main bar
    // once per tile and closes it at the end.
    QTemporaryDir dir;
    const std::string source = (dir.path() + "/photo.png").toStdString();
    // A 40 x 20 image filled with one colour is written as the source file.
    Bitmap bitmap(40, 20);
    bitmap.fill({10, 200, 30});
    IOParams params;
    QVERIFY(SaveImage(source, bitmap, params));

    double seenMax = 0, lastPosition = 0;
    int positions = 0;
    QTimer watch;
    // A zero-interval timer fires whenever events are processed during the split. Each run samples
    // the window, and positions counts how often the main bar's position changed.
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, [&] {
        if (ProgressWindow* window = CurrentProgressWindow()) {
            seenMax = window->mainBar->MaxValue();
            if (window->mainBar->PositionValue() != lastPosition) ++positions;
            lastPosition = window->mainBar->PositionValue();
        }
    });
    watch.start();
    SplitOptions options;
    options.writeHtml = false;
    options.threads = 2;
    SplitResult result;
    GuiProgress progress;
    SplitImageToFiles(options, source, (dir.path() + "/out/").toStdString(),
                      ProgressMode::OwnWindow, progress, result);
    watch.stop();
    QCOMPARE(result.tiles.size(), size_t(4));
    QCOMPARE(seenMax, 4.0);
    QCOMPARE(lastPosition, 4.0);
    // Four distinct positions for four tiles show the bar advanced once per tile.
    QCOMPARE(positions, 4);
    // The window is closed when the split ends.
    QVERIFY(!CurrentProgressWindow());
}

void ProgressWindowTest::otherThreadsAreIgnored() {
    CloseAtEnd closer;
    GuiProgress progress;
    QThread* worker = QThread::create([&] { progress.ProgressOpen("x", 5, false, false); });
    worker->start();
    // Waits for the worker to finish before checking, so the open call from the other thread has
    // already been made.
    worker->wait();
    delete worker;
    QVERIFY(!CurrentProgressWindow());
}

void ProgressWindowTest::pumpPaintsAndRunsTimers() {
    // The core pumps the sink between its steps: the window's pending paints and timers run
    // there, or a long split would leave the windows blank and the clock standing.
    PaintCounter widget;
    widget.resize(50, 50);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    // Waits for the first paints after exposure, so the saved count is a baseline that excludes
    // them.
    QTRY_VERIFY(widget.paints > 0);
    const int paints = widget.paints;
    bool fired = false;
    // A zero-delay single shot and the update() below both stay pending until events are
    // processed, which Pump is expected to do.
    QTimer::singleShot(0, &widget, [&fired] { fired = true; });
    widget.update();
    GuiProgress progress;
    progress.Pump();
    QVERIFY(fired);
    QVERIFY(widget.paints > paints);
}

QTEST_MAIN(ProgressWindowTest)
#include "progress_window_test.moc"
