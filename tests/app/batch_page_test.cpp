// The batch page: its controls as built, the focus order, the directory buttons, and the
// two runs started from its buttons over scratch trees.
#include "app/batch_page.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/button_edit.h"
#include "app/check_group.h"
#include "app/form_state.h"
#include "app/image_view.h"
#include "app/main_window.h"
#include "app/spin_edit.h"
#include "app_test_util.h"

using namespace sliceva;

namespace {

// Stands in for the progress window. It keeps the caption of every window opened, by either open
// call, and counts opens and closes, so a test can check that a run showed its caption and closed
// all it opened. Bar and text updates are ignored.
class RecordingProgress final : public ProgressSink {
public:
    QStringList captions;
    int opened = 0;
    int closed = 0;
    void ProgressOpen(const std::string& caption, double, bool, bool) override {
        captions << QString::fromStdString(caption);
        ++opened;
    }
    void ProgressOpenText(const std::string& caption, const std::string&) override {
        captions << QString::fromStdString(caption);
        ++opened;
    }
    void ProgressMain(double, double) override {}
    void ProgressSub(double, double) override {}
    void ProgressText(const std::string&) override {}
    void ProgressClose() override { ++closed; }
};

// A snapshot taken inside the notice hook. It lets a test tell whether the run still held the
// window disabled when the notice came, and whether the normalised input text was already in its
// box.
struct Notice {
    QString text;
    bool windowEnabled;
    QString inputBox;  // what inputDirEdit showed at that moment
};

// The main window with the batch page in its batchSplitTab; the chooser and the notice box are
// replaced by recorders.
struct Fixture {
    // Built before the constructor body runs, so its own batch page exists and is swapped out
    // there.
    MainWindow form;
    RecordingProgress progress;
    // Every notice the page raised, in order, instead of a shown box.
    std::vector<Notice> notices;
    // One entry per chooser call: the title followed by "|new" or "|classic", picked by the style
    // flag the page passed.
    QStringList chooserCalls;
    // Returned by every chooser call; directoryButtons sets it empty to act as a cancel, which
    // must leave the box unchanged.
    QString chooserAnswer;
    BatchPage* page = nullptr;
    // Runs inside every recorded notice, while the run that raised it is still going.
    std::function<void()> duringNotice;

    // With realNotices true, host.notice stays unset; noticeBoxDuringRunCanBeConfirmed relies on
    // this to meet a real modal message box.
    explicit Fixture(bool realNotices = false) {
        // The window builds its own page; this one takes its place with recorders for the
        // dialogs and the progress window.
        delete form.batchPage->panel;
        delete form.batchPage;
        form.batchPage = nullptr;
        BatchHost host;
        host.mainWindow = &form;
        // These read the form's controls each time the page asks, not once here, so settings made
        // later in a test, such as lineColour, reach the run.
        host.splitOptions = [this] { return form.splitFromControls(); };
        host.lineOptions = [this] { return form.lineFromControls(); };
        host.progress = &progress;
        host.selectDir = [this](const QString& title, bool newStyle) {
            chooserCalls << title +
                                (newStyle ? QStringLiteral("|new") : QStringLiteral("|classic"));
            return chooserAnswer;
        };
        if (!realNotices)
            host.notice = [this](const QString& text) {
                // The page pointer is read only when a notice arrives, by which time the
                // assignment below has set it.
                notices.push_back({text, form.isEnabled(), page->inputDirEdit->text()});
                // Runs while the hook is still on the stack, that is, before the run that raised
                // the notice returns.
                if (duringNotice) duringNotice();
            };
        // Built last, once every hook in host is filled in.
        page = new BatchPage(form.batchSplitTab, host);
    }

    // Each step is followed by event processing, so layout and geometry have settled before a test
    // measures or focuses anything.
    void Show() {
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCoreApplication::processEvents();
        form.mainPages->setCurrentWidget(form.batchSplitTab);
        QCoreApplication::processEvents();
    }

