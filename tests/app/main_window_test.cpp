// The main window as it starts: captions, names, defaults, limits, sizes and the steps of
// its first showing.
#include "app/main_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "app/about_box.h"
#include "app/image_view.h"
#include "app/running_command.h"
#include "app/single_page.h"
#include "app/spin_edit.h"
#include "app_test_util.h"

using sliceva::MainWindow;
using sliceva::SpinEdit;

namespace {

// What the user reads on a control: label and button texts, group box titles, tab captions,
// menu items, window titles.
QString CaptionOf(const QObject* object) {
    // The order of these checks decides which caption wins when a type fits more than one.
    if (auto* label = qobject_cast<const QLabel*>(object)) return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(object)) return button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(object)) return group->title();
    if (auto* action = qobject_cast<const QAction*>(object)) return action->text();
    auto* widget = qobject_cast<const QWidget*>(object);
    if (widget && widget->isWindow()) return widget->windowTitle();
    // A QTabWidget keeps its pages in a QStackedWidget, so a tab page's parent is that stack and
    // the stack's parent is the tab widget; the page's caption is its tab text.
    if (widget && qobject_cast<const QStackedWidget*>(widget->parentWidget())) {
        auto* tabs = qobject_cast<const QTabWidget*>(widget->parentWidget()->parentWidget());
        if (tabs) return tabs->tabText(tabs->indexOf(const_cast<QWidget*>(widget)));
    }
    // A visible placeholder instead of an empty string, so a missing caption reads clearly in the
    // failed comparison.
    return QStringLiteral("<no caption>");
}

// findChild searches only descendants, so the form's own name ("Form1") is checked first.
QObject* Find(MainWindow& form, const QString& name) {
    if (form.objectName() == name) return &form;
    return form.findChild<QObject*>(name);
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void captions_data();
    void captions();
    void spinEdits_data();
    void spinEdits();
    void tags_data();
    void tags();
    void menus_data();
    void menus();
    void optionDefaults();
    void formatItemsChooseTheTilesExtension();
    void pages();
    void history();
    void resultStrip();
    void commandsWaitForAnImage();
    void captionsUseACjkFace();
    void sizes();
    void resizeKeepsStripAndAnchors();
    void showingSetsCaptionAndRunsFirstTick();
    void firstTickResetsPageAndOutputDir();
    void exitButtonCloses();
    void windowHasTheProgramsIcon();
    void closeDuringARunIsRefusedAloud();
    void imageHandedOverDuringARunOpensAfterIt();
    void aboutButtonShowsOwnedModalBoxAndFreesIt();
};

// Each row gives an object name, a class the object must inherit and the caption the user reads on
// it.
void MainWindowTest::captions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("caption");
    const char* rows[][3] = {
        {"Form1", "sliceva::MainWindow", "图像分割ver1.0"},
        {"TabSheet1", "QWidget", "平均分割"},
        {"TabSheet2", "QWidget", "按尺寸分割"},
        {"Label1", "QLabel", "横向块数"},
        {"Label2", "QLabel", "纵向块数"},
        {"Label7", "QLabel", "宽度"},
        {"Label9", "QLabel", "像素"},
        {"Label8", "QLabel", "高度"},
        {"Label10", "QLabel", "像素"},
        {"Label3", "QLabel", "线宽(像素)"},
        {"Label4", "QLabel", "绝对地址"},
        {"Label5", "QLabel", "输出格式"},
        {"RzCheckBox1", "QCheckBox", "生成htm"},
        {"RzCheckBox2", "QCheckBox", "加载分割后图片"},
        {"SpeedButton3", "QToolButton", "关于"},
        {"SpeedButton1", "QToolButton", "退出"},
        {"TabSheet3", "QWidget", "单个分割"},
        {"TabSheet4", "QWidget", "批量分割"},
        {"TabSheet5", "QWidget", "更新列表"},
        {"SpeedButton5", "QToolButton", "打开图片"},
        {"bdo", "QToolButton", "分割"},
        {"bdo1", "QToolButton", "带网格图片另存"},
        {"RzGroupBox1", "QGroupBox", "待分割图片"},
        {"RzGroupBox2", "QGroupBox", "分割后图片"},
        {"s1", "QAction", "适合页面"},
        {"N1", "QAction", "适合宽度"},
        {"N2", "QAction", "适合高度"},
        {"N3", "QAction", "实际大小"},
        {"N5", "QAction", "打开输出目录"},
        {"N6", "QAction", "用文件资源管理器打开图片"},
    };
    // The object name also serves as the row's tag.
    for (const auto& row : rows)
        QTest::newRow(row[0]) << QString::fromUtf8(row[0]) << QString::fromUtf8(row[1])
                              << QString::fromUtf8(row[2]);
}

