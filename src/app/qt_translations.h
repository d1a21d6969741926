#pragma once
// Qt's own dialogs (open, save, colour, folder, the buttons of message boxes) speak the
// program's language, Chinese, whatever the locale the program starts under.
class QCoreApplication;

namespace sliceva {

// Loads Qt's Chinese translations (qtbase_zh_CN) into the application. False when they are
// not installed; the dialogs then stay in Qt's English.
bool InstallQtTranslations(QCoreApplication& app);

}  // namespace sliceva
