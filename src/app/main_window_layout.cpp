// Building the controls of the main window, with the captions, defaults, limits and sizes
// of the window's design.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/batch_page.h"
#include "app/form_state.h"
#include "app/image_view.h"
#include "app/main_window.h"
#include "app/result_strip.h"
#include "app/settings_keys.h"
#include "app/single_page.h"
#include "app/spin_edit.h"
#include "app/window_controls.h"

namespace sliceva {

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// Every spin edit shares the upper limit SpinEdit::kMaxValue and a fixed 70-pixel width. Only the
// lower limit and the start value differ: 1 for counts and tile sizes, 0 for the line width.
SpinEdit* MakeSpin(QWidget* parent, const char* name, int minValue, int value) {
    auto* spin = new SpinEdit(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setMinValue(minValue);
    spin->setMaxValue(SpinEdit::kMaxValue);
    spin->setValue(value);
    spin->setFixedWidth(70);
    return spin;
}

// The page has no parent until addTab, which reparents it to the tab widget and gives it
// ownership.
QWidget* MakePage(QTabWidget* tabs, const char* name, const char* caption) {
    auto* page = new QWidget;
    page->setObjectName(QLatin1String(name));
    tabs->addTab(page, QString::fromUtf8(caption));
    return page;
}

// The rows of a split-mode page: label, spin edit and, where given, the unit.
struct SpinRow {
    QLabel* label;
    SpinEdit* spin;
    QLabel* unit;
};
// Each row goes into one grid row: label in column 0, spin in column 1 and unit in column 2.
// columns ends at 2 when no row has a unit and at 3 otherwise. So the even-split tab stretches
// column 2, and the size tab stretches column 3.
void LaySpinRows(QWidget* page, std::initializer_list<SpinRow> rows) {
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(8, 3, 8, 3);
    grid->setVerticalSpacing(3);
    int row = 0;
    int columns = 2;
    for (const SpinRow& line : rows) {
        grid->addWidget(line.label, row, 0);
        grid->addWidget(line.spin, row, 1);
        if (line.unit) {
            grid->addWidget(line.unit, row, 2);
            columns = 3;
        }
        ++row;
    }
    // The rows keep to the left; what is left of the width goes to the column beyond.
    grid->setColumnStretch(columns, 1);
}

// The box starts checked and carries kNativeLookTag in the dynamic property kTagProperty.
QCheckBox* MakeNativeCheckBox(QWidget* parent, const char* name, const char* text) {
    auto* box = new QCheckBox(QString::fromUtf8(text), parent);
    box->setObjectName(QLatin1String(name));
    box->setChecked(true);
    box->setProperty(kTagProperty, kNativeLookTag);
    return box;
}

// Only the look changes: blue window text in the label's own palette, a pointing-hand cursor and a
// tool tip. No click handling is added here.
void ShowAsLink(QLabel* label, const char* toolTip) {
    QPalette blue = label->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(blue);
    label->setCursor(Qt::PointingHandCursor);
    label->setToolTip(QString::fromUtf8(toolTip));
}

}  // namespace

// optionBar must already exist, since every control here is parented to it. The tabs and the
// options grid are built before the bar lays them out.
void MainWindow::buildOptionBar() {
    buildSplitModeTabs();
    QGridLayout* options = buildOutputOptions();
    aboutButton =
        MakeSpeedButton(optionBar, settings_keys::kAboutButton, "关于",
                        QStyle::SP_MessageBoxInformation, {66, 46}, Qt::ToolButtonTextUnderIcon);
    exitButton =
        MakeSpeedButton(optionBar, settings_keys::kExitButton, "退出", QStyle::SP_DialogCloseButton,
                        {66, 46}, Qt::ToolButtonTextUnderIcon);

    // From left to right come the tabs, the options grid, which takes all spare width (stretch 1),
    // then the about and exit buttons at 66x46, centred vertically.
    auto* bar = new QHBoxLayout(optionBar);
    bar->setContentsMargins(2, 2, 6, 2);
    bar->setSpacing(10);
    bar->addWidget(splitModeTabs);
    bar->addLayout(options, 1);
    bar->addWidget(aboutButton, 0, Qt::AlignVCenter);
    bar->addWidget(exitButton, 0, Qt::AlignVCenter);
}

void MainWindow::buildSplitModeTabs() {
    splitModeTabs = new QTabWidget(optionBar);
    splitModeTabs->setObjectName(QLatin1String(settings_keys::kSplitModeTabs));
    splitModeTabs->setFixedWidth(184);
    splitModeTabs->setDocumentMode(false);
    // The tab order matters: splitModeFromControls reads index 0 as the even split and any other
    // index as split by size.
    evenSplitTab = MakePage(splitModeTabs, "TabSheet1", "平均分割");
    sizeSplitTab = MakePage(splitModeTabs, "TabSheet2", "按尺寸分割");

    columnsLabel = MakeLabel(evenSplitTab, "Label1", "横向块数");
    columnsEdit = MakeSpin(evenSplitTab, settings_keys::kColumnsEdit, 1, kDefaultCount);
    rowsLabel = MakeLabel(evenSplitTab, "Label2", "纵向块数");
    rowsEdit = MakeSpin(evenSplitTab, settings_keys::kRowsEdit, 1, kDefaultCount);
    LaySpinRows(evenSplitTab,
                {{columnsLabel, columnsEdit, nullptr}, {rowsLabel, rowsEdit, nullptr}});

    tileWidthLabel = MakeLabel(sizeSplitTab, "Label7", "宽度");
    tileWidthEdit = MakeSpin(sizeSplitTab, settings_keys::kTileWidthEdit, 1, kDefaultTileSide);
    tileWidthUnitLabel = MakeLabel(sizeSplitTab, "Label9", "像素");
    tileHeightLabel = MakeLabel(sizeSplitTab, "Label8", "高度");
    tileHeightEdit = MakeSpin(sizeSplitTab, settings_keys::kTileHeightEdit, 1, kDefaultTileSide);
    tileHeightUnitLabel = MakeLabel(sizeSplitTab, "Label10", "像素");
    LaySpinRows(sizeSplitTab, {{tileWidthLabel, tileWidthEdit, tileWidthUnitLabel},
                               {tileHeightLabel, tileHeightEdit, tileHeightUnitLabel}});
}

QGridLayout* MainWindow::buildOutputOptions() {
    lineWidthLabel = MakeLabel(optionBar, "Label3", "线宽(像素)");
    // A click on the label chooses the line colour.
    ShowAsLink(lineWidthLabel, "设置线颜色");
    // The line width alone may go down to 0; counts and tile sizes have a minimum of 1.
    lineWidthEdit = MakeSpin(optionBar, settings_keys::kLineWidthEdit, 0, kDefaultLineWidth);

    addressPrefixLabel = MakeLabel(optionBar, "Label4", "绝对地址");
    addressPrefixEdit = new QLineEdit(optionBar);
    addressPrefixEdit->setObjectName(QLatin1String(settings_keys::kAddressPrefixEdit));

    outputFormatLabel = MakeLabel(optionBar, "Label5", "输出格式");
    outputFormatCombo = new QComboBox(optionBar);
    outputFormatCombo->setObjectName(QLatin1String(settings_keys::kOutputFormatCombo));
    // The items come from outputFormatItems, so item indexes line up with outputFormatOfItem.
    // Index 0, the source format, is the default.
    outputFormatCombo->addItems(outputFormatItems());
    outputFormatCombo->setCurrentIndex(0);

    writeHtmlCheck = MakeNativeCheckBox(optionBar, settings_keys::kWriteHtmlCheck, "生成htm");
    loadTilesCheck =
        MakeNativeCheckBox(optionBar, settings_keys::kLoadTilesCheck, "加载分割后图片");

    // Two rows beside the split-mode tabs; the address edit takes whatever width is left.
    auto* options = new QGridLayout;
    options->setHorizontalSpacing(6);
    options->setVerticalSpacing(8);
    options->addWidget(lineWidthLabel, 0, 0);
    options->addWidget(lineWidthEdit, 0, 1);
    options->addWidget(outputFormatLabel, 0, 2);
    options->addWidget(outputFormatCombo, 0, 3);
    options->addWidget(writeHtmlCheck, 0, 4);
    options->addWidget(loadTilesCheck, 0, 5);
    options->addWidget(addressPrefixLabel, 1, 0);
    // The address edit spans columns 1 to 6 of row 1. Row 0 uses only columns 0 to 5, so the
    // stretch on column 6 widens just this edit.
    options->addWidget(addressPrefixEdit, 1, 1, 1, 6);
    options->setColumnStretch(6, 1);
    return options;
}

void MainWindow::buildPages() {
    // The single, batch and history pages are added to mainPages in this order. The single page's
    // showPage relies on the single-split tab being index 0.
    buildSinglePage();
    buildBatchPage();
    buildHistoryPage();
    // After the pages, where the settings file has always found the menus.
    singlePage->buildMenus(this);
}

void MainWindow::buildSinglePage() {
    singleSplitTab = MakePage(mainPages, "TabSheet3", "单个分割");
    // Made here to keep the pages in order; buildBatchPage fills it.
    batchSplitTab = MakePage(mainPages, "TabSheet4", "批量分割");
    // The host gets lambdas, not values, so each call reads the option bar as it stands at that
    // moment. The lambdas capture this, so they must not outlive the window.
    SingleHost host;
    host.mainWindow = this;
    host.showPage = [this] { mainPages->setCurrentIndex(0); };
    host.splitModeOptions = [this] { return splitModeFromControls(); };
    host.lineOptions = [this] { return lineFromControls(); };
    host.splitOptions = [this] { return splitFromControls(); };
    host.loadTiles = [this] { return loadTilesCheck->isChecked(); };
    // This points at the window's own dialogs member and is valid for as long as the window lives.
    host.dialogs = &dialogs;
    singlePage = new SinglePage(singleSplitTab, std::move(host));
}

void MainWindow::buildHistoryPage() {
    historyTab = MakePage(mainPages, "TabSheet5", "更新列表");
    // The memo is read-only and unwrapped, with both scroll bars always shown. It carries
    // kNotStoredTag in kTagProperty.
    historyMemo = new QPlainTextEdit(historyTab);
    historyMemo->setObjectName(QStringLiteral("Memo1"));
    historyMemo->setReadOnly(true);
    historyMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    historyMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    historyMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    historyMemo->setProperty(kTagProperty, kNotStoredTag);
    historyMemo->setPlainText(
        QStringLiteral("2020-04-27代码整理优化\n"
                       "2020-04-26增加图片水平翻转垂直翻转,增加目录过滤标识\n"
                       "2020-03-28增加图像拖动支持"));
    auto* page = new QVBoxLayout(historyTab);
    // With zero margins, the memo fills the whole history page.
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(historyMemo);
}

// buildSinglePage must run first, because it creates batchSplitTab; called earlier, the page would
// get a null parent.
void MainWindow::buildBatchPage() {
    BatchHost host;
    host.mainWindow = this;
    host.splitOptions = [this] { return splitFromControls(); };
    host.lineOptions = [this] { return lineFromControls(); };
    // This points at the window's GuiProgress member, whose calls do nothing when made off the GUI
    // thread.
    host.progress = &progress;
    // Through the window's dialogs, so that one seam serves both pages.
    host.selectDir = [this](const QString& title, bool newStyle) {
        return dialogs.selectDir(title, newStyle);
    };
    // Notices go through the same dialogs member that the single page uses.
    host.notice = [this](const QString& text) { dialogs.msgBox(text); };
    batchPage = new BatchPage(batchSplitTab, std::move(host));
}

}  // namespace sliceva
