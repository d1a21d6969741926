// The single-split page driven through its real controls: loading (button and drop), the
// status line and grid, the zoom commands, the line colour, the split with its result
// strip and the save with the grid burnt in. Dialogs and desktop calls go through the
// window's seams; files written are checked with ImageMagick.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest>
#include <cmath>
#include <functional>

#include "app/image_view.h"
#include "app/main_window.h"
#include "app/msg_box.h"
#include "app/progress_window.h"
#include "app/result_strip.h"
#include "app/spin_edit.h"
#include "app_test_util.h"

using namespace sliceva;

namespace {

// Window title while no image is loaded; a loaded image appends a space and its full path, as the
// load tests compare it.
const QString kCaption = QStringLiteral("砚川图像图片分割器ver:1.12");

// Runs a command-line tool and waits up to a minute, returning its standard output trimmed. A
// timeout, a nonzero exit or a program that never starts all give the same "<failed>" marker.
// Tools that only write a file print nothing on success, so callers compare the result with an
// empty string.
QString Run(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("<failed>");
    // Trimming drops the tool's trailing newline so results such as "400x300" compare exactly.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A 400 x 300 JPEG at 72 dpi whose colours run from one corner to the other and are never
// near black or red, so that grid lines stand out.
bool MakePhoto(const QString& path, const QString& size = QStringLiteral("400x300")) {
    // The two end colours run from 64,128,192 to 192,128,64, so no channel falls below 64 anywhere
    // in the gradient and IsBlack never fires on the photo itself. The 72 pixels-per-inch density
    // is what the status line later reports as its dpi figure.
    return Run(QStringLiteral("convert"), {"-size", size, "gradient:#4080c0-#c08040", "-density",
                                           "72", "-units", "PixelsPerInch", path}) !=
           QStringLiteral("<failed>");
}

// "r,g,b" of a pixel as ImageMagick reads the file.
QString PixelOf(const QString& path, int x, int y) {
    // ImageMagick pixel reference such as p{100,10}. The format applies it to each channel, scales
    // 0..1 to 0..255 and rounds by adding 0.5 before truncating, so a black pixel reads "0,0,0".
    const QString at = QStringLiteral("p{%1,%2}").arg(x).arg(y);
    // Gives "r,g,b" of that pixel as decimal bytes, or "<failed>" when the tool fails.
    return Run(
        QStringLiteral("convert"),
        {path, "-format",
         QStringLiteral("%[fx:int(255*%1.r+0.5)],%[fx:int(255*%1.g+0.5)],%[fx:int(255*%1.b+0.5)]")
             .arg(at),
         "info:"});
}

// Each channel below 40 counts as black, which leaves room for compression noise and blending
// around grid lines while no photo pixel, at 64 or more in every channel, qualifies.
bool IsBlack(QColor c) { return c.red() < 40 && c.green() < 40 && c.blue() < 40; }
// Raw bytes arrive as char, which may be signed; casting to uchar first keeps values above 127
// from turning negative.
bool IsBlackBytes(char r, char g, char b) { return IsBlack(QColor(uchar(r), uchar(g), uchar(b))); }

// '#' for each dark pixel of row y from x0 to x1 - 1 of the file, '.' for the others, as
// ImageMagick reads it.
QString DarkRun(const QString& path, int x0, int x1, int y) {
    // The crop geometry is one row wide, e.g. x0 2980, x1 3020, y 1000 gives "40x1+2980+1000";
    // "-depth 8 rgb:-" writes three raw bytes per pixel to standard output.
    QProcess process;
    process.start(QStringLiteral("convert"),
                  {path, "-crop", QStringLiteral("%1x1+%2+%3").arg(x1 - x0).arg(x0).arg(y),
                   "-depth", "8", "rgb:-"});
    // A failed or timed-out run returns the marker instead of a run, so a later comparison fails
    // visibly.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) return "<failed>";
    const QByteArray rgb = process.readAllStandardOutput();
    QString run;
    // Steps one pixel at a time and stops before any incomplete trailing triple; a 40-pixel crop
    // gives 120 bytes and 40 characters.
    for (qsizetype i = 0; i + 2 < rgb.size(); i += 3)
        run += IsBlackBytes(rgb[i], rgb[i + 1], rgb[i + 2]) ? u'#' : u'.';
    return run;
}

// Width and height as "WxH", e.g. "200x150", read back from the written file.
QString SizeOf(const QString& path) {
    return Run(QStringLiteral("identify"), {"-format", "%wx%h", path});
}

// Stricter than IsBlack: only nearly pure red counts, so resampled edge pixels of an enlarged line
// that blend with the photo are rejected.
bool IsRed(QColor c) { return c.red() > 240 && c.green() < 15 && c.blue() < 15; }

// Runs the action and returns the text of the error box it raised ("" when none), closing
// the box.
QString ErrorBoxOf(const std::function<void()>& action) {
    // Polls for a modal message box while the action runs. A box's own event loop keeps the timer
    // firing, so the box is found and closed from inside it; when several boxes appear only the
    // last text is kept.
    QString text;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Only message boxes are touched; any other modal widget, such as a progress window, is
        // left alone.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            // Ending the box lets its exec return, so the action can finish instead of blocking
            // the test.
            box->done(QMessageBox::Ok);
        }
    });
    poll.start();
    action();
    // One more pass of the event loop lets a box raised by work queued during the action still be
    // seen before polling stops.
    QCoreApplication::processEvents();
    poll.stop();
    return text;
}

// What the seams saw.
struct Calls {
    QString openAnswer;  // empty: the user cancels
    QString openSawName;
    QStringList openSawFilters;
    // Empty means the user cancels the save dialog, like openAnswer.
    QString saveAnswer;
    QString saveSawName;
    QString saveSawDirectory;
    QStringList saveSawFilters;
    // No value means the colour dialog is cancelled; a value is returned as the chosen colour.
    std::optional<QColor> colourAnswer;
    // Returned as the chosen folder; an empty string is what the split treats as a cancelled
    // choice.
    QString dirAnswer;
    QStringList dirTitles;
    // The flag passed with each folder request, in call order, parallel to dirTitles.
    QList<bool> dirNewStyle;
    QStringList messages;
    // For each message shown, whether the main window was enabled at that moment.
    QList<bool> windowEnabledAtMessage;
    // For each message shown, whether a progress window still existed at that moment.
    QList<bool> progressOpenAtMessage;
    // Paths handed to the show-in-folder and open-file seams, in call order.
    QStringList shown;
    QStringList opened;
};

// Replaces every dialog and desktop hook of the window with lambdas that capture calls by
// reference, so calls must outlive the form; the fixture keeps calls_ as a member and only ever
// reassigns it, which keeps the captured references valid.
void InstallSeams(MainWindow& form, Calls& calls) {
    // Records the name and filters the dialog would start with, then either cancels or writes the
    // preset answer into the dialog as if the user had picked it.
    form.dialogs.openImage = [&calls](ImageFileDialog& dialog) {
        calls.openSawName = dialog.fileName;
        calls.openSawFilters = dialog.nameFilters;
        if (calls.openAnswer.isEmpty()) return false;
        dialog.fileName = calls.openAnswer;
        return true;
    };
    form.dialogs.saveImage = [&calls](ImageFileDialog& dialog) {
        calls.saveSawName = dialog.fileName;
        calls.saveSawDirectory = dialog.directory;
        calls.saveSawFilters = dialog.nameFilters;
        if (calls.saveAnswer.isEmpty()) return false;
        dialog.fileName = calls.saveAnswer;
        return true;
    };
    // The current colour passed in is ignored; the preset answer, or its absence, decides the
    // outcome.
    form.dialogs.chooseColour = [&calls](const QColor&) { return calls.colourAnswer; };
    // Every folder request is logged even when the answer is empty, so tests can count requests
    // across cancelled splits.
    form.dialogs.selectDir = [&calls](const QString& title, bool newStyle) {
        calls.dirTitles << title;
        calls.dirNewStyle << newStyle;
        return calls.dirAnswer;
    };
    // Also captures the form so the window's enabled state and the progress window are sampled at
    // the moment the message appears.
    form.dialogs.msgBox = [&calls, &form](const QString& text) {
        calls.messages << text;
        calls.windowEnabledAtMessage << form.isEnabled();
        calls.progressOpenAtMessage << (CurrentProgressWindow() != nullptr);
    };
    form.dialogs.showInFolder = [&calls](const QString& path) { calls.shown << path; };
    form.dialogs.openFile = [&calls](const QString& path) { calls.opened << path; };
}

