#include "app/check_group.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

namespace sliceva {

CheckGroup::CheckGroup(const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent) {
    auto* column = new QVBoxLayout(this);
    // Four items and the title fit above the radio buttons that start 119 pixels lower.
    column->setContentsMargins(8, 0, 8, 2);
    column->setSpacing(0);
    for (const QString& text : items) {
        auto* box = new QCheckBox(text, this);
        items_.push_back(box);
        column->addWidget(box);
    }
}

QString CheckGroup::itemText(int index) const { return items_.at(index)->text(); }

bool CheckGroup::isItemChecked(int index) const { return items_.at(index)->isChecked(); }

void CheckGroup::setItemChecked(int index, bool checked) { items_.at(index)->setChecked(checked); }

QStringList CheckGroup::checkedTexts() const {
    QStringList texts;
    for (const QCheckBox* box : items_)
        if (box->isChecked()) texts << box->text();
    return texts;
}

std::vector<std::string> CheckGroup::checkedItems() const {
    std::vector<std::string> texts;
    for (const QString& text : checkedTexts()) texts.push_back(text.toStdString());
    return texts;
}

RadioGroup::RadioGroup(const QString& title, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(title, parent), columns_(std::max(columns, 1)) {
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    for (const QString& text : items) {
        auto* button = new QRadioButton(text, this);
        group_->addButton(button, int(buttons_.size()));
        buttons_.push_back(button);
    }
    connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) emit itemIndexChanged(id);
    });
    arrangeButtons();
}

int RadioGroup::itemIndex() const { return group_->checkedId(); }

void RadioGroup::setItemIndex(int index) {
    if (buttons_.empty()) return;
    index = std::min(index, count() - 1);
    if (index >= 0) {
        buttons_[size_t(index)]->setChecked(true);
        return;
    }
    if (QAbstractButton* checked = group_->checkedButton()) {
        // An exclusive group refuses to uncheck its last button.
        group_->setExclusive(false);
        checked->setChecked(false);
        group_->setExclusive(true);
        emit itemIndexChanged(-1);
    }
}

void RadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    arrangeButtons();
}

// Columns of equal width filled top to bottom below the caption, as the window's radio
// groups lay out their items; each button only as wide as its caption needs, so that a
// control placed beside an item inside the group's area stays clickable.
void RadioGroup::arrangeButtons() {
    if (buttons_.empty()) return;
    const int textHeight = QFontMetrics(font()).height();
    const int perColumn = (count() + columns_ - 1) / columns_;
    const int columnWidth = std::max((width() - 10) / columns_, 0);
    const int free = std::max(height() - textHeight - 5, perColumn);
    const int rowHeight = free / perColumn;
    const int topMargin = textHeight + 1 + (free % perColumn) / 2;
    for (int i = 0; i < count(); ++i) {
        QRadioButton* button = buttons_[size_t(i)];
        const int w = std::min(columnWidth, button->sizeHint().width());
        button->setGeometry((i / perColumn) * columnWidth + 8,
                            (i % perColumn) * rowHeight + topMargin, w, rowHeight);
    }
}

}  // namespace sliceva
