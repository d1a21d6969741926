// Qt's own dialogs speak Chinese once the program has loaded Qt's translations, whatever the
// locale it was started under.
#include "app/qt_translations.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

class QtTranslationsTest : public QObject {
    Q_OBJECT
private slots:
    void dialogsSpeakChinese();
};

void QtTranslationsTest::dialogsSpeakChinese() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QDialogButtonBox before(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(before.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));

    QVERIFY(sliceva::InstallQtTranslations(*qApp));

    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                             QDialogButtonBox::Open);
    QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    QCOMPARE(buttons.button(QDialogButtonBox::Open)->text(), QStringLiteral("打开"));
    // Qt's own file dialog, as the program runs it, and the message its folder field gives.
    QFileDialog files;
    files.setOption(QFileDialog::DontUseNativeDialog);
    QCOMPARE(files.windowTitle(), QStringLiteral("打开"));
    const QString missing = QCoreApplication::translate(
        "QFileDialog",
        "%1\nDirectory not found.\nPlease verify the correct directory name was given.");
    QVERIFY2(!missing.contains(QStringLiteral("Directory not found")), qPrintable(missing));
    QColorDialog colours;
    colours.setOption(QColorDialog::DontUseNativeDialog);
    QVERIFY2(colours.windowTitle().contains(QStringLiteral("颜色")),
             qPrintable(colours.windowTitle()));
}

QTEST_MAIN(QtTranslationsTest)
#include "qt_translations_test.moc"