    // Notice texts in the order they arrived, for whole-list comparisons.
    QStringList NoticeTexts() const {
        QStringList texts;
        for (const Notice& n : notices) texts << n.text;
        return texts;
    }
};

// A scratch tree: in/sub/pic.png (40 x 20, left half red, right half blue) and
// in/sub/notes.txt; out/ does not exist yet.
struct Tree {
    // Deleted with its contents when the Tree goes away. It is declared before in and out, which
    // are built from its path.
    QTemporaryDir root;
    QString in, out;
    Tree() {
        in = root.path() + "/in/";
        out = root.path() + "/out/";
        QDir().mkpath(in + "sub");
        // Columns 20 to 39 are blue. So a 2 x 2 split gives 20 x 10 tiles, red on the left half
        // and blue on the right, and a left-right mirror puts blue at x 2.
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        for (int y = 0; y < 20; ++y)
            for (int x = 20; x < 40; ++x) image.setPixelColor(x, y, Qt::blue);
        image.save(in + "sub/pic.png");
        // A file that is no image, for checking how the page treats other files.
        QFile text(in + "sub/notes.txt");
        if (text.open(QIODevice::WriteOnly)) text.write("notes\n");
    }
    // Every file below out/, relative, sorted.
    QStringList OutputFiles() const {
        QStringList files;
        // Walks every subdirectory. If out/ was never created, it yields nothing and the list is
        // empty.
        QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) files << it.next().mid(out.size());
        files.sort();
        return files;
    }
};

// ImageMagick's reading of a file: "width height" or a pixel's colour.
QString Magick(const QStringList& args) {
    // Runs the external convert tool and waits at most 60 s. If the tool is missing or fails,
    // stdout is empty and the comparisons that use the result fail.
    QProcess process;
    process.start(QStringLiteral("convert"), args);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
// The result reads, for example, "20 10" for a tile of the test image.
QString SizeOf(const QString& file) { return Magick({file, "-format", "%w %h", "info:"}); }
// The result reads, for example, "srgb(255,0,0)" for a red pixel.
QString PixelOf(const QString& file, int x, int y) {
    return Magick({file, "-format", QStringLiteral("%[pixel:p{%1,%2}]").arg(x).arg(y), "info:"});
}

// A real mouse press and release, so the page reacts as it would to the user.
void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

}  // namespace

// Each slot builds its own Fixture, and most build their own Tree, so no state passes between
// tests.
class BatchPageTest : public QObject {
    Q_OBJECT
private slots:
    void controls_data();
    void controls();
    void checkGroupsAndRadioGroup();
    void panelFillsPageAndDirectoryBoxesStretch();
    void focusOrder();
    void directoryButtons();
    void doubleClickChoosesOnlyAfterLoad();
    void splitRun_data();
    void splitRun();
    void validation_data();
    void validation();
    void gridRun();
    void failingRunReportsErrorAndEnablesWindow();
    void noticeBoxDuringRunCanBeConfirmed();
    void closeRefusedWhileRunning();
};

// One row per control: object name, expected class, text, check state, "tag" property, and
// geometry relative to the panel.
void BatchPageTest::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("checked");  // -1: not a check box or radio button
    QTest::addColumn<int>("tag");
    QTest::addColumn<QRect>("place");  // height -1: the control's own height
    struct Row {
        const char* name;
        const char* className;
        const char* caption;
        int checked, tag;
        QRect place;
    };
    const Row rows[] = {
        {"RzCheckBox3", "QCheckBox", "水平翻转图像", 0, 0, {24, 30, 97, 15}},
        {"RzCheckBox4", "QCheckBox", "垂直翻转图像", 0, 0, {24, 62, 97, 15}},
        {"RzCheckGroup1", "sliceva::CheckGroup", "分割图像类型", -1, 99, {168, 6, 145, -1}},
        {"RzCheckGroup2", "sliceva::CheckGroup", "水平翻转图像类型", -1, 99, {323, 6, 145, -1}},
        {"RzCheckGroup3", "sliceva::CheckGroup", "垂直翻转图像类型", -1, 99, {478, 6, 145, -1}},
        {"RzRadioButton1", "QRadioButton", "全分割", 1, 0, {7, 125, 58, 15}},
        {"RzRadioButton2", "QRadioButton", "只分割标识目录", 0, 0, {79, 125, 110, 15}},
        {"Edit2", "QLineEdit", "", -1, 0, {192, 122, 245, 21}},
        {"Label16", "QLabel", "多目录用英文逗号分隔", -1, 0, {443, 128, 130, 13}},
        {"Label14", "QLabel", "水平翻转目录标识", -1, 0, {8, 152, 104, 13}},
        {"Edit3", "QLineEdit", "", -1, 0, {115, 145, 322, 21}},
        {"Label15", "QLabel", "垂直翻转目录标识", -1, 0, {8, 178, 104, 13}},
        {"Edit4", "QLineEdit", "", -1, 0, {115, 171, 322, 21}},
        {"Label11", "QLabel", "输入目录", -1, 0, {8, 204, 52, 13}},
        {"Label12", "QLabel", "输出目录", -1, 0, {8, 230, 52, 13}},
        {"RadioGroup1", "sliceva::RadioGroup", "其他文件处理", -1, 0, {8, 257, 313, 57}},
        {"RzCheckBox5", "QCheckBox", "复制空目录", 1, 0, {224, 282, 84, 15}},
        {"SpeedButton2", "QToolButton", "批量分割", -1, 0, {320, 365, 161, 41}},
        {"SpeedButton4", "QToolButton", "批量添加网格", -1, 0, {571, 365, 161, 41}},
        {"iv", "sliceva::ImageView", "", -1, 0, {800, 272, 105, 105}},
    };
    // Each row is named after its control, so a failure names the widget.
    for (const Row& r : rows)
        QTest::newRow(r.name) << QString(r.name) << QString(r.className)
                              << QString::fromUtf8(r.caption) << r.checked << r.tag << r.place;
}

