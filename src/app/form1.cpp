#include "app/form1.h"

#include <QAction>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/about_box.h"
#include "app/batch_page.h"
#include "app/file_drop.h"
#include "app/folder_chooser.h"
#include "app/fonts.h"
#include "app/form_state.h"
#include "app/image_view.h"
#include "app/msg_box.h"
#include "app/result_strip.h"
#include "app/run_command.h"
#include "app/running_command.h"
#include "app/spin_edit.h"

namespace sliceva {

namespace {
constexpr int kUpperPaneHeight = 477;
}

TForm1::TForm1(QWidget* parent)
    : QWidget(parent),
      OpenImageEnDialog1(OpenImageDialog()),
      SaveImageEnDialog1(SaveImageDialog()) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("图像分割ver1.0"));
    setFont(FormFont());

    RzPanel1 = new QFrame(this);
    RzPanel1->setObjectName(QStringLiteral("RzPanel1"));
    RzPanel1->setFrameShape(QFrame::Box);  // a sunken box draws as a groove
    RzPanel1->setFrameShadow(QFrame::Sunken);
    RzPanel1->setFixedHeight(92);

    PageControl2 = new QTabWidget(this);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));

    RzPanel2 = new QFrame(this);
    RzPanel2->setObjectName(QStringLiteral("RzPanel2"));
    RzPanel2->setFrameShape(QFrame::Panel);
    RzPanel2->setFrameShadow(QFrame::Raised);
    RzPanel2->setFixedHeight(27);

    BuildOptionBar();
    BuildSinglePage();
    BuildBatchPage();
    BuildHistoryPage();
    BuildMenus();

    auto* window = new QVBoxLayout(this);
    window->setContentsMargins(0, 0, 0, 0);
    window->setSpacing(0);
    window->addWidget(RzPanel1);
    window->addWidget(PageControl2, 1);
    window->addWidget(RzPanel2);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(1);

    resize(1207, 863);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centred on the screen, but never with the title bar above a small screen's top:
        // the first tick lays it over the work area anyway.
        const QRect area = screen->availableGeometry();
        move(qMax(area.left(), area.center().x() - rect().center().x()),
             qMax(area.top(), area.center().y() - rect().center().y()));
    }

    // Files dropped anywhere on the window reach WMDropFiles.
    setAcceptDrops(true);
    InstallDefaultDialogs();
    WireEvents();
    WireSinglePage();
}

TForm1::~TForm1() = default;

void TForm1::WireEvents() {
    connect(Timer1, &QTimer::timeout, this, [this] { RunCommand([this] { Timer1Timer(); }); });
    connect(SpeedButton1, &QToolButton::clicked, this,
            [this] { RunCommand([this] { SpeedButton1Click(); }); });
    connect(SpeedButton3, &QToolButton::clicked, this,
            [this] { RunCommand([this] { SpeedButton3Click(); }); });
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Thumbnails are made in the screen's own pixels.
    ResultItems->setDevicePixelRatio(devicePixelRatioF());
    if (!splitterPlaced_) {
        // The splitter knows its height only once the window is laid out for showing. The
        // lower pane takes what the upper one leaves; its stretch factor of 0 keeps that
        // height when the window is resized.
        splitterPlaced_ = true;
        const int lower = RzSplitter1->height() - RzSplitter1->handleWidth() - kUpperPaneHeight;
        RzSplitter1->setSizes({kUpperPaneHeight, qMax(lower, 1)});
    }
    // A spontaneous show is the window system restoring a minimised window, not a showing.
    if (!event->spontaneous()) RunCommand([this] { FormShow(); });
}

void TForm1::closeEvent(QCloseEvent* event) {
    // While a command runs the window is disabled, and it cannot be closed either: the run
    // would go on writing with no window, and a new start would find it still running.
    if (RunningCommand::IsRunning(this)) {
        event->ignore();
        return;
    }
    // Closing goes on even when the options cannot be written; the box says why.
    RunCommand([this] { FormClose(); });
    QWidget::closeEvent(event);
}

void TForm1::FormClose() {
    if (settingsPath.empty()) return;
    SaveFormState(this, settingsPath, 1, {{QStringLiteral("ColorDialog1"), &ColorDialog1}});
}

void TForm1::FormShow() {
    PageControl2->setCurrentIndex(0);
    const QString caption = QString::fromUtf8(kMainCaption);
    setWindowTitle(caption);
    QGuiApplication::setApplicationDisplayName(caption);
    // Restarted so that its single tick comes right after the window is up.
    Timer1->stop();
    Timer1->start();
}

void TForm1::Timer1Timer() {
    Timer1->stop();
    OutputDir.clear();
    if (!settingsPath.empty()) {
        LoadFormOptions options;
        options.colours = {{QStringLiteral("ColorDialog1"), &ColorDialog1}};
        LoadFormState(this, settingsPath, options);
    }
    PageControl2->setCurrentIndex(0);
    ImageEnView1->setFocus();
    ImageEnView1->fit();
}