// The status line is the title of the source group box.
QString Status(const MainWindow& form) { return form.singlePage->sourceGroup->title(); }

// Formats the zoom as the status line does: up to 15 significant digits, then "%", e.g. 125/3
// gives "41.6666666666667%" and 100 gives "100%".
QString ZoomFigure(const MainWindow& form) {
    return QString::number(form.singlePage->sourceView->zoom(), 'g', 15) + "%";
}

// Captions of every row of the result model, in row order.
QStringList StripCaptions(const MainWindow& form) {
    QStringList captions;
    for (int row = 0; row < form.singlePage->resultItems->rowCount(); ++row)
        captions << form.singlePage->resultItems->item(row)->text();
    return captions;
}

// Simulates dropping local files onto the middle of the window.
void Drop(MainWindow& form, const QStringList& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    mime.setUrls(urls);
    // The form is a top-level window, so its rect's centre is already in window coordinates.
    const QPoint at = form.rect().center();
    // Through the window, as the window system delivers it: the drop lands on whatever
    // control is under the point and reaches the window that takes drops.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Sent to the native window rather than a widget so Qt itself finds the widget under the
    // point; the enter event has to be accepted before the drop event reaches that widget.
    QCoreApplication::sendEvent(form.windowHandle(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.windowHandle(), &drop);
    // Lets any work queued by the drop run before the caller inspects the window.
    QCoreApplication::processEvents();
}

// Turns the wheel by delta eighths of a degree at the viewport's centre; 120 is one notch, and no
// pixel delta is given.
void Wheel(ImageView* view, int delta) {
    const QPointF at = QRectF(view->viewport()->rect()).center();
    QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Delivered to the viewport, where a scroll area receives wheel events.
    QCoreApplication::sendEvent(view->viewport(), &wheel);
}

}  // namespace

// Each test slot, and each data row, runs between init and cleanup, so every case starts with a
// new scratch folder, photo and main window.
class SinglePageTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void openButtonLoadsImage();
    void failedLoadShowsNoImage();
    void optionsBeforeImageChangeNothing();
    void emptySpinEditKeepsGridAndStatus_data();
    void emptySpinEditKeepsGridAndStatus();
    void gridErrorKeepsStatus();
    void zoomCommands_data();
    void zoomCommands();
    void zoomFigureForm();
    void wheelZoom();
    void viewPaintsEveryPixel_data();
    void viewPaintsEveryPixel();
    void colourChoiceRedrawsGrid();
    void splitModePageChangeRefreshes();
    void gridRedrawMatchesFullComposition();
    void largePictureShowsPreviewAndSourcePixels();
    void previewGridLinesAsSaved_data();
    void previewGridLinesAsSaved();
    void drops_data();
    void drops();
    void splitFillsStrip();
    void cancelledFolderChangesNothing();
    void stripUncheckedLeavesStripEmpty();
    void failedSplitKeepsStrip();
    void unwrittenTileGetsBareItem();
    void stripActions();
    void saveGriddedImage();
    void saveGriddedImageCancelledOrRefused();
    void noticeUsableWhileWindowDisabled();
    void closeRefusedWhileSplitRuns();
    void largeSplitFillsStripLazily();
    void screenshotOfLoadedPhotograph();

private:
    void showForm();
    void load(const QString& path);

    // Owns the scratch folder; destroyed in cleanup only after the form.
    std::unique_ptr<QTemporaryDir> scratch_;
    std::unique_ptr<MainWindow> form_;
    // The seams hold a reference to this object, so it lives as long as the fixture.
    Calls calls_;
    QString photo_;
};

// A fresh 400 x 300 photo in a fresh scratch folder for every case; a failed image tool ends the
// case here.
void SinglePageTest::init() {
    scratch_ = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch_->isValid());
    photo_ = scratch_->filePath(QStringLiteral("photo.jpg"));
    QVERIFY(MakePhoto(photo_));
    // Reset before the window is built and the seams installed, so no answers or records leak
    // between cases.
    calls_ = Calls();
    form_ = std::make_unique<MainWindow>();
    InstallSeams(*form_, calls_);
}

// The window goes first, then the folder that holds the files it was working on.
void SinglePageTest::cleanup() {
    form_.reset();
    scratch_.reset();
}

// Waits until the window is on screen and its first-tick timer has stopped, so that later checks
// do not race that first tick.
void SinglePageTest::showForm() {
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QTRY_VERIFY(!form_->firstTickTimer->isActive());
}

// The open seam answers the path for exactly this one click and is cleared again, so a later plain
// click on the open button cancels.
void SinglePageTest::load(const QString& path) {
    calls_.openAnswer = path;
    QTest::mouseClick(form_->singlePage->openButton, Qt::LeftButton);
    calls_.openAnswer.clear();
}

void SinglePageTest::openButtonLoadsImage() {
    showForm();
    MainWindow& form = *form_;
    load(photo_);
    // The very first open dialog starts with no file name.
    QCOMPARE(calls_.openSawName, QString());
    QCOMPARE(calls_.openSawFilters, form.singlePage->openDialog.nameFilters);
    QCOMPARE(form.windowTitle(), kCaption + " " + photo_);
    QCOMPARE(form.singlePage->openDialog.fileName, photo_);
    QVERIFY(form.singlePage->splitButton->isEnabled());
    QVERIFY(form.singlePage->saveGriddedButton->isEnabled());
    QCOMPARE(form.focusWidget(), form.singlePage->sourceView);
    const LayeredImage& image = form.singlePage->sourceView->image();
    QCOMPARE(QString::fromStdString(image.sourcePath), photo_);
    // Two layers after a good load; failed loads and grid errors leave one, and
    // gridErrorKeepsStatus shows the grid lines go with the second.
    QCOMPARE(image.layers.size(), size_t(2));
    // Default split of 2 by 2 on 400 x 300: 400/2 = 200 and 300/2 = 150 per tile, followed by
    // whatever zoom the view opened with.
    QCOMPARE(Status(form),
             "待分割图片 宽高:400X300 dpi:72块数2X2 块大小:200X150 " + ZoomFigure(form));

    // Actual size forces the zoom figure to 100%.
    form.singlePage->actualSizeAction->trigger();
    QCOMPARE(Status(form),
             QStringLiteral("待分割图片 宽高:400X300 dpi:72块数2X2 块大小:200X150 100%"));

    // One vertical and one horizontal line, in black, on the tile boundaries.
    const QImage& picture = form.singlePage->sourceView->picture();
    // The column boundary lies at x = 200 (400/2) and is one pixel wide at the default width, so
    // its neighbours 199 and 201 stay photo; the row boundary likewise lies at y = 150.
    QVERIFY(IsBlack(picture.pixelColor(200, 10)));
    QVERIFY(!IsBlack(picture.pixelColor(199, 10)));
    QVERIFY(!IsBlack(picture.pixelColor(201, 10)));
    QVERIFY(IsBlack(picture.pixelColor(10, 150)));
    QVERIFY(!IsBlack(picture.pixelColor(10, 149)));
    // And the view paints it.
    QVERIFY(test::DrawsInColour(form.singlePage->sourceView->viewport(), Qt::black));

    // The open dialog starts on the current image; cancelling it changes nothing.
    const QString status = Status(form);
    // No answer is preset now, so this click cancels; the dialog still reports that it would start
    // on the loaded file.
    QTest::mouseClick(form.singlePage->openButton, Qt::LeftButton);
    QCOMPARE(calls_.openSawName, photo_);
    QCOMPARE(Status(form), status);
    QCOMPARE(form.singlePage->sourceView->image().layers.size(), size_t(2));
}

