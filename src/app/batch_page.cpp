/*
 * Builds the batch tab inside a panel on the given page, links its controls in one tab chain, and
 * sends the directory buttons and both run buttons through RunCommand. A run goes from the
 * controls into BatchOptions, through ValidateBatchDirectories (with the checked directory texts
 * written back into the boxes), then to RunBatchSplit or RunBatchGrid with the option bar's split
 * and line options. Every host callback is optional: a missing notice falls back to MsgBox,
 * selectDir to SelectDir, splitOptions and lineOptions to default options, and progress to
 * noProgress_. Resizes of the panel keep the two directory boxes stretched to its right edge.
 */
#include "app/batch_page.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <vector>

#include "app/button_edit.h"
#include "app/check_group.h"
#include "app/folder_chooser.h"
#include "app/form_state.h"
#include "app/image_view.h"
#include "app/msg_box.h"
#include "app/run_command.h"
#include "app/running_command.h"
#include "app/settings_keys.h"
#include "batch/batch_runs.h"
#include "support/user_texts.h"

namespace sliceva {

namespace {

// The directory boxes keep this distance to the right edge of the page.
constexpr int kDirectoryBoxLeft = 64;
// With kDirectoryBoxLeft this takes 80 pixels from the panel width, so a panel 1191 wide gives
// boxes 1111 wide, the width they are built with.
constexpr int kDirectoryBoxRightMargin = 16;

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }
std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }
// The length is passed explicitly, so the whole string is converted, embedded null bytes included.
QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Sets the object name and geometry and hands back the same pointer with its own type, so a widget
// can be made, named and placed in one expression.
template <typename W>
W* Named(W* widget, const char* name, const QRect& place) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(place);
    return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, const QRect& place) {
    return Named(new QLabel(Text(text), parent), name, place);
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const char* text, bool checked,
                        const QRect& place) {
    auto* box = Named(new QCheckBox(Text(text), parent), name, place);
    box->setChecked(checked);
    return box;
}

// The width is fixed at 145 while the height comes from the group's own size hint, so the group is
// always tall enough for every item of kBatchTypeItems.
CheckGroup* MakeCheckGroup(QWidget* parent, const char* name, const char* title, int left,
                           int top) {
    QStringList items;
    for (const char* item : kBatchTypeItems) items << QLatin1String(item);
    auto* group = new CheckGroup(Text(title), items, parent);
    group->setProperty(kTagProperty, kNativeLookTag);
    return Named(group, name, QRect(left, top, 145, group->sizeHint().height()));
}

// A flat, raised-on-hover button with a standard style icon beside its text; NoFocus keeps it off
// the keyboard focus, so the tab chain never reaches it.
QToolButton* MakeSpeedButton(QWidget* parent, const char* name, const char* text,
                             QStyle::StandardPixmap picture, const QRect& place) {
    auto* button = Named(new QToolButton(parent), name, place);
    button->setText(Text(text));
    button->setIcon(parent->style()->standardIcon(picture));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Adapts the batch code's NoticeSink to a QString callback, converting each UTF-8 text before it
// is shown.
class NoticeBox final : public NoticeSink {
public:
    explicit NoticeBox(std::function<void(const QString&)> show) : show_(std::move(show)) {}
    // The run is still going, but the box waits for the user, not for the run.
    void Notice(const std::string& text) override {
        WithNormalPointer([&] { show_(FromUtf8(text)); });
    }

private:
    std::function<void(const QString&)> show_;
};

}  // namespace

// The order matters: the tab order and the connections both need every control to exist already.
BatchPage::BatchPage(QWidget* page, BatchHost host)
    : QObject(page), page_(page), host_(std::move(host)) {
    buildControls();
    setTabOrder();
    wireEvents();
}

