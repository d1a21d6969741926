#pragma once
// The result strip under the image: one item per tile written by the last split, its
// file name under a thumbnail that is loaded only when the item is first drawn.
#include <QImage>
#include <QStandardItemModel>
#include <QString>

class QListView;

namespace sliceva {

// The side of the square thumbnail box.
inline constexpr int kThumbnailSize = 100;

class ThumbnailModel : public QStandardItemModel {
    Q_OBJECT
public:
    // The item's full path (what the strip calls the item's file name).
    static constexpr int FileNameRole = Qt::UserRole + 1;

    explicit ThumbnailModel(QObject* parent = nullptr);

    // Appends an item for the file, captioned with its name and extension.
    QModelIndex appendFile(const QString& path);
    QString fileNameAt(const QModelIndex& index) const;
    // Whether the item's thumbnail has been loaded yet (tried, at least).
    bool thumbnailLoaded(const QModelIndex& index) const;

    // The decoration is loaded on first request, that is when the view first draws the
    // item; it is kept with the item from then on.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

// The picture of a file reduced to fit the box, aspect kept; a null image when the file
// cannot be read.
QImage LoadThumbnail(const QString& path, int box = kThumbnailSize);

// The path of the strip's selected item, or "" when none is selected.
QString SelectedFileName(const QListView* strip);

// Shows the file in the desktop's file manager, selected; the folder alone when no file
// manager answers the request.
void ShowFileInFolder(const QString& path);
// Opens the file in the program the desktop associates with it.
void OpenFileWithDesktop(const QString& path);

}  // namespace sliceva
