// The settings file: every kind of control written and read back, the skipped controls,
// missing and unreadable values, the file's own lines, and where the file lives.
#include "app/form_state.h"

#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "app/batch_page.h"
#include "app/button_edit.h"
#include "app/check_group.h"
#include "app/main_window.h"
#include "app/run_command.h"
#include "app/spin_edit.h"
#include "app_test_util.h"
#include "support/error.h"

using namespace sliceva;

// A view with a zoom, as the image views have.
class ZoomView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double zoom READ zoom WRITE setZoom)
public:
    using QWidget::QWidget;
    // The store reaches the zoom through the `zoom` property. It calls `clear` by name, which is
    // why `clear` is Q_INVOKABLE, and `clears` counts those calls.
    double zoom() const { return zoom_; }
    void setZoom(double z) { zoom_ = z; }
    Q_INVOKABLE void clear() { ++clears; }
    int clears = 0;

private:
    double zoom_ = 100;
};

// A window of ours that the main window owns: kept in its own section.
class ChildForm : public QWidget {
    Q_OBJECT
public:
    // The Qt::Window flag makes this a top-level window owned by the main window. Its object name
    // becomes a section of its own, "[Tf_child]", in the file.
    explicit ChildForm(QWidget* owner) : QWidget(owner, Qt::Window) {
        setObjectName("Tf_child");
        edit = new QLineEdit(this);
        edit->setObjectName("EditChild");
    }
    QLineEdit* edit;
};

namespace {

// The main window with the batch page, and one control of every other kind the store knows.
struct Window {
    MainWindow form;
    BatchPage* page;
    // Its `tag` of 1 equals the skip tag the tests pass, so the store neither writes nor reads it.
    QLineEdit* skipped;  // tag 1
    QRadioButton* plainRadio;
    QComboBox* editableCombo;
    QSlider* TrackBar1;
    QColorDialog* ColorDialog2;
    ZoomView* zoomView;
    ChildForm* child;

    Window() {
        page = form.batchPage;
        QWidget* extras = form.historyTab;
        skipped = new QLineEdit(extras);
        skipped->setObjectName("EditSkipped");
        skipped->setProperty("tag", 1);
        plainRadio = new QRadioButton("plain", extras);
        plainRadio->setObjectName("RadioButton9");
        // Not auto-exclusive, so checking it cannot uncheck sibling radio buttons and its state is
        // stored alone.
        plainRadio->setAutoExclusive(false);
        editableCombo = new QComboBox(extras);
        editableCombo->setObjectName("ComboBox9");
        // Editable, so what is kept is the typed text and not an item index, as the round trip
        // checks with "typed 文字".
        editableCombo->setEditable(true);
        editableCombo->addItems({"a", "b"});
        TrackBar1 = new QSlider(Qt::Horizontal, extras);
        TrackBar1->setObjectName("TrackBar1");
        // The range 0..50 holds the 33 of the round trip. In valuesAsRead, the start value 20
        // shows whether an out-of-range number was applied.
        TrackBar1->setRange(0, 50);
        ColorDialog2 = new QColorDialog(&form);
        ColorDialog2->setObjectName("ColorDialog2");
        // The non-native dialog is a widget child of the main window, so the store finds it like
        // any other control.
        ColorDialog2->setOption(QColorDialog::DontUseNativeDialog);
        zoomView = new ZoomView(extras);
        zoomView->setObjectName("ZoomView1");
        child = new ChildForm(&form);
        // Made checkable so that their checked state has something to be stored and read back.
        form.singlePage->fitWidthAction->setCheckable(true);
        form.singlePage->actualSizeAction->setCheckable(true);
    }

    // `lineColour` is a plain member, not a control, so it is handed to the store under the key
    // "ColorDialog1" together with a pointer to write into.
    std::vector<StoredColour> Colours() {
        return {{QStringLiteral("ColorDialog1"), &form.lineColour}};
    }
    // Fields in order: whether to fill the work area (off by default, so loads leave the window
    // where it is), the skip tag 1, a flag left true, and the colours.
    LoadFormOptions Options(bool fill = false) { return {fill, 1, true, Colours()}; }

    void Show() {
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Lets the pending show and layout events settle before the tests read sizes such as the
        // splitter's.
        QCoreApplication::processEvents();
    }
};

// A missing or unreadable file reads as empty.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A failed QVERIFY returns only from this helper; the calling test carries on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The keys of the file's lines (before "="), in order.
QStringList KeysOf(const QByteArray& content) {
    QStringList keys;
    for (const QByteArray& line : content.split('\n'))
        if (const int eq = line.indexOf('='); eq > 0) keys << QString::fromUtf8(line.left(eq));
    return keys;
}

}  // namespace

