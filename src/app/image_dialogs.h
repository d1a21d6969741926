#pragma once
// The image open and save dialogs of the main window: their filter lists and the file name
// each holds. The open dialog's file name is the current source image.
#include <QString>
#include <QStringList>

namespace sliceva {

// The filter lists as pairs of description and pattern separated by "|".
extern const char kOpenImageFilter[];
extern const char kSaveImageFilter[];

// Turns "desc|*.a;*.b|..." pairs into Qt's name filters, one per pair: "desc (*.a *.b)".
// A description that already ends in the pair's patterns in parentheses gets them in
// Qt's spelling instead of a second copy; "*.*" becomes "*", which on Linux also matches
// names without a dot. An unpaired trailing description is dropped.
QStringList QtNameFilters(const QString& pairs);

struct ImageFileDialog {
    QStringList nameFilters;  // the first one is selected when the dialog opens
    QString fileName;
    // Where the dialog starts while it holds no file name: the current picture's folder.
    QString directory;
};

ImageFileDialog OpenImageDialog();
ImageFileDialog SaveImageDialog();

}  // namespace sliceva
