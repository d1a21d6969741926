#pragma once
// Controls made the way the main window's design draws them, for the window and its pages.
#include <QSize>
#include <QStyle>

class QToolButton;
class QWidget;

namespace sliceva {

// A flat button with a standard picture and a caption, of a fixed size.
QToolButton* MakeSpeedButton(QWidget* parent, const char* name, const char* text,
                             QStyle::StandardPixmap picture, QSize size, Qt::ToolButtonStyle style);

}  // namespace sliceva
