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
#include "batch/batch_runs.h"

namespace sliceva {

namespace {

// Tag 99: the window's skin leaves these controls in their native look.
constexpr int kNativeLookTag = 99;
// The directory boxes keep this distance to the right edge of the page.
constexpr int kDirectoryBoxLeft = 64;
constexpr int kDirectoryBoxRightMargin = 16;

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }
std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }
QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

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

CheckGroup* MakeCheckGroup(QWidget* parent, const char* name, const char* title, int left,
                           int top) {
    QStringList items;
    for (const char* item : kBatchTypeItems) items << QLatin1String(item);
    auto* group = new CheckGroup(Text(title), items, parent);
    group->setProperty(kTagProperty, kNativeLookTag);
    return Named(group, name, QRect(left, top, 145, group->sizeHint().height()));
}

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

BatchPage::BatchPage(QWidget* page, BatchHost host)
    : QObject(page), page_(page), host_(std::move(host)) {
    BuildControls();
    SetTabOrder();
    WireEvents();
}

void BatchPage::BuildControls() {
    RzPanel3 = new QFrame(page_);
    RzPanel3->setObjectName(QStringLiteral("RzPanel3"));
    RzPanel3->setFrameShape(QFrame::NoFrame);
    QLayout* fill = page_->layout();
    if (!fill) {
        fill = new QVBoxLayout(page_);
        fill->setContentsMargins(0, 0, 0, 0);
    }
    fill->addWidget(RzPanel3);

    QWidget* p = RzPanel3;
    RzCheckBox3 = MakeCheckBox(p, "RzCheckBox3", "水平翻转图像", false, {24, 30, 97, 15});
    RzCheckBox4 = MakeCheckBox(p, "RzCheckBox4", "垂直翻转图像", false, {24, 62, 97, 15});
    RzCheckGroup1 = MakeCheckGroup(p, "RzCheckGroup1", "分割图像类型", 168, 6);
    RzCheckGroup2 = MakeCheckGroup(p, "RzCheckGroup2", "水平翻转图像类型", 323, 6);
    RzCheckGroup3 = MakeCheckGroup(p, "RzCheckGroup3", "垂直翻转图像类型", 478, 6);

    // Siblings, so they exclude each other. Their choice is not kept between runs: every
    // start begins with "全分割".
    RzRadioButton1 = Named(new QRadioButton(Text("全分割"), p), "RzRadioButton1", {7, 125, 58, 15});
    RzRadioButton2 =
        Named(new QRadioButton(Text("只分割标识目录"), p), "RzRadioButton2", {79, 125, 110, 15});
    RzRadioButton1->setChecked(true);
    for (QRadioButton* radio : {RzRadioButton1, RzRadioButton2})
        radio->setProperty(kUnstoredRadioProperty, true);

    Edit2 = Named(new QLineEdit(p), "Edit2", {192, 122, 245, 21});
    Label16 = MakeLabel(p, "Label16", "多目录用英文逗号分隔", {443, 128, 130, 13});
    QPalette blue = Label16->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    Label16->setPalette(blue);
    Label14 = MakeLabel(p, "Label14", "水平翻转目录标识", {8, 152, 104, 13});
    Edit3 = Named(new QLineEdit(p), "Edit3", {115, 145, 322, 21});
    Label15 = MakeLabel(p, "Label15", "垂直翻转目录标识", {8, 178, 104, 13});
    Edit4 = Named(new QLineEdit(p), "Edit4", {115, 171, 322, 21});

    Label11 = MakeLabel(p, "Label11", "输入目录", {8, 204, 52, 13});
    e_input = Named(new ButtonEdit(p), "e_input", {kDirectoryBoxLeft, 197, 1111, 21});
    Label12 = MakeLabel(p, "Label12", "输出目录", {8, 230, 52, 13});
    e_output = Named(new ButtonEdit(p), "e_output", {kDirectoryBoxLeft, 225, 1111, 21});

    RadioGroup1 = Named(new RadioGroup(Text("其他文件处理"), {Text("不复制"), Text("复制")}, 2, p),
                        "RadioGroup1", {8, 257, 313, 57});
    RadioGroup1->setItemIndex(1);
    // Inside the radio group's area, beside "复制"; made after the group so it lies on top.
    RzCheckBox5 = MakeCheckBox(p, "RzCheckBox5", "复制空目录", true, {224, 282, 84, 15});

    SpeedButton2 = MakeSpeedButton(p, "SpeedButton2", "批量分割", QStyle::SP_FileDialogDetailedView,
                                   {320, 365, 161, 41});
    SpeedButton4 = MakeSpeedButton(p, "SpeedButton4", "批量添加网格", QStyle::SP_FileDialogListView,
                                   {571, 365, 161, 41});

    iv = Named(new ImageView(p), "iv", {800, 272, 105, 105});
    iv->hide();

    RzPanel3->installEventFilter(this);
}

