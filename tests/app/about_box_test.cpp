// The about box: its texts and layout, the link to the home page and the ways to close it.
#include "app/about_box.h"

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QtTest>

#include "app_test_util.h"
#include "support/home_page.h"

using sliceva::AboutBox;

// Stands in for the desktop's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL the desktop services hand to this object, in order.
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class AboutBoxTest : public QObject {
    Q_OBJECT
private slots:
    void texts();
    void layout_data();
    void layout();
    void disclaimerFitsItsLabel();
    void linkAndPictureOpenTheHomePage_data();
    void linkAndPictureOpenTheHomePage();
    void closing_data();
    void closing();
};

// Checks each visible text, then the styling: colours, font size, bold, alignment, underline, and
// the pointing cursor on both clickable parts.
void AboutBoxTest::texts() {
    AboutBox about;
    about.show();
    QCOMPARE(about.windowTitle(), QStringLiteral("关于......"));
    QCOMPARE(about.titleLabel->text(), QStringLiteral("砚川图像图片分割器"));
    QCOMPARE(about.versionLabel->text(), QStringLiteral("(Ver1.12 2020-04-27)"));
    QCOMPARE(about.homePageLink->text(), QString::fromUtf8(sliceva::kHomePageUrl));
    QCOMPARE(about.disclaimerLabel->text(),
             QStringLiteral("免责声明:你必须同意下面的说明才能使用本软件，如果不同意，请立即删除，"
                            "如果您使用本软件，则表明您已接受了本声明。请自觉遵守国家法规，勿用于"
                            "非法目的。使用本软件的任何风险或后果由用户自负，本人不对使用这个软件"
                            "造成的任何后果负责。"));
    QCOMPARE(about.closeButton->text(), QStringLiteral("退出"));

    QVERIFY(sliceva::test::DrawsInColour(about.titleLabel, Qt::red));
    QVERIFY(!sliceva::test::DrawsInColour(about.disclaimerLabel, Qt::red));
    QCOMPARE(about.titleLabel->font().pixelSize(), 21);
    QVERIFY(about.versionLabel->font().bold());
    QCOMPARE(about.versionLabel->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    QVERIFY(sliceva::test::DrawsInColour(about.homePageLink, Qt::blue));
    QVERIFY(about.homePageLink->font().underline());
    QCOMPARE(about.homePageLink->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(about.logo->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(!about.logo->pixmap().isNull());
    QVERIFY(about.disclaimerLabel->wordWrap());
}

void AboutBoxTest::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<bool>("heightExact");
    // Each row gives the widget's object name, its expected geometry in the box, and whether its
    // height must match exactly or only be at least as tall.
    QTest::newRow("logo") << "Image1" << QRect(13, 7, 196, 74) << true;
    QTest::newRow("version") << "Label2" << QRect(222, 52, 180, 13) << false;
    QTest::newRow("disclaimer") << "Label6" << QRect(24, 116, 364, 65) << false;
    QTest::newRow("rule") << "Shape1" << QRect(12, 197, 394, 1) << true;
    QTest::newRow("link") << "Label8" << QRect(144, 206, 185, 13) << false;
    QTest::newRow("exit button") << "BitBtn1" << QRect(331, 201, 71, 25) << true;
}

void AboutBoxTest::layout() {
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(bool, heightExact);
    AboutBox about;
    about.show();
    QCOMPARE(about.size(), QSize(417, 232));
    // Equal minimum and maximum sizes mean the box cannot be resized.
    QCOMPARE(about.minimumSize(), about.maximumSize());
    const QRect actual = about.findChild<QWidget*>(name)->geometry();
    QCOMPARE(actual.topLeft(), place.topLeft());
    QCOMPARE(actual.width(), place.width());
    // Text labels may be a few pixels taller than designed so the face's line is not cut.
    if (heightExact)
        QCOMPARE(actual.height(), place.height());
    else
        QVERIFY(actual.height() >= place.height() && actual.bottom() < about.height());
    // The title label is checked apart from the table rows, by position only.
    QCOMPARE(about.titleLabel->pos(), QPoint(221, 24));
}

void AboutBoxTest::disclaimerFitsItsLabel() {
    AboutBox about;
    about.show();
    // heightForWidth gives the height the wrapped text needs at the label's present width. Needing
    // no more than the label has means no line is cut off.
    QVERIFY(about.disclaimerLabel->heightForWidth(about.disclaimerLabel->width()) <=
            about.disclaimerLabel->height());
    // The label must also end above the rule, and the title must end inside the box.
    QVERIFY(about.disclaimerLabel->geometry().bottom() < about.divider->geometry().top());
    QVERIFY(about.titleLabel->geometry().right() < about.width());
}

void AboutBoxTest::linkAndPictureOpenTheHomePage_data() {
    QTest::addColumn<QString>("clicked");
    QTest::newRow("link") << "Label8";
    QTest::newRow("picture") << "Image1";
}

void AboutBoxTest::linkAndPictureOpenTheHomePage() {
    QFETCH(QString, clicked);
    UrlCatcher browser;
    // Routing https URLs to the catcher keeps a real browser from opening and records what would
    // have been opened.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    AboutBox about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    auto* target = about.findChild<QWidget*>(clicked);
    QTest::mouseClick(target, Qt::RightButton);
    // A right click must open nothing; only the left button counts.
    QVERIFY(browser.opened.isEmpty());
    QTest::mouseClick(target, Qt::LeftButton);
    // The handler is unset before the comparison, since a failing QCOMPARE returns from the
    // function and would leave it installed for later tests.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(browser.opened, QList<QUrl>{QUrl(QString::fromUtf8(sliceva::kHomePageUrl))});
    // Opening the page leaves the box open.
    QVERIFY(about.isVisible());
}

void AboutBoxTest::closing_data() {
    QTest::addColumn<bool>("viaButton");
    QTest::addColumn<int>("result");
    // The button accepts the dialog; the window's close box rejects it.
    QTest::newRow("退出 button") << true << int(QDialog::Accepted);
    QTest::newRow("close box") << false << int(QDialog::Rejected);
}

void AboutBoxTest::closing() {
    QFETCH(bool, viaButton);
    QFETCH(int, result);
    QWidget owner;
    owner.show();
    AboutBox about(&owner);
    // This is set up before exec(), which blocks until the box closes. The callback either clicks
    // the button or closes the box.
    sliceva::test::OnNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<AboutBox*>(modal);
        if (box && viaButton)
            QTest::mouseClick(box->closeButton, Qt::LeftButton);
        else
            modal->close();
    });
    QCOMPARE(about.exec(), result);
    // After exec returns, the box is hidden while its owner stays shown.
    QVERIFY(!about.isVisible());
    QVERIFY(owner.isVisible());
}

QTEST_MAIN(AboutBoxTest)
#include "about_box_test.moc"