// The Fixture is never shown here, so the geometry checked is the one set when the page was built.
void BatchPageTest::controls() {
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, caption);
    QFETCH(int, checked);
    QFETCH(int, tag);
    QFETCH(QRect, place);
    Fixture f;
    // Searches the tab's whole subtree by object name.
    auto* widget = f.form.batchSplitTab->findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    // On failure, the message gives the widget's actual class name.
    QVERIFY2(widget->inherits(className.toLatin1()), widget->metaObject()->className());
    QCOMPARE(widget->parentWidget(), f.page->panel);
    // The first cast that succeeds picks where the text comes from. A widget of none of these
    // kinds is compared as an empty text.
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget))
        text = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        text = button->text();
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        text = group->title();
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        text = edit->text();
    QCOMPARE(text, caption);
    // Rows with checked -1 skip this check; 1 expects checked and 0 expects unchecked.
    if (checked >= 0) QCOMPARE(qobject_cast<QAbstractButton*>(widget)->isChecked(), checked == 1);
    // A widget with no "tag" property reads as 0 here.
    QCOMPARE(widget->property("tag").toInt(), tag);
    // For the check groups, with place {168, 6, 145, -1}, only x, y and width are fixed; the
    // height is taken from the widget.
    const QRect expected(
        place.topLeft(),
        QSize(place.width(), place.height() < 0 ? widget->height() : place.height()));
    QCOMPARE(widget->geometry(), expected);
    // A replaced height of -1 must still be a real, positive height.
    QVERIFY(widget->height() > 0);
}