class FormStateTest : public QObject {
    Q_OBJECT
private slots:
    void roundTripOfEveryKind();
    void fileLines();
    void mainWindowKeysKeepTheirOrder();
    void skippedControls();
    void radioButtonsOfThePageAreNotKept();
    void missingKeysKeepValues();
    void valuesAsRead_data();
    void valuesAsRead();
    void longTextIsCut();
    void otherSectionsSurvive();
    void windowBoundsWrittenNotRestored();
    void fillsWorkArea();
    void frameFitsGivenWorkArea_data();
    void frameFitsGivenWorkArea();
    void splitterPositionSurvivesRestarts();
    void writeErrorReachesTheErrorBox();
};

// The first window saves inside a scope and is destroyed. A new window then loads the file, so
// every value checked comes from the file and not from shared state. Each value set differs from
// the window's initial one.
void FormStateTest::roundTripOfEveryKind() {
    QTemporaryDir dir;
    // The store takes paths as std::string.
    const std::string ini = (dir.path() + "/state.ini").toStdString();
    {
        Window w;
        w.Show();
        MainWindow& f = w.form;
        BatchPage& p = *w.page;
        f.splitModeTabs->setCurrentIndex(1);
        f.mainPages->setCurrentIndex(2);
        f.columnsEdit->setText("7");
        f.rowsEdit->setText("8");
        f.lineWidthEdit->setText("0");
        f.tileWidthEdit->setText("123");
        f.tileHeightEdit->setText("4567");
        // Non-ASCII text with a URL checks that the text survives the UTF-8 file.
        f.addressPrefixEdit->setText("http://例子.cn/图/");
        f.outputFormatCombo->setCurrentIndex(4);
        f.writeHtmlCheck->setChecked(false);
        f.loadTilesCheck->setChecked(false);
        f.lineColour = QColor(0x12, 0x34, 0x56);
        const QList<int> panes = f.singlePage->viewSplitter->sizes();
        QVERIFY(panes.size() == 2 && panes[0] + panes[1] > 300);
        // The first pane is set to 200 and the total is kept, so the splitter stores 200 without
        // rescaling.
        f.singlePage->viewSplitter->setSizes({200, panes[0] + panes[1] - 200});
        f.singlePage->fitWidthAction->setChecked(true);
        p.mirrorLeftRightCheck->setChecked(true);
        p.mirrorTopBottomCheck->setChecked(true);
        p.copyEmptyDirsCheck->setChecked(false);
        p.splitTypesGroup->setItemChecked(1, true);
        p.splitTypesGroup->setItemChecked(3, true);
        p.mirrorLeftRightTypesGroup->setItemChecked(0, true);
        p.mirrorTopBottomTypesGroup->setItemChecked(2, true);
        // Full-width and ASCII separators are stored as plain text, unsplit.
        p.splitTagsEdit->setText("a；b，c; d");
        p.mirrorLeftRightTagsEdit->setText("水平");
        p.mirrorTopBottomTagsEdit->setText("  spaced  ");
        p.inputDirEdit->setText("/输入/目录/");
        // Quotes in an edit's text are kept. Quotes in a check group's value are stripped instead,
        // as valuesAsRead shows.
        p.outputDirEdit->setText("\"quoted\"");
        p.otherFilesGroup->setItemIndex(0);
        w.plainRadio->setChecked(true);
        w.editableCombo->setCurrentText("typed 文字");
        w.TrackBar1->setValue(33);
        w.ColorDialog2->setCurrentColor(QColor(0xAA, 0xBB, 0xCC));
        w.zoomView->setZoom(37.5);
        w.child->edit->setText("child text");
        // Skip tag 1, so `skipped` is left out.
        SaveFormState(&f, ini, 1, w.Colours());
    }
    Window w;
    w.Show();
    LoadFormState(&w.form, ini, w.Options());
    MainWindow& f = w.form;
    BatchPage& p = *w.page;
    QCOMPARE(f.splitModeTabs->currentIndex(), 1);
    QCOMPARE(f.mainPages->currentIndex(), 2);
    QCOMPARE(f.columnsEdit->text(), QStringLiteral("7"));
    QCOMPARE(f.rowsEdit->text(), QStringLiteral("8"));
    QCOMPARE(f.lineWidthEdit->text(), QStringLiteral("0"));
    QCOMPARE(f.tileWidthEdit->text(), QStringLiteral("123"));
    QCOMPARE(f.tileHeightEdit->text(), QStringLiteral("4567"));
    QCOMPARE(f.addressPrefixEdit->text(), QStringLiteral("http://例子.cn/图/"));
    QCOMPARE(f.outputFormatCombo->currentIndex(), 4);
    QVERIFY(!f.writeHtmlCheck->isChecked());
    QVERIFY(!f.loadTilesCheck->isChecked());
    QCOMPARE(f.lineColour, QColor(0x12, 0x34, 0x56));
    QCOMPARE(f.singlePage->viewSplitter->sizes().value(0), 200);
    QVERIFY(f.singlePage->fitWidthAction->isChecked());
    // Checking fit-width did not check actual size on reload.
    QVERIFY(!f.singlePage->actualSizeAction->isChecked());
    QVERIFY(p.mirrorLeftRightCheck->isChecked());
    QVERIFY(p.mirrorTopBottomCheck->isChecked());
    QVERIFY(!p.copyEmptyDirsCheck->isChecked());
    // Items 1 and 3 of the group are "*.jpg" and "*.tif". The file holds these texts and not the
    // indexes.
    QCOMPARE(p.splitTypesGroup->checkedTexts(), QStringList({"*.jpg", "*.tif"}));
    QCOMPARE(p.mirrorLeftRightTypesGroup->checkedTexts(), QStringList({"*.bmp"}));
    QCOMPARE(p.mirrorTopBottomTypesGroup->checkedTexts(), QStringList({"*.png"}));
    QCOMPARE(p.splitTagsEdit->text(), QStringLiteral("a；b，c; d"));
    QCOMPARE(p.mirrorLeftRightTagsEdit->text(), QStringLiteral("水平"));
    QCOMPARE(p.mirrorTopBottomTagsEdit->text(), QStringLiteral("  spaced  "));
    QCOMPARE(p.inputDirEdit->text(), QStringLiteral("/输入/目录/"));
    QCOMPARE(p.outputDirEdit->text(), QStringLiteral("\"quoted\""));
    QCOMPARE(p.otherFilesGroup->itemIndex(), 0);
    QVERIFY(w.plainRadio->isChecked());
    QCOMPARE(w.editableCombo->currentText(), QStringLiteral("typed 文字"));
    QCOMPARE(w.TrackBar1->value(), 33);
    QCOMPARE(w.ColorDialog2->currentColor(), QColor(0xAA, 0xBB, 0xCC));
    QCOMPARE(w.zoomView->zoom(), 37.5);
    // The zoom view was cleared exactly once during the load.
    QCOMPARE(w.zoomView->clears, 1);  // emptied before the zoom is set
    QCOMPARE(w.child->edit->text(), QStringLiteral("child text"));
}

