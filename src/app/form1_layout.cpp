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
#include "app/form1.h"
#include "app/form_state.h"
#include "app/image_view.h"
#include "app/result_strip.h"
#include "app/spin_edit.h"

namespace sliceva {

namespace {

// Creates a label with a UTF-8 caption; the ASCII design name, read as Latin-1, becomes its
// objectName, which the settings walk uses as the key and which must be non-empty for the widget
// to be visited.
QLabel* MakeLabel(QWidget* parent, const char* name, const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// Counts and tile sizes pass a lower limit of 1, the line width passes 0; every spin edit shares
// the upper limit SpinEdit::kMaxValue and the same 70-pixel width, so the option rows line up.
SpinEdit* MakeSpin(QWidget* parent, const char* name, int minValue, int value) {
    auto* spin = new SpinEdit(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setMinValue(minValue);
    spin->setMaxValue(SpinEdit::kMaxValue);
    spin->setValue(value);
    spin->setFixedWidth(70);
    return spin;
}

// The icon comes from the parent's style, so `parent` must not be null. Auto-raise keeps the
// button flat until the pointer is over it. The fixed size is 66 x 46 on the option bar and 145 x
// 31 in the command row.
QToolButton* MakeSpeedButton(QWidget* parent, const char* name, const char* text,
                             QStyle::StandardPixmap picture, QSize size,
                             Qt::ToolButtonStyle style) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(QString::fromUtf8(text));
    button->setIcon(parent->style()->standardIcon(picture));
    button->setToolButtonStyle(style);
    button->setAutoRaise(true);
    button->setFixedSize(size);
    return button;
}

// The page is made without a parent and addTab reparents it to the tab widget. Tabs appear in the
// order of the calls.
QWidget* MakePage(QTabWidget* tabs, const char* name, const char* caption) {
    auto* page = new QWidget;
    page->setObjectName(QLatin1String(name));
    tabs->addTab(page, QString::fromUtf8(caption));
    return page;
}

// The rows of a split-mode page: label, spin edit and, where given, the unit.
struct SpinRow {
    // The unit label may be null, and the row then has two cells.
    QLabel* label;
    SpinEdit* spin;
    QLabel* unit;
};
// The grid becomes the page's layout. `columns` starts at 2 and becomes 3 once any row has a unit,
// so the stretch always goes to the first empty column: column 2 on the even-split page and column
// 3 on the size page.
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

// Both option check boxes start checked. Each carries kNativeLookTag in the "tag" property, for
// code that reads that property.
QCheckBox* MakeNativeCheckBox(QWidget* parent, const char* name, const char* text) {
    auto* box = new QCheckBox(QString::fromUtf8(text), parent);
    box->setObjectName(QLatin1String(name));
    box->setChecked(true);
    box->setProperty(kTagProperty, kNativeLookTag);
    return box;
}

// Only the look of a link is set here: blue text through a copied palette, a hand cursor and a
// tooltip. The click itself is handled elsewhere.
void ShowAsLink(QLabel* label, const char* toolTip) {
    QPalette blue = label->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(blue);
    label->setCursor(Qt::PointingHandCursor);
    label->setToolTip(QString::fromUtf8(toolTip));
}

// The thumbnail strip: 100 x 100 thumbnails with a 4-pixel gap, as many columns as fit, one
// item selected at a time, the selection in red.
void SetUpResultStrip(QListView* strip) {
    // Adjust lays the items out again when the strip is resized, so the column count follows the
    // width. Static stops the user from dragging items around.
    strip->setViewMode(QListView::IconMode);
    strip->setIconSize({100, 100});
    strip->setSpacing(4);
    strip->setResizeMode(QListView::Adjust);
    strip->setMovement(QListView::Static);
    strip->setWordWrap(false);
    strip->setSelectionMode(QAbstractItemView::SingleSelection);
    QPalette red = strip->palette();
    // The highlight is set in both the active and the inactive groups, so the selection stays red
    // after the strip loses focus.
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        red.setColor(group, QPalette::Highlight, Qt::red);
    strip->setPalette(red);
    // Every item has the same thumbnail box, so the layout need not ask each item (which
    // would load every thumbnail up front).
    strip->setUniformItemSizes(true);
    strip->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// A group box filled by one widget.
void FillGroup(QGroupBox* group, QWidget* content) {
    // The layout is installed on the group and reparents the content into it, leaving a 2-pixel
    // border.
    auto* fill = new QVBoxLayout(group);
    fill->setContentsMargins(2, 2, 2, 2);
    fill->addWidget(content);
}

}  // namespace

// optionBar must exist before this call, since every control here is parented to it. In the bar,
// the options grid gets stretch 1 and so takes all spare width, while the tabs and the two buttons
// keep their fixed sizes.
void TForm1::BuildOptionBar() {
    BuildSplitModeTabs();
    QGridLayout* options = BuildOutputOptions();
    aboutButton =
        MakeSpeedButton(optionBar, "SpeedButton3", "关于", QStyle::SP_MessageBoxInformation,
                        {66, 46}, Qt::ToolButtonTextUnderIcon);
    exitButton = MakeSpeedButton(optionBar, "SpeedButton1", "退出", QStyle::SP_DialogCloseButton,
                                 {66, 46}, Qt::ToolButtonTextUnderIcon);

    auto* bar = new QHBoxLayout(optionBar);
    bar->setContentsMargins(2, 2, 6, 2);
    bar->setSpacing(10);
    bar->addWidget(splitModeTabs);
    bar->addLayout(options, 1);
    bar->addWidget(aboutButton, 0, Qt::AlignVCenter);
    bar->addWidget(exitButton, 0, Qt::AlignVCenter);
}

// The tab widget is fixed at 184 pixels wide. Each page's spin edits start at its default with a
// minimum of 1, so a count or tile side can never be zero.
void TForm1::BuildSplitModeTabs() {
    splitModeTabs = new QTabWidget(optionBar);
    splitModeTabs->setObjectName(QStringLiteral("PageControl1"));
    splitModeTabs->setFixedWidth(184);
    splitModeTabs->setDocumentMode(false);
    evenSplitTab = MakePage(splitModeTabs, "TabSheet1", "平均分割");
    sizeSplitTab = MakePage(splitModeTabs, "TabSheet2", "按尺寸分割");

    columnsLabel = MakeLabel(evenSplitTab, "Label1", "横向块数");
    columnsEdit = MakeSpin(evenSplitTab, "SpinEdit1", 1, kDefaultCount);
    rowsLabel = MakeLabel(evenSplitTab, "Label2", "纵向块数");
    rowsEdit = MakeSpin(evenSplitTab, "SpinEdit2", 1, kDefaultCount);
    LaySpinRows(evenSplitTab,
                {{columnsLabel, columnsEdit, nullptr}, {rowsLabel, rowsEdit, nullptr}});

    tileWidthLabel = MakeLabel(sizeSplitTab, "Label7", "宽度");
    tileWidthEdit = MakeSpin(sizeSplitTab, "SpinEdit4", 1, kDefaultTileSide);
    tileWidthUnitLabel = MakeLabel(sizeSplitTab, "Label9", "像素");
    tileHeightLabel = MakeLabel(sizeSplitTab, "Label8", "高度");
    tileHeightEdit = MakeSpin(sizeSplitTab, "SpinEdit5", 1, kDefaultTileSide);
    tileHeightUnitLabel = MakeLabel(sizeSplitTab, "Label10", "像素");
    LaySpinRows(sizeSplitTab, {{tileWidthLabel, tileWidthEdit, tileWidthUnitLabel},
                               {tileHeightLabel, tileHeightEdit, tileHeightUnitLabel}});
}

QGridLayout* TForm1::BuildOutputOptions() {
    // The line width is the one spin edit allowed to reach 0.
    lineWidthLabel = MakeLabel(optionBar, "Label3", "线宽(像素)");
    // A click on the label chooses the line colour.
    ShowAsLink(lineWidthLabel, "设置线颜色");
    lineWidthEdit = MakeSpin(optionBar, "SpinEdit3", 0, kDefaultLineWidth);

    addressPrefixLabel = MakeLabel(optionBar, "Label4", "绝对地址");
    addressPrefixEdit = new QLineEdit(optionBar);
    addressPrefixEdit->setObjectName(QStringLiteral("Edit1"));

    outputFormatLabel = MakeLabel(optionBar, "Label5", "输出格式");
    outputFormatCombo = new QComboBox(optionBar);
    outputFormatCombo->setObjectName(QStringLiteral("ComboBox1"));
    // Index 0 is the first item that OutputFormatItems returns, so a fresh window starts on that
    // format until the settings restore another index.
    outputFormatCombo->addItems(OutputFormatItems());
    outputFormatCombo->setCurrentIndex(0);

    writeHtmlCheck = MakeNativeCheckBox(optionBar, "RzCheckBox1", "生成htm");
    loadTilesCheck = MakeNativeCheckBox(optionBar, "RzCheckBox2", "加载分割后图片");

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
    // The address edit spans columns 1 to 6, and only column 6 stretches. Extra width therefore
    // goes to the edit, and row 0 stays packed to the left.
    options->addWidget(addressPrefixEdit, 1, 1, 1, 6);
    options->setColumnStretch(6, 1);
    return options;
}

// mainPages must already exist. Creating the batch tab here, before BuildHistoryPage adds its tab,
// gives the order single, batch, history, and so the indices the settings store for mainPages.
void TForm1::BuildSinglePage() {
    singleSplitTab = MakePage(mainPages, "TabSheet3", "单个分割");
    // Made here to keep the pages in order; BuildBatchPage fills it.
    batchSplitTab = MakePage(mainPages, "TabSheet4", "批量分割");

    BuildCommandRow();

    // With collapsing off, neither pane can be dragged down to zero height.
    viewSplitter = new QSplitter(Qt::Vertical, singleSplitTab);
    viewSplitter->setObjectName(QStringLiteral("RzSplitter1"));
    viewSplitter->setChildrenCollapsible(false);
    BuildSourceGroup();
    BuildResultGroup();
    // The source group is pane 0 and the results are pane 1. The stretch factors below use these
    // indices, and the settings store the size of pane 0.
    viewSplitter->addWidget(sourceGroup);
    viewSplitter->addWidget(resultGroup);
    // Resizing the window resizes the image pane only; the result strip keeps its height.
    viewSplitter->setStretchFactor(0, 1);
    viewSplitter->setStretchFactor(1, 0);

    auto* page = new QVBoxLayout(singleSplitTab);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(commandRow);
    page->addWidget(viewSplitter, 1);
}

void TForm1::BuildCommandRow() {
    commandRow = new QFrame(singleSplitTab);
    commandRow->setObjectName(QStringLiteral("Panel2"));
    commandRow->setFrameShape(QFrame::NoFrame);
    // The 41-pixel height fits the buttons exactly: 31 pixels of button plus the layout's 5-pixel
    // top and bottom margins.
    commandRow->setFixedHeight(41);
    openButton =
        MakeSpeedButton(commandRow, "SpeedButton5", "打开图片", QStyle::SP_DialogOpenButton,
                        {145, 31}, Qt::ToolButtonTextBesideIcon);
    splitButton = MakeSpeedButton(commandRow, "bdo", "分割", QStyle::SP_FileDialogDetailedView,
                                  {145, 31}, Qt::ToolButtonTextBesideIcon);
    saveGriddedButton =
        MakeSpeedButton(commandRow, "bdo1", "带网格图片另存", QStyle::SP_DialogSaveButton,
                        {145, 31}, Qt::ToolButtonTextBesideIcon);
    // Nothing to split or save until an image load has started.
    splitButton->setEnabled(false);
    saveGriddedButton->setEnabled(false);
    auto* commands = new QHBoxLayout(commandRow);
    commands->setContentsMargins(4, 5, 4, 5);
    commands->setSpacing(8);
    commands->addWidget(openButton);
    commands->addWidget(splitButton);
    commands->addWidget(saveGriddedButton);
    commands->addStretch(1);
}

void TForm1::BuildSourceGroup() {
    // The group box is made without a parent; addWidget on the splitter reparents it.
    sourceGroup = new QGroupBox(QString::fromUtf8(kSourceGroupCaption));
    sourceGroup->setObjectName(QStringLiteral("RzGroupBox1"));
    sourceView = new ImageView(sourceGroup);
    sourceView->setObjectName(QStringLiteral("ImageEnView1"));
    FillGroup(sourceGroup, sourceView);
}

void TForm1::BuildResultGroup() {
    resultGroup = new QGroupBox(QStringLiteral("分割后图片"));
    resultGroup->setObjectName(QStringLiteral("RzGroupBox2"));
    resultStrip = new QListView(resultGroup);
    resultStrip->setObjectName(QStringLiteral("ImageEnMView1"));
    SetUpResultStrip(resultStrip);
    // The model is created with the strip as its parent and set as the strip's model. resultItems
    // keeps the pointer so the window can fill it.
    resultItems = new ThumbnailModel(resultStrip);
    resultStrip->setModel(resultItems);
    FillGroup(resultGroup, resultStrip);
}

void TForm1::BuildHistoryPage() {
    historyTab = MakePage(mainPages, "TabSheet5", "更新列表");
    historyMemo = new QPlainTextEdit(historyTab);
    historyMemo->setObjectName(QStringLiteral("Memo1"));
    historyMemo->setReadOnly(true);
    historyMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    historyMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    historyMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The memo is tagged kNotStoredTag; the settings walk skips any widget whose "tag" equals the
    // skip tag it is given.
    historyMemo->setProperty(kTagProperty, kNotStoredTag);
    historyMemo->setPlainText(
        QStringLiteral("2020-04-27代码整理优化\n"
                       "2020-04-26增加图片水平翻转垂直翻转,增加目录过滤标识\n"
                       "2020-03-28增加图像拖动支持"));
    auto* page = new QVBoxLayout(historyTab);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(historyMemo);
}

void TForm1::BuildMenus() {
    // Each action is given an objectName because the settings store a menu item's checked state
    // under "<menu>_<action>", and items without a name are passed over.
    auto addItem = [](QMenu* menu, const char* name, const char* caption) {
        QAction* action = menu->addAction(QString::fromUtf8(caption));
        action->setObjectName(QLatin1String(name));
        return action;
    };
    viewMenu = new QMenu(this);
    viewMenu->setObjectName(QStringLiteral("PopupMenu1"));
    fitPageAction = addItem(viewMenu, "s1", "适合页面");
    fitWidthAction = addItem(viewMenu, "N1", "适合宽度");
    fitHeightAction = addItem(viewMenu, "N2", "适合高度");
    actualSizeAction = addItem(viewMenu, "N3", "实际大小");

    resultMenu = new QMenu(this);
    resultMenu->setObjectName(QStringLiteral("PopupMenu2"));
    showInFolderAction = addItem(resultMenu, "N5", "打开输出目录");
    openTileAction = addItem(resultMenu, "N6", "用文件资源管理器打开图片");

    // BuildMenus needs sourceView and resultStrip, so it must run after BuildSinglePage.
    sourceView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sourceView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { viewMenu->popup(sourceView->mapToGlobal(at)); });
    resultStrip->setContextMenuPolicy(Qt::CustomContextMenu);
    // A list view reports the request position relative to its viewport, not to the widget, so the
    // mapping goes through viewport(). Mapping from the widget itself would shift the menu by the
    // frame.
    connect(resultStrip, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        resultMenu->popup(resultStrip->viewport()->mapToGlobal(at));
    });
}

// batchSplitTab must already exist; BuildSinglePage creates it. The option lambdas read the
// controls each time they are called, so a batch run uses the options shown at that moment rather
// than those at construction.
void TForm1::BuildBatchPage() {
    BatchHost host;
    host.mainWindow = this;
    host.splitOptions = [this] { return SplitFromControls(); };
    host.lineOptions = [this] { return LineFromControls(); };
    host.progress = &progress;
    // Through the window's dialogs, so that one seam serves both pages.
    host.selectDir = [this](const QString& title, bool newStyle) {
        return dialogs.selectDir(title, newStyle);
    };
    host.notice = [this](const QString& text) { dialogs.msgBox(text); };
    // The host is moved into the page. The captured `this` means the page must not outlive the
    // window.
    batchPage = new BatchPage(batchSplitTab, std::move(host));
}

}  // namespace sliceva
