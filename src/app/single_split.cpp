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

namespace sliceva {

namespace {

std::string Text(const SpinEdit* spin) { return spin->text().toStdString(); }

// Lets the window repaint between the steps of a command.
void PumpMessages() { QCoreApplication::processEvents(); }

}  // namespace

// ---- the option bar as the core reads it ---------------------------------------------

SplitModeOptions TForm1::SplitModeFromControls() const {
    SplitModeOptions options;
    options.page = PageControl1->currentIndex();
    options.columns = Text(SpinEdit1);
    options.rows = Text(SpinEdit2);
    options.tileWidth = Text(SpinEdit4);
    options.tileHeight = Text(SpinEdit5);
    return options;
}

uint32_t TForm1::LineColour() const {
    return uint32_t(ColorDialog1.red()) | uint32_t(ColorDialog1.green()) << 8 |
           uint32_t(ColorDialog1.blue()) << 16;
}

LineOptions TForm1::LineFromControls() const { return {Text(SpinEdit3), LineColour()}; }

SplitOptions TForm1::SplitFromControls() const {
    SplitOptions options;
    options.mode = SplitModeFromControls();
    options.formatIndex = ComboBox1->currentIndex();
    options.addressPrefix = Edit1->text().toStdString();
    options.writeHtml = RzCheckBox1->isChecked();
    options.threads = 0;
    return options;
}

std::string TForm1::SourcePath() const { return OpenImageEnDialog1.fileName.toStdString(); }

// ---- loading and the view ------------------------------------------------------------

void TForm1::LoadSourceImage(const QString& path) {
    PageControl2->setCurrentIndex(0);
    PumpMessages();
    LayeredImage& image = ImageEnView1->image();
    image.clear();
    image.sourcePath.clear();
    ImageEnView1->layersChanged();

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
        ImageEnView1->setFocus();
        if (!loaded) throw Error("图像加载失败!" + file);
    } catch (...) {
        ImageEnView1->setFocus();
        ShowNoImage();
        throw;
    }
    bdo->setEnabled(true);
    bdo1->setEnabled(true);
    image.image().bitmap = std::move(bitmap);
    image.params = std::move(params);
    {
        const BusyPointer busy;  // the view composes and scales the picture
        ImageEnView1->layersChanged();
        ImageEnView1->fit();
    }
    image.sourcePath = file;
    ImageEnView1->setToolTip(QString());
    UpdateZoomCaption();
    setWindowTitle(QString::fromUtf8(kMainCaption) + u' ' + path);
    RefreshGridAndStatus();
}

void TForm1::ShowNoImage() {
    setWindowTitle(QString::fromUtf8(kMainCaption));
    StatusText.clear();
    RzGroupBox1->setTitle(QString::fromUtf8(kSourceGroupCaption));
    bdo->setEnabled(false);
    bdo1->setEnabled(false);
}

void TForm1::RefreshGridAndStatus() {
    if (OpenImageEnDialog1.fileName.isEmpty()) return;
    for (const SpinEdit* spin : {SpinEdit1, SpinEdit2, SpinEdit3, SpinEdit4, SpinEdit5})
        if (spin->text().isEmpty()) return;
    // After a failed load the view holds nothing to draw a grid over: the grid and the
    // status line stay as the failure left them until an image is loaded.
    if (!ImageEnView1->hasImage()) return;

    LayeredImage& image = ImageEnView1->image();
    try {
        DrawGridOverlay(image, SplitModeFromControls(), LineFromControls(), grid);
    } catch (...) {
        ImageEnView1->overlayChanged();  // the image, now without grid lines
        throw;
    }
    ImageEnView1->overlayChanged();

    StatusText = QStringLiteral("待分割图片 宽高:%1X%2 dpi:%3块数%4X%5 块大小:%6X%7")
                     .arg(image.params.width)
                     .arg(image.params.height)
                     .arg(image.params.dpiX)
                     .arg(grid.ColumnCount)
                     .arg(grid.RowCount)
                     .arg(grid.TileWidth)
                     .arg(grid.TileHeight);
    RzGroupBox1->setTitle(StatusText);
    UpdateZoomCaption();
}

