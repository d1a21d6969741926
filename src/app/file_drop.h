#pragma once
// Files dropped on the main window. The window takes a drop of exactly one file, on the
// single-split page, when the file's content is an image format the program reads;
// every other drop is ignored without a word.
#include <QString>
#include <QStringList>

class QMimeData;

namespace sliceva {

// Whether a drag carries file names at all (the window accepts such drags; what it does
// with the drop is decided when it lands).
bool CarriesFiles(const QMimeData* mime);

// The dropped names in the drop's order: local paths; an address that is no local file
// keeps its text and counts as a file, which no image test accepts.
QStringList DroppedFileNames(const QMimeData* mime);

// Whether the content shows an image format the program reads, whatever the name says.
// False for folders, missing files and files of any other kind.
bool IsImageContent(const QString& path);

}  // namespace sliceva