// Pins the file's bytes: UTF-8 with no byte-order mark, CRLF line ends and the section "[Form1]"
// first.
void FormStateTest::fileLines() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/state.ini";
    Window w;
    w.form.addressPrefixEdit->setText("前缀 http://x/");
    w.form.outputFormatCombo->setCurrentIndex(2);
    w.form.lineColour = QColor(255, 0, 0);
    w.page->splitTypesGroup->setItemChecked(1, true);
    w.page->splitTypesGroup->setItemChecked(3, true);
    w.page->outputDirEdit->setText("/出/");
    // 100/3 is written with 15 significant digits, "33.3333333333333".
    w.zoomView->setZoom(100.0 / 3);
    SaveFormState(&w.form, path.toStdString(), 1, w.Colours());
    const QByteArray content = ReadAll(path);
    QVERIFY(content.startsWith("[Form1]\r\nleft="));  // no byte-order mark
    QVERIFY(content.endsWith("\r\n"));
    // Every LF has a CR before it.
    QCOMPARE(content.count('\n'), content.count("\r\n"));
    // Each expected line begins with CRLF, so a key cannot match as the tail of a longer key.
    // Booleans are written as 1/0. A group with nothing checked writes an empty value. The colour
    // is one integer with red in the low byte, so pure red gives 255.
    const char* lines[] = {
        "\r\nEdit1=前缀 http://x/\r\n",
        "\r\nComboBox1=2\r\n",
        "\r\nRzCheckBox1=1\r\n",
        "\r\nSpinEdit4=300\r\n",
        "\r\nColorDialog1=255\r\n",
        "\r\nRzCheckGroup1=*.jpg,*.tif\r\n",
        "\r\nRzCheckGroup2=\r\n",
        "\r\ne_output=/出/\r\n",
        "\r\nRadioGroup1=1\r\n",
        "\r\nPageControl1=0\r\n",
        "\r\nPopupMenu1_s1=0\r\n",
        "\r\nPopupMenu2_N6=0\r\n",
        "\r\nZoomView1=33.3333333333333\r\n",
        "\r\n[Tf_child]\r\n",
    };
    for (const char* line : lines) QVERIFY2(content.contains(line), line);
    // One key per control, in the order the controls were made; the window's bounds first.
    const QStringList keys = KeysOf(content);
    // The window's bounds come first, before any control's key.
    QCOMPARE(keys.mid(0, 4), QStringList({"left", "top", "width", "height"}));
    QVERIFY(keys.indexOf("PageControl1") < keys.indexOf("SpinEdit1"));
    QVERIFY(keys.indexOf("SpinEdit1") < keys.indexOf("Edit1"));
    QVERIFY(keys.indexOf("RzCheckBox3") < keys.indexOf("e_input"));
    // Each control yields exactly one key.
    QCOMPARE(keys.count("SpinEdit1"), 1);
}

