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
#include "app/image_view.h"
#include "app/result_strip.h"
#include "app/spin_edit.h"

namespace sliceva {

namespace {

constexpr char kTag[] = "tag";
// Components tagged 99 keep the native look under a skin; tag 1 keeps a control's state
// out of the settings file.
constexpr int kNativeLookTag = 99;
constexpr int kNotStoredTag = 1;

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

SpinEdit* MakeSpin(QWidget* parent, const char* name, int minValue, int value) {
    auto* spin = new SpinEdit(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setMinValue(minValue);
    spin->setMaxValue(SpinEdit::kMaxValue);
    spin->setValue(value);
    spin->setFixedWidth(70);
    return spin;
}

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

QWidget* MakePage(QTabWidget* tabs, const char* name, const char* caption) {
    auto* page = new QWidget;
    page->setObjectName(QLatin1String(name));
    tabs->addTab(page, QString::fromUtf8(caption));
    return page;
}

}  // namespace

void TForm1::BuildOptionBar() {
    PageControl1 = new QTabWidget(RzPanel1);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setFixedWidth(184);
    PageControl1->setDocumentMode(false);
    TabSheet1 = MakePage(PageControl1, "TabSheet1", "平均分割");
    TabSheet2 = MakePage(PageControl1, "TabSheet2", "按尺寸分割");

    Label1 = MakeLabel(TabSheet1, "Label1", "横向块数");
    SpinEdit1 = MakeSpin(TabSheet1, "SpinEdit1", 1, 2);
    Label2 = MakeLabel(TabSheet1, "Label2", "纵向块数");
    SpinEdit2 = MakeSpin(TabSheet1, "SpinEdit2", 1, 2);
    auto* evenGrid = new QGridLayout(TabSheet1);
    evenGrid->setContentsMargins(8, 3, 8, 3);
    evenGrid->setVerticalSpacing(3);
    evenGrid->addWidget(Label1, 0, 0);
    evenGrid->addWidget(SpinEdit1, 0, 1);
    evenGrid->addWidget(Label2, 1, 0);
    evenGrid->addWidget(SpinEdit2, 1, 1);
    evenGrid->setColumnStretch(2, 1);

    Label7 = MakeLabel(TabSheet2, "Label7", "宽度");
    SpinEdit4 = MakeSpin(TabSheet2, "SpinEdit4", 1, 300);
    Label9 = MakeLabel(TabSheet2, "Label9", "像素");
    Label8 = MakeLabel(TabSheet2, "Label8", "高度");
    SpinEdit5 = MakeSpin(TabSheet2, "SpinEdit5", 1, 300);
    Label10 = MakeLabel(TabSheet2, "Label10", "像素");
    auto* sizeGrid = new QGridLayout(TabSheet2);
    sizeGrid->setContentsMargins(8, 3, 8, 3);
    sizeGrid->setVerticalSpacing(3);
    sizeGrid->addWidget(Label7, 0, 0);
    sizeGrid->addWidget(SpinEdit4, 0, 1);
    sizeGrid->addWidget(Label9, 0, 2);
    sizeGrid->addWidget(Label8, 1, 0);
    sizeGrid->addWidget(SpinEdit5, 1, 1);
    sizeGrid->addWidget(Label10, 1, 2);
    sizeGrid->setColumnStretch(3, 1);

    Label3 = MakeLabel(RzPanel1, "Label3", "线宽(像素)");
    QPalette blue = Label3->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    Label3->setPalette(blue);
    Label3->setCursor(Qt::PointingHandCursor);
    Label3->setToolTip(QStringLiteral("设置线颜色"));
    SpinEdit3 = MakeSpin(RzPanel1, "SpinEdit3", 0, 1);

    Label4 = MakeLabel(RzPanel1, "Label4", "绝对地址");
    Edit1 = new QLineEdit(RzPanel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));

