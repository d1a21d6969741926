#pragma once
// Two group boxes of choices: a check group (any number of items checked) and a radio
// group (at most one item chosen), both with captions fixed at construction.
#include <QGroupBox>
#include <QStringList>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QRadioButton;

namespace sliceva {

class CheckGroup : public QGroupBox {
    Q_OBJECT
public:
    CheckGroup(const QString& title, const QStringList& items, QWidget* parent = nullptr);

    int count() const { return int(items_.size()); }
    QCheckBox* item(int index) const { return items_.at(index); }
    QString itemText(int index) const;
    bool isItemChecked(int index) const;
    void setItemChecked(int index, bool checked);

    // Captions of the checked items, in item order.
    QStringList checkedTexts() const;
    std::vector<std::string> checkedItems() const;

private:
    std::vector<QCheckBox*> items_;
};

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& title, const QStringList& items, int columns,
               QWidget* parent = nullptr);

    int count() const { return int(buttons_.size()); }
    QRadioButton* button(int index) const { return buttons_.at(index); }
    // Index of the chosen item; -1 when none is chosen.
    int itemIndex() const;
    // Values beyond the items are brought to the nearest end; -1 and below clear the choice.
    void setItemIndex(int index);

signals:
    void itemIndexChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrangeButtons();

    std::vector<QRadioButton*> buttons_;
    QButtonGroup* group_ = nullptr;
    int columns_ = 1;
};

}  // namespace sliceva