// This test pins the whole key list of the main window, in order, to the list of an earlier run.
void FormStateTest::mainWindowKeysKeepTheirOrder() {
    // The file an earlier run wrote: every key of the window, in the order the window's
    // controls have always been made. A reshuffle of how the window is built must not show.
    const QStringList written = {"left",          "top",           "width",         "height",
                                 "PageControl1",  "SpinEdit4",     "SpinEdit5",     "SpinEdit1",
                                 "SpinEdit2",     "SpinEdit3",     "Edit1",         "ComboBox1",
                                 "RzCheckBox1",   "RzCheckBox2",   "SpeedButton3",  "SpeedButton1",
                                 "PageControl2",  "RzCheckBox3",   "RzCheckBox4",   "RzCheckGroup1",
                                 "RzCheckGroup2", "RzCheckGroup3", "Edit2",         "Edit3",
                                 "Edit4",         "e_input",       "e_output",      "RadioGroup1",
                                 "RzCheckBox5",   "SpeedButton2",  "SpeedButton4",  "iv",
                                 "SpeedButton5",  "bdo",           "bdo1",          "RzSplitter1",
                                 "ImageEnView1",  "PopupMenu1_s1", "PopupMenu1_N1", "PopupMenu1_N2",
                                 "PopupMenu1_N3", "PopupMenu2_N5", "PopupMenu2_N6", "ColorDialog1"};
    QTemporaryDir dir;
    const QString path = dir.path() + "/state.ini";
    MainWindow form;
    form.settingsPath = path.toStdString();
    // `onClosing` writes to `settingsPath`; the window never has to be shown for this.
    form.onClosing();
    const QByteArray content = ReadAll(path);
    QVERIFY(content.startsWith("[Form1]\r\n"));
    QCOMPARE(KeysOf(content), written);
}

void FormStateTest::skippedControls() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/state.ini";
    Window w;
    w.skipped->setText("secret");
    SaveFormState(&w.form, path.toStdString(), 1, w.Colours());
    const QStringList keys = KeysOf(ReadAll(path));
    QVERIFY(keys.contains("Edit1"));
    // With tag 1 these controls are never written: the memo, the label, the panel and the page's
    // two radio buttons.
    for (const char* absent :
         {"Memo1", "EditSkipped", "Label16", "RzPanel3", "RzRadioButton1", "RzRadioButton2"})
        QVERIFY2(!keys.contains(absent), absent);
    // Nor is a tagged control read.
    WriteAll(path, "[Form1]\r\nEditSkipped=from file\r\nEdit1=read\r\n");
    LoadFormState(&w.form, path.toStdString(), w.Options());
    QCOMPARE(w.skipped->text(), QStringLiteral("secret"));
    QCOMPARE(w.form.addressPrefixEdit->text(), QStringLiteral("read"));
    // Another skip tag skips other controls: tag 99 covers the check groups.
    w.page->splitTypesGroup->setItemChecked(0, true);
    // Skip tag 99 covers the check groups, so they are dropped. `skipped`, whose tag is 1, is now
    // written. No colours are passed.
    SaveFormState(&w.form, path.toStdString(), 99, {});
    const QStringList keys99 = KeysOf(ReadAll(path));
    QVERIFY(!keys99.contains("RzCheckGroup1"));
    QVERIFY(keys99.contains("EditSkipped"));
}

void FormStateTest::radioButtonsOfThePageAreNotKept() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/state.ini";
    Window w;
    w.page->splitTaggedRadio->setChecked(true);
    SaveFormState(&w.form, path.toStdString(), 1, {});
    Window fresh;
    // A second "[Form1]" block that names the radio buttons is appended. They still are not read,
    // so the fresh page keeps its default "all" choice.
    WriteAll(path, ReadAll(path) + "[Form1]\r\nRzRadioButton2=1\r\nRzRadioButton1=0\r\n");
    LoadFormState(&fresh.form, path.toStdString(), fresh.Options());
    QVERIFY(fresh.page->splitAllRadio->isChecked());
    QVERIFY(!fresh.page->splitTaggedRadio->isChecked());
}

