/*
 * Builds flat, auto-raised tool buttons of a fixed size, with a caption and an icon from the
 * parent's style.
 */
#include "app/window_controls.h"

#include <QToolButton>
#include <QWidget>

namespace sliceva {

QToolButton* MakeSpeedButton(QWidget* parent, const char* name, const char* text,
                             QStyle::StandardPixmap picture, QSize size,
                             Qt::ToolButtonStyle style) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(QString::fromUtf8(text));
    // The parent is dereferenced for its style, so a null parent cannot be passed.
    button->setIcon(parent->style()->standardIcon(picture));
    button->setToolButtonStyle(style);
    button->setAutoRaise(true);
    button->setFixedSize(size);
    return button;
}

}  // namespace sliceva
