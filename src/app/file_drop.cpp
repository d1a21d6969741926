/*
 * Helpers for the window's drag and drop: whether a drag carries URLs, the dropped names, and
 * whether a path's content is a readable image format.
 */
#include "app/file_drop.h"

#include <QMimeData>
#include <QUrl>

#include "imaging/image_io.h"
#include "support/error.h"

namespace sliceva {

bool CarriesFiles(const QMimeData* mime) { return mime && mime->hasUrls(); }

QStringList DroppedFileNames(const QMimeData* mime) {
    QStringList names;
    if (!CarriesFiles(mime)) return names;
    for (const QUrl& url : mime->urls())
        names << (url.isLocalFile() ? url.toLocalFile() : url.toString());
    return names;
}

bool IsImageContent(const QString& path) {
    if (path.isEmpty()) return false;
    try {
        // Only Error from the format check counts as "not an image"; any other exception passes
        // through to the caller.
        return !DetectFormat(path.toStdString()).empty();
    } catch (const Error&) {
        return false;  // a folder, a missing or unreadable file: nothing to open
    }
}

}  // namespace sliceva