void FormStateTest::missingKeysKeepValues() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/state.ini";
    Window w;
    w.form.addressPrefixEdit->setText("kept");
    w.form.writeHtmlCheck->setChecked(false);
    w.form.lineWidthEdit->setText("5");
    w.page->otherFilesGroup->setItemIndex(0);
    // "*.bmp" stays checked although the file does not list it: reading a group checks the stored
    // items and unchecks none.
    w.page->splitTypesGroup->setItemChecked(0, true);  // *.bmp, not in the stored list
    w.form.lineColour = QColor(1, 2, 3);
    w.zoomView->setZoom(250);
    WriteAll(
        path,
        "[Form1]\r\nSpinEdit1=9\r\nRzCheckGroup1=*.jpg,*.png\r\n[Other]\r\nEdit1=not ours\r\n");
    LoadFormState(&w.form, path.toStdString(), w.Options());
    QCOMPARE(w.form.columnsEdit->text(), QStringLiteral("9"));
    QCOMPARE(w.form.addressPrefixEdit->text(), QStringLiteral("kept"));
    QVERIFY(!w.form.writeHtmlCheck->isChecked());
    QCOMPARE(w.form.lineWidthEdit->text(), QStringLiteral("5"));
    QCOMPARE(w.page->otherFilesGroup->itemIndex(), 0);
    QCOMPARE(w.page->splitTypesGroup->checkedTexts(), QStringList({"*.bmp", "*.jpg", "*.png"}));
    QCOMPARE(w.form.lineColour, QColor(1, 2, 3));
    QCOMPARE(w.zoomView->zoom(), 250.0);
    // No file at all: everything stays.
    LoadFormState(&w.form, (dir.path() + "/absent.ini").toStdString(), w.Options());
    QCOMPARE(w.form.columnsEdit->text(), QStringLiteral("9"));
    QCOMPARE(w.form.addressPrefixEdit->text(), QStringLiteral("kept"));
}

// A stored value and what the control shows after reading it.
void FormStateTest::valuesAsRead_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    // Numbers may be written in hex with "0x".
    QTest::newRow("hex index") << "ComboBox1"
                               << "0x3"
                               << "3";
    // The colour's low byte is red, so 0xFF0000 reads as blue.
    QTest::newRow("hex colour") << "ColorDialog1"
                                << "0xFF0000"
                                << "#0000ff";
    QTest::newRow("negative hex") << "RadioGroup1"
                                  << "-0x1"
                                  << "-1";
    // For a combo box, -1 selects the first item.
    QTest::newRow("combo -1 is first") << "ComboBox1"
                                       << "-1"
                                       << "0";
    QTest::newRow("combo beyond items ignored") << "ComboBox1"
                                                << "17"
                                                << "5";
    // An unreadable combo index selects the first item instead of leaving the starting 5.
    QTest::newRow("combo unreadable is first") << "ComboBox1"
                                               << "two"
                                               << "0";
    QTest::newRow("radio group beyond items") << "RadioGroup1"
                                              << "9"
                                              << "1";
    QTest::newRow("radio group unreadable") << "RadioGroup1"
                                            << "1x"
                                            << "0";
    QTest::newRow("radio group") << "RadioGroup1"
                                 << "1"
                                 << "1";
    // Any non-zero number reads as checked.
    QTest::newRow("bool any non-zero") << "RzCheckBox3"
                                       << "7"
                                       << "1";
    QTest::newRow("bool hex zero") << "RzCheckBox3"
                                   << "0x0"
                                   << "0";
    QTest::newRow("bool unreadable") << "RzCheckBox5"
                                     << "yes"
                                     << "1";
    // 2^32 is beyond a 32-bit int. The slider keeps its starting 20 instead of taking a wrapped or
    // clamped value.
    QTest::newRow("integer too large") << "TrackBar1"
                                       << "4294967296"
                                       << "20";
    QTest::newRow("integer blanks") << "TrackBar1"
                                    << " 12 "
                                    << "12";
    // A comma is not a decimal point: the zoom keeps its initial 100.
    QTest::newRow("zoom with comma") << "ZoomView1"
                                     << "1,5"
                                     << "100";
    QTest::newRow("zoom") << "ZoomView1"
                          << "12.25"
                          << "12.25";
    QTest::newRow("page unreadable is first") << "PageControl1"
                                              << "x"
                                              << "0";
    // Quotes are stripped, blanks and commas both separate, "*.TIF" matches "*.tif", and empty or
    // unknown entries such as "x" are dropped.
    QTest::newRow("check group quoted and blanks") << "RzCheckGroup3"
                                                   << "\"*.png\" *.TIF,,x"
                                                   << "*.png,*.tif";
    // A spin edit's value is read as text, with no check that it is a number.
    QTest::newRow("spin edit text as is") << "SpinEdit1"
                                          << "12abc"
                                          << "12abc";
}