void SinglePageTest::failedLoadShowsNoImage() {
    showForm();
    MainWindow& form = *form_;
    load(photo_);
    const QString status = Status(form);
    // A file with an image extension but text content, so loading it fails by content, not by
    // name.
    const QString broken = scratch_->filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not an image at all");
    file.close();

    // Caption, status line, commands and view all say that no image is loaded.
    const QString error = ErrorBoxOf([&] { load(broken); });
    // The error box text is a fixed prefix followed by the file's path.
    QCOMPARE(error, "图像加载失败!" + broken);
    QVERIFY(!form.singlePage->sourceView->hasImage());
    QVERIFY(form.singlePage->sourceView->picture().isNull());
    QCOMPARE(form.singlePage->sourceView->image().layers.size(), size_t(1));
    QVERIFY(form.singlePage->sourceView->image().sourcePath.empty());
    QCOMPARE(form.windowTitle(), kCaption);
    QCOMPARE(Status(form), QStringLiteral("待分割图片"));
    QVERIFY(!form.singlePage->splitButton->isEnabled());
    QVERIFY(!form.singlePage->saveGriddedButton->isEnabled());
    QVERIFY(form.isEnabled());
    QCOMPARE(form.focusWidget(), form.singlePage->sourceView);
    // The dialog keeps the failed name, so the next open starts on it.
    QCOMPARE(form.singlePage->openDialog.fileName, broken);

    // Options changed now show nothing new and raise nothing.
    QCOMPARE(ErrorBoxOf([&] { form.columnsEdit->setText("3"); }), QString());
    QCOMPARE(Status(form), QStringLiteral("待分割图片"));

    // The open dialog offers the failed file; the split is not offered at all.
    QTest::mouseClick(form.singlePage->openButton, Qt::LeftButton);
    QCOMPARE(calls_.openSawName, broken);
    // A folder answer is ready, so had the split asked for one it would have gone ahead; the empty
    // title list proves it never asked.
    calls_.dirAnswer = scratch_->filePath("out") + "/";
    QCOMPARE(ErrorBoxOf([&] { QTest::mouseClick(form.singlePage->splitButton, Qt::LeftButton); }),
             QString());
    QVERIFY(calls_.dirTitles.isEmpty());
    QVERIFY(calls_.messages.isEmpty());

    // A file that cannot be opened at all ends alike.
    form.columnsEdit->setText("2");
    load(photo_);
    QCOMPARE(Status(form), status);
    const QString missing = scratch_->filePath(QStringLiteral("missing.jpg"));
    // A missing file gives a different error text; only its start, which names the path, is
    // checked.
    QVERIFY(ErrorBoxOf([&] { load(missing); }).startsWith("Cannot open file \"" + missing + "\""));
    QCOMPARE(form.windowTitle(), kCaption);
    QCOMPARE(Status(form), QStringLiteral("待分割图片"));
    QVERIFY(!form.singlePage->splitButton->isEnabled());
    QVERIFY(!form.singlePage->sourceView->hasImage());

    // The next good load brings everything back.
    load(photo_);
    QCOMPARE(form.windowTitle(), kCaption + " " + photo_);
    QCOMPARE(Status(form), status);
    QVERIFY(form.singlePage->splitButton->isEnabled());
    QVERIFY(form.singlePage->saveGriddedButton->isEnabled());
}

void SinglePageTest::optionsBeforeImageChangeNothing() {
    showForm();
    MainWindow& form = *form_;
    // Preset so that the click on the line width label, which opens the colour chooser, returns
    // red even with no image.
    calls_.colourAnswer = QColor(Qt::red);
    const QString error = ErrorBoxOf([&] {
        form.columnsEdit->setText("5");
        form.rowsEdit->setText("");
        form.lineWidthEdit->setText("4");
        form.tileWidthEdit->setText("10");
        form.tileHeightEdit->setText("10");
        form.splitModeTabs->setCurrentIndex(1);
        // The colour is still taken; only the image-dependent parts stay untouched.
        QTest::mouseClick(form.lineWidthLabel, Qt::LeftButton);
    });
    QCOMPARE(error, QString());
    QCOMPARE(Status(form), QStringLiteral("待分割图片"));
    QCOMPARE(form.lineColour, QColor(Qt::red));
    QVERIFY(!form.singlePage->sourceView->hasImage());
    QCOMPARE(form.singlePage->sourceView->image().layers.size(), size_t(1));
    // With no image the grid is never computed, so its counts stay zero.
    QCOMPARE(form.singlePage->grid.ColumnCount, 0);
    QCOMPARE(form.singlePage->grid.TileWidth, 0);
}

// Each row names a spin edit by object name, the text typed to refill it and the status expected
// afterwards without its zoom figure. In the default count mode, 4 columns give 400/4 = 100 per
// tile and 3 rows give 300/3 = 100; line width and tile sizes leave the counts at 2 by 2.
void SinglePageTest::emptySpinEditKeepsGridAndStatus_data() {
    QTest::addColumn<QString>("spin");
    QTest::addColumn<QString>("refill");
    QTest::addColumn<QString>("status");
    QTest::newRow("columns") << "SpinEdit1"
                             << "4"
                             << "待分割图片 宽高:400X300 dpi:72块数4X2 块大小:100X150 ";
    QTest::newRow("rows") << "SpinEdit2"
                          << "3"
                          << "待分割图片 宽高:400X300 dpi:72块数2X3 块大小:200X100 ";
    QTest::newRow("line width") << "SpinEdit3"
                                << "5"
                                << "待分割图片 宽高:400X300 dpi:72块数2X2 块大小:200X150 ";
    QTest::newRow("tile width") << "SpinEdit4"
                                << "50"
                                << "待分割图片 宽高:400X300 dpi:72块数2X2 块大小:200X150 ";
    QTest::newRow("tile height") << "SpinEdit5"
                                 << "50"
                                 << "待分割图片 宽高:400X300 dpi:72块数2X2 块大小:200X150 ";
}

void SinglePageTest::emptySpinEditKeepsGridAndStatus() {
    QFETCH(QString, spin);
    QFETCH(QString, refill);
    QFETCH(QString, status);
    showForm();
    MainWindow& form = *form_;
    load(photo_);
    const QString before = Status(form);
    // The cache key changes whenever the picture is replaced, so it shows whether a redraw
    // happened.
    const qint64 picture = form.singlePage->sourceView->picture().cacheKey();
    auto* edit = form.findChild<SpinEdit*>(spin);
    // Typed away character by character, as the user clears it.
    edit->lineEdit()->selectAll();
    QTest::keyClick(edit->lineEdit(), Qt::Key_Backspace);
    QCOMPARE(edit->text(), QString());
    // An empty field is ignored: status, picture and layers all stay as they were.
    QCOMPARE(Status(form), before);
    QCOMPARE(form.singlePage->sourceView->picture().cacheKey(), picture);
    QCOMPARE(form.singlePage->sourceView->image().layers.size(), size_t(2));

    // Typing the refill makes the view recompose, which the new cache key shows for every row.
    QTest::keyClicks(edit->lineEdit(), refill);
    QCOMPARE(Status(form), status + ZoomFigure(form));
    QVERIFY(form.singlePage->sourceView->picture().cacheKey() != picture);
}

void SinglePageTest::gridErrorKeepsStatus() {
    showForm();
    MainWindow& form = *form_;
    load(photo_);
    const QString before = Status(form);
    // 500 columns on a 400-pixel width gives 400/500 = 0 per tile, which is the error; the message
    // ends with the image's path.
    QCOMPARE(ErrorBoxOf([&] { form.columnsEdit->setText("500"); }),
             "分块后图像宽度不能为0!" + photo_);
    QCOMPARE(Status(form), before);
    // The view shows the image without grid lines.
    QCOMPARE(form.singlePage->sourceView->image().layers.size(), size_t(1));
    QVERIFY(!IsBlack(form.singlePage->sourceView->picture().pixelColor(200, 10)));

    // Four columns are valid again: 100 x 150 tiles and the grid layer back.
    QCOMPARE(ErrorBoxOf([&] { form.columnsEdit->setText("4"); }), QString());
    QCOMPARE(Status(form),
             "待分割图片 宽高:400X300 dpi:72块数4X2 块大小:100X150 " + ZoomFigure(form));
    QCOMPARE(form.singlePage->sourceView->image().layers.size(), size_t(2));
}

// Each row names a zoom action by object name.
void SinglePageTest::zoomCommands_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("fit page") << "s1";
    QTest::newRow("fit width") << "N1";
    QTest::newRow("fit height") << "N2";
    QTest::newRow("actual size") << "N3";
}

