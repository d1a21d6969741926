// The folder chooser: both presentations, the answer's form, cancelling.
#include "app/folder_chooser.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>

#include "app_test_util.h"

using namespace sliceva;

namespace {

// Runs `handle` on the next folder dialog that shows, modal or not.
void OnNextFolderDialog(std::function<void(QFileDialog*)> handle) {
    // The timer has no parent and deletes itself once it has found a dialog. SelectDir does not
    // return until the dialog has its answer, so the test cannot reach the dialog through a return
    // value. The timer instead ticks every 10 ms inside whatever event loop runs while SelectDir
    // waits.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, handle] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(window);
            // A file dialog that exists but is not yet shown is passed over, so the handler only
            // sees a dialog the user could see.
            if (!dialog || !dialog->isVisible()) continue;
            // The timer is stopped before `handle` runs, so each call handles at most one dialog.
            // It is freed with deleteLater because this code runs inside the timer's own timeout
            // slot.
            poll->stop();
            poll->deleteLater();
            handle(dialog);
            return;
        }
    });
    poll->start();
}

// The defaults are what the tests see if Answer never ran. `mode` starts as AnyFile, so a
// Directory result can only come from the dialog itself.
struct Seen {
    QString title;
    Qt::WindowModality modality = Qt::NonModal;
    QWidget* parent = nullptr;
    bool newFolderShown = false;
    bool otherWindowBlocked = false;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
};

// Records what the dialog shows, then picks `dir` (or cancels when it is empty).
void Answer(QFileDialog* dialog, Seen& seen, QWidget* other, const QString& dir) {
    seen.title = dialog->windowTitle();
    seen.modality = dialog->windowModality();
    seen.parent = dialog->parentWidget();
    seen.mode = dialog->fileMode();
    auto* newFolder = dialog->findChild<QToolButton*>(QStringLiteral("newFolderButton"));
    // The button counts as offered only when it would show inside the dialog and can be pressed. A
    // missing button reads as false.
    seen.newFolderShown = newFolder && newFolder->isVisibleTo(dialog) && newFolder->isEnabled();
    // Blocking is judged from the dialog being the active modal widget while `other` is still
    // showing. With no `other` this is false.
    seen.otherWindowBlocked =
        other && QApplication::activeModalWidget() == dialog && other->isVisible();
    if (dir.isEmpty()) {
        dialog->reject();
    } else {
        // Accepting after setDirectory, with nothing typed, chooses that directory. `accept` is
        // called by name through the meta-object system.
        dialog->setDirectory(dir);
        QMetaObject::invokeMethod(dialog, "accept");
    }
}

}  // namespace

class FolderChooserTest : public QObject {
    Q_OBJECT
private slots:
    void answerForm_data();
    void answerForm();
    void classicChoosesFolder();
    void classicCancelled();
    void newStyleChoosesFolder();
    void newStyleCancelled();
    void rootKeepsOneSeparator();
};

// Taken together, the rows say the answer gets exactly one trailing separator, outer blanks are
// trimmed and inner ones kept, and a blank path or a cancel gives an empty answer.
void FolderChooserTest::answerForm_data() {
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("answer");
    QTest::newRow("folder") << true << "/data/pics"
                            << "/data/pics/";
    QTest::newRow("already ends in a separator") << true << "/data/pics/"
                                                 << "/data/pics/";
    QTest::newRow("root") << true << "/"
                          << "/";
    QTest::newRow("blanks trimmed") << true << "  /data/pics \t"
                                    << "/data/pics/";
    QTest::newRow("blank path") << true << "   "
                                << "";
    QTest::newRow("cancelled") << false << "/data/pics"
                               << "";
    QTest::newRow("inner blanks kept") << true << "/data/my pics"
                                       << "/data/my pics/";
}

void FolderChooserTest::answerForm() {
    QFETCH(bool, chosen);
    QFETCH(QString, path);
    QFETCH(QString, answer);
    QCOMPARE(ChosenDirectory(chosen, path), answer);
}

// The classic presentation: an application-modal dialog whose parent is the active window, even
// though SelectDir is given no parent. It blocks that window, offers no new-folder button and is
// in Directory mode.
void FolderChooserTest::classicChoosesFolder() {
    QTemporaryDir dir;
    QWidget main;
    main.show();
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    Seen seen;
    OnNextFolderDialog([&](QFileDialog* d) { Answer(d, seen, &main, dir.path()); });
    // `false` asks for the classic presentation.
    const QString answer = SelectDir(QStringLiteral("请选择输出目录"), false);
    QCOMPARE(answer, dir.path() + "/");
    QCOMPARE(seen.title, QStringLiteral("请选择输出目录"));
    QCOMPARE(seen.modality, Qt::ApplicationModal);
    QCOMPARE(seen.parent, &main);
    QVERIFY(seen.otherWindowBlocked);
    QVERIFY(!seen.newFolderShown);
    QCOMPARE(seen.mode, QFileDialog::Directory);
}

void FolderChooserTest::classicCancelled() {
    Seen seen;
    OnNextFolderDialog([&](QFileDialog* d) { Answer(d, seen, nullptr, QString()); });
    QCOMPARE(SelectDir(QStringLiteral("请选择输入目录"), false), QString());
    QCOMPARE(seen.title, QStringLiteral("请选择输入目录"));
}

// The new presentation: no parent, not modal and the new-folder button offered. The main window
// stays enabled. The non-ASCII folder name checks that such a path comes back intact.
void FolderChooserTest::newStyleChoosesFolder() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("新建")));
    const QString chosen = dir.path() + QStringLiteral("/新建");
    QWidget main;
    main.show();
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    Seen seen;
    OnNextFolderDialog([&](QFileDialog* d) { Answer(d, seen, &main, chosen); });
    const QString answer = SelectDir(QStringLiteral("请选择输出目录"), true);
    QCOMPARE(answer, chosen + "/");
    QCOMPARE(seen.modality, Qt::NonModal);
    QCOMPARE(seen.parent, nullptr);
    QVERIFY(!seen.otherWindowBlocked);
    QVERIFY(seen.newFolderShown);
    QVERIFY(main.isEnabled());
}

void FolderChooserTest::newStyleCancelled() {
    Seen seen;
    OnNextFolderDialog([&](QFileDialog* d) { Answer(d, seen, nullptr, QString()); });
    QCOMPARE(SelectDir(QStringLiteral("请选择输出目录"), true), QString());
    QCOMPARE(seen.title, QStringLiteral("请选择输出目录"));
}

// The root already ends in a separator, so it comes back as "/" and not "//".
void FolderChooserTest::rootKeepsOneSeparator() {
    Seen seen;
    OnNextFolderDialog([&](QFileDialog* d) { Answer(d, seen, nullptr, QStringLiteral("/")); });
    QCOMPARE(SelectDir(QStringLiteral("请选择输出目录"), false), QStringLiteral("/"));
}

QTEST_MAIN(FolderChooserTest)
#include "folder_chooser_test.moc"