    Label5 = MakeLabel(RzPanel1, "Label5", "输出格式");
    ComboBox1 = new QComboBox(RzPanel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems({QStringLiteral("原格式"), QStringLiteral("jpg"), QStringLiteral("png"),
                         QStringLiteral("tif"), QStringLiteral("bmp"), QStringLiteral("gif")});
    ComboBox1->setCurrentIndex(0);

    RzCheckBox1 = new QCheckBox(QStringLiteral("生成htm"), RzPanel1);
    RzCheckBox1->setObjectName(QStringLiteral("RzCheckBox1"));
    RzCheckBox1->setChecked(true);
    RzCheckBox1->setProperty(kTag, kNativeLookTag);
    RzCheckBox2 = new QCheckBox(QStringLiteral("加载分割后图片"), RzPanel1);
    RzCheckBox2->setObjectName(QStringLiteral("RzCheckBox2"));
    RzCheckBox2->setChecked(true);
    RzCheckBox2->setProperty(kTag, kNativeLookTag);

    // Two rows beside the split-mode tabs; the address edit takes whatever width is left.
    auto* options = new QGridLayout;
    options->setHorizontalSpacing(6);
    options->setVerticalSpacing(8);
    options->addWidget(Label3, 0, 0);
    options->addWidget(SpinEdit3, 0, 1);
    options->addWidget(Label5, 0, 2);
    options->addWidget(ComboBox1, 0, 3);
    options->addWidget(RzCheckBox1, 0, 4);
    options->addWidget(RzCheckBox2, 0, 5);
    options->addWidget(Label4, 1, 0);
    options->addWidget(Edit1, 1, 1, 1, 6);
    options->setColumnStretch(6, 1);

    SpeedButton3 =
        MakeSpeedButton(RzPanel1, "SpeedButton3", "关于", QStyle::SP_MessageBoxInformation,
                        {66, 46}, Qt::ToolButtonTextUnderIcon);
    SpeedButton1 = MakeSpeedButton(RzPanel1, "SpeedButton1", "退出", QStyle::SP_DialogCloseButton,
                                   {66, 46}, Qt::ToolButtonTextUnderIcon);

    auto* bar = new QHBoxLayout(RzPanel1);
    bar->setContentsMargins(2, 2, 6, 2);
    bar->setSpacing(10);
    bar->addWidget(PageControl1);
    bar->addLayout(options, 1);
    bar->addWidget(SpeedButton3, 0, Qt::AlignVCenter);
    bar->addWidget(SpeedButton1, 0, Qt::AlignVCenter);
}

void TForm1::BuildSinglePage() {
    TabSheet3 = MakePage(PageControl2, "TabSheet3", "单个分割");
    // The batch page's controls are built by the batch options.
    TabSheet4 = MakePage(PageControl2, "TabSheet4", "批量分割");

    Panel2 = new QFrame(TabSheet3);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameShape(QFrame::NoFrame);
    Panel2->setFixedHeight(41);
    SpeedButton5 = MakeSpeedButton(Panel2, "SpeedButton5", "打开图片", QStyle::SP_DialogOpenButton,
                                   {145, 31}, Qt::ToolButtonTextBesideIcon);
    bdo = MakeSpeedButton(Panel2, "bdo", "分割", QStyle::SP_FileDialogDetailedView, {145, 31},
                          Qt::ToolButtonTextBesideIcon);
    bdo1 = MakeSpeedButton(Panel2, "bdo1", "带网格图片另存", QStyle::SP_DialogSaveButton, {145, 31},
                           Qt::ToolButtonTextBesideIcon);
    // Nothing to split or save until an image load has started.
    bdo->setEnabled(false);
    bdo1->setEnabled(false);
    auto* commands = new QHBoxLayout(Panel2);
    commands->setContentsMargins(4, 5, 4, 5);
    commands->setSpacing(8);
    commands->addWidget(SpeedButton5);
    commands->addWidget(bdo);
    commands->addWidget(bdo1);
    commands->addStretch(1);

    RzSplitter1 = new QSplitter(Qt::Vertical, TabSheet3);
    RzSplitter1->setObjectName(QStringLiteral("RzSplitter1"));
    RzSplitter1->setChildrenCollapsible(false);

    RzGroupBox1 = new QGroupBox(QString::fromUtf8(kSourceGroupCaption));
    RzGroupBox1->setObjectName(QStringLiteral("RzGroupBox1"));
    ImageEnView1 = new ImageView(RzGroupBox1);
    ImageEnView1->setObjectName(QStringLiteral("ImageEnView1"));
    auto* upper = new QVBoxLayout(RzGroupBox1);
    upper->setContentsMargins(2, 2, 2, 2);
    upper->addWidget(ImageEnView1);

    RzGroupBox2 = new QGroupBox(QStringLiteral("分割后图片"));
    RzGroupBox2->setObjectName(QStringLiteral("RzGroupBox2"));
    ImageEnMView1 = new QListView(RzGroupBox2);
    ImageEnMView1->setObjectName(QStringLiteral("ImageEnMView1"));
    ImageEnMView1->setViewMode(QListView::IconMode);
    ImageEnMView1->setIconSize({100, 100});
    ImageEnMView1->setSpacing(4);
    ImageEnMView1->setResizeMode(QListView::Adjust);  // as many columns as fit
    ImageEnMView1->setMovement(QListView::Static);
    ImageEnMView1->setWordWrap(false);
    ImageEnMView1->setSelectionMode(QAbstractItemView::SingleSelection);
    QPalette red = ImageEnMView1->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        red.setColor(group, QPalette::Highlight, Qt::red);
    ImageEnMView1->setPalette(red);
    // Every item has the same thumbnail box, so the layout need not ask each item (which
    // would load every thumbnail up front).
    ImageEnMView1->setUniformItemSizes(true);
    ImageEnMView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ResultItems = new ThumbnailModel(ImageEnMView1);
    ImageEnMView1Items = ResultItems;
    ImageEnMView1->setModel(ImageEnMView1Items);
    auto* lower = new QVBoxLayout(RzGroupBox2);
    lower->setContentsMargins(2, 2, 2, 2);
    lower->addWidget(ImageEnMView1);

    RzSplitter1->addWidget(RzGroupBox1);
    RzSplitter1->addWidget(RzGroupBox2);
    // Resizing the window resizes the image pane only; the result strip keeps its height.
    RzSplitter1->setStretchFactor(0, 1);
    RzSplitter1->setStretchFactor(1, 0);

    auto* page = new QVBoxLayout(TabSheet3);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(Panel2);
    page->addWidget(RzSplitter1, 1);
}

void TForm1::BuildHistoryPage() {
    TabSheet5 = MakePage(PageControl2, "TabSheet5", "更新列表");
    Memo1 = new QPlainTextEdit(TabSheet5);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setProperty(kTag, kNotStoredTag);
    Memo1->setPlainText(
        QStringLiteral("2020-04-27代码整理优化\n"
                       "2020-04-26增加图片水平翻转垂直翻转,增加目录过滤标识\n"
                       "2020-03-28增加图像拖动支持"));
    auto* page = new QVBoxLayout(TabSheet5);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(Memo1);
}

void TForm1::BuildMenus() {
    auto addItem = [](QMenu* menu, const char* name, const char* caption) {
        QAction* action = menu->addAction(QString::fromUtf8(caption));
        action->setObjectName(QLatin1String(name));
        return action;
    };
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    s1 = addItem(PopupMenu1, "s1", "适合页面");
    N1 = addItem(PopupMenu1, "N1", "适合宽度");
    N2 = addItem(PopupMenu1, "N2", "适合高度");
    N3 = addItem(PopupMenu1, "N3", "实际大小");

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    N5 = addItem(PopupMenu2, "N5", "打开输出目录");
    N6 = addItem(PopupMenu2, "N6", "用文件资源管理器打开图片");

    ImageEnView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ImageEnView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(ImageEnView1->mapToGlobal(at)); });
    ImageEnMView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ImageEnMView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenu2->popup(ImageEnMView1->viewport()->mapToGlobal(at));
    });
}

}  // namespace sliceva

namespace sliceva {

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
    batchPage = new BatchPage(TabSheet4, std::move(host));
}

}  // namespace sliceva
