// Building the controls of the single-split page, with the captions, sizes and menus of
// the window's design.
#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/image_view.h"
#include "app/result_strip.h"
#include "app/settings_keys.h"
#include "app/single_page.h"
#include "app/window_controls.h"

namespace sliceva {

namespace {

// The thumbnail strip: 100 x 100 thumbnails with a 4-pixel gap, as many columns as fit, one
// item selected at a time, the selection in red.
void SetUpResultStrip(QListView* strip) {
    // Icon mode lays the items out left to right in rows, and Adjust lays them out again on each
    // resize, so the column count follows the strip's width; Static keeps items from being dragged
    // about.
    strip->setViewMode(QListView::IconMode);
    strip->setIconSize({100, 100});
    strip->setSpacing(4);
    strip->setResizeMode(QListView::Adjust);
    strip->setMovement(QListView::Static);
    strip->setWordWrap(false);
    strip->setSelectionMode(QAbstractItemView::SingleSelection);
    // The highlight is set for both the active and the inactive group, so the selected tile stays
    // red after the focus moves to another control; the disabled colours are left as they were.
    QPalette red = strip->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        red.setColor(group, QPalette::Highlight, Qt::red);
    strip->setPalette(red);
    // Every item has the same thumbnail box, so the layout need not ask each item (which
    // would load every thumbnail up front).
    strip->setUniformItemSizes(true);
    // With no edit triggers, a double click or key press never opens an editor on an item's
    // caption.
    strip->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// A group box filled by one widget.
void FillGroup(QGroupBox* group, QWidget* content) {
    // Built with the group as parent, the layout becomes the group's layout, and adding the widget
    // puts it inside the group.
    auto* fill = new QVBoxLayout(group);
    fill->setContentsMargins(2, 2, 2, 2);
    fill->addWidget(content);
}

}  // namespace

// The page widget owns this object through QObject. The controls are built before wireEvents,
// which connects the buttons, the view and the strip's viewport. The menus are not built here:
// buildMenus is called later with the window that owns them.
SinglePage::SinglePage(QWidget* page, SingleHost host)
    : QObject(page),
      openDialog(OpenImageDialog()),
      saveDialog(SaveImageDialog()),
      page_(page),
      host_(std::move(host)) {
    buildCommandRow();
    viewSplitter = new QSplitter(Qt::Vertical, page_);
    // Named by its settings key, as the other controls are named by theirs.
    viewSplitter->setObjectName(QLatin1String(settings_keys::kViewSplitter));
    // Dragging the bar cannot shrink either pane to nothing.
    viewSplitter->setChildrenCollapsible(false);
    buildSourceGroup();
    buildResultGroup();
    viewSplitter->addWidget(sourceGroup);
    viewSplitter->addWidget(resultGroup);
    // Resizing the window resizes the image pane only; the result strip keeps its height.
    viewSplitter->setStretchFactor(0, 1);
    viewSplitter->setStretchFactor(1, 0);

    auto* column = new QVBoxLayout(page_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(commandRow);
    // The stretch of 1 gives all spare height to the splitter; the command row keeps its fixed
    // height.
    column->addWidget(viewSplitter, 1);
    wireEvents();
}

void SinglePage::buildCommandRow() {
    commandRow = new QFrame(page_);
    commandRow->setObjectName(QStringLiteral("Panel2"));
    commandRow->setFrameShape(QFrame::NoFrame);
    // 41 pixels is the 31-pixel buttons plus the layout's top and bottom margins of 5 each.
    commandRow->setFixedHeight(41);
    openButton =
        MakeSpeedButton(commandRow, settings_keys::kOpenButton, "打开图片",
                        QStyle::SP_DialogOpenButton, {145, 31}, Qt::ToolButtonTextBesideIcon);
    splitButton =
        MakeSpeedButton(commandRow, settings_keys::kSplitButton, "分割",
                        QStyle::SP_FileDialogDetailedView, {145, 31}, Qt::ToolButtonTextBesideIcon);
    saveGriddedButton =
        MakeSpeedButton(commandRow, settings_keys::kSaveGriddedButton, "带网格图片另存",
                        QStyle::SP_DialogSaveButton, {145, 31}, Qt::ToolButtonTextBesideIcon);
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

void SinglePage::buildSourceGroup() {
    // Made without a parent; adding it to the splitter makes it the splitter's child.
    sourceGroup = new QGroupBox(QString::fromUtf8(kSourceGroupCaption));
    sourceGroup->setObjectName(QStringLiteral("RzGroupBox1"));
    sourceView = new ImageView(sourceGroup);
    sourceView->setObjectName(QLatin1String(settings_keys::kSourceView));
    FillGroup(sourceGroup, sourceView);
}

void SinglePage::buildResultGroup() {
    resultGroup = new QGroupBox(QStringLiteral("分割后图片"));
    resultGroup->setObjectName(QStringLiteral("RzGroupBox2"));
    resultStrip = new QListView(resultGroup);
    resultStrip->setObjectName(QStringLiteral("ImageEnMView1"));
    SetUpResultStrip(resultStrip);
    // The model is parented to the strip, so it goes when the strip goes.
    resultItems = new ThumbnailModel(resultStrip);
    resultStrip->setModel(resultItems);
    FillGroup(resultGroup, resultStrip);
}

void SinglePage::buildMenus(QWidget* window) {
    // Each action belongs to its menu and is named by its settings key.
    auto addItem = [](QMenu* menu, const char* name, const char* caption) {
        QAction* action = menu->addAction(QString::fromUtf8(caption));
        action->setObjectName(QLatin1String(name));
        return action;
    };
    viewMenu = new QMenu(window);
    viewMenu->setObjectName(QLatin1String(settings_keys::kViewMenu));
    fitPageAction = addItem(viewMenu, settings_keys::kFitPageItem, "适合页面");
    fitWidthAction = addItem(viewMenu, settings_keys::kFitWidthItem, "适合宽度");
    fitHeightAction = addItem(viewMenu, settings_keys::kFitHeightItem, "适合高度");
    actualSizeAction = addItem(viewMenu, settings_keys::kActualSizeItem, "实际大小");

    resultMenu = new QMenu(window);
    resultMenu->setObjectName(QLatin1String(settings_keys::kResultMenu));
    showInFolderAction = addItem(resultMenu, settings_keys::kShowInFolderItem, "打开输出目录");
    openTileAction = addItem(resultMenu, settings_keys::kOpenTileItem, "用文件资源管理器打开图片");

    // With a custom policy the widget shows no menu of its own and instead emits the request with
    // the click position in its own coordinates.
    sourceView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sourceView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { viewMenu->popup(sourceView->mapToGlobal(at)); });
    resultStrip->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(resultStrip, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // A list view reports the position in its viewport's coordinates, so the point is mapped
        // through the viewport rather than the strip itself.
        resultMenu->popup(resultStrip->viewport()->mapToGlobal(at));
    });
    // The actions exist only from here on, so their triggers are connected now and not in the
    // constructor.
    wireMenus();
}

}  // namespace sliceva
