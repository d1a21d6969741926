#include "app/folder_chooser.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>

#include "app/msg_box.h"

namespace sliceva {

QString ChosenDirectory(bool chosen, const QString& path) {
    if (!chosen) return {};
    QString dir = TrimBlanks(path);
    if (dir.isEmpty()) return {};
    if (!dir.endsWith(u'/')) dir += u'/';
    return dir;
}

namespace {

// Qt's own dialog rather than the desktop's: the same look and the same two presentations
// on every desktop, and the new-folder button can be offered or withheld.
void Prepare(QFileDialog& dialog, const QString& title) {
    dialog.setObjectName(QStringLiteral("SelectDir"));
    dialog.setWindowTitle(title);
    dialog.setLabelText(QFileDialog::LookIn, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDirectory(QDir::homePath());
}

QString Answer(const QFileDialog& dialog, int result) {
    const QStringList chosen = dialog.selectedFiles();
    return ChosenDirectory(result == QDialog::Accepted && !chosen.isEmpty(), chosen.value(0));
}

QString ClassicDialog(const QString& title) {
    // Every other window of the application is blocked while the dialog is open.
    QFileDialog dialog(QApplication::activeWindow());
    Prepare(dialog, title);
    dialog.setOption(QFileDialog::ReadOnly, true);  // no new-folder button
    dialog.setWindowModality(Qt::ApplicationModal);
    const int result = dialog.exec();
    return Answer(dialog, result);
}

QString NewStyleDialog(const QString& title) {
    // No owner and no modality: the application's windows stay usable meanwhile, and the
    // call still returns only with the user's answer.
    QFileDialog dialog(nullptr);
    Prepare(dialog, title);
    dialog.setSizeGripEnabled(true);
    dialog.setWindowModality(Qt::NonModal);
    QEventLoop loop;
    int result = QDialog::Rejected;
    QObject::connect(&dialog, &QDialog::finished, &loop, [&](int code) {
        result = code;
        loop.quit();
    });
    dialog.show();
    loop.exec();
    return Answer(dialog, result);
}

}  // namespace

QString SelectDir(const QString& title, bool newStyle) {
    return newStyle ? NewStyleDialog(title) : ClassicDialog(title);
}

}  // namespace sliceva
