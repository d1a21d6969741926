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
#include "support/user_texts.h"

namespace sliceva {

namespace {
constexpr int kUpperPaneHeight = 477;
}

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), openDialog(OpenImageDialog()), saveDialog(SaveImageDialog()) {
    setObjectName(QStringLiteral("Form1"));
    // The caption of the window's design, until the first showing puts texts::MainCaption()
    // in its place. Its "ver1.0" is part of that caption, not the program's version.
    setWindowTitle(QStringLiteral("图像分割ver1.0"));
    setFont(FormFont());

    optionBar = new QFrame(this);
    optionBar->setObjectName(QStringLiteral("RzPanel1"));
    optionBar->setFrameShape(QFrame::Box);  // a sunken box draws as a groove
    optionBar->setFrameShadow(QFrame::Sunken);
    optionBar->setFixedHeight(92);

    mainPages = new QTabWidget(this);
    mainPages->setObjectName(QStringLiteral("PageControl2"));

    bottomStrip = new QFrame(this);
    bottomStrip->setObjectName(QStringLiteral("RzPanel2"));
    bottomStrip->setFrameShape(QFrame::Panel);
    bottomStrip->setFrameShadow(QFrame::Raised);
    bottomStrip->setFixedHeight(27);

    BuildOptionBar();
    BuildSinglePage();
    BuildBatchPage();
    BuildHistoryPage();
    BuildMenus();

    auto* window = new QVBoxLayout(this);
    window->setContentsMargins(0, 0, 0, 0);
    window->setSpacing(0);
    window->addWidget(optionBar);
    window->addWidget(mainPages, 1);
    window->addWidget(bottomStrip);

    firstTickTimer = new QTimer(this);
    firstTickTimer->setObjectName(QStringLiteral("Timer1"));
    firstTickTimer->setSingleShot(true);
    firstTickTimer->setInterval(1);

    resize(1207, 863);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centred on the screen, but never with the title bar above a small screen's top:
        // the first tick lays it over the work area anyway.
        const QRect area = screen->availableGeometry();
        move(qMax(area.left(), area.center().x() - rect().center().x()),
             qMax(area.top(), area.center().y() - rect().center().y()));
    }

    // Files dropped anywhere on the window reach onFilesDropped.
    setAcceptDrops(true);
    InstallDefaultDialogs();
    WireEvents();
    WireSinglePage();
}

TForm1::~TForm1() = default;

void TForm1::WireEvents() {
    connect(firstTickTimer, &QTimer::timeout, this,
            [this] { RunCommand([this] { onFirstTick(); }); });
    connect(exitButton, &QToolButton::clicked, this,
            [this] { RunCommand([this] { onExitClicked(); }); });
    connect(aboutButton, &QToolButton::clicked, this,
            [this] { RunCommand([this] { onAboutClicked(); }); });
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Thumbnails are made in the screen's own pixels.
    resultItems->setDevicePixelRatio(devicePixelRatioF());
    if (!splitterPlaced_) {
        // The splitter knows its height only once the window is laid out for showing. The
        // lower pane takes what the upper one leaves; its stretch factor of 0 keeps that
        // height when the window is resized.
        splitterPlaced_ = true;
        const int lower = viewSplitter->height() - viewSplitter->handleWidth() - kUpperPaneHeight;
        viewSplitter->setSizes({kUpperPaneHeight, qMax(lower, 1)});
    }
    // A spontaneous show is the window system restoring a minimised window, not a showing.
    if (!event->spontaneous()) RunCommand([this] { onShown(); });
}

void TForm1::closeEvent(QCloseEvent* event) {
    // While a command runs the window is disabled, and it cannot be closed either: the run
    // would go on writing with no window, and a new start would find it still running.
    if (RunningCommand::IsRunning(this)) {
        event->ignore();
        return;
    }
    // Closing goes on even when the options cannot be written; the box says why.
    RunCommand([this] { onClosing(); });
    QWidget::closeEvent(event);
}

void TForm1::onClosing() {
    if (settingsPath.empty()) return;
    SaveFormState(this, settingsPath, kNotStoredTag,
                  {{QStringLiteral("ColorDialog1"), &lineColour}});
}

void TForm1::onShown() {
    mainPages->setCurrentIndex(0);
    const QString caption = QString::fromStdString(texts::MainCaption());
    setWindowTitle(caption);
    QGuiApplication::setApplicationDisplayName(caption);
    // Restarted so that its single tick comes right after the window is up.
    firstTickTimer->stop();
    firstTickTimer->start();
}

void TForm1::onFirstTick() {
    firstTickTimer->stop();
    OutputDir.clear();
    if (!settingsPath.empty()) {
        LoadFormOptions options;
        options.colours = {{QStringLiteral("ColorDialog1"), &lineColour}};
        LoadFormState(this, settingsPath, options);
    }
    mainPages->setCurrentIndex(0);
    sourceView->setFocus();
    sourceView->fit();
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
    connect(openButton, &QToolButton::clicked, this, command(&TForm1::onOpenClicked));
    connect(splitButton, &QToolButton::clicked, this, command(&TForm1::onSplitClicked));
    connect(saveGriddedButton, &QToolButton::clicked, this, command(&TForm1::onSaveGriddedClicked));
    for (SpinEdit* spin : {columnsEdit, rowsEdit, lineWidthEdit, tileWidthEdit, tileHeightEdit})
        connect(spin, &SpinEdit::changed, this, command(&TForm1::onGridOptionChanged));
    connect(splitModeTabs, &QTabWidget::currentChanged, this,
            command(&TForm1::onGridOptionChanged));
    connect(sourceView, &ImageView::zoomChanged, this, command(&TForm1::onZoomChanged));
    connect(fitPageAction, &QAction::triggered, this, command(&TForm1::onFitPage));
    connect(fitWidthAction, &QAction::triggered, this, command(&TForm1::onFitWidth));
    connect(fitHeightAction, &QAction::triggered, this, command(&TForm1::onFitHeight));
    connect(actualSizeAction, &QAction::triggered, this, command(&TForm1::onActualSize));
    connect(showInFolderAction, &QAction::triggered, this, command(&TForm1::onShowInFolder));
    connect(openTileAction, &QAction::triggered, this, command(&TForm1::onOpenTile));
    // A label has no click of its own, nor the strip a double click on its empty parts.
    lineWidthLabel->installEventFilter(this);
    resultStrip->viewport()->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineWidthLabel && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const bool inside = lineWidthLabel->rect().contains(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && inside)
            RunCommand([this] { onLineColourClicked(); });
    } else if (watched == resultStrip->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            RunCommand([this] { onShowInFolder(); });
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
        this, [this, files] { RunCommand([this, &files] { onFilesDropped(files); }); },
        Qt::QueuedConnection);
}

void TForm1::onExitClicked() { close(); }

void TForm1::onAboutClicked() {
    Tf_about about(this);
    about.exec();
}

}  // namespace sliceva
