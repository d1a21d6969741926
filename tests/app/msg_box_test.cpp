// Notices, the error box of the command wrapper, and the tidying of a form's edit boxes.
#include "app/msg_box.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>
#include <stdexcept>

#include "app/run_command.h"
#include "app/spin_edit.h"
#include "app_test_util.h"
#include "support/error.h"

namespace {

// What a message box showed before it was closed with its OK button.
struct SeenBox {
    // Stays false unless the hook actually receives a QMessageBox, so a test can tell a wrong kind
    // of dialog from a correct one.
    bool isMessageBox = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool onTop = false;
    // Starts as a non-null placeholder that is only compared, never dereferenced, so a box shown
    // without a parent (nullptr) can be told apart from a hook that never ran.
    QWidget* owner = reinterpret_cast<QWidget*>(1);
};

void RecordAndConfirmNextBox(SeenBox& seen) {
    // The lambda holds seen by reference, so seen must outlive the modal; each caller declares it
    // just before the call that opens the box.
    sliceva::test::OnNextModal([&seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        seen.isMessageBox = box != nullptr;
        // Owner, title and the on-top flag are read before the type check, so they are recorded
        // even for a modal that is not a QMessageBox.
        seen.owner = modal->parentWidget();
        seen.title = modal->windowTitle();
        seen.onTop = modal->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        if (!box) {
            // A modal of another kind is closed so the blocking call under test returns instead of
            // stalling the test.
            modal->close();
            return;
        }
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton* button : box->buttons()) seen.buttons << button->text();
        // Clicking OK ends the box and hands control back to the call that showed it, after all
        // fields above are filled.
        box->button(QMessageBox::Ok)->click();
    });
}

}  // namespace

class MsgBoxTest : public QObject {
    Q_OBJECT
private slots:
    void notice_data();
    void notice();
    void errorBoxOfACommand_data();
    void errorBoxOfACommand();
    void commandWithoutErrorShowsNothing();
    void trimBlanks_data();
    void trimBlanks();
    void trimFormEdits();
};

void MsgBoxTest::notice_data() {
    // With an active window the notice must be owned by it; without one it must have no parent at
    // all.
    QTest::addColumn<bool>("withActiveWindow");
    QTest::newRow("owned by the active window") << true;
    QTest::newRow("no active window, no owner") << false;
}

void MsgBoxTest::notice() {
    QFETCH(bool, withActiveWindow);
    QWidget window;
    if (withActiveWindow) {
        window.show();
        window.activateWindow();
        // Waits until the window is really active, so the owner expected in the last check is the
        // window the notice can find.
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    SeenBox seen;
    RecordAndConfirmNextBox(seen);
    sliceva::MsgBox(QStringLiteral("处理完毕!"));
    QVERIFY(seen.isMessageBox);
    QCOMPARE(seen.title, QStringLiteral("提示"));
    QCOMPARE(seen.text, QStringLiteral("处理完毕!"));
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("确定")});
    QVERIFY(seen.onTop);
    // Compares against nullptr, which the non-null starting value of owner keeps distinct from a
    // hook that never fired.
    QCOMPARE(seen.owner, withActiveWindow ? &window : nullptr);
}

void MsgBoxTest::errorBoxOfACommand_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    // Kind 0 throws sliceva::Error and kind 1 throws std::out_of_range; the first message has
    // spaces, a slash path and non-ASCII text that must reach the box unchanged.
    QTest::newRow("the system's error") << 0 << QStringLiteral("图像加载失败!/tmp/a b/照片.png");
    QTest::newRow("a library's error") << 1 << QStringLiteral("vector::_M_range_check");
}

void MsgBoxTest::errorBoxOfACommand() {
    QFETCH(int, kind);
    QFETCH(QString, message);
    // The error box's title is expected to equal the application display name, so that name is set
    // before the command runs.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("砚川图像图片分割器ver:1.12"));
    SeenBox seen;
    RecordAndConfirmNextBox(seen);
    bool cleanedUp = false;
    sliceva::RunCommand([&] {
        // Its destructor runs only while the throw unwinds the lambda's stack, so cleanedUp being
        // true shows RunCommand caught the exception rather than the program ending.
        struct CleanUp {
            bool& done;
            ~CleanUp() { done = true; }
        } cleanUp{cleanedUp};
        if (kind == 0) throw sliceva::Error(message.toStdString());
        throw std::out_of_range(message.toStdString());
    });
    QVERIFY(cleanedUp);
    QVERIFY(seen.isMessageBox);
    QCOMPARE(seen.text, message);
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.title, QStringLiteral("砚川图像图片分割器ver:1.12"));
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("确定")});
}