void SinglePageTest::zoomCommands() {
    QFETCH(QString, action);
    showForm();
    MainWindow& form = *form_;
    // Taller than the view is wide, so that the three fits differ.
    const QString tall = scratch_->filePath(QStringLiteral("tall.jpg"));
    // 300 x 2000: much taller than wide, so fit page, fit width and fit height give three
    // different zooms.
    QVERIFY(MakePhoto(tall, QStringLiteral("300x2000")));
    load(tall);
    ImageView* view = form.singlePage->sourceView;
    // A starting zoom no action produces, so each action has to change both the zoom and the
    // status; the caption is refreshed by hand because setZoom alone does not do it here.
    view->setZoom(37);
    form.singlePage->UpdateZoomCaption();
    QVERIFY(Status(form).endsWith(" 37%"));

    // The area available with no scroll bars; each expected zoom is the share of the image that
    // fits it, times 100.
    const QSize area = view->maximumViewportSize();
    const double byWidth = area.width() * 100.0 / 300;
    const double byHeight = area.height() * 100.0 / 2000;
    double expected = 100;
    if (action == "s1") expected = std::min(byWidth, byHeight);
    if (action == "N1")
        expected = (area.width() - view->verticalScrollBar()->sizeHint().width()) * 100.0 / 300;
    if (action == "N2") expected = byHeight;
    form.findChild<QAction*>(action)->trigger();
    // Compared exactly, so the view must compute its zoom with the same formula as above.
    QCOMPARE(view->zoom(), expected);
    QVERIFY2(Status(form).endsWith(" " + QString::number(expected, 'g', 15) + "%"),
             qPrintable(Status(form)));
    QVERIFY(Status(form).startsWith("待分割图片 宽高:300X2000"));
    if (action == "N3") QVERIFY(Status(form).endsWith(" 100%"));
    // After fit width the image still overflows vertically, so there is something to scroll.
    if (action == "N1") QVERIFY(view->verticalScrollBar()->maximum() > 0);
    if (action == "s1" || action == "N2") {
        // Fit page and fit height show the whole picture, so neither scroll bar has any range.
        QCOMPARE(view->verticalScrollBar()->maximum(), 0);
        QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
    }
}

void SinglePageTest::zoomFigureForm() {
    showForm();
    MainWindow& form = *form_;
    load(photo_);
    const QList<QPair<double, QString>> cases = {
        {125.0 / 3, " 41.6666666666667%"}, {8.5, " 8.5%"}, {100, " 100%"}, {250, " 250%"}};
    for (const auto& [zoom, figure] : cases) {
        form.singlePage->sourceView->setZoom(zoom);
        form.singlePage->UpdateZoomCaption();
        QVERIFY2(Status(form).endsWith(figure), qPrintable(Status(form)));
        QVERIFY(Status(form).startsWith("待分割图片 宽高:400X300"));
    }
}

void SinglePageTest::wheelZoom() {
    showForm();
    MainWindow& form = *form_;
    load(photo_);
    form.singlePage->actualSizeAction->trigger();
    Wheel(form.singlePage->sourceView, 120);
    // One notch up from 100 multiplies by 1.08, giving 108.
    QCOMPARE(form.singlePage->sourceView->zoom(), 108.0);
    QVERIFY2(Status(form).endsWith(" 108%"), qPrintable(Status(form)));
    Wheel(form.singlePage->sourceView, -120);
    // One notch down from 108 multiplies by 0.92, giving 99.36: the steps up and down are not
    // inverses.
    QVERIFY2(Status(form).endsWith(" 99.36%"), qPrintable(Status(form)));
    // Below 12.5 % the step is one point.
    form.singlePage->sourceView->setZoom(5);
    Wheel(form.singlePage->sourceView, 120);
    // At 5%, below 12.5%, the step is a single point, so 5 becomes 6.
    QCOMPARE(form.singlePage->sourceView->zoom(), 6.0);
    QVERIFY(Status(form).endsWith(" 6%"));
    // Half a notch does nothing until the other half comes.
    Wheel(form.singlePage->sourceView, 60);
    QCOMPARE(form.singlePage->sourceView->zoom(), 6.0);
    Wheel(form.singlePage->sourceView, 60);
    // Two half-notches of 60 add up to one full notch of 120, so 6 becomes 7 only on the second.
    QCOMPARE(form.singlePage->sourceView->zoom(), 7.0);
}

// Zooms whose scaled sizes end on fractions of a pixel: at 27.9375% the 643 x 371 bitmap becomes
// about 179.6 x 103.6 view pixels.
void SinglePageTest::viewPaintsEveryPixel_data() {
    QTest::addColumn<double>("zoom");
    QTest::newRow("reduced, odd fraction") << 27.9375;
    QTest::newRow("reduced by a third") << 100.0 / 3;
    QTest::newRow("actual size") << 100.0;
    QTest::newRow("enlarged, odd fraction") << 150.5;
    QTest::newRow("enlarged, scrolled") << 260.0;
}

void SinglePageTest::viewPaintsEveryPixel() {
    // Every pixel of the view is either the picture or the ground; nothing is left
    // unpainted at the picture's edges.
    QFETCH(double, zoom);
    // A bare view without the main window, so only the view's own painting is tested.
    ImageView view;
    view.resize(500, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    Bitmap& bitmap = view.image().image().bitmap;
    // Odd sizes in both directions so edge rounding cannot line up with whole pixels by chance.
    bitmap = Bitmap(643, 371);
    bitmap.fill({0, 200, 0});
    // The bitmap was written directly, so the view has to be told its layers changed before it
    // redraws.
    view.layersChanged();
    view.setZoom(zoom);
    const QImage shown = view.viewport()->grab().toImage();
    // The ground drawn around the picture is the button-face colour.
    const QColor ground(kButtonFace.r, kButtonFace.g, kButtonFace.b);
    int green = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            // A tolerance of 5 allows for resampling of the solid green.
            const bool isGreen = c.red() < 5 && qAbs(c.green() - 200) < 5 && c.blue() < 5;
            if (isGreen) ++green;
            QVERIFY2(isGreen || c == ground,
                     qPrintable(QStringLiteral("(%1,%2) %3").arg(x).arg(y).arg(c.name())));
        }
    // At least one green pixel, so a view that painted only ground fails too.
    QVERIFY(green > 0);
}

void SinglePageTest::colourChoiceRedrawsGrid() {
    showForm();
    MainWindow& form = *form_;
    load(photo_);
    form.singlePage->actualSizeAction->trigger();
    calls_.colourAnswer = QColor(255, 0, 0);
    // A click on the line width label opens the colour chooser through its seam.
    QTest::mouseClick(form.lineWidthLabel, Qt::LeftButton);
    QCOMPARE(form.lineColour, QColor(255, 0, 0));
    QCOMPARE(form.lineRgb(), (Rgb{255, 0, 0}));
    // At actual size the one-pixel line at x = 200 is exactly the chosen red.
    QCOMPARE(form.singlePage->sourceView->picture().pixelColor(200, 10), QColor(255, 0, 0));
    QVERIFY(test::DrawsInColour(form.singlePage->sourceView->viewport(), Qt::red));
    // Enlarged, the view resamples what it shows; the line is three pixels wide there.
    form.singlePage->sourceView->setZoom(300);
    form.singlePage->sourceView->horizontalScrollBar()->setValue(0);
    const QImage enlarged = form.singlePage->sourceView->viewport()->grab().toImage();
    // The middle of image column 200 maps to the middle of its three view pixels at 300%, e.g.
    // 601.5 with no scroll and no offset.
    const int lineX = int(form.singlePage->sourceView->imageToView(QPointF(200.5, 0)).x());
    QVERIFY(IsRed(enlarged.pixelColor(lineX, 5)));
    // Four view pixels left of the middle lies outside a three-pixel line.
    QVERIFY(!IsRed(enlarged.pixelColor(lineX - 4, 5)));

    // Cancelled: nothing changes, nothing is redrawn.
    calls_.colourAnswer.reset();
    const qint64 picture = form.singlePage->sourceView->picture().cacheKey();
    QTest::mouseClick(form.lineWidthLabel, Qt::LeftButton);
    QCOMPARE(form.lineColour, QColor(255, 0, 0));
    QCOMPARE(form.singlePage->sourceView->picture().cacheKey(), picture);

    // Blue reaches the core as blue, not with red and blue swapped.
    calls_.colourAnswer = QColor(0, 0, 255);
    QTest::mouseClick(form.lineWidthLabel, Qt::LeftButton);
    QCOMPARE(form.lineRgb(), (Rgb{0, 0, 255}));
    QCOMPARE(form.singlePage->sourceView->picture().pixelColor(10, 150), QColor(0, 0, 255));
}

