#include "app/form1.h"

#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/about_box.h"
#include "app/fonts.h"
#include "app/image_view.h"
#include "app/run_command.h"
#include "app/spin_edit.h"

namespace sliceva {

namespace {
constexpr int kUpperPaneHeight = 477;
}

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), OpenImageEnDialog1(OpenImageDialog()), SaveImageEnDialog1(SaveImageDialog()) {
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
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());

    WireEvents();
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
    PageControl2->setCurrentIndex(0);
    ImageEnView1->setFocus();
}

void TForm1::SpeedButton1Click() { close(); }

void TForm1::SpeedButton3Click() {
    Tf_about about(this);
    about.exec();
}

}  // namespace sliceva