void MainWindowTest::captions() {
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, caption);
    MainWindow form;
    QObject* object = Find(form, name);
    QVERIFY2(object, qPrintable(name));
    // inherits accepts subclasses too; on failure the message is the object's actual class name.
    QVERIFY2(object->inherits(className.toLatin1()), object->metaObject()->className());
    QCOMPARE(CaptionOf(object), caption);
}

// home names a widget the spin edit must sit inside; text is its starting value as shown. The
// maximum of 99999 is the same for all five rows and is checked in spinEdits.
void MainWindowTest::spinEdits_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("home");
    QTest::addColumn<int>("minValue");
    QTest::addColumn<QString>("text");
    QTest::newRow("columns") << "SpinEdit1"
                             << "TabSheet1" << 1 << "2";
    QTest::newRow("rows") << "SpinEdit2"
                          << "TabSheet1" << 1 << "2";
    QTest::newRow("line width") << "SpinEdit3"
                                << "RzPanel1" << 0 << "1";
    QTest::newRow("tile width") << "SpinEdit4"
                                << "TabSheet2" << 1 << "300";
    QTest::newRow("tile height") << "SpinEdit5"
                                 << "TabSheet2" << 1 << "300";
}

void MainWindowTest::spinEdits() {
    QFETCH(QString, name);
    QFETCH(QString, home);
    QFETCH(int, minValue);
    QFETCH(QString, text);
    MainWindow form;
    auto* spin = form.findChild<SpinEdit*>(name);
    QVERIFY(spin);
    QVERIFY(form.findChild<QWidget*>(home)->isAncestorOf(spin));
    QCOMPARE(spin->minValue(), minValue);
    QCOMPARE(spin->maxValue(), 99999);
    QCOMPARE(spin->text(), text);
}

// The "tag" dynamic property: 99 on both check boxes, 1 on the history memo.
void MainWindowTest::tags_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("tag");
    QTest::newRow("html check box keeps the native look") << "RzCheckBox1" << 99;
    QTest::newRow("strip check box keeps the native look") << "RzCheckBox2" << 99;
    QTest::newRow("history is not stored") << "Memo1" << 1;
}

void MainWindowTest::tags() {
    QFETCH(QString, name);
    QFETCH(int, tag);
    MainWindow form;
    const QVariant value = form.findChild<QWidget*>(name)->property("tag");
    QVERIFY(value.isValid());
    QCOMPARE(value.toInt(), tag);
    // An untagged control reads as tag 0: no property at all.
    QVERIFY(!form.columnsEdit->property("tag").isValid());
}

// Each row gives a popup menu, the view that owns it and the object names of its actions in order.
void MainWindowTest::menus_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("zoom menu of the view") << "PopupMenu1"
                                           << "ImageEnView1" << QStringList{"s1", "N1", "N2", "N3"};
    QTest::newRow("menu of the result strip") << "PopupMenu2"
                                              << "ImageEnMView1" << QStringList{"N5", "N6"};
}

