/*
 * Relays a click on the trailing folder action, and optionally a double click in the box, as the
 * buttonClicked signal.
 */
#include "app/button_edit.h"

#include <QAction>
#include <QMetaMethod>
#include <QStyle>
#include <QToolButton>

namespace sliceva {

ButtonEdit::ButtonEdit(QWidget* parent) : QLineEdit(parent) {
    button_ = addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    connect(button_, &QAction::triggered, this, &ButtonEdit::buttonClicked);
}

QToolButton* ButtonEdit::buttonWidget() const {
    // Qt creates its own tool button for the action, so the button is found among the children by
    // its default action; null if none matches.
    for (QToolButton* button : findChildren<QToolButton*>())
        if (button->defaultAction() == button_) return button;
    return nullptr;
}

bool ButtonEdit::hasDoubleClickHandler() const {
    return isSignalConnected(QMetaMethod::fromSignal(&ButtonEdit::doubleClicked));
}

void ButtonEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    QLineEdit::mouseDoubleClickEvent(event);
    emit doubleClicked();
    if (doubleClickRunsButton_) emit buttonClicked();
}

}  // namespace sliceva
