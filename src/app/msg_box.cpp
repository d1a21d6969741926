/*
 * Shows notices and tidies a form's edit boxes before a run. MsgBox builds its box on the stack
 * and blocks in exec until the user closes it. TrimFormEdits walks every widget under the form and
 * trims spin edits and free-standing line edits with TrimBlanks. Line edits that sit inside a spin
 * edit or combo box are skipped, so a composite control is touched only through its own text.
 */
#include "app/msg_box.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>

#include "app/spin_edit.h"
#include "support/user_texts.h"

namespace sliceva {

void MsgBox(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(texts::kNoticeCaption), text,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // The OK caption is replaced by the program's own text instead of the one Qt supplies.
    box.button(QMessageBox::Ok)->setText(QString::fromUtf8(texts::kOkButton));
    box.exec();
}

QString TrimBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= 0x20) ++first;
    while (last > first && text[last - 1].unicode() <= 0x20) --last;
    return text.mid(first, last - first);
}

namespace {
// A line edit that is the inner part of another control belongs to that control.
bool IsInnerEdit(const QLineEdit* edit) {
    const QWidget* parent = edit->parentWidget();
    return qobject_cast<const SpinEdit*>(parent) || qobject_cast<const QComboBox*>(parent) ||
           qobject_cast<const QAbstractSpinBox*>(parent);
}
}  // namespace

void TrimFormEdits(QWidget* form) {
    const QList<QWidget*> children = form->findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (child->isHidden()) continue;
        // SpinEdit is tested first, so a spin edit is trimmed through its own text. Any line edit
        // inside it is then skipped by IsInnerEdit.
        if (auto* spin = qobject_cast<SpinEdit*>(child)) {
            spin->setText(TrimBlanks(spin->text()));
        } else if (auto* edit = qobject_cast<QLineEdit*>(child); edit && !IsInnerEdit(edit)) {
            const QString trimmed = TrimBlanks(edit->text());
            // The text is set only when it changed, because QLineEdit::setText also moves the
            // cursor to the end and clears the undo history.
            if (trimmed != edit->text()) edit->setText(trimmed);
        }
    }
    QCoreApplication::processEvents();
}

}  // namespace sliceva