void MainWindowTest::menus() {
    QFETCH(QString, menu);
    QFETCH(QString, owner);
    QFETCH(QStringList, items);
    MainWindow form;
    auto* popup = form.findChild<QMenu*>(menu);
    QVERIFY(popup);
    QStringList names;
    // Compared as an ordered list, so reordering the actions fails the test as surely as losing
    // one.
    for (QAction* action : popup->actions()) names << action->objectName();
    QCOMPARE(names, items);

    // A right click on the owning view opens its menu.
    form.show();
    auto* view = form.findChild<QWidget*>(owner);
    // With CustomContextMenu the view only emits customContextMenuRequested. Emitting it directly
    // does what a right click would under that policy, without sending a mouse event.
    QCOMPARE(view->contextMenuPolicy(), Qt::CustomContextMenu);
    emit view->customContextMenuRequested(QPoint(5, 5));
    // The menu appears through the event loop, hence the retrying check; it is closed before the
    // form is destroyed.
    QTRY_VERIFY(popup->isVisible());
    popup->close();
}

// The source path "/p/photo.psd" makes the cases plain: index 0 yields ".psd", index 1 ("jpg")
// yields ".jpg".
void MainWindowTest::formatItemsChooseTheTilesExtension() {
    // Each item of the format box is the format the split writes: "原格式" keeps the
    // source's extension, every other item gives the tiles its own.
    MainWindow form;
    for (int i = 0; i < form.outputFormatCombo->count(); ++i) {
        form.outputFormatCombo->setCurrentIndex(i);
        const QString item = form.outputFormatCombo->itemText(i);
        // splitFromControls reads the controls as they are, so the index must be set first.
        const std::string ext =
            sliceva::ResolveTileFormat(form.splitFromControls(), "/p/photo.psd").extension;
        QCOMPARE(QString::fromStdString(ext), i == 0 ? QStringLiteral(".psd") : "." + item);
    }
}

