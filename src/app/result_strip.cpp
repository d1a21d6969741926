#include "app/result_strip.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <exception>

#include "imaging/image_io.h"
#include "support/path_text.h"

namespace sliceva {

namespace {

constexpr int kThumbnailRole = Qt::UserRole + 2;

// Nearest-neighbour sampling down to about twice the box, then a smooth reduction: quick
// for a large tile, and still clean at thumbnail size.
QImage Reduce(const Bitmap& source, int box) {
    const Bitmap copy = source.format() == PixelFormat::Rgb24 ? Bitmap() : source.toRgb24();
    const Bitmap& rgb = source.format() == PixelFormat::Rgb24 ? source : copy;
    const double scale = std::min({1.0, 2.0 * box / rgb.width(), 2.0 * box / rgb.height()});
    const int w = std::max(1, int(std::lround(rgb.width() * scale)));
    const int h = std::max(1, int(std::lround(rgb.height() * scale)));
    QImage sampled(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = rgb.row(int(int64_t(y) * rgb.height() / h));
        auto* out = reinterpret_cast<QRgb*>(sampled.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = row + size_t(int64_t(x) * rgb.width() / w) * 3;
            out[x] = qRgb(p[0], p[1], p[2]);
        }
    }
    return sampled.scaled(box, box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The picture centred in the box with a black frame around it; an empty frame for a file
// that could not be read, so that every item keeps the same size.
QPixmap ThumbnailBox(const QImage& picture) {
    QPixmap box(kThumbnailSize, kThumbnailSize);
    box.fill(Qt::transparent);
    QPainter painter(&box);
    QRect frame(0, 0, kThumbnailSize, kThumbnailSize);
    if (!picture.isNull()) {
        frame = QRect(
            QPoint((kThumbnailSize - picture.width()) / 2, (kThumbnailSize - picture.height()) / 2),
            picture.size());
        painter.drawImage(frame.topLeft(), picture);
    }
    painter.setPen(Qt::black);
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    return box;
}

}  // namespace

QImage LoadThumbnail(const QString& path, int box) {
    try {
        Bitmap bitmap;
        IOParams params;
        if (!LoadImage(path.toStdString(), bitmap, params) || bitmap.empty()) return {};
        return Reduce(bitmap, box);
    } catch (const std::exception&) {
        return {};  // a file that cannot be opened has no thumbnail; nothing to report
    }
}

ThumbnailModel::ThumbnailModel(QObject* parent) : QStandardItemModel(parent) {}

QModelIndex ThumbnailModel::appendFile(const QString& path) {
    auto* item = new QStandardItem(QString::fromStdString(FileNameOf(path.toStdString(), true)));
    item->setData(path, FileNameRole);
    item->setEditable(false);
    item->setDragEnabled(false);
    item->setDropEnabled(false);
    appendRow(item);
    return item->index();
}

QString ThumbnailModel::fileNameAt(const QModelIndex& index) const {
    return index.isValid() ? index.data(FileNameRole).toString() : QString();
}

bool ThumbnailModel::thumbnailLoaded(const QModelIndex& index) const {
    return index.isValid() && QStandardItemModel::data(index, kThumbnailRole).isValid();
}

QVariant ThumbnailModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DecorationRole || !index.isValid())
        return QStandardItemModel::data(index, role);
    QVariant thumbnail = QStandardItemModel::data(index, kThumbnailRole);
    if (!thumbnail.isValid()) {
        thumbnail = ThumbnailBox(LoadThumbnail(fileNameAt(index)));
        // Kept with the item without announcing a change: the view asking is about to draw
        // exactly this.
        auto* self = const_cast<ThumbnailModel*>(this);
        const QSignalBlocker quiet(self);
        self->itemFromIndex(index)->setData(thumbnail, kThumbnailRole);
    }
    return thumbnail;
}

QString SelectedFileName(const QListView* strip) {
    const QModelIndexList selected =
        strip->selectionModel() ? strip->selectionModel()->selectedIndexes() : QModelIndexList();
    if (selected.isEmpty()) return {};
    return selected.first().data(ThumbnailModel::FileNameRole).toString();
}

void ShowFileInFolder(const QString& path) {
    // The freedesktop file-manager interface opens the folder with the file selected.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage) return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void OpenFileWithDesktop(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace sliceva
