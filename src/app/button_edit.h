#pragma once
// An edit box with a folder button at its trailing end.
#include <QLineEdit>

class QAction;
class QToolButton;

namespace sliceva {

class ButtonEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ButtonEdit(QWidget* parent = nullptr);

    QAction* buttonAction() const { return button_; }
    // The tool button Qt shows for the action (what the user clicks).
    QToolButton* buttonWidget() const;

    // When set, a double click in the box also does what the button does. The restored
    // state turns this on for boxes that have no double-click handler of their own.
    void setDoubleClickRunsButton(bool on) { doubleClickRunsButton_ = on; }
    bool doubleClickRunsButton() const { return doubleClickRunsButton_; }
    bool hasDoubleClickHandler() const;

signals:
    void buttonClicked();
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QAction* button_ = nullptr;
    bool doubleClickRunsButton_ = false;
};

}  // namespace sliceva
