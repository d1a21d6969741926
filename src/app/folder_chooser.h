#pragma once
// Picking a directory. The answer is the full path with exactly one trailing "/", or the
// empty text when the user cancelled.
#include <QString>

namespace sliceva {

// Classic (newStyle false): modal over the whole application, owned by the active window,
// without a way to make folders. New style: a window of its own while the application's
// windows stay usable, with a button that makes a new folder. Both start at the home
// directory with nothing preselected. Shows no message of its own.
QString SelectDir(const QString& title, bool newStyle);

// The dialog's answer in the form the callers expect: trimmed of blanks and control
// characters, "/" appended when missing; "" when nothing was chosen or the path is blank.
QString ChosenDirectory(bool chosen, const QString& path);

}  // namespace sliceva
