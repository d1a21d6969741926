// An image named on the window's command line opens once the window is up, as a drop.
#include "app/command_line.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include "app/main_window.h"

using sliceva::MainWindow;

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void imageNamedOnTheCommandLineOpens();
    void otherCommandLinesOpenNothing();
};

void CommandLineTest::imageNamedOnTheCommandLineOpens() {
    QTemporaryDir dir;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(dir.filePath(QStringLiteral("pic.png"))));
    // A relative name is taken from the current directory.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    MainWindow form;
    sliceva::OpenImageFromArguments(form, {QStringLiteral("sliceva"), QStringLiteral("pic.png")});
    QDir::setCurrent(previous);
    form.show();
    QTRY_COMPARE(form.singlePage->openDialog.fileName, dir.filePath(QStringLiteral("pic.png")));
}

void CommandLineTest::otherCommandLinesOpenNothing() {
    QTemporaryDir dir;
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString a = dir.filePath(QStringLiteral("a.png")),
                  b = dir.filePath(QStringLiteral("b.png"));
    QVERIFY(picture.save(a) && picture.save(b));
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("sliceva")}, QStringList{QStringLiteral("sliceva"), a, b}}) {
        MainWindow form;
        sliceva::OpenImageFromArguments(form, arguments);
        form.show();
        QTest::qWait(300);  // the first tick comes 1 ms after showing
        QVERIFY(form.singlePage->openDialog.fileName.isEmpty());
    }
}

QTEST_MAIN(CommandLineTest)
#include "command_line_test.moc"
