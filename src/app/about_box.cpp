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
#include "support/user_texts.h"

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

void SetTextColour(QLabel* label, const QColor& colour) {
    QPalette text = label->palette();
    text.setColor(QPalette::WindowText, colour);
    label->setPalette(text);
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

AboutBox::AboutBox(QWidget* owner) : QDialog(owner) {
    setUpFrame();
    buildHeading();
    buildDisclaimer();
    buildFooter();
    logo->installEventFilter(this);
    homePageLink->installEventFilter(this);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void AboutBox::setUpFrame() {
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
}

void AboutBox::buildHeading() {
    logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("Image1"));
    logo->setPixmap(AboutLogo(kLogoPlace.size(), devicePixelRatioF()));
    logo->setScaledContents(true);
    logo->setGeometry(kLogoPlace);
    logo->setCursor(Qt::PointingHandCursor);

    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("Label1"));
    titleLabel->setFont(ScriptFont(21));
    SetTextColour(titleLabel, Qt::red);
    titleLabel->move(221, 24);

    versionLabel = new QLabel(this);
    versionLabel->setObjectName(QStringLiteral("Label2"));
    QFont bold = FormFont();
    bold.setBold(true);
    versionLabel->setFont(bold);
    SetTextColour(versionLabel, Qt::black);
    versionLabel->setAlignment(Qt::AlignCenter);
    PlaceLabel(versionLabel, 222, 52, 180, 13);
}

void AboutBox::buildDisclaimer() {
    disclaimerLabel = new QLabel(
        QStringLiteral(
            "免责声明:"
            "你必须同意下面的说明才能使用本软件，如果不同意，请立即删除，如果您使用本软件，"
            "则表明您已接受了本声明。请自觉遵守国家法规，勿用于非法目的。使用本软件的任何风险或后果"
            "由用户自负，本人不对使用这个软件造成的任何后果负责。"),
        this);
    disclaimerLabel->setObjectName(QStringLiteral("Label6"));
    disclaimerLabel->setWordWrap(true);
    disclaimerLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    PlaceLabel(disclaimerLabel, 24, 116, 364, 65);
}

void AboutBox::buildFooter() {
    divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("Shape1"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setLineWidth(1);
    divider->setGeometry(12, 197, 394, 1);

    homePageLink = new QLabel(this);
    homePageLink->setObjectName(QStringLiteral("Label8"));
    QFont link = FormFont();
    link.setUnderline(true);
    homePageLink->setFont(link);
    SetTextColour(homePageLink, Qt::blue);
    homePageLink->setAlignment(Qt::AlignCenter);
    homePageLink->setCursor(Qt::PointingHandCursor);
    PlaceLabel(homePageLink, 144, 206, 185, 13);

    closeButton = new QPushButton(QStringLiteral("退出"), this);
    closeButton->setObjectName(QStringLiteral("BitBtn1"));
    closeButton->setGeometry(331, 201, 71, 25);
    closeButton->setDefault(true);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
}

void AboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only now is the screen known, and with it how many device pixels make a pixel.
    if (logo->pixmap().devicePixelRatio() != devicePixelRatioF())
        logo->setPixmap(AboutLogo(kLogoPlace.size(), devicePixelRatioF()));
    if (!event->spontaneous()) RunCommand([this] { onShown(); });
}

namespace {
// The day this version was released, shown beside it.
constexpr char kReleaseDate[] = "2020-04-27";
}  // namespace

void AboutBox::onShown() {
    homePageLink->setText(QString::fromUtf8(kHomePageUrl));
    versionLabel->setText(QStringLiteral("(Ver") + QLatin1String(SLICEVA_VERSION) + u' ' +
                          QLatin1String(kReleaseDate) + u')');
    titleLabel->setText(QString::fromUtf8(texts::kProgramName));
    titleLabel->adjustSize();
}

void AboutBox::onHomePageClicked() {
    // Whether a browser opened is not examined; a missing one goes unreported.
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(kHomePageUrl)));
}

bool AboutBox::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == homePageLink || watched == logo) &&
        event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* widget = static_cast<QWidget*>(watched);
        if (mouse->button() == Qt::LeftButton &&
            widget->rect().contains(mouse->position().toPoint())) {
            RunCommand([this] { onHomePageClicked(); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace sliceva
