// The spin edit lets the user type freely and enforces its bounds only when the field is
// left or a step is taken.
#include "app/spin_edit.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using sliceva::SpinEdit;

namespace {

// A window with the spin edit and a second field to move the focus to.
struct Fixture {
    // The window is declared first so that it exists before the two fields take it as parent; as
    // their Qt parent it also deletes them, so the raw pointers are never freed by hand.
    QWidget window;
    SpinEdit* spin = new SpinEdit(&window);
    QLineEdit* other = new QLineEdit(&window);

    // The minimum is set before the text, so the starting text is judged against the bound each
    // test row asks for.
    Fixture(int minValue, const QString& text) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(spin);
        layout->addWidget(other);
        spin->setMinValue(minValue);
        spin->setText(text);
    }

    // Returns false when the window manager never activates the window, because keys sent to an
    // inactive window may not arrive; focus is checked on the inner line edit, since that is the
    // widget the keys are sent to.
    bool activate() {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window)) return false;
        spin->setFocus();
        return spin->lineEdit()->hasFocus();
    }

    // Select-all plus Backspace clears the field first, so the typed keys replace the start text
    // rather than being added to it; each key click is its own text change.
    void typeOver(const QString& keys) {
        spin->lineEdit()->selectAll();
        QTest::keyClick(spin->lineEdit(), Qt::Key_Backspace);
        QTest::keyClicks(spin->lineEdit(), keys);
    }
};

}  // namespace

class SpinEditTest : public QObject {
    Q_OBJECT
private slots:
    void boundsOnLeavingTheField_data();
    void boundsOnLeavingTheField();
    void steps_data();
    void steps();
    void everyTextChangeSignals();
    void setValueClamps_data();
    void setValueClamps();
};

// Out-of-range numbers survive while typing and are clamped to [minValue, 99999] only on leaving,
// for example "100000" becomes "99999" and "-5" with a minimum of 0 becomes "0". Text that is not
// an integer, empty or a lone "-", is left as it stands, while letters never get into the field at
// all.
void SpinEditTest::boundsOnLeavingTheField_data() {
    QTest::addColumn<int>("minValue");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("whileTyping");
    QTest::addColumn<QString>("afterLeaving");
    QTest::newRow("zero below a minimum of 1") << 1 << "0"
                                               << "0"
                                               << "1";
    QTest::newRow("above the maximum") << 1 << "100000"
                                       << "100000"
                                       << "99999";
    QTest::newRow("far above the maximum") << 1 << "123456789012345678901"
                                           << "123456789012345678901"
                                           << "99999";
    QTest::newRow("negative below a minimum of 0") << 0 << "-5"
                                                   << "-5"
                                                   << "0";
    QTest::newRow("in range") << 1 << "12"
                              << "12"
                              << "12";
    QTest::newRow("the maximum itself") << 1 << "99999"
                                        << "99999"
                                        << "99999";
    QTest::newRow("empty stays empty") << 1 << ""
                                       << ""
                                       << "";
    QTest::newRow("a lone sign is no integer") << 1 << "-"
                                               << "-"
                                               << "-";
    QTest::newRow("letters are refused") << 1 << "1a2b"
                                         << "12"
                                         << "12";
}

void SpinEditTest::boundsOnLeavingTheField() {
    QFETCH(int, minValue);
    QFETCH(QString, typed);
    QFETCH(QString, whileTyping);
    QFETCH(QString, afterLeaving);
    Fixture f(minValue, "5");
    QVERIFY(f.activate());
    f.typeOver(typed);
    // Lets any pending events be handled before the text is read, so the comparison sees the
    // settled state of the field.
    QCoreApplication::processEvents();
    QCOMPARE(f.spin->text(), whileTyping);
    // Moving the focus away is what triggers the bounds check; QTRY_VERIFY waits because the focus
    // change may not have landed yet.
    f.other->setFocus();
    QTRY_VERIFY(f.other->hasFocus());
    QCOMPARE(f.spin->text(), afterLeaving);
}

void SpinEditTest::steps_data() {
    QTest::addColumn<int>("minValue");
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("expected");
    QTest::newRow("up") << 1 << "5" << true << "6";
    QTest::newRow("down") << 1 << "5" << false << "4";
    QTest::newRow("up at the maximum") << 1 << "99999" << true << "99999";
    QTest::newRow("down at the minimum") << 1 << "1" << false << "1";
    QTest::newRow("down to a minimum of 0") << 0 << "1" << false << "0";
    // A typed 0 below a minimum of 1 steps up to 1, not to 0 + 1 = 1 by chance: the same rule
    // gives "99999" for "100005" stepped down, not 100004.
    QTest::newRow("up from a typed 0") << 1 << "0" << true << "1";
    QTest::newRow("down from far above") << 1 << "100005" << false << "99999";
    QTest::newRow("up from below a minimum of 0") << 0 << "-3" << true << "0";
    // Empty text counts as the minimum, so one step up from 1 gives "2".
    QTest::newRow("up from empty starts at the minimum") << 1 << "" << true << "2";
}

void SpinEditTest::steps() {
    QFETCH(int, minValue);
    QFETCH(QString, start);
    QFETCH(bool, up);
    QFETCH(QString, expected);
    // The arrow buttons and the arrow keys step alike.
    for (const bool viaKey : {false, true}) {
        // A fresh fixture on each pass, so the step taken by the buttons cannot change the start
        // value for the keys.
        Fixture f(minValue, start);
        QVERIFY(f.activate());
        if (viaKey)
            QTest::keyClick(f.spin->lineEdit(), up ? Qt::Key_Up : Qt::Key_Down);
        else
            QTest::mouseClick(up ? f.spin->upButton() : f.spin->downButton(), Qt::LeftButton);
        QCOMPARE(f.spin->text(), expected);
        QVERIFY2(f.spin->lineEdit()->hasFocus(), "a step leaves the focus in the field");
    }
}

void SpinEditTest::everyTextChangeSignals() {
    Fixture f(1, "5");
    QVERIFY(f.activate());
    QSignalSpy changed(f.spin, &SpinEdit::changed);
    // Three signals: one for the clearing Backspace, then one each for "1" and "12".
    f.typeOver("12");  // cleared, "1", "12"
    QCOMPARE(changed.count(), 3);
    f.spin->setText("7");
    QCOMPARE(changed.count(), 4);
    // Setting the text the field already holds emits nothing, so the count stays at 4.
    f.spin->setText("7");  // no change, no signal
    QCOMPARE(changed.count(), 4);
    // An arrow-key step from "7" gives "8" and emits exactly one signal.
    QTest::keyClick(f.spin->lineEdit(), Qt::Key_Up);
    QCOMPARE(changed.count(), 5);
    QCOMPARE(f.spin->text(), QStringLiteral("8"));
}

void SpinEditTest::setValueClamps_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("below") << 0 << "1";
    QTest::newRow("inside") << 42 << "42";
    QTest::newRow("above") << 100000 << "99999";
}

void SpinEditTest::setValueClamps() {
    QFETCH(int, value);
    QFETCH(QString, text);
    // No shown window or focus is needed here; setValue clamps at once, and value() reads back the
    // clamped number, 100000 giving 99999.
    SpinEdit spin;
    spin.setMinValue(1);
    spin.setValue(value);
    QCOMPARE(spin.text(), text);
    QCOMPARE(spin.value(), text.toInt());
}

// QTEST_MAIN builds the application object that the widgets need; the moc include is required
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(SpinEditTest)
#include "spin_edit_test.moc"