void SinglePageTest::splitModePageChangeRefreshes() {
    showForm();
    MainWindow& form = *form_;
    load(photo_);
    // Tile sizes set while the count page is current; they count only once the tile-size page is
    // chosen.
    form.tileWidthEdit->setText("150");
    form.tileHeightEdit->setText("100");
    form.splitModeTabs->setCurrentIndex(1);
    // 150 by 100 tiles on 400 x 300: two full columns and a 100-pixel remainder give 3 columns,
    // 300/100 gives 3 rows, and the first column line lies at x = 150.
    QCOMPARE(Status(form),
             "待分割图片 宽高:400X300 dpi:72块数3X3 块大小:150X100 " + ZoomFigure(form));
    QVERIFY(IsBlack(form.singlePage->sourceView->picture().pixelColor(150, 5)));
    form.splitModeTabs->setCurrentIndex(0);
    // Back on the count page, the 2 by 2 counts apply again.
    QCOMPARE(Status(form),
             "待分割图片 宽高:400X300 dpi:72块数2X2 块大小:200X150 " + ZoomFigure(form));
}

void SinglePageTest::gridRedrawMatchesFullComposition() {
    // The view redraws only where the old and new grids lie; the picture must still equal
    // one composed from scratch after every kind of change.
    showForm();
    MainWindow& form = *form_;
    load(photo_);
    calls_.colourAnswer = QColor(200, 30, 40);
    // One of every kind of change: columns, line width, colour, rows, a grid error (400 rows on
    // 300 pixels gives zero, its box closed by ErrorBoxOf), valid rows again, a zero line width
    // and a mode change.
    const QList<std::function<void()>> changes = {
        [&] { form.columnsEdit->setText("3"); },
        [&] { form.lineWidthEdit->setText("6"); },
        [&] { QTest::mouseClick(form.lineWidthLabel, Qt::LeftButton); },
        [&] { form.rowsEdit->setText("7"); },
        [&] { ErrorBoxOf([&] { form.rowsEdit->setText("400"); }); },
        [&] { form.rowsEdit->setText("2"); },
        [&] { form.lineWidthEdit->setText("0"); },
        [&] { form.lineWidthEdit->setText("2"); },
        [&] { form.splitModeTabs->setCurrentIndex(1); },
    };
    int step = 0;
    for (const auto& change : changes) {
        change();
        ++step;
        // After each change the partly redrawn picture must equal a full composition of the
        // current layers; the step number identifies the change that broke it.
        QVERIFY2(form.singlePage->sourceView->picture() ==
                     ComposeLayers(form.singlePage->sourceView->image()),
                 qPrintable(QString::number(step)));
    }
}

void SinglePageTest::largePictureShowsPreviewAndSourcePixels() {
    // Beyond a preview's size: the view holds the picture reduced, the status line and the
    // zoom speak of the source, and at 100 % the view draws the source's own pixels.
    showForm();
    MainWindow& form = *form_;
    const QString large = scratch_->filePath(QStringLiteral("large.png"));
    // A 9000 x 4500 checkerboard with one filled rectangle near its middle; success prints
    // nothing, hence the empty string.
    QCOMPARE(Run(QStringLiteral("convert"),
                 {"-size", "9000x4500", "pattern:checkerboard", "-fill", "#3060a0", "-draw",
                  "rectangle 4000,2000 4300,2100", large}),
             QString());
    load(large);
    ImageView& view = *form.singlePage->sourceView;
    // The view reports the source's size even though the picture it holds is reduced to at most
    // kPreviewMaxSide wide.
    QCOMPARE(view.sourceSize(), QSize(9000, 4500));
    QVERIFY(view.showsPreview());
    QVERIFY(view.picture().width() <= kPreviewMaxSide);
    QVERIFY(Status(form).startsWith(QStringLiteral("待分割图片 宽高:9000X4500 ")));

    form.singlePage->actualSizeAction->trigger();
    QVERIFY(Status(form).endsWith(QStringLiteral(" 100%")));
    // After a forced repaint the test waits for the view's region to become non-null before
    // grabbing, so the grab shows what the view draws at 100%.
    view.viewport()->repaint();
    QTRY_VERIFY(!view.region().isNull());
    const QImage shown = view.viewport()->grab().toImage();
    const QPoint centre = view.viewport()->rect().center();
    // Points around the centre in several directions; the neighbours (-130,-80) and (-131,-81)
    // check single-pixel placement across the checkerboard's edges.
    for (const QPoint offset : {QPoint(-200, -100), QPoint(-130, -80), QPoint(-131, -81),
                                QPoint(150, 90), QPoint(-400, -180)}) {
        const QPoint at = centre + offset;
        // The middle of each view pixel is mapped back to a source position, which ImageMagick
        // then reads from the file for comparison.
        const QPointF source = view.viewToImage(QPointF(at) + QPointF(0.5, 0.5));
        const QColor c = shown.pixelColor(at);
        QCOMPARE(QStringLiteral("%1,%2,%3").arg(c.red()).arg(c.green()).arg(c.blue()),
                 PixelOf(large, int(source.x()), int(source.y())));
    }
}

void SinglePageTest::previewGridLinesAsSaved_data() {
    QTest::addColumn<QString>("lineWidth");
    QTest::addColumn<double>("zoom");
    QTest::newRow("1 px at 100 %") << "1" << 100.0;
    QTest::newRow("4 px at 100 %") << "4" << 100.0;
    QTest::newRow("3 px at 250 %") << "3" << 250.0;
    QTest::newRow("5 px at 50 %, the preview enlarged") << "5" << 50.0;
}

void SinglePageTest::previewGridLinesAsSaved() {
    // Over a preview the grid lines are those of the picture saved with its grid, at the
    // zoom's scale: as wide as the saved ones at 100 %, not enlarged with the preview.
    QFETCH(QString, lineWidth);
    QFETCH(double, zoom);
    showForm();
    MainWindow& form = *form_;
    const QString large = scratch_->filePath(QStringLiteral("grey.png"));
    // Uniform grey so only grid lines are dark; success prints nothing.
    QCOMPARE(Run(QStringLiteral("convert"), {"-size", "9000x4500", "xc:#808080", large}),
             QString());
    // Three columns on 9000 pixels put the first line at x = 3000; columns and width are set
    // before the load so the first picture already uses them.
    form.columnsEdit->setText("3");
    form.lineWidthEdit->setText(lineWidth);
    load(large);
    ImageView& view = *form.singlePage->sourceView;
    QVERIFY(view.showsPreview());
    const QString saved = scratch_->filePath(QStringLiteral("gridded.png"));
    calls_.saveAnswer = saved;
    // The gridded save writes the full-size source with its lines, the reference for what the view
    // must show.
    QTest::mouseClick(form.singlePage->saveGriddedButton, Qt::LeftButton);
    QCOMPARE(calls_.messages, QStringList{"图片保存成功!"});

    // The first line, at x = 3000, in the middle of the view, on row 1000.
    const QPointF line(3000, 1000);
    view.setZoom(zoom);
    // Scrolls so that image point (3000, 1000) sits mid-viewport: at 250% that is 7500 minus half
    // the viewport width.
    view.horizontalScrollBar()->setValue(int(line.x() * zoom / 100) - view.viewport()->width() / 2);
    view.verticalScrollBar()->setValue(int(line.y() * zoom / 100) - view.viewport()->height() / 2);
    // At 100% and above, the test waits for the view's region as in the previous test before
    // grabbing; below 100% no such wait is made.
    if (zoom >= 100) {
        view.viewport()->repaint();
        QTRY_VERIFY(!view.region().isNull());
    }
    const QImage shown = view.viewport()->grab().toImage();
    // The view row through the middle of image row 1000.
    const int y = int(view.imageToView(line + QPointF(0, 0.5)).y());
    const int centre = int(view.imageToView(line).x());
    QString drawn, expected;
    // Dark pixels of the saved file's row from x 2980 to 3019, which covers the 15 image pixels on
    // each side of 3000.
    const QString row = DarkRun(saved, 2980, 3020, int(line.y()));
    // Fifteen image pixels each side, scaled to view pixels: at 250% that is 37 view pixels each
    // way.
    for (int x = centre - int(15 * zoom / 100); x < centre + int(15 * zoom / 100); ++x) {
        // Between the lines the picture's own grey, enlarged or not, never the ground.
        const QColor c = shown.pixelColor(x, y);
        // '#' for black, '.' for the grey within 4 of 128 in red and blue, '?' for anything else
        // such as the ground or a blended edge.
        drawn += IsBlack(c) ? u'#' : qAbs(c.red() - 128) + qAbs(c.blue() - 128) <= 4 ? u'.' : u'?';
        // The source column under each view pixel's middle, floored, indexes into the saved row
        // relative to 2980.
        const int source = int(std::floor(view.viewToImage(QPointF(x + 0.5, y)).x()));
        expected += row.at(source - 2980);
    }
    QCOMPARE(drawn, expected);
}

