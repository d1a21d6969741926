// The single-split page's commands: loading the source image, the grid and status line,
// the zoom commands, the split with its result strip and the save with the grid burnt in.
#include "app/single_page.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QListView>
#include <QMouseEvent>
#include <QSplitter>
#include <QToolButton>
#include <QWidget>
#include <exception>
#include <iterator>
#include <vector>

#include "app/file_drop.h"
#include "app/image_view.h"
#include "app/progress_window.h"
#include "app/result_strip.h"
#include "app/run_command.h"
#include "app/running_command.h"
#include "app/view_grid.h"
#include "imaging/image_io.h"
#include "imaging/preview.h"
#include "split/gridded_export.h"
#include "support/error.h"
#include "support/output_gate.h"
#include "support/user_texts.h"

namespace sliceva {

namespace {

// Lets the window repaint between the steps of a command.
void PumpMessages() { QCoreApplication::processEvents(); }

}  // namespace

// ---- wiring ------------------------------------------------------------------------------

namespace {
constexpr int kUpperPaneHeight = 477;
}

void SinglePage::wireEvents() {
    connect(openButton, &QToolButton::clicked, this, commandSlot(&SinglePage::onOpenClicked));
    connect(splitButton, &QToolButton::clicked, this, commandSlot(&SinglePage::onSplitClicked));
    connect(saveGriddedButton, &QToolButton::clicked, this,
            commandSlot(&SinglePage::onSaveGriddedClicked));
    connect(sourceView, &ImageView::zoomChanged, this, commandSlot(&SinglePage::onZoomChanged));
    // The strip has no double click of its own on its empty parts.
    resultStrip->viewport()->installEventFilter(this);
}

void SinglePage::wireMenus() {
    connect(fitPageAction, &QAction::triggered, this, commandSlot(&SinglePage::onFitPage));
    connect(fitWidthAction, &QAction::triggered, this, commandSlot(&SinglePage::onFitWidth));
    connect(fitHeightAction, &QAction::triggered, this, commandSlot(&SinglePage::onFitHeight));
    connect(actualSizeAction, &QAction::triggered, this, commandSlot(&SinglePage::onActualSize));
    connect(showInFolderAction, &QAction::triggered, this,
            commandSlot(&SinglePage::onShowInFolder));
    connect(openTileAction, &QAction::triggered, this, commandSlot(&SinglePage::onOpenTile));
}

std::function<void()> SinglePage::commandSlot(void (SinglePage::*handler)()) {
    return [this, handler] { RunCommand([this, handler] { (this->*handler)(); }); };
}

bool SinglePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == resultStrip->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            RunCommand([this] { onShowInFolder(); });
    }
    return QObject::eventFilter(watched, event);
}

void SinglePage::onWindowShown(qreal devicePixelRatio) {
    // Thumbnails are made in the screen's own pixels.
    resultItems->setDevicePixelRatio(devicePixelRatio);
    if (splitterPlaced_) return;
    // The splitter knows its height only once the window is laid out for showing. The
    // lower pane takes what the upper one leaves; its stretch factor of 0 keeps that
    // height when the window is resized.
    splitterPlaced_ = true;
    const int lower = viewSplitter->height() - viewSplitter->handleWidth() - kUpperPaneHeight;
    viewSplitter->setSizes({kUpperPaneHeight, qMax(lower, 1)});
}

// ---- loading and the view ------------------------------------------------------------

std::string SinglePage::sourcePath() const { return openDialog.fileName.toStdString(); }

void SinglePage::LoadSourceImage(const QString& path) {
    host_.showPage();
    PumpMessages();
    // A picture still decoding gives way to this one.
    if (loading_) loading_->store(true);
    const auto cancel = std::make_shared<CancelFlag>(false);
    loading_ = cancel;
    LayeredImage& image = sourceView->image();
    image.sourcePath.clear();
    image.params = IOParams();
    sourceView->clear();
    resultItems->removeRows(0, resultItems->rowCount());

    // A failed load leaves no image, and the caption, the status line and the commands say
    // so too, instead of still naming the previous image.
    const std::string file = path.toStdString();
    Preview preview;
    try {
        bool loaded = false;
        {
            // The header and a preview at a few screens' size, decoded beside the window:
            // memory follows the screen, not the picture.
            const RunningCommand running(host_.mainWindow);
            const BusyPointer busy;
            RunBesideTheWindow(
                [&] { loaded = ReadPreview(file, kPreviewMaxSide, preview, cancel.get()); });
        }
        // Disabling the window took the focus away.
        sourceView->setFocus();
        if (!loaded) return;  // a later open took the view over
    } catch (...) {
        if (cancel->load()) return;
        sourceView->setFocus();
        showNoImage();
        throw;
    }
    splitButton->setEnabled(true);
    saveGriddedButton->setEnabled(true);
    image.image().bitmap = std::move(preview.pixels);
    image.params = std::move(preview.params);
    image.sourcePath = file;
    saveDialog.directory = QFileInfo(path).absolutePath();
    sourceView->layersChanged();
    sourceView->fit();
    sourceView->setToolTip(QString());
    UpdateZoomCaption();
    host_.mainWindow->setWindowTitle(QString::fromStdString(texts::MainCaption()) + u' ' + path);
    RefreshGridAndStatus();
}

