#include "app/result_strip.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <exception>

#include "imaging/preview.h"
#include "support/path_text.h"

namespace sliceva {

namespace {

constexpr int kThumbnailRole = Qt::UserRole + 2;
// Set once a thumbnail has been asked of the workers.
constexpr int kRequestedRole = Qt::UserRole + 3;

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

}  // namespace

QImage LoadThumbnail(const QString& path, int box) {
    try {
        // A preview of twice the box: a tile of a huge picture is never decoded whole.
        Preview preview;
        if (!ReadPreview(path.toStdString(), 2 * box, preview) || preview.pixels.empty()) return {};
        return Reduce(preview.pixels, box);
    } catch (const std::exception&) {
        return {};  // a file that cannot be opened has no thumbnail; nothing to report
    }
}

QPixmap ThumbnailBox(const QImage& picture, qreal ratio) {
    // Drawn in device pixels, so the frame stays one pixel thin on any screen.
    const int side = int(std::lround(kThumbnailSize * ratio));
    QPixmap box(side, side);
    box.fill(Qt::transparent);
    {
        QPainter painter(&box);
        QRect frame(0, 0, side, side);
        if (!picture.isNull()) {
            frame = QRect(QPoint((side - picture.width()) / 2, (side - picture.height()) / 2),
                          picture.size());
            painter.drawImage(frame.topLeft(), picture);
        }
        painter.setPen(Qt::black);
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
    }
    box.setDevicePixelRatio(ratio);
    return box;
}

ThumbnailModel::ThumbnailModel(QObject* parent) : QStandardItemModel(parent) {
    // Decoding is what takes the time; leave one core to the window where there are more.
    workers_.setMaxThreadCount(qMax(1, QThread::idealThreadCount() - 1));
}

ThumbnailModel::~ThumbnailModel() {
    workers_.clear();
    workers_.waitForDone();
}

namespace {

QStandardItem* FileItem(const QString& path) {
    auto* item = new QStandardItem(QString::fromStdString(FileNameOf(path.toStdString(), true)));
    item->setData(path, ThumbnailModel::kFileNameRole);
    item->setEditable(false);
    item->setDragEnabled(false);
    item->setDropEnabled(false);
    return item;
}

}  // namespace

QModelIndex ThumbnailModel::appendFile(const QString& path) {
    QStandardItem* item = FileItem(path);
    appendRow(item);
    return item->index();
}

QModelIndex ThumbnailModel::appendFiles(const QStringList& paths) {
    if (paths.isEmpty()) return {};
    QList<QStandardItem*> items;
    items.reserve(paths.size());
    for (const QString& path : paths) items << FileItem(path);
    // One insertion for the lot, so the view lays out once instead of once per item.
    invisibleRootItem()->appendRows(items);
    return index(rowCount() - 1, 0);
}

QString ThumbnailModel::fileNameAt(const QModelIndex& index) const {
    return index.isValid() ? index.data(kFileNameRole).toString() : QString();
}

bool ThumbnailModel::thumbnailLoaded(const QModelIndex& index) const {
    return index.isValid() && QStandardItemModel::data(index, kThumbnailRole).isValid();
}

void ThumbnailModel::setDevicePixelRatio(qreal ratio) {
    if (!(ratio > 0) || ratio == ratio_) return;
    ratio_ = ratio;
    // Thumbnails made for the other screen are made again as they are drawn.
    for (int row = 0; row < rowCount(); ++row) {
        QStandardItem* it = item(row);
        const QSignalBlocker quiet(this);
        it->setData(QVariant(), kThumbnailRole);
        it->setData(QVariant(), kRequestedRole);
    }
    pending_.clear();
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}

void ThumbnailModel::requestThumbnail(const QModelIndex& index) const {
    auto* self = const_cast<ThumbnailModel*>(this);
    {
        // Marked without announcing a change: nothing the view shows changes yet.
        const QSignalBlocker quiet(self);
        self->itemFromIndex(index)->setData(true, kRequestedRole);
    }
    const quint64 request = ++nextRequest_;
    pending_.insert(request, QPersistentModelIndex(index));
    const QString path = fileNameAt(index);
    const int box = int(std::lround(kThumbnailSize * ratio_));
    workers_.start([self, request, path, box] {
        const QImage picture = LoadThumbnail(path, box);
        // Handed to the model's thread; the model waits for its workers before it goes, so
        // it is still there to post to.
        QMetaObject::invokeMethod(
            self, [self, request, picture] { self->deliver(request, picture); },
            Qt::QueuedConnection);
    });
}

void ThumbnailModel::deliver(quint64 request, const QImage& picture) {
    const QPersistentModelIndex target = pending_.take(request);
    // The item went (the strip was emptied) or the thumbnail is wanted at another ratio.
    if (!target.isValid()) return;
    QStandardItem* it = itemFromIndex(target);
    if (!it) return;
    it->setData(ThumbnailBox(picture, ratio_), kThumbnailRole);  // announces the change
    emit thumbnailReady(target);
}

QVariant ThumbnailModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DecorationRole || !index.isValid())
        return QStandardItemModel::data(index, role);
    const QVariant thumbnail = QStandardItemModel::data(index, kThumbnailRole);
    if (thumbnail.isValid()) return thumbnail;
    if (!QStandardItemModel::data(index, kRequestedRole).isValid()) requestThumbnail(index);
    if (emptyBox_.isNull() || emptyBox_.devicePixelRatio() != ratio_)
        emptyBox_ = ThumbnailBox(QImage(), ratio_);
    return emptyBox_;
}

QString SelectedFileName(const QListView* strip) {
    const QModelIndexList selected =
        strip->selectionModel() ? strip->selectionModel()->selectedIndexes() : QModelIndexList();
    if (selected.isEmpty()) return {};
    return selected.first().data(ThumbnailModel::kFileNameRole).toString();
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