// Each row lists the files dropped, the page shown at the drop, and whether the drop should load
// the image or raise a load error; neither means the drop is ignored.
void SinglePageTest::drops_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<bool>("fails");
    QTest::newRow("one image") << QStringList{"photo.jpg"} << 0 << true << false;
    // JPEG content under a .png name still loads.
    QTest::newRow("JPEG named .png") << QStringList{"jpeg-inside.png"} << 0 << true << false;
    QTest::newRow("two files") << QStringList{"photo.jpg", "other.jpg"} << 0 << false << false;
    QTest::newRow("on the batch page") << QStringList{"photo.jpg"} << 1 << false << false;
    QTest::newRow("on the history page") << QStringList{"photo.jpg"} << 2 << false << false;
    QTest::newRow("text file") << QStringList{"notes.txt"} << 0 << false << false;
    QTest::newRow("folder") << QStringList{"folder"} << 0 << false << false;
    QTest::newRow("missing file") << QStringList{"missing.jpg"} << 0 << false << false;
    // JPEG content under a .dat name is taken up but fails to load with the error box.
    QTest::newRow("JPEG named .dat") << QStringList{"photo.dat"} << 0 << false << true;
}

void SinglePageTest::drops() {
    QFETCH(QStringList, files);
    QFETCH(int, page);
    QFETCH(bool, loads);
    QFETCH(bool, fails);
    const QDir dir(scratch_->path());
    // Every file any row refers to is prepared, whichever row runs.
    QVERIFY(QFile::copy(photo_, dir.filePath("other.jpg")));
    QVERIFY(QFile::copy(photo_, dir.filePath("jpeg-inside.png")));
    QVERIFY(QFile::copy(photo_, dir.filePath("photo.dat")));
    QVERIFY(dir.mkdir("folder"));
    QFile notes(dir.filePath("notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("hello\n");
    notes.close();

    showForm();
    MainWindow& form = *form_;
    // The page is chosen before the drop; only the first page loads a dropped image.
    form.mainPages->setCurrentIndex(page);
    QStringList paths;
    for (const QString& file : files) paths << dir.filePath(file);
    const QString error = ErrorBoxOf([&] { Drop(form, paths); });

    if (loads) {
        QCOMPARE(error, QString());
        QCOMPARE(form.windowTitle(), kCaption + " " + paths.first());
        QCOMPARE(form.singlePage->openDialog.fileName, paths.first());
        QCOMPARE(form.singlePage->sourceView->image().layers.size(), size_t(2));
        QVERIFY(form.singlePage->splitButton->isEnabled());
    } else if (fails) {
        QCOMPARE(error, "图像加载失败!" + paths.first());
        QCOMPARE(form.singlePage->openDialog.fileName, paths.first());
        QCOMPARE(form.windowTitle(), kCaption);
        QVERIFY(!form.singlePage->sourceView->hasImage());
    } else {
        QCOMPARE(error, QString());
        QCOMPARE(form.windowTitle(), kCaption);
        // An ignored drop does not even record a name in the open dialog.
        QCOMPARE(form.singlePage->openDialog.fileName, QString());
        QVERIFY(!form.singlePage->sourceView->hasImage());
        QVERIFY(!form.singlePage->splitButton->isEnabled());
        QCOMPARE(form.mainPages->currentIndex(), page);
    }
}

void SinglePageTest::splitFillsStrip() {
    showForm();
    MainWindow& form = *form_;
    load(photo_);
    // The folder answer ends with a slash, and the page keeps it in OutputDir as given.
    const QString out = scratch_->filePath("out") + "/";
    calls_.dirAnswer = out;
    QTest::mouseClick(form.singlePage->splitButton, Qt::LeftButton);

    QCOMPARE(calls_.dirTitles, QStringList{"请选择输出目录"});
    QCOMPARE(calls_.dirNewStyle, QList<bool>{false});
    QCOMPARE(QString::fromStdString(form.singlePage->OutputDir), out);
    QCOMPARE(calls_.messages, QStringList{"处理完毕!"});
    // The notice comes while the window is still disabled, but after the progress window has
    // closed.
    QCOMPARE(calls_.windowEnabledAtMessage, QList<bool>{false});
    QCOMPARE(calls_.progressOpenAtMessage, QList<bool>{false});
    QVERIFY(form.isEnabled());
    QVERIFY(!CurrentProgressWindow());

    // Tile names are the source's base name, then row and column, in reading order.
    const QStringList names{"photo_1_1.jpg", "photo_1_2.jpg", "photo_2_1.jpg", "photo_2_2.jpg"};
    QCOMPARE(StripCaptions(form), names);
    for (int row = 0; row < names.size(); ++row) {
        const QString path = out + names[row];
        QCOMPARE(
            form.singlePage->resultItems->fileNameAt(form.singlePage->resultItems->index(row, 0)),
            path);
        QCOMPARE(SizeOf(path), QStringLiteral("200x150"));
    }
    QVERIFY(QFile::exists(out + "photo.htm"));
    // After a split exactly one item is selected, the last tile.
    QCOMPARE(SelectedFileName(form.singlePage->resultStrip), out + names.last());
    QCOMPARE(form.singlePage->resultStrip->selectionModel()->selectedIndexes().size(), 1);

    // Thumbnails come as the strip draws its items.
    const QModelIndex first = form.singlePage->resultItems->index(0, 0);
    QTRY_VERIFY(form.singlePage->resultItems->thumbnailLoaded(first));
    const QPixmap thumbnail = first.data(Qt::DecorationRole).value<QPixmap>();
    // A 200 x 150 tile scaled into the 100 x 100 box becomes 100 x 75, leaving 12.5 transparent
    // rows above and below; y = 50 lies inside the picture and y = 5 above it.
    QCOMPARE(thumbnail.size(), QSize(100, 100));
    // The 200 x 150 tile fills the box's width; its middle shows the tile's colours.
    const QImage shown = thumbnail.toImage();
    QCOMPARE(shown.pixelColor(50, 50).alpha(), 255);
    QVERIFY(!IsBlack(shown.pixelColor(50, 50)));
    QCOMPARE(shown.pixelColor(50, 5).alpha(), 0);  // above the picture: the box is empty
}

void SinglePageTest::cancelledFolderChangesNothing() {
    showForm();
    MainWindow& form = *form_;
    load(photo_);
    calls_.dirAnswer = scratch_->filePath("out") + "/";
    QTest::mouseClick(form.singlePage->splitButton, Qt::LeftButton);
    QCOMPARE(form.singlePage->resultItems->rowCount(), 4);

    // An empty folder answer counts as a cancelled choice.
    calls_.dirAnswer.clear();
    calls_.messages.clear();
    QTest::mouseClick(form.singlePage->splitButton, Qt::LeftButton);
    QCOMPARE(calls_.dirTitles.size(), 2);
    // A cancelled choice also clears the remembered output folder.
    QVERIFY(form.singlePage->OutputDir.empty());
    QVERIFY(calls_.messages.isEmpty());
    // The earlier split's items stay in the strip.
    QCOMPARE(form.singlePage->resultItems->rowCount(), 4);
    QVERIFY(form.isEnabled());

    // Another picture's open empties the strip of the last one's tiles.
    load(photo_);
    // Loading a picture, even the same file again, empties the strip.
    QCOMPARE(form.singlePage->resultItems->rowCount(), 0);
}

void SinglePageTest::stripUncheckedLeavesStripEmpty() {
    showForm();
    MainWindow& form = *form_;
    load(photo_);
    calls_.dirAnswer = scratch_->filePath("out") + "/";
    QTest::mouseClick(form.singlePage->splitButton, Qt::LeftButton);
    QCOMPARE(form.singlePage->resultItems->rowCount(), 4);
    // Unchecking loadTilesCheck leaves the strip empty after a split; unchecking writeHtmlCheck
    // leaves out the page file. Tiles are still written either way.
    form.loadTilesCheck->setChecked(false);
    form.writeHtmlCheck->setChecked(false);
    calls_.dirAnswer = scratch_->filePath("second") + "/";
    QTest::mouseClick(form.singlePage->splitButton, Qt::LeftButton);
    QCOMPARE(calls_.messages, (QStringList{"处理完毕!", "处理完毕!"}));
    QCOMPARE(form.singlePage->resultItems->rowCount(), 0);
    QVERIFY(QFile::exists(scratch_->filePath("second/photo_2_2.jpg")));
    QVERIFY(!QFile::exists(scratch_->filePath("second/photo.htm")));
}

void SinglePageTest::failedSplitKeepsStrip() {
    showForm();
    MainWindow& form = *form_;
    load(photo_);
    calls_.dirAnswer = scratch_->filePath("out") + "/";
    QTest::mouseClick(form.singlePage->splitButton, Qt::LeftButton);
    const QStringList before = StripCaptions(form);
    QCOMPARE(before.size(), 4);

    // The source goes after loading, so the split fails when it reads the file again.
    QVERIFY(QFile::remove(photo_));
    calls_.messages.clear();
    calls_.dirAnswer = scratch_->filePath("again") + "/";
    const QString error =
        ErrorBoxOf([&] { QTest::mouseClick(form.singlePage->splitButton, Qt::LeftButton); });
    // Either error form is accepted, depending on where reading the file fails.
    QVERIFY2(error.startsWith("Cannot open file \"" + photo_ + "\"") ||
                 error == "图像加载失败!" + photo_,
             qPrintable(error));
    QVERIFY(calls_.messages.isEmpty());
    // The failed split leaves the earlier strip as it was and shows no notice.
    QCOMPARE(StripCaptions(form), before);
    QVERIFY(form.isEnabled());
    QVERIFY(!CurrentProgressWindow());
}

void SinglePageTest::unwrittenTileGetsBareItem() {
    // A source without extension is read by its content, but "原格式" gives its tiles no
    // extension, which no writer serves: the tiles are listed, not written.
    showForm();
    MainWindow& form = *form_;
    // Same JPEG content, no extension: the load goes by content.
    const QString bare = scratch_->filePath("picture");
    QVERIFY(QFile::copy(photo_, bare));
    load(bare);
    QCOMPARE(form.singlePage->sourceView->image().layers.size(), size_t(2));
    calls_.dirAnswer = scratch_->filePath("out") + "/";
    QTest::mouseClick(form.singlePage->splitButton, Qt::LeftButton);
    QCOMPARE(StripCaptions(form),
             (QStringList{"picture_1_1", "picture_1_2", "picture_2_1", "picture_2_2"}));
    // The tile is listed but no file is written under that name.
    QVERIFY(!QFile::exists(scratch_->filePath("out/picture_1_1")));
    const QModelIndex first = form.singlePage->resultItems->index(0, 0);
    const QImage shown = first.data(Qt::DecorationRole).value<QPixmap>().toImage();
    QCOMPARE(shown.size(), QSize(100, 100));
    // With nothing written, the item's thumbnail is an empty transparent box.
    QCOMPARE(shown.pixelColor(50, 50).alpha(), 0);  // an empty box

    form.singlePage->showInFolderAction->trigger();
    form.singlePage->openTileAction->trigger();
    // Both actions do nothing for a tile with no file.
    QVERIFY(calls_.shown.isEmpty());
    QVERIFY(calls_.opened.isEmpty());
}

void SinglePageTest::stripActions() {
    showForm();
    MainWindow& form = *form_;
    load(photo_);
    const QString out = scratch_->filePath("out") + "/";
    calls_.dirAnswer = out;
    QTest::mouseClick(form.singlePage->splitButton, Qt::LeftButton);
    QListView* strip = form.singlePage->resultStrip;

    form.singlePage->showInFolderAction->trigger();
    form.singlePage->openTileAction->trigger();
    // Both actions act on the selected item, which after a split is the last tile.
    QCOMPARE(calls_.shown, QStringList{out + "photo_2_2.jpg"});
    QCOMPARE(calls_.opened, QStringList{out + "photo_2_2.jpg"});

    // A double click on an item selects it and shows it in its folder.
    const QRect first = strip->visualRect(form.singlePage->resultItems->index(0, 0));
    QVERIFY(first.isValid());
    // (The first click of a double click selects; the second arrives as the double click.)
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    // The single click only selects; nothing is shown yet.
    QCOMPARE(calls_.shown.size(), 1);
    QTest::mouseDClick(strip->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    // The double click shows the first tile in its folder.
    QCOMPARE(calls_.shown.last(), out + "photo_1_1.jpg");
    QCOMPARE(calls_.shown.size(), 2);

    // The file is gone: nothing.
    QVERIFY(QFile::remove(out + "photo_1_1.jpg"));
    form.singlePage->showInFolderAction->trigger();
    form.singlePage->openTileAction->trigger();
    // With the selected file removed, neither action calls its seam.
    QCOMPARE(calls_.shown.size(), 2);
    QCOMPARE(calls_.opened.size(), 1);

    // Nothing selected: nothing.
    strip->clearSelection();
    form.singlePage->showInFolderAction->trigger();
    form.singlePage->openTileAction->trigger();
    QCOMPARE(calls_.shown.size(), 2);
    QCOMPARE(calls_.opened.size(), 1);
}

void SinglePageTest::saveGriddedImage() {
    showForm();
    MainWindow& form = *form_;
    load(photo_);
    // Four columns put vertical lines at 100, 200 and 300; the two rows put one horizontal line at
    // 150.
    form.columnsEdit->setText("4");
    // Nothing in the test creates the saved folder, so the save must produce it.
    const QString target = scratch_->filePath("saved/grid.png");
    calls_.saveAnswer = target;
    QTest::mouseClick(form.singlePage->saveGriddedButton, Qt::LeftButton);
    QCOMPARE(calls_.saveSawFilters, form.singlePage->saveDialog.nameFilters);
    QCOMPARE(calls_.saveSawName, QString());
    // The save dialog starts in the source's folder with no name the first time.
    QCOMPARE(calls_.saveSawDirectory, QFileInfo(photo_).absolutePath());
    QCOMPARE(form.singlePage->saveDialog.fileName, target);
    QCOMPARE(calls_.messages, QStringList{"图片保存成功!"});
    QCOMPARE(calls_.windowEnabledAtMessage, QList<bool>{false});
    QVERIFY(form.isEnabled());

    QCOMPARE(SizeOf(target), QStringLiteral("400x300"));
    // The target is PNG, so grid pixels read back as exact black.
    for (int x : {100, 200, 300}) QCOMPARE(PixelOf(target, x, 10), QStringLiteral("0,0,0"));
    QCOMPARE(PixelOf(target, 10, 150), QStringLiteral("0,0,0"));
    QVERIFY(PixelOf(target, 150, 10) != QStringLiteral("0,0,0"));
    // x = 150 is inside a tile and y = 100 is no row boundary with two rows, so neither is black.
    QVERIFY(PixelOf(target, 10, 100) != QStringLiteral("0,0,0"));

    // The dialog offers the last name next time.
    calls_.saveAnswer.clear();
    QTest::mouseClick(form.singlePage->saveGriddedButton, Qt::LeftButton);
    QCOMPARE(calls_.saveSawName, target);
}

void SinglePageTest::saveGriddedImageCancelledOrRefused() {
    showForm();
    MainWindow& form = *form_;
    load(photo_);
    // No answer is preset, so this save is cancelled: no notice, window enabled.
    QTest::mouseClick(form.singlePage->saveGriddedButton, Qt::LeftButton);  // cancelled
    QVERIFY(calls_.messages.isEmpty());
    QVERIFY(form.isEnabled());

    const QString target = scratch_->filePath("grid.xyz");
    // An extension no writer serves, so the save is refused with an error box and no file.
    calls_.saveAnswer = target;
    const QString error =
        ErrorBoxOf([&] { QTest::mouseClick(form.singlePage->saveGriddedButton, Qt::LeftButton); });
    QCOMPARE(error, "图像保存失败!" + target);
    QVERIFY(calls_.messages.isEmpty());
    QVERIFY(!QFile::exists(target));
    QVERIFY(form.isEnabled());
}

void SinglePageTest::noticeUsableWhileWindowDisabled() {
    // The notice comes up while the main window is disabled; it must still take the click.
    showForm();
    MainWindow& form = *form_;
    // The real message box replaces the seam, so a true modal box appears while the split still
    // holds the window.
    form.dialogs.msgBox = MsgBox;
    load(photo_);
    calls_.dirAnswer = scratch_->filePath("out") + "/";
    bool boxEnabled = false, buttonEnabled = false, mainEnabled = true;
    QString text;
    // Inspects the next modal box: the window's state, the box's and its OK button's enabled
    // state. It clicks OK when it can, otherwise closes the box so the test does not hang.
    test::OnNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        mainEnabled = form.isEnabled();
        boxEnabled = modal->isEnabled();
        text = box ? box->text() : QString();
        QAbstractButton* ok = box ? box->button(QMessageBox::Ok) : nullptr;
        buttonEnabled = ok && ok->isEnabled();
        if (buttonEnabled)
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            modal->close();
    });
    QTest::mouseClick(form.singlePage->splitButton, Qt::LeftButton);
    QCOMPARE(text, QStringLiteral("处理完毕!"));
    QVERIFY(!mainEnabled);
    QVERIFY(boxEnabled);
    QVERIFY(buttonEnabled);
    QCOMPARE(form.singlePage->resultItems->rowCount(), 4);
}

void SinglePageTest::closeRefusedWhileSplitRuns() {
    showForm();
    MainWindow& form = *form_;
    load(photo_);
    calls_.dirAnswer = scratch_->filePath("out") + "/";
    // The notice comes while the split still holds the window; so does the save's.
    bool closed = true, visible = false, busy = true;
    // Tries to close the window from inside the notice, while the split still runs, and samples
    // visibility and the busy cursor.
    form.dialogs.msgBox = [&](const QString& text) {
        calls_.messages << text;
        closed = form.close();
        visible = form.isVisible();
        busy = QApplication::overrideCursor() != nullptr;
    };
    QTest::mouseClick(form.singlePage->splitButton, Qt::LeftButton);
    QCOMPARE(calls_.messages, QStringList{"处理完毕!"});
    QVERIFY(!closed);
    QVERIFY(visible);
    // The busy cursor is gone by the time the notice appears.
    QVERIFY(!busy);
    QCOMPARE(form.singlePage->resultItems->rowCount(), 4);  // the run went on to its end

    // Reset so the save's own refusal is observed, not the split's.
    closed = true;
    calls_.saveAnswer = scratch_->filePath("grid.png");
    QTest::mouseClick(form.singlePage->saveGriddedButton, Qt::LeftButton);
    QCOMPARE(calls_.messages.last(), QStringLiteral("图片保存成功!"));
    QVERIFY(!closed);
    QVERIFY(visible);

    QVERIFY(form.isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    // Once nothing runs, closing succeeds.
    QVERIFY(form.close());
}

void SinglePageTest::largeSplitFillsStripLazily() {
    showForm();
    MainWindow& form = *form_;
    load(photo_);
    // 20 by 20 on 400 x 300 gives 400 tiles of 20 x 15.
    form.columnsEdit->setText("20");
    form.rowsEdit->setText("20");
    const QString out = scratch_->filePath("out") + "/";
    calls_.dirAnswer = out;
    QTest::mouseClick(form.singlePage->splitButton, Qt::LeftButton);

    // Every tile, in reading order, the last one selected and in view. (The numbers are as
    // wide as the counts were typed.)
    QStringList names;
    // Row and column numbers are zero-padded to two digits because the counts were typed with two.
    for (int r = 1; r <= 20; ++r)
        for (int c = 1; c <= 20; ++c)
            names << QStringLiteral("photo_%1_%2.jpg")
                         .arg(r, 2, 10, QLatin1Char('0'))
                         .arg(c, 2, 10, QLatin1Char('0'));
    QCOMPARE(StripCaptions(form), names);
    const QModelIndex last = form.singlePage->resultItems->index(399, 0);
    QCOMPARE(SelectedFileName(form.singlePage->resultStrip), out + names.last());
    QCOMPARE(form.singlePage->resultStrip->currentIndex(), last);
    // The last item is scrolled into view as well as selected and current.
    QVERIFY(form.singlePage->resultStrip->viewport()->rect().intersects(
        form.singlePage->resultStrip->visualRect(last)));

    // Thumbnails come for the items in view, from the workers; the first items, scrolled
    // out of view, are not made at all.
    QTRY_VERIFY(form.singlePage->resultItems->thumbnailLoaded(last));
    const QImage shown = last.data(Qt::DecorationRole).value<QPixmap>().toImage();
    QCOMPARE(shown.size(), QSize(100, 100));
    QCOMPARE(shown.pixelColor(50, 50).alpha(), 255);
    QVERIFY(!IsBlack(shown.pixelColor(50, 50)));
    // One more pass of the event loop so any thumbnail request for the first item would have been
    // made by now.
    QCoreApplication::processEvents();
    const QModelIndex first = form.singlePage->resultItems->index(0, 0);
    QVERIFY(!form.singlePage->resultStrip->viewport()->rect().intersects(
        form.singlePage->resultStrip->visualRect(first)));
    QVERIFY(!form.singlePage->resultItems->thumbnailLoaded(first));
    // Scrolled into view, it comes too.
    form.singlePage->resultStrip->scrollTo(first);
    QTRY_VERIFY(form.singlePage->resultItems->thumbnailLoaded(first));

    // A new split empties the strip; thumbnails still on their way are dropped.
    form.columnsEdit->setText("2");
    form.rowsEdit->setText("2");
    calls_.dirAnswer = scratch_->filePath("again") + "/";
    QTest::mouseClick(form.singlePage->splitButton, Qt::LeftButton);
    QCOMPARE(form.singlePage->resultItems->rowCount(), 4);
    // The fourth item of the new split gets its thumbnail too, so results from the old split's
    // work do not block the new one.
    QTRY_VERIFY(
        form.singlePage->resultItems->thumbnailLoaded(form.singlePage->resultItems->index(3, 0)));
}

void SinglePageTest::screenshotOfLoadedPhotograph() {
    const QString wallpaper =
        QStringLiteral("/usr/share/wallpapers/Path/contents/images/2560x1600.jpg");
    // Skipped where the photograph is not installed.
    if (!QFile::exists(wallpaper)) QSKIP("the wallpaper photograph is not installed");
    showForm();
    MainWindow& form = *form_;
    form.columnsEdit->setText("3");
    form.rowsEdit->setText("2");
    form.lineWidthEdit->setText("3");
    calls_.colourAnswer = QColor(255, 0, 0);
    QTest::mouseClick(form.lineWidthLabel, Qt::LeftButton);
    load(wallpaper);
    QVERIFY2(Status(form).startsWith("待分割图片 宽高:2560X1600 dpi:"), qPrintable(Status(form)));
    // 2560/3 truncates to 853 and 1600/2 is 800, so the status shows 853X800 tiles.
    QVERIFY(Status(form).contains("块数3X2 块大小:853X800 "));
    // Lets pending paints finish so the grab shows the loaded picture with its red lines.
    QCoreApplication::processEvents();
    const QImage shot = form.grab().toImage();
    QVERIFY(test::DrawsInColour(form.singlePage->sourceView->viewport(), Qt::red));
    // The screenshot goes where the environment variable names, or to the default path.
    const QString target =
        qEnvironmentVariable("SLICEVA_SCREENSHOT", QStringLiteral("/tmp/sliceva-loaded.png"));
    QVERIFY(shot.save(target));
}

// Builds the application object and runs every private slot of the fixture.
QTEST_MAIN(SinglePageTest)
#include "single_page_test.moc"