void TForm1::UpdateZoomCaption() {
    RzGroupBox1->setTitle(StatusText + u' ' + QString::number(ImageEnView1->zoom(), 'g', 15) +
                          u'%');
}

void TForm1::SpeedButton5Click() {
    if (!dialogs.openImage(OpenImageEnDialog1)) return;
    LoadSourceImage(OpenImageEnDialog1.fileName);
}

void TForm1::WMDropFiles(const QStringList& files) {
    // A drop that was on its way when a command started finds the window busy.
    if (RunningCommand::IsRunning(this)) return;
    if (PageControl2->currentIndex() != 0 || files.size() != 1) return;
    const QString& name = files.first();
    if (!IsImageContent(name)) return;
    OpenImageEnDialog1.fileName = name;
    LoadSourceImage(name);
}

void TForm1::SpinEdit1Change() { RefreshGridAndStatus(); }
void TForm1::SpinEdit2Change() { RefreshGridAndStatus(); }
void TForm1::SpinEdit3Change() { RefreshGridAndStatus(); }
void TForm1::SpinEdit4Change() { RefreshGridAndStatus(); }
void TForm1::SpinEdit5Change() { RefreshGridAndStatus(); }

void TForm1::Label3Click() {
    const std::optional<QColor> chosen = dialogs.chooseColour(ColorDialog1);
    if (!chosen) return;
    ColorDialog1 = *chosen;
    RefreshGridAndStatus();
}

void TForm1::ImageEnView1ZoomIn() { UpdateZoomCaption(); }

void TForm1::s1Click() {
    ImageEnView1->fit();
    UpdateZoomCaption();
}

void TForm1::N1Click() {
    ImageEnView1->fitWidth();
    UpdateZoomCaption();
}

void TForm1::N2Click() {
    ImageEnView1->fitHeight();
    UpdateZoomCaption();
}

void TForm1::N3Click() {
    ImageEnView1->setZoom(100);
    UpdateZoomCaption();
}

// ---- split and result strip ----------------------------------------------------------

void TForm1::bdoClick() {
    OutputDir = dialogs.selectDir(QStringLiteral("请选择输出目录"), false).toStdString();
    if (OutputDir.empty()) return;
    const RunningCommand running(this);
    std::vector<std::string> files;
    {
        const BusyPointer busy;
        GuiProgress progress;
        SplitImageToFiles(SplitFromControls(), SourcePath(), OutputDir, kOwnProgressWindow,
                          progress, &files, grid);
    }
    dialogs.msgBox(QStringLiteral("处理完毕!"));
    ResultItems->removeRows(0, ResultItems->rowCount());
    PumpMessages();
    if (!RzCheckBox2->isChecked() || files.empty()) return;
    // All items at once, the last one selected as if each had been selected in turn; the
    // thumbnails are made on worker threads as the items come into view.
    QStringList paths;
    paths.reserve(qsizetype(files.size()));
    for (const std::string& file : files) paths << QString::fromStdString(file);
    ImageEnMView1->setCurrentIndex(ResultItems->appendFiles(paths));
    PumpMessages();
}

void TForm1::N5Click() {
    const QString file = SelectedFileName(ImageEnMView1);
    if (file.isEmpty() || !QFileInfo::exists(file)) return;
    dialogs.showInFolder(file);
}

void TForm1::N6Click() {
    const QString file = SelectedFileName(ImageEnMView1);
    if (file.isEmpty() || !QFileInfo::exists(file)) return;
    dialogs.openFile(file);
}

// ---- save with the grid --------------------------------------------------------------

void TForm1::bdo1Click() {
    if (!dialogs.saveImage(SaveImageEnDialog1)) return;
    const RunningCommand running(this);
    {
        const BusyPointer busy;
        SaveGriddedImage(SourcePath(), SaveImageEnDialog1.fileName.toStdString(),
                         SplitModeFromControls(), LineFromControls(), grid);
    }
    dialogs.msgBox(QStringLiteral("图片保存成功!"));
}

}  // namespace sliceva