void FormStateTest::valuesAsRead() {
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.path() + "/state.ini";
    Window w;
    // Starting values that differ from every expectation's default.
    w.form.outputFormatCombo->setCurrentIndex(5);
    w.form.splitModeTabs->setCurrentIndex(1);
    w.page->copyEmptyDirsCheck->setChecked(true);
    w.page->otherFilesGroup->setItemIndex(0);
    w.TrackBar1->setValue(20);
    // A one-line file holding only the key under test.
    WriteAll(path, ("[Form1]\r\n" + key + "=" + stored + "\r\n").toUtf8());
    LoadFormState(&w.form, path.toStdString(), w.Options());
    QString actual;
    if (key == "ComboBox1")
        actual = QString::number(w.form.outputFormatCombo->currentIndex());
    else if (key == "ColorDialog1")
        actual = w.form.lineColour.name();
    else if (key == "RadioGroup1")
        actual = QString::number(w.page->otherFilesGroup->itemIndex());
    else if (key == "RzCheckBox3")
        actual = w.page->mirrorLeftRightCheck->isChecked() ? "1" : "0";
    else if (key == "RzCheckBox5")
        actual = w.page->copyEmptyDirsCheck->isChecked() ? "1" : "0";
    else if (key == "TrackBar1")
        actual = QString::number(w.TrackBar1->value());
    else if (key == "ZoomView1")
        actual = QString::number(w.zoomView->zoom());
    else if (key == "PageControl1")
        actual = QString::number(w.form.splitModeTabs->currentIndex());
    else if (key == "RzCheckGroup3")
        actual = w.page->mirrorTopBottomTypesGroup->checkedTexts().join(',');
    else if (key == "SpinEdit1")
        actual = w.form.columnsEdit->text();
    QCOMPARE(actual, expected);
}

void FormStateTest::longTextIsCut() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/state.ini";
    Window w;
    const QString ascii(3000, QLatin1Char('a'));
    // 800 characters of three UTF-8 bytes each make 2400 bytes.
    const QString chinese(800, QChar(0x56FE));  // 图: three bytes each
    w.form.addressPrefixEdit->setText(ascii);
    w.page->mirrorLeftRightTagsEdit->setText(chinese);
    SaveFormState(&w.form, path.toStdString(), 1, {});
    // Writing does not shorten the text.
    QVERIFY(ReadAll(path).contains(ascii.toUtf8()));  // written whole
    Window fresh;
    LoadFormState(&fresh.form, path.toStdString(), fresh.Options());
    // Reading keeps at most 2047 bytes of a value.
    QCOMPARE(fresh.form.addressPrefixEdit->text(), ascii.left(2047));
    // Cut at a character's end: 682 characters are 2046 bytes.
    QCOMPARE(fresh.page->mirrorLeftRightTagsEdit->text(), chinese.left(682));
}

void FormStateTest::otherSectionsSurvive() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/state.ini";
    WriteAll(path, "[Other]\r\nkey=value\r\n[Form1]\r\nEdit1=old\r\nStale=1\r\n");
    Window w;
    w.form.addressPrefixEdit->setText("new");
    SaveFormState(&w.form, path.toStdString(), 1, {});
    const QByteArray content = ReadAll(path);
    // The other section is kept, and kept first. Edit1 is replaced. "Stale", which no control
    // writes, stays in "[Form1]".
    QVERIFY(content.startsWith("[Other]\r\nkey=value\r\n"));
    QVERIFY(content.contains("\r\nEdit1=new\r\n"));
    QVERIFY(!content.contains("Edit1=old"));
    QVERIFY(content.contains("\r\nStale=1\r\n"));
}