void BatchPage::SetTabOrder() {
    std::vector<QWidget*> order;
    for (int i = 0; i < RadioGroup1->count(); ++i) order.push_back(RadioGroup1->button(i));
    for (QWidget* edit : std::initializer_list<QWidget*>{e_output, e_input, Edit4, Edit3, Edit2})
        order.push_back(edit);
    for (CheckGroup* group : {RzCheckGroup2, RzCheckGroup3, RzCheckGroup1})
        for (int i = 0; i < group->count(); ++i) order.push_back(group->item(i));
    for (QWidget* last : std::initializer_list<QWidget*>{RzCheckBox3, RzCheckBox4, RzRadioButton1,
                                                         RzRadioButton2, RzCheckBox5})
        order.push_back(last);
    for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void BatchPage::WireEvents() {
    connect(e_input, &ButtonEdit::buttonClicked, this,
            [this] { RunCommand([this] { e_inputButtonClick(); }); });
    connect(e_output, &ButtonEdit::buttonClicked, this,
            [this] { RunCommand([this] { e_outputButtonClick(); }); });
    connect(SpeedButton2, &QToolButton::clicked, this,
            [this] { RunCommand([this] { SpeedButton2Click(); }); });
    connect(SpeedButton4, &QToolButton::clicked, this,
            [this] { RunCommand([this] { SpeedButton4Click(); }); });
}

bool BatchPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == RzPanel3 && event->type() == QEvent::Resize) PlaceDirectoryBoxes();
    return QObject::eventFilter(watched, event);
}

// The directory boxes stretch with the page, keeping their distance to its right edge.
void BatchPage::PlaceDirectoryBoxes() {
    const int width = qMax(RzPanel3->width() - kDirectoryBoxLeft - kDirectoryBoxRightMargin, 20);
    for (ButtonEdit* box : {e_input, e_output}) box->resize(width, box->height());
}

BatchOptions BatchPage::OptionsFromControls() const {
    BatchOptions options;
    options.inputDir = Utf8(e_input->text());
    options.outputDir = Utf8(e_output->text());
    options.splitTypes = RzCheckGroup1->checkedItems();
    options.mirrorLrTypes = RzCheckGroup2->checkedItems();
    options.mirrorTbTypes = RzCheckGroup3->checkedItems();
    options.mirrorLeftRight = RzCheckBox3->isChecked();
    options.mirrorTopBottom = RzCheckBox4->isChecked();
    options.taggedOnly = RzRadioButton2->isChecked();
    options.splitTags = Utf8(Edit2->text());
    options.mirrorLrTags = Utf8(Edit3->text());
    options.mirrorTbTags = Utf8(Edit4->text());
    options.copyOthers = RadioGroup1->itemIndex() == 1;
    options.copyEmptyDirs = RzCheckBox5->isChecked();
    return options;
}

void BatchPage::Notice(const QString& text) {
    if (host_.notice)
        host_.notice(text);
    else
        MsgBox(text);
}

QString BatchPage::ChooseDirectory(const QString& title, bool newStyle) {
    return host_.selectDir ? host_.selectDir(title, newStyle) : SelectDir(title, newStyle);
}

void BatchPage::e_inputButtonClick() {
    const QString dir = ChooseDirectory(Text("请选择输入目录"), false);
    if (!dir.isEmpty()) e_input->setText(dir);
}

void BatchPage::e_outputButtonClick() {
    const QString dir = ChooseDirectory(Text("请选择输出目录"), true);
    if (!dir.isEmpty()) e_output->setText(dir);
}

bool BatchPage::PrepareRun(BatchOptions& options) {
    TrimFormEdits(host_.mainWindow ? host_.mainWindow : page_->window());
    options = OptionsFromControls();
    // The boxes show the normalised texts as far as the checks got, before any notice.
    const auto writeBack = [this, &options] {
        const QString input = FromUtf8(options.inputDir);
        const QString output = FromUtf8(options.outputDir);
        if (e_input->text() != input) e_input->setText(input);
        if (e_output->text() != output) e_output->setText(output);
    };
    NoticeBox notices([this, &writeBack](const QString& text) {
        writeBack();
        Notice(text);
    });
    const bool valid = ValidateBatchDirectories(options, notices);
    writeBack();
    return valid;
}

void BatchPage::SpeedButton2Click() {
    BatchOptions options;
    if (!PrepareRun(options)) return;
    const SplitOptions split = host_.splitOptions ? host_.splitOptions() : SplitOptions{};
    const RunningCommand running(host_.mainWindow);
    const BusyPointer busy;
    NoticeBox notices([this](const QString& text) { Notice(text); });
    RunBatchSplit(options, split, host_.progress ? *host_.progress : noProgress_, notices);
}

void BatchPage::SpeedButton4Click() {
    BatchOptions options;
    if (!PrepareRun(options)) return;
    const SplitOptions split = host_.splitOptions ? host_.splitOptions() : SplitOptions{};
    const LineOptions line = host_.lineOptions ? host_.lineOptions() : LineOptions{};
    const RunningCommand running(host_.mainWindow);
    const BusyPointer busy;
    NoticeBox notices([this](const QString& text) { Notice(text); });
    RunBatchGrid(options, split.mode, line, host_.progress ? *host_.progress : noProgress_,
                 notices);
}

}  // namespace sliceva
