#pragma once
// Notices and the tidying of a form's edit boxes before a run.
#include <QString>

class QWidget;

namespace sliceva {

// A modal notice with the caption "提示", one OK button and no icon, kept above all other
// windows. Owned by the application's active window, or by none when no window is active.
// Returns when the user closes it.
void MsgBox(const QString& text);

// The text without its leading and trailing characters at or below the blank (blanks and
// control characters). Other white space, such as the ideographic space, is kept.
QString TrimBlanks(const QString& text);

// Trims the text of every edit box and spin edit the form owns, in child order, whose own
// visibility flag is set (the visibility of its parents is not consulted), then processes
// pending events once so that the edits repaint. The edit boxes inside other controls
// (an editable combo box, Qt's own spin boxes) are left alone.
void TrimFormEdits(QWidget* form);

}  // namespace sliceva