void FormStateTest::windowBoundsWrittenNotRestored() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/state.ini";
    Window w;
    w.Show();
    w.form.setGeometry(31, 42, 900, 700);
    QCoreApplication::processEvents();
    // The bounds written are the frame's, title bar included, not the client geometry.
    const QRect frame = w.form.frameGeometry();
    SaveFormState(&w.form, path.toStdString(), 1, {});
    const QByteArray content = ReadAll(path);
    for (const auto& [key, value] : {std::pair{"left", frame.x()},
                                     {"top", frame.y()},
                                     {"width", frame.width()},
                                     {"height", frame.height()}})
        QVERIFY2(content.contains(QStringLiteral("\r\n%1=%2\r\n").arg(key).arg(value).toUtf8()),
                 key);
    Window fresh;
    fresh.Show();
    fresh.form.setGeometry(100, 80, 1000, 650);
    QCoreApplication::processEvents();
    const QRect before = fresh.form.geometry();
    QCOMPARE(before, QRect(100, 80, 1000, 650));
    // Without fill, loading leaves the window's geometry untouched.
    LoadFormState(&fresh.form, path.toStdString(), fresh.Options(false));
    QCOMPARE(fresh.form.geometry(), before);
}

void FormStateTest::fillsWorkArea() {
    QTemporaryDir dir;
    const std::string none = (dir.path() + "/none.ini").toStdString();
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // A window without a minimum size covers the work area exactly, in its normal state.
    QWidget plain;
    plain.setObjectName("Plain");
    plain.setGeometry(50, 60, 200, 100);
    plain.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    // The file does not exist, so only the fill takes effect.
    LoadFormState(&plain, none, {true, 1, true, {}});
    QCoreApplication::processEvents();
    // The maximised window is returned to its normal state and then given the work area's bounds.
    QVERIFY(!plain.isMaximized());
    QVERIFY(!plain.isMinimized());
    QTRY_COMPARE(plain.frameGeometry(), work);
    // The main window too, as far as its minimum width lets it.
    Window w;
    w.Show();
    LoadFormState(&w.form, none, w.Options(true));
    QCoreApplication::processEvents();
    QCOMPARE(w.form.frameGeometry().topLeft(), work.topLeft());
    QCOMPARE(w.form.frameGeometry().height(), work.height());
    // Where the minimum size hint is wider than the work area, the window keeps that minimum
    // width.
    QCOMPARE(w.form.width(), qMax(work.width(), w.form.minimumSizeHint().width()));
    // A window tagged with the skip tag keeps its place.
    QWidget tagged;
    tagged.setObjectName("Tagged");
    tagged.setProperty("tag", 1);
    tagged.setGeometry(10, 20, 300, 200);
    tagged.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tagged));
    // A window whose tag equals the skip tag is not moved, even with fill on.
    LoadFormState(&tagged, none, {true, 1, true, {}});
    QCOMPARE(tagged.geometry(), QRect(10, 20, 300, 200));
}

void FormStateTest::frameFitsGivenWorkArea_data() {
    QTest::addColumn<QRect>("area");
    QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080);
    QTest::newRow("1366x768") << QRect(0, 0, 1366, 768);
    QTest::newRow("1366x768, panel below") << QRect(0, 0, 1366, 740);
    QTest::newRow("1366x768, panels left and above") << QRect(48, 28, 1318, 740);
    QTest::newRow("second screen") << QRect(1920, 0, 1366, 768);
}

void FormStateTest::frameFitsGivenWorkArea() {
    // The whole frame, title bar included, lies on the work area: the client area is the
    // area less the frame, not the area itself.
    QFETCH(QRect, area);
    QTemporaryDir dir;
    const std::string none = (dir.path() + "/none.ini").toStdString();
    Window w;
    w.Show();
    // The frame's thickness on each side, found from client and frame geometry.
    const QMargins frame(w.form.geometry().left() - w.form.frameGeometry().left(),
                         w.form.geometry().top() - w.form.frameGeometry().top(),
                         w.form.frameGeometry().right() - w.form.geometry().right(),
                         w.form.frameGeometry().bottom() - w.form.geometry().bottom());
    // With no frame, frame and client geometry would coincide and the test would prove nothing.
    QVERIFY2(!frame.isNull(), "the window system here draws no frame to fit");
    LoadFormOptions options = w.Options(true);
    // An explicit work area replaces the screen's own.
    options.workArea = area;
    LoadFormState(&w.form, none, options);
    QCoreApplication::processEvents();
    QTRY_COMPARE(w.form.frameGeometry(), area);
    QCOMPARE(w.form.geometry(), area.marginsRemoved(frame));
    QVERIFY(!w.form.isMaximized());
    // From a minimised window too.
    w.form.showMinimized();
    QCoreApplication::processEvents();
    // A minimised window is shown again before it is placed.
    FillWorkArea(&w.form, area);
    QCoreApplication::processEvents();
    QVERIFY(!w.form.isMinimized());
    QTRY_COMPARE(w.form.frameGeometry(), area);

    // Laid over the area before the window system has framed it: placed again, frame and
    // all, once the frame is there.
    Window late;
    FillWorkArea(&late.form, area);
    // Before the window is shown there is no frame, so frame and client geometry are equal.
    QCOMPARE(late.form.frameGeometry(), area);  // no frame yet
    late.Show();
    // Once the frame exists the window is placed again, so that the frame, not the client area,
    // covers the area.
    QTRY_COMPARE(late.form.frameGeometry(), area);
    QCOMPARE(late.form.geometry(), area.marginsRemoved(frame));
}

