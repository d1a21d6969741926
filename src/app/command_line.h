#pragma once
// The window's command line: an image named there (the desktop's "Open with") opens as a
// drop would.
#include <QString>
#include <QStringList>

namespace sliceva {

class MainWindow;

// The image a command line names: with exactly one argument after the program name, that
// argument as an absolute path; "" for any other command line.
QString ImageFromArguments(const QStringList& arguments);

// Opens the image the command line names right after the window's first tick has restored
// the options, once. Other command lines change nothing.
void OpenImageFromArguments(MainWindow& form, const QStringList& arguments);

}  // namespace sliceva