void MsgBoxTest::commandWithoutErrorShowsNothing() {
    int runs = 0;
    sliceva::RunCommand([&] { ++runs; });
    QCOMPARE(runs, 1);
    // No modal may remain after a command that throws nothing.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void MsgBoxTest::trimBlanks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    // Characters at or below U+0020 are cut from both ends, while blanks between words stay.
    QTest::newRow("blanks and tabs") << " \t a b \t "
                                     << "a b";
    // 0x01 and 0x1F are both below the blank, so both are cut.
    QTest::newRow("control characters") << QString("\x01x\x1f") << "x";
    QTest::newRow("line ends") << "\r\nD:/pics\r\n"
                               << "D:/pics";
    QTest::newRow("ideographic space is kept")
        << QString::fromUtf8("\u3000中文\u3000") << QString::fromUtf8("\u3000中文\u3000");
    // 0x7F lies above U+0020, so it is kept although it is a control character.
    QTest::newRow("delete is above the blank") << QString(
                                                      "\x7f"
                                                      "a")
                                               << QString(
                                                      "\x7f"
                                                      "a");
    // Text made only of blanks trims to the same empty result as empty input.
    QTest::newRow("only blanks") << "   "
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
}

void MsgBoxTest::trimBlanks() {
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(sliceva::TrimBlanks(text), trimmed);
}

void MsgBoxTest::trimFormEdits() {
    QWidget form;
    auto* shown = new QLineEdit(QStringLiteral("  D:/in \t"), &form);
    auto* hidden = new QLineEdit(QStringLiteral("  hidden  "), &form);
    // Hidden through its own flag, so it is expected to keep its blanks.
    hidden->hide();
    // Only the edit's own flag counts: an edit on a hidden page is still trimmed.
    auto* page = new QWidget(&form);
    auto* onHiddenPage = new QLineEdit(QStringLiteral(" tag1,tag2 "), page);
    page->hide();
    // SpinEdit text is trimmed too, and exactly one changed signal is expected for it.
    auto* spin = new sliceva::SpinEdit(&form);
    spin->setText(QStringLiteral(" 12 "));
    auto* hiddenSpin = new sliceva::SpinEdit(&form);
    hiddenSpin->setText(QStringLiteral(" 3 "));
    hiddenSpin->hide();
    // The edits inside other controls belong to those controls.
    auto* combo = new QComboBox(&form);
    combo->setEditable(true);
    combo->setEditText(QStringLiteral(" combo "));
    auto* qtSpin = new QSpinBox(&form);
    qtSpin->setSuffix(QStringLiteral(" px "));
    // The QSpinBox's inner edit holds text the spin box formats itself from its suffix, so it is
    // saved here and must be unchanged afterwards.
    const QString qtSpinText = qtSpin->findChild<QLineEdit*>()->text();
    // Edits of another window are not the form's.
    QWidget elsewhere;
    // A child of a separate top-level widget, not of the form, so trimming the form must not reach
    // it.
    auto* foreign = new QLineEdit(QStringLiteral(" foreign "), &elsewhere);
    form.show();

    // Created before the first trim, so the one change from " 12 " to "12" is counted.
    QSignalSpy spinChanged(spin, &sliceva::SpinEdit::changed);
    sliceva::TrimFormEdits(&form);
    QCOMPARE(shown->text(), QStringLiteral("D:/in"));
    QCOMPARE(hidden->text(), QStringLiteral("  hidden  "));
    QCOMPARE(onHiddenPage->text(), QStringLiteral("tag1,tag2"));
    QCOMPARE(spin->text(), QStringLiteral("12"));
    QCOMPARE(spinChanged.count(), 1);
    QCOMPARE(hiddenSpin->text(), QStringLiteral(" 3 "));
    QCOMPARE(combo->currentText(), QStringLiteral(" combo "));
    QCOMPARE(qtSpin->findChild<QLineEdit*>()->text(), qtSpinText);
    QCOMPARE(foreign->text(), QStringLiteral(" foreign "));

    // Text that is already trimmed is left untouched, without a change notice.
    QSignalSpy shownEdited(shown, &QLineEdit::textChanged);
    // A second pass over text that is already trimmed must emit neither textChanged nor a second
    // changed signal.
    sliceva::TrimFormEdits(&form);
    QCOMPARE(shownEdited.count(), 0);
    QCOMPARE(spinChanged.count(), 1);
}

QTEST_MAIN(MsgBoxTest)
#include "msg_box_test.moc"