void MainWindowTest::optionDefaults() {
    MainWindow form;
    QCOMPARE(form.splitModeTabs->currentIndex(), 0);
    QCOMPARE(form.addressPrefixEdit->text(), QString());
    QCOMPARE(form.outputFormatCombo->isEditable(), false);
    QStringList formats;
    for (int i = 0; i < form.outputFormatCombo->count(); ++i)
        formats << form.outputFormatCombo->itemText(i);
    // Order matters: index 0, "原格式", is also the default checked below.
    QCOMPARE(formats, (QStringList{"原格式", "jpg", "png", "tif", "bmp", "gif", "heic", "avif",
                                   "webp", "jxl"}));
    QCOMPARE(form.outputFormatCombo->currentIndex(), 0);
    QVERIFY(form.writeHtmlCheck->isChecked());
    QVERIFY(form.loadTilesCheck->isChecked());
    QCOMPARE(form.lineColour, QColor(Qt::black));

    // Only the line-width label is drawn blue, shows a pointing hand and carries the tooltip
    // 设置线颜色; the address label shows that the blue is not shared by every label.
    QVERIFY(sliceva::test::DrawsInColour(form.lineWidthLabel, Qt::blue));
    QVERIFY(!sliceva::test::DrawsInColour(form.addressPrefixLabel, Qt::blue));
    QCOMPARE(form.lineWidthLabel->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(form.lineWidthLabel->toolTip(), QStringLiteral("设置线颜色"));

    // The first-tick timer is a single-shot 1 ms timer that is not running until the form is
    // shown.
    QCOMPARE(form.firstTickTimer->objectName(), QStringLiteral("Timer1"));
    QVERIFY(!form.firstTickTimer->isActive());
    QVERIFY(form.firstTickTimer->isSingleShot());
    QCOMPARE(form.firstTickTimer->interval(), 1);

    // The single page starts with no output directory, an all-zero grid and no chosen file. Its
    // dialogs carry the open and save lists, with the general-images filter and JPEG first.
    QVERIFY(form.singlePage->OutputDir.empty());
    QCOMPARE(form.singlePage->grid.TileWidth, 0);
    QCOMPARE(form.singlePage->grid.TileHeight, 0);
    QCOMPARE(form.singlePage->grid.ColumnCount, 0);
    QCOMPARE(form.singlePage->grid.RowCount, 0);
    QVERIFY(form.singlePage->openDialog.fileName.isEmpty());
    QVERIFY(form.singlePage->openDialog.nameFilters.first().startsWith(
        "一般图像文件 (*.tif *.gif *.jpg"));
    QVERIFY(
        form.singlePage->saveDialog.nameFilters.first().startsWith("JPEG Bitmap (JPG) (*.jpg)"));
}

// The tab pages are checked in order by object name, and each tab widget starts on its first page.
void MainWindowTest::pages() {
    MainWindow form;
    const QList<QPair<QTabWidget*, QStringList>> controls = {
        {form.splitModeTabs, {"TabSheet1", "TabSheet2"}},
        {form.mainPages, {"TabSheet3", "TabSheet4", "TabSheet5"}},
    };
    for (const auto& [tabs, pages] : controls) {
        QStringList names;
        for (int i = 0; i < tabs->count(); ++i) names << tabs->widget(i)->objectName();
        QCOMPARE(names, pages);
        QCOMPARE(tabs->currentIndex(), 0);
    }
    // The vertical splitter puts the source group above the result group.
    QVERIFY(form.singleSplitTab->isAncestorOf(form.singlePage->viewSplitter));
    QCOMPARE(form.singlePage->viewSplitter->orientation(), Qt::Vertical);
    QCOMPARE(form.singlePage->viewSplitter->widget(0), form.singlePage->sourceGroup);
    QCOMPARE(form.singlePage->viewSplitter->widget(1), form.singlePage->resultGroup);
    QVERIFY(form.singlePage->sourceGroup->isAncestorOf(form.singlePage->sourceView));
    QVERIFY(form.singlePage->resultGroup->isAncestorOf(form.singlePage->resultStrip));
    QVERIFY(form.historyTab->isAncestorOf(form.historyMemo));
}

void MainWindowTest::history() {
    MainWindow form;
    QVERIFY(form.historyMemo->isReadOnly());
    // The text is split on '\n', so a trailing newline would add an empty item and fail the
    // comparison.
    QCOMPARE(form.historyMemo->toPlainText().split('\n'),
             (QStringList{"2020-04-27代码整理优化",
                          "2020-04-26增加图片水平翻转垂直翻转,增加目录过滤标识",
                          "2020-03-28增加图像拖动支持"}));
    // Both scroll bars stay on even when the three lines fit.
    QCOMPARE(form.historyMemo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(form.historyMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

void MainWindowTest::resultStrip() {
    MainWindow form;
    QListView* strip = form.singlePage->resultStrip;
    QCOMPARE(strip->viewMode(), QListView::IconMode);
    QCOMPARE(strip->iconSize(), QSize(100, 100));
    QCOMPARE(strip->spacing(), 4);
    QCOMPARE(strip->wordWrap(), false);
    QCOMPARE(strip->resizeMode(), QListView::Adjust);
    // Red highlight in both the active and the inactive palette, so the selection looks the same
    // whether or not the strip has focus.
    QCOMPARE(strip->palette().color(QPalette::Active, QPalette::Highlight), QColor(Qt::red));
    QCOMPARE(strip->palette().color(QPalette::Inactive, QPalette::Highlight), QColor(Qt::red));
    QVERIFY(strip->model());
    // The strip has a model from the start, and it is empty until a split fills it.
    QCOMPARE(strip->model()->rowCount(), 0);
}

// Before any image is loaded, only Open is enabled; Split and the gridded save wait.
void MainWindowTest::commandsWaitForAnImage() {
    MainWindow form;
    form.show();
    QVERIFY(form.singlePage->openButton->isEnabled());
    QVERIFY(!form.singlePage->splitButton->isEnabled());
    QVERIFY(!form.singlePage->saveGriddedButton->isEnabled());
}

void MainWindowTest::captionsUseACjkFace() {
    // The form's own face must hold the glyphs of every caption: a face without them is
    // what draws empty boxes where the Chinese should be.
    MainWindow form;
    // QFontInfo reports the face actually resolved, not the one asked for; the resolved size must
    // be 13 pixels.
    const QFontInfo face(form.font());
    QCOMPARE(face.pixelSize(), 13);
    int checked = 0;
    // Each widget's own font is checked, since a child may carry a font of its own. Widgets that
    // are not labels, buttons or group boxes get an empty caption and add nothing.
    for (QWidget* widget : form.findChildren<QWidget*>()) {
        QString caption;
        if (auto* label = qobject_cast<QLabel*>(widget))
            caption = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            caption = button->text();
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            caption = group->title();
        const QFontMetrics metrics(widget->font());
        // toUcs4 yields whole code points, so a character outside the BMP is checked once rather
        // than as two surrogate halves.
        for (const char32_t c : caption.toUcs4()) {
            QVERIFY2(metrics.inFontUcs4(c), qPrintable(QStringLiteral("%1 lacks U+%2 of %3")
                                                           .arg(face.family())
                                                           .arg(uint(c), 4, 16, QChar('0'))
                                                           .arg(widget->objectName())));
            ++checked;
        }
    }
    // The count guards against a pass with nothing checked, e.g. if no captions were found at all.
    QVERIFY(checked > 50);
}

void MainWindowTest::sizes() {
    MainWindow form;
    // The size holds both before and after the first showing, so showing must not resize the form.
    QCOMPARE(form.size(), QSize(1207, 863));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.size(), QSize(1207, 863));
    QCOMPARE(form.optionBar->height(), 92);
    QCOMPARE(form.bottomStrip->height(), 27);
    QCOMPARE(form.splitModeTabs->width(), 184);
    QCOMPARE(form.singlePage->commandRow->height(), 41);
    for (QToolButton* button : {form.singlePage->openButton, form.singlePage->splitButton,
                                form.singlePage->saveGriddedButton})
        QCOMPARE(button->size(), QSize(145, 31));
    for (QToolButton* button : {form.aboutButton, form.exitButton}) {
        QCOMPARE(button->size(), QSize(66, 46));
        QVERIFY(button->autoRaise());
    }
    QCOMPARE(form.singlePage->sourceGroup->height(), 477);
    QVERIFY(form.singlePage->resultGroup->height() > 50);
    // The option bar's controls all fit inside it.
    for (QWidget* widget : form.optionBar->findChildren<QWidget*>()) {
        if (!widget->isVisible()) continue;
        const QRect inBar(widget->mapTo(form.optionBar, QPoint(0, 0)), widget->size());
        QVERIFY2(form.optionBar->rect().contains(inBar), qPrintable(widget->objectName()));
    }
}

// The window grows by 120 by 100. All 100 extra pixels of height go to the source group (477
// becomes 577) while the result strip keeps its height.
void MainWindowTest::resizeKeepsStripAndAnchors() {
    MainWindow form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const int stripHeight = form.singlePage->resultGroup->height();
    // Distances are taken from the bar's right edge, so the exit and about buttons must move with
    // it; geometry().right() is x + width - 1.
    const int exitFromRight = form.optionBar->width() - form.exitButton->geometry().right();
    const int aboutFromRight = form.optionBar->width() - form.aboutButton->geometry().right();
    const int addressWidth = form.addressPrefixEdit->width();

    form.resize(1207 + 120, 863 + 100);
    // The layout settles through events after resize, hence the retrying comparison.
    QTRY_COMPARE(form.singlePage->sourceGroup->height(), 477 + 100);
    QCOMPARE(form.singlePage->resultGroup->height(), stripHeight);
    QCOMPARE(form.optionBar->width() - form.exitButton->geometry().right(), exitFromRight);
    QCOMPARE(form.optionBar->width() - form.aboutButton->geometry().right(), aboutFromRight);
    // The address edit takes all 120 extra pixels of width, and the option bar keeps its height.
    QCOMPARE(form.addressPrefixEdit->width(), addressWidth + 120);
    QCOMPARE(form.optionBar->height(), 92);
}

void MainWindowTest::showingSetsCaptionAndRunsFirstTick() {
    MainWindow form;
    // A preset output directory proves that the first tick clears it.
    form.singlePage->OutputDir = "/tmp/previous/";
    form.show();
    QCOMPARE(form.windowTitle(), QStringLiteral("砚川图像图片分割器ver:1.12"));
    // Qt appends the display name to every title that does not end in it: were it the
    // caption, a title with a path would carry the caption twice.
    QVERIFY(QGuiApplication::applicationDisplayName() != form.windowTitle());
    QCOMPARE(form.mainPages->currentIndex(), 0);
    // Showing starts the timer; once it has fired it is inactive again, since it is single-shot.
    QVERIFY(form.firstTickTimer->isActive());
    QTRY_VERIFY(form.singlePage->OutputDir.empty());
    QVERIFY(!form.firstTickTimer->isActive());  // one tick only
    // After the tick, focus is on the source view.
    QCOMPARE(form.focusWidget(), form.singlePage->sourceView);
}

// The first showing's own tick is awaited first, so that it cannot run after the changes below and
// hide what onFirstTick itself does.
void MainWindowTest::firstTickResetsPageAndOutputDir() {
    MainWindow form;
    form.show();
    QTRY_VERIFY(!form.firstTickTimer->isActive());
    form.mainPages->setCurrentIndex(2);
    form.columnsEdit->setFocus();
    form.singlePage->OutputDir = "/tmp/out/";
    // Called directly, onFirstTick returns to page 0, clears the output directory and focuses the
    // source view, whatever was changed before.
    form.onFirstTick();
    QCOMPARE(form.mainPages->currentIndex(), 0);
    QVERIFY(form.singlePage->OutputDir.empty());
    QCOMPARE(form.focusWidget(), form.singlePage->sourceView);
}

void MainWindowTest::exitButtonCloses() {
    MainWindow form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.exitButton, Qt::LeftButton);
    QTRY_VERIFY(!form.isVisible());
}

void MainWindowTest::aboutButtonShowsOwnedModalBoxAndFreesIt() {
    MainWindow form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    bool wasAbout = false;
    QWidget* owner = nullptr;
    // The callback receives the next modal widget once it is shown. Checking wasAbout right after
    // mouseClick requires the box to have come and gone before the click returns.
    sliceva::test::OnNextModal([&](QWidget* modal) {
        wasAbout = qobject_cast<sliceva::AboutBox*>(modal) != nullptr;
        owner = modal->parentWidget();
        modal->close();  // the window's close box
    });
    QTest::mouseClick(form.aboutButton, Qt::LeftButton);
    QVERIFY(wasAbout);
    QCOMPARE(owner, &form);
    // No AboutBox child remains once the box is closed, and closing it leaves the main window
    // open.
    QVERIFY(form.findChildren<sliceva::AboutBox*>().isEmpty());
    QVERIFY(form.isVisible());
}

void MainWindowTest::windowHasTheProgramsIcon() {
    MainWindow form;
    // The icon must carry at least one image size; an empty icon has none.
    QVERIFY(!form.windowIcon().availableSizes().isEmpty());
}

void MainWindowTest::closeDuringARunIsRefusedAloud() {
    MainWindow form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    {
        // While this RunningCommand lives, close is refused and the source group's title tells the
        // user the window closes only after the run.
        const sliceva::RunningCommand running(&form);
        QVERIFY(!form.close());
        QVERIFY(form.isVisible());
        QVERIFY(form.singlePage->sourceGroup->title().contains(QStringLiteral("完成后才能关闭")));
    }
    // Once the RunningCommand is out of scope, close succeeds.
    QVERIFY(form.close());
}

void MainWindowTest::imageHandedOverDuringARunOpensAfterIt() {
    QTemporaryDir scratch;
    const QString image = scratch.filePath(QStringLiteral("handed.ppm"));
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A 40 by 30 binary PPM: the header, then 40*30*3 = 3600 bytes of 0x80, a flat grey.
    file.write(QByteArray("P6\n40 30\n255\n") + QByteArray(40 * 30 * 3, '\x80'));
    file.close();
    MainWindow form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto running = std::make_unique<sliceva::RunningCommand>(&form);
    // An image handed over during a run is held back: after 300 ms the view is still empty.
    form.openWhenIdle(image);
    QTest::qWait(300);
    QVERIFY(!form.singlePage->sourceView->hasImage());
    // Ending the run opens the held image, and its path is recorded as the open dialog's file
    // name.
    running.reset();
    QTRY_VERIFY(form.singlePage->sourceView->hasImage());
    QCOMPARE(form.singlePage->openDialog.fileName, image);
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
