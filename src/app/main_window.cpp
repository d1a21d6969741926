#include "app/main_window.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/about_box.h"
#include "app/app_icon.h"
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
#include "app/settings_keys.h"
#include "app/single_page.h"
#include "app/spin_edit.h"
#include "support/user_texts.h"

namespace sliceva {

namespace {
// Said in the status line when closing is refused because a command runs.
constexpr char kCloseRefused[] = "正在运行,完成后才能关闭";
// How often an image handed over during a run looks for the run's end.
constexpr int kIdlePollMs = 200;
}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QLatin1String(settings_keys::kMainWindow));
    // The caption of the window's design, until the first showing puts texts::MainCaption()
    // in its place. Its "ver1.0" is part of that caption, not the program's version.
    setWindowTitle(QStringLiteral("图像分割ver1.0"));
    setWindowIcon(AppIcon());
    setFont(FormFont());

    optionBar = new QFrame(this);
    optionBar->setObjectName(QStringLiteral("RzPanel1"));
    optionBar->setFrameShape(QFrame::Box);  // a sunken box draws as a groove
    optionBar->setFrameShadow(QFrame::Sunken);
    optionBar->setFixedHeight(92);

    mainPages = new QTabWidget(this);
    mainPages->setObjectName(QLatin1String(settings_keys::kMainPages));

    bottomStrip = new QFrame(this);
    bottomStrip->setObjectName(QStringLiteral("RzPanel2"));
    bottomStrip->setFrameShape(QFrame::Panel);
    bottomStrip->setFrameShadow(QFrame::Raised);
    bottomStrip->setFixedHeight(27);

    buildOptionBar();
    buildPages();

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
    installDefaultDialogs();
    wireEvents();
}

MainWindow::~MainWindow() = default;

void MainWindow::wireEvents() {
    auto command = [this](void (MainWindow::*handler)()) {
        return [this, handler] { RunCommand([this, handler] { (this->*handler)(); }); };
    };
    connect(firstTickTimer, &QTimer::timeout, this, command(&MainWindow::onFirstTick));
    connect(exitButton, &QToolButton::clicked, this, command(&MainWindow::onExitClicked));
    connect(aboutButton, &QToolButton::clicked, this, command(&MainWindow::onAboutClicked));
    for (SpinEdit* spin : {columnsEdit, rowsEdit, lineWidthEdit, tileWidthEdit, tileHeightEdit})
        connect(spin, &SpinEdit::changed, this, command(&MainWindow::onGridOptionChanged));
    connect(splitModeTabs, &QTabWidget::currentChanged, this,
            command(&MainWindow::onGridOptionChanged));
    // A label has no click of its own.
    lineWidthLabel->installEventFilter(this);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    singlePage->onWindowShown(devicePixelRatioF());
    // A spontaneous show is the window system restoring a minimised window, not a showing.
    if (!event->spontaneous()) RunCommand([this] { onShown(); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // While a command runs the window is disabled, and it cannot be closed either: the run
    // would go on writing with no window, and a new start would find it still running.
    if (RunningCommand::isRunning(this)) {
        singlePage->sourceGroup->setTitle(QString::fromUtf8(kCloseRefused));
        event->ignore();
        return;
    }
    // Closing goes on even when the options cannot be written; the box says why.
    RunCommand([this] { onClosing(); });
    QWidget::closeEvent(event);
}

void MainWindow::onClosing() {
    if (settingsPath.empty()) return;
    SaveFormState(this, settingsPath, kNotStoredTag,
                  {{QLatin1String(settings_keys::kLineColour), &lineColour}});
}

void MainWindow::onShown() {
    mainPages->setCurrentIndex(0);
    const QString caption = QString::fromStdString(texts::MainCaption());
    // The caption is not the application's display name too: Qt would append that to
    // every title that does not end in it, doubling the caption of a title with a path.
    setWindowTitle(caption);
    // Restarted so that its single tick comes right after the window is up.
    firstTickTimer->stop();
    firstTickTimer->start();
}

void MainWindow::onFirstTick() {
    firstTickTimer->stop();
    singlePage->OutputDir.clear();
    if (!settingsPath.empty()) {
        LoadFormOptions options;
        options.colours = {{QLatin1String(settings_keys::kLineColour), &lineColour}};
        LoadFormState(this, settingsPath, options);
    }
    mainPages->setCurrentIndex(0);
    singlePage->sourceView->setFocus();
    singlePage->sourceView->fit();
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
    if (!dialog.fileName.isEmpty())
        box.selectFile(dialog.fileName);
    else if (!dialog.directory.isEmpty())
        box.setDirectory(dialog.directory);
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

void MainWindow::installDefaultDialogs() {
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

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineWidthLabel && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const bool inside = lineWidthLabel->rect().contains(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && inside)
            RunCommand([this] { onLineColourClicked(); });
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (CarriesFiles(event->mimeData())) event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (CarriesFiles(event->mimeData())) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QStringList files = DroppedFileNames(event->mimeData());
    event->acceptProposedAction();
    // Handled once the drag has ended, as a posted message: the drag source is not kept
    // waiting through a load, and an error box does not open inside the drag's own loop.
    QMetaObject::invokeMethod(
        this, [this, files] { RunCommand([this, &files] { onFilesDropped(files); }); },
        Qt::QueuedConnection);
}

void MainWindow::openWhenIdle(const QString& image) {
    if (RunningCommand::isRunning(this)) {
        QTimer::singleShot(kIdlePollMs, this, [this, image] { openWhenIdle(image); });
        return;
    }
    RunCommand([this, &image] { onFilesDropped({image}); });
}

void MainWindow::onFilesDropped(const QStringList& files) {
    // A drop that was on its way when a command started finds the window busy.
    if (RunningCommand::isRunning(this)) return;
    if (mainPages->currentIndex() != 0 || files.size() != 1) return;
    singlePage->onImageDropped(files.first());
}

void MainWindow::onGridOptionChanged() { singlePage->RefreshGridAndStatus(); }

void MainWindow::onLineColourClicked() {
    const std::optional<QColor> chosen = dialogs.chooseColour(lineColour);
    if (!chosen) return;
    lineColour = *chosen;
    singlePage->RefreshGridAndStatus();
}

void MainWindow::onExitClicked() { close(); }

void MainWindow::onAboutClicked() {
    AboutBox about(this);
    about.exec();
}

}  // namespace sliceva
