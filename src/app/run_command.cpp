/*
 * Runs a command and shows any standard exception it throws in a modal critical box over the
 * active window.
 */
#include "app/run_command.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "support/user_texts.h"

namespace sliceva {

void ShowErrorBox(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(texts::MainCaption()), message,
                    QMessageBox::Ok, QApplication::activeWindow());
    // The OK button carries the program's own text, not Qt's.
    box.button(QMessageBox::Ok)->setText(QString::fromUtf8(texts::kOkButton));
    box.exec();
}

void RunCommand(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        ShowErrorBox(QString::fromUtf8(e.what()));
    }
}

}  // namespace sliceva
