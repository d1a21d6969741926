#pragma once
// The result strip under the image: one item per tile written by the last split, its
// file name under a thumbnail that is made only when the item is first drawn, on a worker
// thread, so that a strip of thousands of tiles fills at once and scrolls freely.
#include <QHash>
#include <QImage>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QStandardItemModel>
#include <QString>
#include <QThreadPool>

class QListView;

namespace sliceva {

// The side of the square thumbnail box.
inline constexpr int kThumbnailSize = 100;

class ThumbnailModel : public QStandardItemModel {
    Q_OBJECT
public:
    // The item's full path (what the strip calls the item's file name).
    static constexpr int kFileNameRole = Qt::UserRole + 1;

    explicit ThumbnailModel(QObject* parent = nullptr);
    // Waits for the thumbnails being made.
    ~ThumbnailModel() override;

    // Appends an item for the file, captioned with its name and extension.
    QModelIndex appendFile(const QString& path);
    // Appends an item for each file, in order, in one step; returns the last one's index
    // (invalid for an empty list).
    QModelIndex appendFiles(const QStringList& paths);
    QString fileNameAt(const QModelIndex& index) const;
    // Whether the item's thumbnail has been loaded yet (tried, at least).
    bool thumbnailLoaded(const QModelIndex& index) const;

    // Thumbnails are made for screens of this many device pixels per pixel.
    void setDevicePixelRatio(qreal ratio);

    // The decoration is asked for when the view first draws the item: until the worker has
    // made the thumbnail it is the empty box, then the thumbnail, kept with the item.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    void thumbnailReady(const QModelIndex& index);

private:
    void requestThumbnail(const QModelIndex& index) const;
    void deliver(quint64 request, const QImage& picture);

    mutable QThreadPool workers_;
    mutable QHash<quint64, QPersistentModelIndex> pending_;
    mutable quint64 nextRequest_ = 0;
    mutable QPixmap emptyBox_;
    qreal ratio_ = 1;
};

// The picture of a file reduced to fit the box (in device pixels), aspect kept; a null
// image when the file cannot be read.
QImage LoadThumbnail(const QString& path, int box = kThumbnailSize);

// The thumbnail box as the strip shows it: the picture centred with a black frame round
// it, or the empty frame for a null picture; `ratio` device pixels per pixel.
QPixmap ThumbnailBox(const QImage& picture, qreal ratio = 1);

// The path of the strip's selected item, or "" when none is selected.
QString SelectedFileName(const QListView* strip);

// Shows the file in the desktop's file manager, selected; the folder alone when no file
// manager answers the request.
void ShowFileInFolder(const QString& path);
// Opens the file in the program the desktop associates with it.
void OpenFileWithDesktop(const QString& path);

}  // namespace sliceva