void BatchPageTest::checkGroupsAndRadioGroup() {
    Fixture f;
    f.Show();
    // All three check groups must offer the same item list, start with nothing checked, and show
    // every item.
    for (CheckGroup* group : {f.page->splitTypesGroup, f.page->mirrorLeftRightTypesGroup,
                              f.page->mirrorTopBottomTypesGroup}) {
        // The four described items, then the formats added since.
        QStringList items;
        for (int i = 0; i < group->count(); ++i) items << group->itemText(i);
        QCOMPARE(items, QStringList({"*.bmp", "*.jpg", "*.png", "*.tif", "*.heic", "*.avif",
                                     "*.webp", "*.jxl"}));
        QVERIFY(group->checkedTexts().isEmpty());
        // Every item shows inside the group.
        QVERIFY(group->item(group->count() - 1)->geometry().bottom() < group->height());
    }
    RadioGroup* radios = f.page->otherFilesGroup;
    QCOMPARE(radios->count(), 2);
    QCOMPARE(radios->button(0)->text(), QStringLiteral("不复制"));
    QCOMPARE(radios->button(1)->text(), QStringLiteral("复制"));
    // The second button, the copy choice, starts selected.
    QCOMPARE(radios->itemIndex(), 1);
    // Two columns: side by side on one line.
    QCOMPARE(radios->button(0)->y(), radios->button(1)->y());
    // Button 1's left edge lies past button 0's right edge, so the two do not overlap.
    QVERIFY(radios->button(1)->x() > radios->button(0)->geometry().right());
    // "复制空目录" lies over the group's area and takes the click there.
    const QPoint inside = f.page->copyEmptyDirsCheck->geometry().center();
    QVERIFY(radios->geometry().contains(inside));
    // childAt returns the topmost widget at the point, so the check box is stacked above the radio
    // group.
    QCOMPARE(f.page->panel->childAt(inside), f.page->copyEmptyDirsCheck);
    // The check box starts checked, per its controls row, so one click clears it. The group's
    // index does not change, so the click did not reach the group.
    Click(f.page->copyEmptyDirsCheck);
    QVERIFY(!f.page->copyEmptyDirsCheck->isChecked());
    QCOMPARE(radios->itemIndex(), 1);
    // The page's two radio buttons exclude each other; the group's are apart from them.
    Click(f.page->splitTaggedRadio);
    QVERIFY(f.page->splitTaggedRadio->isChecked());
    QVERIFY(!f.page->splitAllRadio->isChecked());
    QCOMPARE(radios->itemIndex(), 1);
    Click(radios->button(0));
    QCOMPARE(radios->itemIndex(), 0);
    QVERIFY(f.page->splitTaggedRadio->isChecked());
    // Blue hint text.
    QCOMPARE(f.page->tagsHintLabel->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QVERIFY(f.page->mirrorView->isHidden());
}

void BatchPageTest::panelFillsPageAndDirectoryBoxesStretch() {
    Fixture f;
    f.Show();
    QFrame* panel = f.page->panel;
    // The panel must cover the whole tab, edge to edge.
    QCOMPARE(panel->geometry(), f.form.batchSplitTab->rect());
    QCOMPARE(panel->frameShape(), QFrame::NoFrame);
    // The distance from a widget's right edge to the panel's right edge.
    const auto rightGap = [&](QWidget* w) { return panel->width() - (w->x() + w->width()); };
    const int gap = rightGap(f.page->inputDirEdit);
    QVERIFY(gap >= 0);
    QCOMPARE(rightGap(f.page->outputDirEdit), gap);
    // The edit boxes' top-left corners are fixed in place.
    QCOMPARE(f.page->inputDirEdit->geometry().topLeft(), QPoint(64, 197));
    QCOMPARE(f.page->outputDirEdit->geometry().topLeft(), QPoint(64, 225));
    QCOMPARE(f.page->inputDirEdit->height(), 21);
    const QRect button2 = f.page->batchSplitButton->geometry();
    // Widens the window by 150 and heightens it by 40. The edit boxes must keep their right gap,
    // so they grow, while their left edge and the split button stay put.
    f.form.resize(f.form.width() + 150, f.form.height() + 40);
    // QTRY is needed because the resize reaches the panel through events that may come later.
    QTRY_COMPARE(rightGap(f.page->inputDirEdit), gap);
    QCOMPARE(rightGap(f.page->outputDirEdit), gap);
    QCOMPARE(f.page->inputDirEdit->x(), 64);
    QCOMPARE(f.page->batchSplitButton->geometry(), button2);
}

void BatchPageTest::focusOrder() {
    Fixture f;
    f.Show();
    // The window must be active before the setFocus calls below take effect.
    f.form.activateWindow();
    // The expected Tab order, starting at the "other files" radio group.
    const std::vector<QWidget*> controls = {f.page->otherFilesGroup,
                                            f.page->outputDirEdit,
                                            f.page->inputDirEdit,
                                            f.page->mirrorTopBottomTagsEdit,
                                            f.page->mirrorLeftRightTagsEdit,
                                            f.page->splitTagsEdit,
                                            f.page->mirrorLeftRightTypesGroup,
                                            f.page->mirrorTopBottomTypesGroup,
                                            f.page->splitTypesGroup,
                                            f.page->mirrorLeftRightCheck,
                                            f.page->mirrorTopBottomCheck,
                                            f.page->splitAllRadio,
                                            f.page->splitTaggedRadio,
                                            f.page->copyEmptyDirsCheck};
    // The batch control that holds (or contains) a widget.
    const auto owner = [&](QWidget* w) -> QWidget* {
        for (; w; w = w->parentWidget())
            for (QWidget* c : controls)
                if (c == w) return c;
        return nullptr;
    };
    // Waits until focus really sits inside the group before the chain is walked.
    f.page->otherFilesGroup->button(1)->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(owner(QApplication::focusWidget()), f.page->otherFilesGroup);
    // Follow the chain that Tab walks, keeping each control once in the order first met.
    std::vector<QWidget*> seen;
    // Walks nextInFocusChain from the group's first button until every control has been met, or
    // the chain comes back round to its start.
    for (QWidget* w = f.page->otherFilesGroup->button(0); seen.size() < controls.size();) {
        QWidget* c = owner(w);
        // Only Tab-reachable widgets count, and a run of widgets from one control counts once. For
        // example, the group's two buttons in a row give one entry.
        if (c && (w->focusPolicy() & Qt::TabFocus) && (seen.empty() || seen.back() != c)) {
            // Meeting a control again after others means the chain splits it, and the test fails
            // with that control's name.
            QVERIFY2(std::find(seen.begin(), seen.end(), c) == seen.end(),
                     qPrintable(c->objectName()));
            seen.push_back(c);
        }
        w = w->nextInFocusChain();
        // Stops the walk if the chain loops before every control has been met.
        if (w == f.page->otherFilesGroup->button(0)) break;
    }
    QStringList expected, actual;
    for (QWidget* c : controls) expected << c->objectName();
    for (QWidget* c : seen) actual << c->objectName();
    QCOMPARE(actual, expected);
    // And the keyboard follows it: Tab from the last edit box reaches the first check group.
    f.page->splitTagsEdit->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(f.page->splitTagsEdit->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(owner(QApplication::focusWidget()), f.page->mirrorLeftRightTypesGroup);
    f.page->outputDirEdit->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(f.page->outputDirEdit->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(owner(QApplication::focusWidget()), f.page->inputDirEdit);
}

// The input box's button must ask with the classic style and the output box's with the new style,
// each with its own title.
void BatchPageTest::directoryButtons() {
    Fixture f;
    f.Show();
    struct Case {
        ButtonEdit* box;
        QString call;
    };
    const Case cases[] = {{f.page->inputDirEdit, QStringLiteral("请选择输入目录|classic")},
                          {f.page->outputDirEdit, QStringLiteral("请选择输出目录|new")}};
    for (const Case& c : cases) {
        // A preset text, so that a chosen answer visibly replaces it.
        c.box->setText(QStringLiteral("/before/"));
        f.chooserCalls.clear();
        f.chooserAnswer = QStringLiteral("/chosen/目录/");
        QToolButton* button = c.box->buttonWidget();
        QVERIFY(button && button->isVisible());
        Click(button);
        QCOMPARE(f.chooserCalls, QStringList{c.call});
        QCOMPARE(c.box->text(), QStringLiteral("/chosen/目录/"));
        // Cancelling leaves the box as it was.
        f.chooserAnswer.clear();
        Click(button);
        QCOMPARE(f.chooserCalls.size(), 2);
        QCOMPARE(c.box->text(), QStringLiteral("/chosen/目录/"));
    }
}

// Before a form state is loaded, double-clicking the boxes must not open the chooser; afterwards
// it must.
void BatchPageTest::doubleClickChoosesOnlyAfterLoad() {
    Fixture f;
    f.Show();
    f.chooserAnswer = QStringLiteral("/picked/");
    QTest::mouseDClick(f.page->inputDirEdit, Qt::LeftButton);
    QTest::mouseDClick(f.page->outputDirEdit, Qt::LeftButton);
    QVERIFY(f.chooserCalls.isEmpty());
    QTemporaryDir dir;
    // The ini file named here does not exist in the fresh directory.
    LoadFormState(&f.form, (dir.path() + "/none.ini").toStdString(), {false, 1, true, {}});
    QTest::mouseDClick(f.page->inputDirEdit, Qt::LeftButton);
    QCOMPARE(f.chooserCalls, QStringList{QStringLiteral("请选择输入目录|classic")});
    QCOMPARE(f.page->inputDirEdit->text(), QStringLiteral("/picked/"));
    QTest::mouseDClick(f.page->outputDirEdit, Qt::LeftButton);
    QCOMPARE(f.chooserCalls.last(), QStringLiteral("请选择输出目录|new"));
    QCOMPARE(f.page->outputDirEdit->text(), QStringLiteral("/picked/"));
}

// Options: which check-group items and tags are set, and what the output tree holds.
void BatchPageTest::splitRun_data() {
    QTest::addColumn<QString>("splitTypes");  // items checked in splitTypesGroup, "," between
    QTest::addColumn<bool>("taggedOnly");
    QTest::addColumn<QString>("splitTags");
    QTest::addColumn<bool>("mirror");     // left-to-right mirroring of *.png below "sub"
    QTest::addColumn<int>("otherFiles");  // otherFilesGroup
    QTest::addColumn<QStringList>("expected");
    // The five files a split of pic.png must produce, besides anything copied.
    const QStringList tiles = {"sub/pic.htm", "sub/pic_1_1.png", "sub/pic_1_2.png",
                               "sub/pic_2_1.png", "sub/pic_2_2.png"};
    QTest::newRow("split png, copy others")
        << "*.png" << false << "" << false << 1 << (QStringList(tiles) << "sub/notes.txt");
    QTest::newRow("split png, copy nothing") << "*.png" << false << "" << false << 0 << tiles;
    // With no type checked, pic.png is not split and goes out as an other file.
    QTest::newRow("no type checked: copy all")
        << "" << false << "" << false << 1 << QStringList{"sub/notes.txt", "sub/pic.png"};
    // The tags do not name "sub", so pic.png is only copied, though *.png is checked.
    QTest::newRow("tagged only, no match") << "*.png" << true << "其他，没有" << false << 1
                                           << QStringList{"sub/notes.txt", "sub/pic.png"};
    // Expects a match: the tag "SUB", after a full-width semicolon, must match the directory
    // "sub".
    QTest::newRow("tagged only, match") << "*.jpg,*.png" << true << "x；SUB" << false << 0 << tiles;
    // The image is mirrored but not split, and notes.txt is not copied because the other-files
    // choice is 0.
    QTest::newRow("mirror only") << "" << false << "" << true << 0 << QStringList{"sub/pic.png"};
}

void BatchPageTest::splitRun() {
    QFETCH(QString, splitTypes);
    QFETCH(bool, taggedOnly);
    QFETCH(QString, splitTags);
    QFETCH(bool, mirror);
    QFETCH(int, otherFiles);
    QFETCH(QStringList, expected);
    Tree tree;
    Fixture f;
    f.Show();
    // SkipEmptyParts turns an empty cell into no types at all, leaving every item unchecked.
    const QStringList types = splitTypes.split(',', Qt::SkipEmptyParts);
    for (int i = 0; i < f.page->splitTypesGroup->count(); ++i)
        if (types.contains(f.page->splitTypesGroup->itemText(i)))
            f.page->splitTypesGroup->setItemChecked(i, true);
    if (taggedOnly) Click(f.page->splitTaggedRadio);
    f.page->splitTagsEdit->setText(splitTags);
    if (mirror) {
        Click(f.page->mirrorLeftRightCheck);
        // Item 2 is *.png in the list that checkGroupsAndRadioGroup checks.
        f.page->mirrorLeftRightTypesGroup->setItemChecked(2, true);  // *.png
        f.page->mirrorLeftRightTagsEdit->setText(QStringLiteral("sub"));
    }
    // Button 0 is the don't-copy choice and button 1 the copy choice.
    Click(f.page->otherFilesGroup->button(otherFiles));
    f.page->inputDirEdit->setText(tree.in);
    f.page->outputDirEdit->setText(tree.out);

    // The run completes inside this click; all checks below look at its results.
    Click(f.page->batchSplitButton);

    QCOMPARE(f.NoticeTexts(), QStringList{QStringLiteral("批量分割图片成功!")});
    // The notice comes while the run still holds the window; afterwards it is usable again.
    QVERIFY(!f.notices[0].windowEnabled);
    QVERIFY(f.form.isEnabled());
    QVERIFY(f.progress.captions.contains(QStringLiteral("正在批量分割图片,请稍等......")));
    // Every progress window opened must also be closed.
    QCOMPARE(f.progress.closed >= f.progress.opened, true);
    // OutputFiles is sorted, so the expected list must be too.
    expected.sort();
    QCOMPARE(tree.OutputFiles(), expected);
    if (expected.contains("sub/pic_1_1.png")) {
        // 2 x 2 tiles of a 40 x 20 image, cut from the unmirrored source.
        QCOMPARE(SizeOf(tree.out + "sub/pic_1_1.png"), QStringLiteral("20 10"));
        QCOMPARE(PixelOf(tree.out + "sub/pic_1_1.png", 5, 5), QStringLiteral("srgb(255,0,0)"));
        QCOMPARE(PixelOf(tree.out + "sub/pic_2_2.png", 5, 5), QStringLiteral("srgb(0,0,255)"));
    }
    if (expected.contains("sub/pic.png")) {
        QCOMPARE(SizeOf(tree.out + "sub/pic.png"), QStringLiteral("40 20"));
        // Mirrored: blue on the left; copied: red on the left.
        QCOMPARE(PixelOf(tree.out + "sub/pic.png", 2, 2),
                 mirror ? QStringLiteral("srgb(0,0,255)") : QStringLiteral("srgb(255,0,0)"));
    }
}

// The After columns give the box texts expected after the page normalises them: trimmed, with a
// trailing slash on an existing directory. A box the check never reached keeps its text.
void BatchPageTest::validation_data() {
    QTest::addColumn<QString>("input");  // "$" stands for the scratch tree's root
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("inputAfter");
    QTest::addColumn<QString>("outputAfter");
    QTest::newRow("empty input") << ""
                                 << "$/out"
                                 << "输入目录不存在,请检查!"
                                 << ""
                                 << "$/out";
    // The path does not exist, so it is trimmed but gets no trailing slash.
    QTest::newRow("missing input") << "  $/nothing "
                                   << "$/out"
                                   << "输入目录不存在,请检查!"
                                   << "$/nothing"
                                   << "$/out";
    // The input passes and gains its slash before the empty output is refused.
    QTest::newRow("empty output") << " $/in"
                                  << ""
                                  << "输出目录不存在,创建失败!"
                                  << "$/in/"
                                  << "";
    // A directory cannot be created beneath notes.txt, which is a file.
    QTest::newRow("output under a file") << "$/in"
                                         << "$/in/sub/notes.txt/x"
                                         << "输出目录不存在,创建失败!"
                                         << "$/in/"
                                         << "$/in/sub/notes.txt/x";
    // After trimming and the trailing slash, both paths are equal.
    QTest::newRow("same directory") << "$/in"
                                    << " $/in/ "
                                    << "输出目录不能和输入目录相同!"
                                    << "$/in/"
                                    << "$/in/";
}

// Validation must behave the same for both buttons: one notice, the window still enabled, no
// progress window, nothing written.
void BatchPageTest::validation() {
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, notice);
    QFETCH(QString, inputAfter);
    QFETCH(QString, outputAfter);
    Tree tree;
    const QString root = tree.root.path();
    Fixture f;
    f.Show();
    // Checks *.png, so a split would have work to do if validation let it through.
    f.page->splitTypesGroup->setItemChecked(2, true);
    f.page->inputDirEdit->setText(QString(input).replace('$', root));
    f.page->outputDirEdit->setText(QString(output).replace('$', root));
    for (QToolButton* button : {f.page->batchSplitButton, f.page->batchGridButton}) {
        // Cleared for each button, so each click must raise exactly one notice.
        f.notices.clear();
        Click(button);
        QCOMPARE(f.NoticeTexts(), QStringList{notice});
        // The window was still enabled at the notice, so validation runs before the run takes the
        // window.
        QVERIFY(f.notices[0].windowEnabled);
        QVERIFY(f.form.isEnabled());
        // The normalised text is in its box before the notice shows.
        QCOMPARE(f.notices[0].inputBox, QString(inputAfter).replace('$', root));
        QCOMPARE(f.page->inputDirEdit->text(), QString(inputAfter).replace('$', root));
        QCOMPARE(f.page->outputDirEdit->text(), QString(outputAfter).replace('$', root));
        QVERIFY(f.progress.captions.isEmpty());
        QVERIFY(!QFileInfo::exists(root + "/out/sub"));
    }
}

// The grid run writes pic.png with a green grid at its original size, copies notes.txt, and
// ignores the split settings.
void BatchPageTest::gridRun() {
    Tree tree;
    Fixture f;
    f.Show();
    // The page's split options have no say in this run.
    f.page->splitTypesGroup->setItemChecked(2, true);
    // Read through the lineOptions hook when the run starts.
    f.form.lineColour = QColor(0, 255, 0);
    // The trailing spaces must be trimmed from the box.
    f.page->inputDirEdit->setText(tree.in + "  ");
    f.page->outputDirEdit->setText(tree.out);
    Click(f.page->batchGridButton);
    QCOMPARE(f.NoticeTexts(), QStringList{QStringLiteral("图片批量添加网格成功!")});
    QVERIFY(!f.notices[0].windowEnabled);
    QVERIFY(f.form.isEnabled());
    QCOMPARE(f.page->inputDirEdit->text(), tree.in);
    QVERIFY(f.progress.captions.contains(QStringLiteral("正在批量添加网格,请稍等......")));
    QCOMPARE(tree.OutputFiles(), (QStringList{"sub/notes.txt", "sub/pic.png"}));
    const QString gridded = tree.out + "sub/pic.png";
    QCOMPARE(SizeOf(gridded), QStringLiteral("40 20"));
    // 2 x 2: one green line down the middle and one across; the rest as it was.
    QCOMPARE(PixelOf(gridded, 20, 3), QStringLiteral("srgb(0,255,0)"));
    QCOMPARE(PixelOf(gridded, 5, 10), QStringLiteral("srgb(0,255,0)"));
    // Pixels off the lines keep their colour: red on the left, blue on the right.
    QCOMPARE(PixelOf(gridded, 5, 3), QStringLiteral("srgb(255,0,0)"));
    QCOMPARE(PixelOf(gridded, 35, 16), QStringLiteral("srgb(0,0,255)"));
}

void BatchPageTest::failingRunReportsErrorAndEnablesWindow() {
    Tree tree;
    // A .png that holds only text, so loading it fails.
    QFile bad(tree.in + "sub/bad.png");
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("this is no picture at all, only text");
    bad.close();
    // Run 0 uses the split button and run 1 the grid button, each with a fresh Fixture over the
    // same tree.
    for (int run = 0; run < 2; ++run) {
        Fixture f;
        f.Show();
        f.page->splitTypesGroup->setItemChecked(2, true);
        f.page->inputDirEdit->setText(tree.in);
        f.page->outputDirEdit->setText(tree.out);
        QString error;
        bool enabledDuringError = true;
        // Set up before the click, because the error box is modal and opens inside it. The handler
        // only records what it sees and closes the box; the checks come after.
        test::OnNextModal([&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) error = box->text();
            enabledDuringError = f.form.isEnabled();
            modal->close();
        });
        Click(run == 0 ? f.page->batchSplitButton : f.page->batchGridButton);
        // The error text must start with the load-failure message and name the bad file.
        QVERIFY2(error.startsWith(QStringLiteral("图像加载失败!")), qPrintable(error));
        QVERIFY(error.contains(QStringLiteral("bad.png")));
        // The error box comes after the closing steps: the window is usable again.
        QVERIFY(enabledDuringError);
        QVERIFY(f.form.isEnabled());
        // A failed run raises its error box, not a notice.
        QVERIFY(f.notices.empty());
        QCOMPARE(f.progress.closed >= f.progress.opened, true);
    }
}

void BatchPageTest::noticeBoxDuringRunCanBeConfirmed() {
    // The real notice box, shown while the run holds the main window disabled, must still
    // take the user's click.
    QTemporaryDir root;
    // The input holds only an empty directory, so no image is found.
    QDir().mkpath(root.path() + "/in/empty");
    Fixture f(true);
    f.Show();
    f.page->inputDirEdit->setText(root.path() + "/in");
    f.page->outputDirEdit->setText(root.path() + "/out");
    QString text;
    bool boxEnabled = false;
    bool closedByClick = false;
    // Any modal that is not a message box is closed at once, so the loop cannot hang.
    test::OnNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            modal->close();
            return;
        }
        text = box->text();
        boxEnabled = box->isEnabled();
        // Clicks the box's first button; the box must close from that click alone.
        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        closedByClick = !box->isVisible();
        // If the click failed, closing the box here ends its loop, so the test fails on
        // closedByClick instead of hanging.
        if (!closedByClick) box->done(0);
    });
    Click(f.page->batchSplitButton);
    // The notice adds the input path, with its trailing slash, after the message.
    QCOMPARE(text, QStringLiteral("输入目录中未发现图像文件,请检查!") + root.path() + "/in/");
    QVERIFY(boxEnabled);
    QVERIFY(closedByClick);
    QVERIFY(f.form.isEnabled());
    // The empty directory must not be recreated under out/.
    QVERIFY(!QFileInfo::exists(root.path() + "/out/empty"));
}