void SinglePage::showNoImage() {
    host_.mainWindow->setWindowTitle(QString::fromStdString(texts::MainCaption()));
    statusText.clear();
    sourceGroup->setTitle(QString::fromUtf8(kSourceGroupCaption));
    splitButton->setEnabled(false);
    saveGriddedButton->setEnabled(false);
}

void SinglePage::RefreshGridAndStatus() {
    if (openDialog.fileName.isEmpty()) return;
    const SplitModeOptions mode = host_.splitModeOptions();
    const LineOptions line = host_.lineOptions();
    for (const std::string* text : {&mode.columnsText, &mode.rowsText, &line.widthText,
                                    &mode.tileWidthText, &mode.tileHeightText})
        if (text->empty()) return;
    // After a failed load the view holds nothing to draw a grid over: the grid and the
    // status line stay as the failure left them until an image is loaded.
    if (!sourceView->hasImage()) return;

    LayeredImage& image = sourceView->image();
    ViewGridLines lines;
    try {
        DrawViewGrid(image, mode, line, grid, lines);
    } catch (...) {
        sourceView->setGridLines({});
        sourceView->overlayChanged();  // the image, now without grid lines
        throw;
    }
    sourceView->setGridLines(std::move(lines));
    sourceView->overlayChanged();

    statusText = QStringLiteral("待分割图片 宽高:%1X%2 dpi:%3块数%4X%5 块大小:%6X%7")
                     .arg(image.params.width)
                     .arg(image.params.height)
                     .arg(image.params.dpiX)
                     .arg(grid.ColumnCount)
                     .arg(grid.RowCount)
                     .arg(grid.TileWidth)
                     .arg(grid.TileHeight);
    sourceGroup->setTitle(statusText);
    UpdateZoomCaption();
}

void SinglePage::UpdateZoomCaption() {
    sourceGroup->setTitle(statusText + u' ' + QString::number(sourceView->zoom(), 'g', 15) + u'%');
}

void SinglePage::onOpenClicked() {
    if (!host_.dialogs->openImage(openDialog)) return;
    LoadSourceImage(openDialog.fileName);
}

void SinglePage::onImageDropped(const QString& path) {
    if (!IsImageContent(path)) return;
    openDialog.fileName = path;
    LoadSourceImage(path);
}

void SinglePage::onZoomChanged() { UpdateZoomCaption(); }

void SinglePage::onFitPage() {
    sourceView->fit();
    UpdateZoomCaption();
}

void SinglePage::onFitWidth() {
    sourceView->fitWidth();
    UpdateZoomCaption();
}

void SinglePage::onFitHeight() {
    sourceView->fitHeight();
    UpdateZoomCaption();
}

void SinglePage::onActualSize() {
    sourceView->setZoom(100);
    UpdateZoomCaption();
}

// ---- split and result strip ----------------------------------------------------------

void SinglePage::onSplitClicked() {
    OutputDir =
        host_.dialogs->selectDir(QString::fromUtf8(texts::kChooseOutputDir), false).toStdString();
    if (OutputDir.empty()) return;
    const RunningCommand running(host_.mainWindow);
    SplitResult result;
    {
        const BusyPointer busy;
        GuiProgress progress;
        ProtectedInputs inputs;
        inputs.AddFile(sourcePath());
        SplitImageToFiles(host_.splitOptions(), sourcePath(), OutputDir, ProgressMode::OwnWindow,
                          progress, result);
    }
    grid = result.plan.grid;
    const std::vector<std::string>& files = result.tiles;
    host_.dialogs->msgBox(QString::fromUtf8(texts::kSplitDone));
    resultItems->removeRows(0, resultItems->rowCount());
    PumpMessages();
    if (!host_.loadTiles() || files.empty()) return;
    // All items at once, the last one selected as if each had been selected in turn; the
    // thumbnails are made on worker threads as the items come into view.
    QStringList paths;
    paths.reserve(qsizetype(files.size()));
    for (const std::string& file : files) paths << QString::fromStdString(file);
    resultStrip->setCurrentIndex(resultItems->appendFiles(paths));
    PumpMessages();
}

void SinglePage::onShowInFolder() {
    const QString file = SelectedFileName(resultStrip);
    if (file.isEmpty() || !QFileInfo::exists(file)) return;
    host_.dialogs->showInFolder(file);
}

void SinglePage::onOpenTile() {
    const QString file = SelectedFileName(resultStrip);
    if (file.isEmpty() || !QFileInfo::exists(file)) return;
    host_.dialogs->openFile(file);
}

// ---- save with the grid --------------------------------------------------------------

void SinglePage::onSaveGriddedClicked() {
    if (!host_.dialogs->saveImage(saveDialog)) return;
    const RunningCommand running(host_.mainWindow);
    {
        const BusyPointer busy;
        ProtectedInputs inputs;
        inputs.AddFile(sourcePath());
        SaveGriddedImage(sourcePath(), saveDialog.fileName.toStdString(), host_.splitModeOptions(),
                         host_.lineOptions(), grid);
    }
    host_.dialogs->msgBox(QString::fromUtf8(texts::kGriddedImageSaved));
}

}  // namespace sliceva