void BatchPage::buildControls() {
    panel = new QFrame(page_);
    panel->setObjectName(QStringLiteral("RzPanel3"));
    panel->setFrameShape(QFrame::NoFrame);
    // An existing page layout is reused; otherwise a margin-free vertical layout is made so the
    // panel fills the whole page.
    QLayout* fill = page_->layout();
    if (!fill) {
        fill = new QVBoxLayout(page_);
        fill->setContentsMargins(0, 0, 0, 0);
    }
    fill->addWidget(panel);

    buildTypeChoices();
    buildTagChoices();
    buildDirectoryBoxes();
    buildRunControls();
    // Installed only after every control exists, so the first resize already finds both directory
    // boxes.
    panel->installEventFilter(this);
}

void BatchPage::buildTypeChoices() {
    QWidget* p = panel;
    mirrorLeftRightCheck = MakeCheckBox(p, settings_keys::kMirrorLeftRightCheck, "水平翻转图像",
                                        false, {24, 30, 97, 15});
    mirrorTopBottomCheck = MakeCheckBox(p, settings_keys::kMirrorTopBottomCheck, "垂直翻转图像",
                                        false, {24, 62, 97, 15});
    splitTypesGroup = MakeCheckGroup(p, settings_keys::kSplitTypesGroup, "分割图像类型", 168, 6);
    mirrorLeftRightTypesGroup =
        MakeCheckGroup(p, settings_keys::kMirrorLeftRightTypesGroup, "水平翻转图像类型", 323, 6);
    mirrorTopBottomTypesGroup =
        MakeCheckGroup(p, settings_keys::kMirrorTopBottomTypesGroup, "垂直翻转图像类型", 478, 6);
}

void BatchPage::buildTagChoices() {
    QWidget* p = panel;
    // Siblings, so they exclude each other. Their choice is not kept between runs: every
    // start begins with "全分割".
    splitAllRadio = Named(new QRadioButton(Text("全分割"), p), "RzRadioButton1", {7, 125, 58, 15});
    splitTaggedRadio =
        Named(new QRadioButton(Text("只分割标识目录"), p), "RzRadioButton2", {79, 125, 110, 15});
    splitAllRadio->setChecked(true);
    for (QRadioButton* radio : {splitAllRadio, splitTaggedRadio})
        radio->setProperty(kUnstoredRadioProperty, true);

    splitTagsEdit = Named(new QLineEdit(p), settings_keys::kSplitTagsEdit, {192, 122, 245, 21});
    tagsHintLabel = MakeLabel(p, "Label16", "多目录用英文逗号分隔", {443, 128, 130, 13});
    QPalette blue = tagsHintLabel->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    tagsHintLabel->setPalette(blue);
    mirrorLeftRightTagsLabel = MakeLabel(p, "Label14", "水平翻转目录标识", {8, 152, 104, 13});
    mirrorLeftRightTagsEdit =
        Named(new QLineEdit(p), settings_keys::kMirrorLeftRightTagsEdit, {115, 145, 322, 21});
    mirrorTopBottomTagsLabel = MakeLabel(p, "Label15", "垂直翻转目录标识", {8, 178, 104, 13});
    mirrorTopBottomTagsEdit =
        Named(new QLineEdit(p), settings_keys::kMirrorTopBottomTagsEdit, {115, 171, 322, 21});
}

void BatchPage::buildDirectoryBoxes() {
    QWidget* p = panel;
    inputDirLabel = MakeLabel(p, "Label11", "输入目录", {8, 204, 52, 13});
    inputDirEdit =
        Named(new ButtonEdit(p), settings_keys::kInputDirEdit, {kDirectoryBoxLeft, 197, 1111, 21});
    outputDirLabel = MakeLabel(p, "Label12", "输出目录", {8, 230, 52, 13});
    outputDirEdit =
        Named(new ButtonEdit(p), settings_keys::kOutputDirEdit, {kDirectoryBoxLeft, 225, 1111, 21});
}