void BatchPageTest::closeRefusedWhileRunning() {
    // The completion notice comes while the run still holds the window: closing it then
    // (the window manager's close box still works on a disabled window) is refused.
    Tree tree;
    Fixture f;
    f.Show();
    f.page->splitTypesGroup->setItemChecked(2, true);
    f.page->inputDirEdit->setText(tree.in);
    f.page->outputDirEdit->setText(tree.out);
    QList<bool> closed, visible, busyPointer;
    // Runs inside each completion notice, while that run is still going.
    f.duringNotice = [&] {
        // close() returns false when the close is refused.
        closed << f.form.close();
        visible << f.form.isVisible();
        // The box waits for the user, so the pointer is the normal one.
        busyPointer << (QApplication::overrideCursor() != nullptr);
    };
    // Two runs in a row on one Fixture: split, then grid, each raising one notice.
    for (QAbstractButton* run : {static_cast<QAbstractButton*>(f.page->batchSplitButton),
                                 static_cast<QAbstractButton*>(f.page->batchGridButton)})
        Click(run);
    QCOMPARE(f.NoticeTexts().size(), 2);
    QCOMPARE(closed, (QList<bool>{false, false}));
    QCOMPARE(visible, (QList<bool>{true, true}));
    QCOMPARE(busyPointer, (QList<bool>{false, false}));
    QVERIFY(f.form.isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    // Once the run is over the window closes as ever.
    QVERIFY(f.form.close());
    QVERIFY(!f.form.isVisible());
}

QTEST_MAIN(BatchPageTest)
#include "batch_page_test.moc"