namespace {

// Runs a QFileDialog over the dialog's filters, first filter selected, on the name it holds.
bool RunImageDialog(QWidget* owner, ImageFileDialog& dialog, QFileDialog::AcceptMode mode) {
    QFileDialog box(owner);
    box.setAcceptMode(mode);
    box.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                    : QFileDialog::AnyFile);
    box.setNameFilters(dialog.nameFilters);
    if (!dialog.nameFilters.isEmpty()) box.selectNameFilter(dialog.nameFilters.first());
    if (!dialog.fileName.isEmpty()) box.selectFile(dialog.fileName);
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return false;
    QString chosen = box.selectedFiles().first();
    if (mode == QFileDialog::AcceptSave && QFileInfo(chosen).suffix().isEmpty()) {
        // A name typed without extension takes the one of the chosen type, as the writer
        // is picked by the extension.
        const QString filter = box.selectedNameFilter();
        const qsizetype star = filter.indexOf(QStringLiteral("*."));
        if (star >= 0) {
            const QString ext = filter.mid(star + 1).section(u' ', 0, 0).remove(u')');
            if (ext.size() > 1) chosen += ext;
        }
    }
    dialog.fileName = chosen;
    return true;
}

}  // namespace

void TForm1::InstallDefaultDialogs() {
    dialogs.openImage = [this](ImageFileDialog& dialog) {
        return RunImageDialog(this, dialog, QFileDialog::AcceptOpen);
    };
    dialogs.saveImage = [this](ImageFileDialog& dialog) {
        return RunImageDialog(this, dialog, QFileDialog::AcceptSave);
    };
    dialogs.chooseColour = [this](const QColor& current) -> std::optional<QColor> {
        const QColor chosen = QColorDialog::getColor(current, this);
        if (!chosen.isValid()) return std::nullopt;
        return chosen;
    };
    dialogs.selectDir = SelectDir;
    dialogs.msgBox = MsgBox;
    dialogs.showInFolder = ShowFileInFolder;
    dialogs.openFile = OpenFileWithDesktop;
}

void TForm1::WireSinglePage() {
    auto command = [this](void (TForm1::*handler)()) {
        return [this, handler] { RunCommand([this, handler] { (this->*handler)(); }); };
    };
    connect(SpeedButton5, &QToolButton::clicked, this, command(&TForm1::SpeedButton5Click));
    connect(bdo, &QToolButton::clicked, this, command(&TForm1::bdoClick));
    connect(bdo1, &QToolButton::clicked, this, command(&TForm1::bdo1Click));
    connect(SpinEdit1, &SpinEdit::changed, this, command(&TForm1::SpinEdit1Change));
    connect(SpinEdit2, &SpinEdit::changed, this, command(&TForm1::SpinEdit2Change));
    connect(SpinEdit3, &SpinEdit::changed, this, command(&TForm1::SpinEdit3Change));
    connect(SpinEdit4, &SpinEdit::changed, this, command(&TForm1::SpinEdit4Change));
    connect(SpinEdit5, &SpinEdit::changed, this, command(&TForm1::SpinEdit5Change));
    connect(PageControl1, &QTabWidget::currentChanged, this, command(&TForm1::SpinEdit1Change));
    connect(ImageEnView1, &ImageView::zoomChanged, this, command(&TForm1::ImageEnView1ZoomIn));
    connect(s1, &QAction::triggered, this, command(&TForm1::s1Click));
    connect(N1, &QAction::triggered, this, command(&TForm1::N1Click));
    connect(N2, &QAction::triggered, this, command(&TForm1::N2Click));
    connect(N3, &QAction::triggered, this, command(&TForm1::N3Click));
    connect(N5, &QAction::triggered, this, command(&TForm1::N5Click));
    connect(N6, &QAction::triggered, this, command(&TForm1::N6Click));
    // A label has no click of its own, nor the strip a double click on its empty parts.
    Label3->installEventFilter(this);
    ImageEnMView1->viewport()->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label3 && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const bool inside = Label3->rect().contains(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && inside) RunCommand([this] { Label3Click(); });
    } else if (watched == ImageEnMView1->viewport() &&
               event->type() == QEvent::MouseButtonDblClick) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            RunCommand([this] { N5Click(); });
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (CarriesFiles(event->mimeData())) event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    if (CarriesFiles(event->mimeData())) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QStringList files = DroppedFileNames(event->mimeData());
    event->acceptProposedAction();
    // Handled once the drag has ended, as a posted message: the drag source is not kept
    // waiting through a load, and an error box does not open inside the drag's own loop.
    QMetaObject::invokeMethod(
        this, [this, files] { RunCommand([this, &files] { WMDropFiles(files); }); },
        Qt::QueuedConnection);
}

void TForm1::SpeedButton1Click() { close(); }

void TForm1::SpeedButton3Click() {
    Tf_about about(this);
    about.exec();
}

}  // namespace sliceva