void FormStateTest::splitterPositionSurvivesRestarts() {
    // Each start lays the window over the work area and restores the bar; the window system
    // may then resize the window once more (as it does when it frames it late). What was
    // restored is what is stored again, so the bar does not creep from run to run; a bar the
    // user moves is stored where the user left it.
    QTemporaryDir dir;
    const std::string ini = (dir.path() + "/state.ini").toStdString();
    const QRect area(0, 0, 1366, 740);
    // Reads the stored bar position back from the file directly.
    const auto storedSplit = [&] {
        return QSettings(QString::fromStdString(ini), QSettings::IniFormat)
            .value("Form1/RzSplitter1")
            .toInt();
    };
    {
        Window w;
        w.Show();
        const QList<int> panes = w.form.singlePage->viewSplitter->sizes();
        w.form.singlePage->viewSplitter->setSizes({420, panes[0] + panes[1] - 420});
        SaveFormState(&w.form, ini, 1, w.Colours());
    }
    QCOMPARE(storedSplit(), 420);
    for (int run = 0; run < 3; ++run) {
        Window w;
        w.Show();
        LoadFormOptions options = w.Options(true);
        options.workArea = area;
        LoadFormState(&w.form, ini, options);
        QCoreApplication::processEvents();
        QCOMPARE(w.form.singlePage->viewSplitter->sizes().value(0), 420);
        // The late resize: the image pane takes the difference, as on any resize.
        w.form.resize(w.form.width(), w.form.height() - 25 + 10 * run);
        QCoreApplication::processEvents();
        QVERIFY(w.form.singlePage->viewSplitter->sizes().value(0) != 420);
        SaveFormState(&w.form, ini, 1, w.Colours());
        // The position stored is still the restored 420, not the bar's position after the resize.
        QCOMPARE(storedSplit(), 420);
    }
    // The user drags the bar 60 pixels up.
    Window w;
    w.Show();
    LoadFormOptions options = w.Options(true);
    options.workArea = area;
    LoadFormState(&w.form, ini, options);
    QCoreApplication::processEvents();
    QSplitterHandle* handle = w.form.singlePage->viewSplitter->handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grip);
    // A move with the left button held, sent between press and release, drags the handle 60 pixels
    // up.
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(0, -60)),
                     handle->mapToGlobal(QPointF(grip + QPoint(0, -60))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, grip + QPoint(0, -60));
    const int dragged = w.form.singlePage->viewSplitter->sizes().value(0);
    // 420 - 60 = 360: a bar the user moves is stored where it was left.
    QCOMPARE(dragged, 360);
    SaveFormState(&w.form, ini, 1, w.Colours());
    QCOMPARE(storedSplit(), 360);
}

void FormStateTest::writeErrorReachesTheErrorBox() {
    QTemporaryDir dir;
    const QString blocker = dir.path() + "/file";
    WriteAll(blocker, "x");
    // The parent "directory" is a plain file, so the path can never be made.
    const std::string ini = (blocker + "/sub/state.ini").toStdString();
    Window w;
    // Called directly, the failure surfaces as an Error exception.
    QVERIFY_THROWS_EXCEPTION(Error, SaveFormState(&w.form, ini, 1, {}));
    QString shown;
    test::OnNextModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) shown = box->text();
        modal->close();
    });
    // Through RunCommand, the same error ends in a message box instead. OnNextModal reads its text
    // and closes it so the test does not hang.
    RunCommand([&] { SaveFormState(&w.form, ini, 1, {}); });
    QCOMPARE(shown, QStringLiteral("Unable to write to ") + QString::fromStdString(ini));
    // A missing directory of the file is made.
    const std::string nested = (dir.path() + "/config/sliceva/state.ini").toStdString();
    // Folders missing from the path are created before the file is written.
    SaveFormState(&w.form, nested, 1, {});
    QVERIFY(ReadAll(QString::fromStdString(nested)).startsWith("[Form1]\r\n"));
}

QTEST_MAIN(FormStateTest)
#include "form_state_test.moc"