void BatchPage::buildRunControls() {
    QWidget* p = panel;
    otherFilesGroup =
        Named(new RadioGroup(Text("其他文件处理"), {Text("不复制"), Text("复制")}, 2, p),
              settings_keys::kOtherFilesGroup, {8, 257, 313, 57});
    // Index 1 is "复制", which optionsFromControls reads as copying the other files.
    otherFilesGroup->setItemIndex(1);
    // Inside the radio group's area, beside "复制"; made after the group so it lies on top.
    copyEmptyDirsCheck =
        MakeCheckBox(p, settings_keys::kCopyEmptyDirsCheck, "复制空目录", true, {224, 282, 84, 15});

    batchSplitButton = MakeSpeedButton(p, settings_keys::kBatchSplitButton, "批量分割",
                                       QStyle::SP_FileDialogDetailedView, {320, 365, 161, 41});
    batchGridButton = MakeSpeedButton(p, settings_keys::kBatchGridButton, "批量添加网格",
                                      QStyle::SP_FileDialogListView, {571, 365, 161, 41});

    mirrorView = Named(new ImageView(p), settings_keys::kMirrorView, {800, 272, 105, 105});
    mirrorView->hide();
}

// One chain: the other-files radio buttons, the five edits from the output directory up to the
// split tags, every item of the three type groups, then the checks and radios in the order listed.
void BatchPage::setTabOrder() {
    std::vector<QWidget*> order;
    for (int i = 0; i < otherFilesGroup->count(); ++i) order.push_back(otherFilesGroup->button(i));
    for (QWidget* edit :
         std::initializer_list<QWidget*>{outputDirEdit, inputDirEdit, mirrorTopBottomTagsEdit,
                                         mirrorLeftRightTagsEdit, splitTagsEdit})
        order.push_back(edit);
    for (CheckGroup* group :
         {mirrorLeftRightTypesGroup, mirrorTopBottomTypesGroup, splitTypesGroup})
        for (int i = 0; i < group->count(); ++i) order.push_back(group->item(i));
    for (QWidget* last :
         std::initializer_list<QWidget*>{mirrorLeftRightCheck, mirrorTopBottomCheck, splitAllRadio,
                                         splitTaggedRadio, copyEmptyDirsCheck})
        order.push_back(last);
    // Links each widget to the next, so n widgets take n - 1 calls; an empty or one-item list
    // links nothing.
    for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void BatchPage::wireEvents() {
    // Each click is not handled at once but handed to RunCommand, as is every other command in
    // this page.
    connect(inputDirEdit, &ButtonEdit::buttonClicked, this,
            [this] { RunCommand([this] { onChooseInputDir(); }); });
    connect(outputDirEdit, &ButtonEdit::buttonClicked, this,
            [this] { RunCommand([this] { onChooseOutputDir(); }); });
    connect(batchSplitButton, &QToolButton::clicked, this,
            [this] { RunCommand([this] { onBatchSplitClicked(); }); });
    connect(batchGridButton, &QToolButton::clicked, this,
            [this] { RunCommand([this] { onBatchGridClicked(); }); });
}

bool BatchPage::eventFilter(QObject* watched, QEvent* event) {
    // Only resizes of the panel are acted on, and the base filter's result is returned, so the
    // event still reaches the panel.
    if (watched == panel && event->type() == QEvent::Resize) placeDirectoryBoxes();
    return QObject::eventFilter(watched, event);
}

// The directory boxes stretch with the page, keeping their distance to its right edge.
void BatchPage::placeDirectoryBoxes() {
    // The floor of 20 keeps the boxes visible when the panel is narrower than 100 pixels.
    const int width = qMax(panel->width() - kDirectoryBoxLeft - kDirectoryBoxRightMargin, 20);
    for (ButtonEdit* box : {inputDirEdit, outputDirEdit}) box->resize(width, box->height());
}

BatchOptions BatchPage::optionsFromControls() const {
    BatchOptions options;
    options.inputDir = Utf8(inputDirEdit->text());
    options.outputDir = Utf8(outputDirEdit->text());
    options.splitTypes = splitTypesGroup->checkedItems();
    options.mirrorLrTypes = mirrorLeftRightTypesGroup->checkedItems();
    options.mirrorTbTypes = mirrorTopBottomTypesGroup->checkedItems();
    options.mirrorLeftRight = mirrorLeftRightCheck->isChecked();
    options.mirrorTopBottom = mirrorTopBottomCheck->isChecked();
    options.taggedOnly = splitTaggedRadio->isChecked();
    options.splitTags = Utf8(splitTagsEdit->text());
    options.mirrorLrTags = Utf8(mirrorLeftRightTagsEdit->text());
    options.mirrorTbTags = Utf8(mirrorTopBottomTagsEdit->text());
    // Copying the other files is chosen only by the second radio item; any other index, including
    // none, means no copying.
    options.copyOthers = otherFilesGroup->itemIndex() == 1;
    options.copyEmptyDirs = copyEmptyDirsCheck->isChecked();
    return options;
}

void BatchPage::showNotice(const QString& text) {
    if (host_.notice)
        host_.notice(text);
    else
        MsgBox(text);
}

// newStyle is passed through unchanged to either chooser: false for the input directory, true for
// the output directory.
QString BatchPage::chooseDirectory(const QString& title, bool newStyle) {
    return host_.selectDir ? host_.selectDir(title, newStyle) : SelectDir(title, newStyle);
}

void BatchPage::onChooseInputDir() {
    const QString dir = chooseDirectory(Text(texts::kChooseInputDir), false);
    if (!dir.isEmpty()) inputDirEdit->setText(dir);
}

void BatchPage::onChooseOutputDir() {
    const QString dir = chooseDirectory(Text(texts::kChooseOutputDir), true);
    if (!dir.isEmpty()) outputDirEdit->setText(dir);
}

bool BatchPage::prepareRun(BatchOptions& options) {
    // Every edit of the main window is trimmed first, or of the page's own window when the host
    // gives none, so the options are read from trimmed texts.
    TrimFormEdits(host_.mainWindow ? host_.mainWindow : page_->window());
    options = optionsFromControls();
    // The boxes show the normalised texts as far as the checks got, before any notice.
    const auto writeBack = [this, &options] {
        const QString input = FromUtf8(options.inputDir);
        const QString output = FromUtf8(options.outputDir);
        if (inputDirEdit->text() != input) inputDirEdit->setText(input);
        if (outputDirEdit->text() != output) outputDirEdit->setText(output);
    };
    // Writing back before each notice means the boxes already show the checked paths while the
    // message box waits; writeBack and options are captured by reference and outlive this sink.
    NoticeBox notices([this, &writeBack](const QString& text) {
        writeBack();
        showNotice(text);
    });
    const bool valid = ValidateBatchDirectories(options, notices);
    // Covers validation that ends with no notice at all, valid or not.
    writeBack();
    return valid;
}

void BatchPage::runBatch(const BatchRun& run) {
    BatchOptions options;
    // Nothing runs and no busy state is entered when the directories do not pass.
    if (!prepareRun(options)) return;
    // The option bar is read while the window is still enabled, as the user left it.
    const SplitOptions split = host_.splitOptions ? host_.splitOptions() : SplitOptions{};
    const LineOptions line = host_.lineOptions ? host_.lineOptions() : LineOptions{};
    // The running-command guard and busy pointer live until the run returns, and are released in
    // reverse order on return or on an exception.
    const RunningCommand running(host_.mainWindow);
    const BusyPointer busy;
    NoticeBox notices([this](const QString& text) { showNotice(text); });
    // A host without a progress sink gets the page's own noProgress_, so run always receives a
    // valid reference.
    run(options, split, line, host_.progress ? *host_.progress : noProgress_, notices);
}

void BatchPage::onBatchSplitClicked() {
    // Splitting ignores the line options; the options are passed on as the run was given them.
    runBatch([](BatchOptions& options, const SplitOptions& split, const LineOptions&,
                ProgressSink& progress,
                NoticeSink& notices) { RunBatchSplit(options, split, progress, notices); });
}

void BatchPage::onBatchGridClicked() {
    runBatch([](BatchOptions& options, const SplitOptions& split, const LineOptions& line,
                ProgressSink& progress, NoticeSink& notices) {
        // Only the split mode reaches the grid run, with the line options beside it.
        RunBatchGrid(options, split.mode, line, progress, notices);
    });
}

}  // namespace sliceva
