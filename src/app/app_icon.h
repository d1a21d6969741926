#pragma once
// The program's icon, in every size the desktop entry installs, built into the program so
// that the window has it wherever it runs from.
#include <QIcon>

namespace sliceva {

QIcon AppIcon();

}  // namespace sliceva
