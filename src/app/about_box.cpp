#include "app/about_box.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QUrl>
#include <cmath>

#include "app/fonts.h"
#include "app/run_command.h"
#include "support/home_page.h"

namespace sliceva {

namespace {

// Where the logo sits in the box.
constexpr QRect kLogoPlace(13, 7, 196, 74);

// A label whose height never cuts its text: the layout was made for 宋体, whose 13-pixel
// line is 13 pixels high; the stand-in faces need a few pixels more per line.
void PlaceLabel(QLabel* label, int left, int top, int width, int height) {
    const int textHeight =
        label->wordWrap() ? label->heightForWidth(width) : QFontMetrics(label->font()).height();
    label->setGeometry(left, top, width, qMax(height, textHeight));
}

}  // namespace

QPixmap AboutLogo(QSize size, qreal ratio) {
    // Drawn for the place it is shown in, in the screen's own pixels: a small picture
    // stretched to fit would be blurred.
    QPixmap logo(QSize(qMax(1, int(std::lround(size.width() * ratio))),
                       qMax(1, int(std::lround(size.height() * ratio)))));
    logo.setDevicePixelRatio(ratio);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(size.width() / qreal(kLogoDesign.width()),
                  size.height() / qreal(kLogoDesign.height()));
    // An image of sky over hills, cut by a 3 x 2 grid into tiles with small gaps.
    const QRectF picture(6, 4, 78, 52);
    QLinearGradient sky(picture.topLeft(), picture.bottomLeft());
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(1, QColor(190, 220, 245));
    painter.fillRect(picture, sky);
    QPainterPath hills;
    hills.moveTo(picture.left(), picture.bottom());
    hills.cubicTo(picture.left() + 20, picture.top() + 18, picture.left() + 40, picture.top() + 40,
                  picture.right(), picture.top() + 22);
    hills.lineTo(picture.bottomRight());
    hills.closeSubpath();
    painter.fillPath(hills, QColor(60, 140, 80));
    painter.setPen(QPen(Qt::white, 2));
    for (int c = 1; c < 3; ++c) {
        const qreal x = picture.left() + picture.width() * c / 3;
        painter.drawLine(QPointF(x, picture.top()), QPointF(x, picture.bottom()));
    }
    const qreal y = picture.top() + picture.height() / 2;
    painter.drawLine(QPointF(picture.left(), y), QPointF(picture.right(), y));
    painter.setPen(QPen(QColor(40, 60, 110), 1.5));
    painter.drawRect(picture);
    // Scissors-like diagonal cuts beside the picture, in the program's red.
    painter.setPen(QPen(QColor(200, 30, 30), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(96, 12), QPointF(120, 48));
    painter.drawLine(QPointF(96, 48), QPointF(120, 12));
    painter.setPen(QColor(40, 60, 110));
    painter.setFont(ScriptFont(26));
    painter.drawText(QRectF(126, 0, 89, 60), Qt::AlignCenter, QStringLiteral("分割"));
    return logo;
}

Tf_about::Tf_about(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("f_about"));
    setWindowTitle(QStringLiteral("关于......"));
    // A dialog border with the system menu and a minimise box; not resizable.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(FormFont());
    // The button face as the window's ground (not as its background role, which would
    // turn the labels' text into button text and lose their colours).
    QPalette face = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        face.setColor(group, QPalette::Window, face.color(group, QPalette::Button));
    setPalette(face);
    setFixedSize(417, 232);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(AboutLogo(kLogoPlace.size(), devicePixelRatioF()));
    Image1->setScaledContents(true);
    Image1->setGeometry(kLogoPlace);
    Image1->setCursor(Qt::PointingHandCursor);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(ScriptFont(21));
    QPalette red = Label1->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label1->setPalette(red);
    Label1->move(221, 24);

    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont bold = FormFont();
    bold.setBold(true);
    Label2->setFont(bold);
    QPalette black = Label2->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    Label2->setPalette(black);
    Label2->setAlignment(Qt::AlignCenter);
    PlaceLabel(Label2, 222, 52, 180, 13);

    Label6 = new QLabel(
        QStringLiteral(
            "免责声明:"
            "你必须同意下面的说明才能使用本软件，如果不同意，请立即删除，如果您使用本软件，"
            "则表明您已接受了本声明。请自觉遵守国家法规，勿用于非法目的。使用本软件的任何风险或后果"
            "由用户自负，本人不对使用这个软件造成的任何后果负责。"),
        this);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->setWordWrap(true);
    Label6->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    PlaceLabel(Label6, 24, 116, 364, 65);

    Shape1 = new QFrame(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setFrameShape(QFrame::HLine);
    Shape1->setFrameShadow(QFrame::Plain);
    Shape1->setLineWidth(1);
    Shape1->setGeometry(12, 197, 394, 1);

    Label8 = new QLabel(this);
    Label8->setObjectName(QStringLiteral("Label8"));
    QFont link = FormFont();
    link.setUnderline(true);
    Label8->setFont(link);
    QPalette blue = Label8->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    Label8->setPalette(blue);
    Label8->setAlignment(Qt::AlignCenter);
    Label8->setCursor(Qt::PointingHandCursor);
    PlaceLabel(Label8, 144, 206, 185, 13);

    BitBtn1 = new QPushButton(QStringLiteral("退出"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(331, 201, 71, 25);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    Image1->installEventFilter(this);
    Label8->installEventFilter(this);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void Tf_about::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only now is the screen known, and with it how many device pixels make a pixel.
    if (Image1->pixmap().devicePixelRatio() != devicePixelRatioF())
        Image1->setPixmap(AboutLogo(kLogoPlace.size(), devicePixelRatioF()));
    if (!event->spontaneous()) RunCommand([this] { FormShow(); });
}

void Tf_about::FormShow() {
    Label8->setText(QString::fromUtf8(kHomePageUrl));
    Label2->setText(QStringLiteral("(Ver1.12 2020-04-27)"));
    Label1->setText(QStringLiteral("砚川图像图片分割器"));
    Label1->adjustSize();
}

void Tf_about::Label8Click() {
    // Whether a browser opened is not examined; a missing one goes unreported.
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(kHomePageUrl)));
}

bool Tf_about::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == Label8 || watched == Image1) && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* widget = static_cast<QWidget*>(watched);
        if (mouse->button() == Qt::LeftButton &&
            widget->rect().contains(mouse->position().toPoint())) {
            RunCommand([this] { Label8Click(); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace sliceva
