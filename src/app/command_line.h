#pragma once
// The window's command line: an image named there (the desktop's "Open with") opens as a
// drop would.
#include <QStringList>

namespace sliceva {

class TForm1;

// With exactly one argument after the program name, opens that image (as an absolute
// path) right after the window's first tick has restored the options, once. Other
// command lines change nothing.
void OpenImageFromArguments(TForm1& form, const QStringList& arguments);

}  // namespace sliceva
