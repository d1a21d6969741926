// The single-split page: loading the source image, the grid and status line, the zoom
// commands, the split with its result strip and the save with the grid burnt in.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>
#include <exception>
#include <iterator>
#include <vector>

#include "app/file_drop.h"
#include "app/form1.h"
#include "app/image_view.h"
#include "app/progress_window.h"
#include "app/result_strip.h"
#include "app/running_command.h"
#include "app/spin_edit.h"
#include "imaging/image_io.h"
#include "split/gridded_export.h"
#include "support/error.h"
#include "support/output_gate.h"
#include "support/user_texts.h"

namespace sliceva {

namespace {

std::string Text(const SpinEdit* spin) { return spin->text().toStdString(); }

// Lets the window repaint between the steps of a command.
void PumpMessages() { QCoreApplication::processEvents(); }

}  // namespace

// ---- the option bar as the core reads it ---------------------------------------------
// The only place where the tab and item indexes of the option bar become the core's values.

SplitModeOptions TForm1::SplitModeFromControls() const {
    SplitModeOptions options;
    options.kind = splitModeTabs->currentIndex() == 0 ? SplitMode::Even : SplitMode::BySize;
    options.columnsText = Text(columnsEdit);
    options.rowsText = Text(rowsEdit);
    options.tileWidthText = Text(tileWidthEdit);
    options.tileHeightText = Text(tileHeightEdit);
    return options;
}

QStringList TForm1::OutputFormatItems() {
    QStringList items = {QStringLiteral("原格式")};
    for (const OutputFormatEntry& entry : kOutputFormats) items << QLatin1String(entry.extension);
    return items;
}

OutputFormat TForm1::OutputFormatOfItem(int index) {
    if (index >= 1 && index <= int(std::size(kOutputFormats)))
        return kOutputFormats[index - 1].format;
    return OutputFormat::Source;
}

Rgb TForm1::LineColour() const {
    return Rgb{uint8_t(lineColour.red()), uint8_t(lineColour.green()), uint8_t(lineColour.blue())};
}

LineOptions TForm1::LineFromControls() const { return {Text(lineWidthEdit), LineColour()}; }

SplitOptions TForm1::SplitFromControls() const {
    SplitOptions options;
    options.mode = SplitModeFromControls();
    options.format = OutputFormatOfItem(outputFormatCombo->currentIndex());
    options.addressPrefix = addressPrefixEdit->text().toStdString();
    options.writeHtml = writeHtmlCheck->isChecked();
    options.threads = 0;
    return options;
}

std::string TForm1::SourcePath() const { return openDialog.fileName.toStdString(); }

// ---- loading and the view ------------------------------------------------------------

void TForm1::LoadSourceImage(const QString& path) {
    mainPages->setCurrentIndex(0);
    PumpMessages();
    LayeredImage& image = sourceView->image();
    image.clear();
    image.sourcePath.clear();
    sourceView->layersChanged();

    // A failed load leaves no image, and the caption, the status line and the commands say
    // so too, instead of still naming the previous image.
    const std::string file = path.toStdString();
    Bitmap bitmap;
    IOParams params;
    try {
        bool loaded = false;
        {
            // A large file takes seconds to decode: the window repaints meanwhile.
            const RunningCommand running(this);
            const BusyPointer busy;
            RunBesideTheWindow([&] { loaded = LoadImage(file, bitmap, params); });
        }
        // Disabling the window took the focus away.
        sourceView->setFocus();
        if (!loaded) throw Error(texts::ImageLoadFailed(file));
    } catch (...) {
        sourceView->setFocus();
        ShowNoImage();
        throw;
    }
    splitButton->setEnabled(true);
    saveGriddedButton->setEnabled(true);
    image.image().bitmap = std::move(bitmap);
    image.params = std::move(params);
    {
        const BusyPointer busy;  // the view composes and scales the picture
        sourceView->layersChanged();
        sourceView->fit();
    }
    image.sourcePath = file;
    sourceView->setToolTip(QString());
    UpdateZoomCaption();
    setWindowTitle(QString::fromStdString(texts::MainCaption()) + u' ' + path);
    RefreshGridAndStatus();
}

void TForm1::ShowNoImage() {
    setWindowTitle(QString::fromStdString(texts::MainCaption()));
    StatusText.clear();
    sourceGroup->setTitle(QString::fromUtf8(kSourceGroupCaption));
    splitButton->setEnabled(false);
    saveGriddedButton->setEnabled(false);
}

void TForm1::RefreshGridAndStatus() {
    if (openDialog.fileName.isEmpty()) return;
    for (const SpinEdit* spin :
         {columnsEdit, rowsEdit, lineWidthEdit, tileWidthEdit, tileHeightEdit})
        if (spin->text().isEmpty()) return;
    // After a failed load the view holds nothing to draw a grid over: the grid and the
    // status line stay as the failure left them until an image is loaded.
    if (!sourceView->hasImage()) return;

    LayeredImage& image = sourceView->image();
    try {
        DrawGridOverlay(image, SplitModeFromControls(), LineFromControls(), grid);
    } catch (...) {
        sourceView->overlayChanged();  // the image, now without grid lines
        throw;
    }
    sourceView->overlayChanged();

    StatusText = QStringLiteral("待分割图片 宽高:%1X%2 dpi:%3块数%4X%5 块大小:%6X%7")
                     .arg(image.params.width)
                     .arg(image.params.height)
                     .arg(image.params.dpiX)
                     .arg(grid.ColumnCount)
                     .arg(grid.RowCount)
                     .arg(grid.TileWidth)
                     .arg(grid.TileHeight);
    sourceGroup->setTitle(StatusText);
    UpdateZoomCaption();
}

void TForm1::UpdateZoomCaption() {
    sourceGroup->setTitle(StatusText + u' ' + QString::number(sourceView->zoom(), 'g', 15) + u'%');
}

void TForm1::onOpenClicked() {
    if (!dialogs.openImage(openDialog)) return;
    LoadSourceImage(openDialog.fileName);
}

void TForm1::onFilesDropped(const QStringList& files) {
    // A drop that was on its way when a command started finds the window busy.
    if (RunningCommand::IsRunning(this)) return;
    if (mainPages->currentIndex() != 0 || files.size() != 1) return;
    const QString& name = files.first();
    if (!IsImageContent(name)) return;
    openDialog.fileName = name;
    LoadSourceImage(name);
}

void TForm1::onGridOptionChanged() { RefreshGridAndStatus(); }

void TForm1::onLineColourClicked() {
    const std::optional<QColor> chosen = dialogs.chooseColour(lineColour);
    if (!chosen) return;
    lineColour = *chosen;
    RefreshGridAndStatus();
}

void TForm1::onZoomChanged() { UpdateZoomCaption(); }

void TForm1::onFitPage() {
    sourceView->fit();
    UpdateZoomCaption();
}

void TForm1::onFitWidth() {
    sourceView->fitWidth();
    UpdateZoomCaption();
}

void TForm1::onFitHeight() {
    sourceView->fitHeight();
    UpdateZoomCaption();
}

void TForm1::onActualSize() {
    sourceView->setZoom(100);
    UpdateZoomCaption();
}

// ---- split and result strip ----------------------------------------------------------

void TForm1::onSplitClicked() {
    OutputDir = dialogs.selectDir(QString::fromUtf8(texts::kChooseOutputDir), false).toStdString();
    if (OutputDir.empty()) return;
    const RunningCommand running(this);
    std::vector<std::string> files;
    {
        const BusyPointer busy;
        GuiProgress progress;
        ProtectedInputs inputs;
        inputs.AddFile(SourcePath());
        SplitImageToFiles(SplitFromControls(), SourcePath(), OutputDir, ProgressMode::OwnWindow,
                          progress, &files, grid);
    }
    dialogs.msgBox(QString::fromUtf8(texts::kSplitDone));
    resultItems->removeRows(0, resultItems->rowCount());
    PumpMessages();
    if (!loadTilesCheck->isChecked() || files.empty()) return;
    // All items at once, the last one selected as if each had been selected in turn; the
    // thumbnails are made on worker threads as the items come into view.
    QStringList paths;
    paths.reserve(qsizetype(files.size()));
    for (const std::string& file : files) paths << QString::fromStdString(file);
    resultStrip->setCurrentIndex(resultItems->appendFiles(paths));
    PumpMessages();
}

void TForm1::onShowInFolder() {
    const QString file = SelectedFileName(resultStrip);
    if (file.isEmpty() || !QFileInfo::exists(file)) return;
    dialogs.showInFolder(file);
}

void TForm1::onOpenTile() {
    const QString file = SelectedFileName(resultStrip);
    if (file.isEmpty() || !QFileInfo::exists(file)) return;
    dialogs.openFile(file);
}

// ---- save with the grid --------------------------------------------------------------

void TForm1::onSaveGriddedClicked() {
    if (!dialogs.saveImage(saveDialog)) return;
    const RunningCommand running(this);
    {
        const BusyPointer busy;
        ProtectedInputs inputs;
        inputs.AddFile(SourcePath());
        SaveGriddedImage(SourcePath(), saveDialog.fileName.toStdString(), SplitModeFromControls(),
                         LineFromControls(), grid);
    }
    dialogs.msgBox(QString::fromUtf8(texts::kGriddedImageSaved));
}

}  // namespace sliceva
