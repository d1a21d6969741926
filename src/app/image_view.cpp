#include "app/image_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QThread>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace sliceva {

namespace {

// Zoomed-out pictures up to this many pixels are resampled once per zoom and then blitted;
// beyond it (a huge image only slightly reduced) each paint resamples just what it shows.
constexpr qint64 kScaledCacheLimit = qint64{32} << 20;
constexpr int kWheelNotch = 120;
// A region decoded for the zoom at 100 % and above reaches this fraction of the shown part
// beyond it on every side, so that scrolling a little needs no new decode.
constexpr int kRegionMarginDivisor = 4;

inline QRgb Blend(QRgb under, uint8_t r, uint8_t g, uint8_t b, unsigned alpha) {
    const unsigned keep = 255 - alpha;
    return qRgb(int((r * alpha + qRed(under) * keep + 127) / 255),
                int((g * alpha + qGreen(under) * keep + 127) / 255),
                int((b * alpha + qBlue(under) * keep + 127) / 255));
}

// Index of the first byte at or after `from` that is not 0, or `count`. Eight bytes at a
// time: a grid layer is almost all transparent.
int NextNonZero(const uint8_t* bytes, int from, int count) {
    int i = from;
    while (i + 8 <= count) {
        uint64_t eight;
        std::memcpy(&eight, bytes + i, 8);
        if (eight) break;
        i += 8;
    }
    while (i < count && !bytes[i]) ++i;
    return i;
}

int NextZero(const uint8_t* bytes, int from, int count) {
    while (from < count && bytes[from]) ++from;
    return from;
}

inline QRgb Opaque(const uint8_t* p) {
    return 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

// Draws one layer onto `out` at its position, by its pixels' alpha scaled by the layer's
// transparency; a layer without alpha at full transparency is a straight copy. The runs
// of pixels it drew on go into `spans` when given.
void DrawLayer(QImage& out, const Layer& layer, std::vector<ImageView::Span>* spans) {
    if (!layer.visible || layer.bitmap.empty() || layer.transparency == 0) return;
    const Bitmap rgbCopy =
        layer.bitmap.format() == PixelFormat::Rgb24 ? Bitmap() : layer.bitmap.toRgb24();
    const Bitmap& bitmap = layer.bitmap.format() == PixelFormat::Rgb24 ? layer.bitmap : rgbCopy;
    const int x0 = std::max(0, layer.x), y0 = std::max(0, layer.y);
    const int x1 = std::min(out.width(), layer.x + bitmap.width());
    const int y1 = std::min(out.height(), layer.y + bitmap.height());
    if (x0 >= x1 || y0 >= y1) return;
    const bool hasAlpha = bitmap.hasAlpha();
    const unsigned layerAlpha = layer.transparency;
    const int count = x1 - x0;
    for (int y = y0; y < y1; ++y) {
        const int sy = y - layer.y;
        const uint8_t* src = bitmap.row(sy) + size_t(x0 - layer.x) * 3;
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y)) + x0;
        if (!hasAlpha && layerAlpha == 255) {
            for (int i = 0; i < count; ++i) dst[i] = Opaque(src + size_t(i) * 3);
            if (spans) spans->push_back({y, x0, x1});
            continue;
        }
        const uint8_t* alpha = hasAlpha ? bitmap.alphaRow(sy) + (x0 - layer.x) : nullptr;
        for (int i = alpha ? NextNonZero(alpha, 0, count) : 0; i < count;) {
            const int end = alpha ? NextZero(alpha, i, count) : count;
            for (int k = i; k < end; ++k) {
                unsigned a = alpha ? alpha[k] : 255;
                if (layerAlpha != 255) a = (a * layerAlpha + 127) / 255;
                const uint8_t* p = src + size_t(k) * 3;
                if (a == 255)
                    dst[k] = Opaque(p);
                else if (a != 0)
                    dst[k] = Blend(dst[k], p[0], p[1], p[2], a);
            }
            if (spans) spans->push_back({y, x0 + i, x0 + end});
            i = alpha ? NextNonZero(alpha, end, count) : count;
        }
    }
}

QImage Compose(const LayeredImage& image, std::vector<ImageView::Span>* overlaySpans) {
    const Bitmap& base = image.image().bitmap;
    if (base.empty()) return {};
    QImage out(base.width(), base.height(), QImage::Format_RGB32);
    if (out.isNull()) return {};  // no memory for the picture: the view stays empty
    // Only an image with transparent parts shows the ground through.
    if (base.hasAlpha() || image.image().transparency != 255 || !image.image().visible)
        out.fill(QColor(image.background.r, image.background.g, image.background.b));
    for (size_t i = 0; i < image.layers.size(); ++i)
        DrawLayer(out, image.layers[i], i == 0 ? nullptr : overlaySpans);
    return out;
}

// Whether the image layer alone covers the picture opaquely, pixel for pixel, so that
// parts of the picture can be restored from it.
bool PlainImageLayer(const Layer& layer, const QImage& picture) {
    return layer.visible && layer.transparency == 255 && !layer.bitmap.hasAlpha() &&
           layer.bitmap.format() == PixelFormat::Rgb24 && layer.x == 0 && layer.y == 0 &&
           picture.size() == QSize(layer.bitmap.width(), layer.bitmap.height());
}

}  // namespace

QImage ComposeLayers(const LayeredImage& image) { return Compose(image, nullptr); }

ImageView::ImageView(QWidget* parent) : QAbstractScrollArea(parent) {
    // The view takes the focus after start-up and after every load.
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
}

ImageView::~ImageView() { dropRegion(); }

QSize ImageView::sourceSize() const {
    if (image_.params.width > 0 && image_.params.height > 0)
        return {image_.params.width, image_.params.height};
    return picture_.size();
}

bool ImageView::showsPreview() const {
    return !picture_.isNull() && picture_.size() != sourceSize();
}

double ImageView::scaleX() const {
    return sourceSize().width() > 0 ? double(picture_.width()) / sourceSize().width() : 1;
}

double ImageView::scaleY() const {
    return sourceSize().height() > 0 ? double(picture_.height()) / sourceSize().height() : 1;
}

void ImageView::dropRegion() {
    ++regionGeneration_;
    region_ = QImage();
    regionRect_ = QRect();
    if (regionCancel_) regionCancel_->store(true);
    if (regionThread_) regionThread_->wait();
    regionThread_.reset();
}

void ImageView::layersChanged() {
    dropRegion();
    overlaySpans_.clear();
    picture_ = Compose(image_, &overlaySpans_);
    scaled_ = QImage();
    scaledZoom_ = 0;
    updateScrollBars();
    viewport()->update();
}

void ImageView::overlayChanged() {
    const Layer& base = image_.image();
    if (picture_.isNull() || !PlainImageLayer(base, picture_)) {
        layersChanged();
        return;
    }
    // Put the image's own pixels back where the old layers were drawn, then draw the
    // new ones: a grid touches a small part of a large picture. A picture that had and
    // has no layer over it (a preview's grid is drawn as lines) stays resampled.
    const bool hadOverlay = !overlaySpans_.empty();
    for (const Span& span : overlaySpans_) {
        const uint8_t* src = base.bitmap.row(span.y) + size_t(span.x0) * 3;
        auto* dst = reinterpret_cast<QRgb*>(picture_.scanLine(span.y));
        for (int x = span.x0; x < span.x1; ++x, src += 3) dst[x] = Opaque(src);
    }
    overlaySpans_.clear();
    for (size_t i = 1; i < image_.layers.size(); ++i)
        DrawLayer(picture_, image_.layers[i], &overlaySpans_);
    if (hadOverlay || !overlaySpans_.empty()) {
        scaled_ = QImage();
        scaledZoom_ = 0;
    }
    viewport()->update();
}

void ImageView::setGridLines(ViewGridLines lines) {
    gridLines_ = std::move(lines);
    viewport()->update();
}

void ImageView::clear() {
    image_.clear();
    gridLines_ = ViewGridLines();
    layersChanged();
}

bool ImageView::hasImage() const { return !image_.image().bitmap.empty(); }

QSizeF ImageView::zoomedSize() const {
    const QSize source = sourceSize();
    return {source.width() * zoom_ / 100.0, source.height() * zoom_ / 100.0};
}

QPointF ImageView::origin() const {
    const QSizeF size = zoomedSize();
    const QSize area = viewport()->size();
    const double x = size.width() <= area.width() ? std::floor((area.width() - size.width()) / 2)
                                                  : -double(horizontalScrollBar()->value());
    const double y = size.height() <= area.height()
                         ? std::floor((area.height() - size.height()) / 2)
                         : -double(verticalScrollBar()->value());
    return {x, y};
}

QPointF ImageView::imageToView(QPointF p) const { return origin() + p * (zoom_ / 100.0); }

QPointF ImageView::viewToImage(QPointF p) const { return (p - origin()) / (zoom_ / 100.0); }

void ImageView::updateScrollBars() {
    const QSizeF size = zoomedSize();
    const QSize area = viewport()->size();
    horizontalScrollBar()->setPageStep(area.width());
    verticalScrollBar()->setPageStep(area.height());
    horizontalScrollBar()->setRange(0, std::max(0, int(std::lround(size.width())) - area.width()));
    verticalScrollBar()->setRange(0, std::max(0, int(std::lround(size.height())) - area.height()));
}

void ImageView::zoomAt(double zoom, QPointF anchor) {
    if (!(zoom > 0)) return;
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    const QPointF held = viewToImage(anchor);
    zoom_ = zoom;
    updateScrollBars();
    // Scroll so that the held image point lands under the anchor again; the bars clamp.
    const QPointF at = held * (zoom_ / 100.0) - anchor;
    horizontalScrollBar()->setValue(int(std::lround(at.x())));
    verticalScrollBar()->setValue(int(std::lround(at.y())));
    viewport()->update();
}

void ImageView::setZoom(double zoom) { zoomAt(zoom, QRectF(viewport()->rect()).center()); }

void ImageView::fit() {
    if (!hasImage() || picture_.isNull()) return;
    const QSize area = maximumViewportSize();
    const QSize source = sourceSize();
    const double byWidth = area.width() * 100.0 / source.width();
    const double byHeight = area.height() * 100.0 / source.height();
    setZoom(std::min(byWidth, byHeight));
}

void ImageView::fitWidth() {
    if (!hasImage() || picture_.isNull()) return;
    const QSize area = maximumViewportSize();
    const QSize source = sourceSize();
    double zoom = area.width() * 100.0 / source.width();
    // A picture that then runs past the bottom needs the vertical bar, which takes width.
    if (std::lround(source.height() * zoom / 100.0) > area.height())
        zoom = (area.width() - verticalScrollBar()->sizeHint().width()) * 100.0 / source.width();
    setZoom(zoom);
    horizontalScrollBar()->setValue(0);
}

void ImageView::fitHeight() {
    if (!hasImage() || picture_.isNull()) return;
    const QSize area = maximumViewportSize();
    const QSize source = sourceSize();
    double zoom = area.height() * 100.0 / source.height();
    if (std::lround(source.width() * zoom / 100.0) > area.width())
        zoom =
            (area.height() - horizontalScrollBar()->sizeHint().height()) * 100.0 / source.height();
    setZoom(zoom);
    verticalScrollBar()->setValue(0);
}

void ImageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void ImageView::scrollContentsBy(int, int) { viewport()->update(); }

void ImageView::wheelEvent(QWheelEvent* event) {
    if (picture_.isNull()) {
        event->ignore();
        return;
    }
    // Fine-grained wheels (touchpads) deliver fractions of a notch; whole notches zoom.
    wheelRemainder_ += event->angleDelta().y();
    const int notches = wheelRemainder_ / kWheelNotch;
    wheelRemainder_ -= notches * kWheelNotch;
    event->accept();
    if (notches == 0) return;
    double zoom = zoom_;
    for (int i = 0; i < std::abs(notches); ++i) {
        const double step = std::max(1.0, zoom * 0.08);
        zoom = notches > 0 ? zoom + step : zoom - step;
        zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    }
    if (zoom == zoom_) return;
    zoomAt(zoom, event->position());
    emit zoomChanged();
}

const QImage& ImageView::scaledPicture(qreal ratio) {
    if (scaled_.isNull() || scaledZoom_ != zoom_ || scaled_.devicePixelRatio() != ratio) {
        // Resampled straight to the screen's pixels: a picture made at the zoom in
        // device-independent pixels and then stretched by the screen would be soft.
        const QSizeF size = zoomedSize() * ratio;
        scaled_ = picture_.scaled(std::max(1, int(std::lround(size.width()))),
                                  std::max(1, int(std::lround(size.height()))),
                                  Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaled_.setDevicePixelRatio(ratio);
        scaledZoom_ = zoom_;
    }
    return scaled_;
}

void ImageView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QColor ground(image_.background.r, image_.background.g, image_.background.b);
    const QRect exposed = event->rect();
    // The ground first, everywhere: a zoomed picture's last row and column may cover their
    // pixels only in part.
    painter.fillRect(exposed, ground);
    if (picture_.isNull()) return;
    painter.save();
    paintPicture(painter, exposed);
    painter.restore();
    if (showsPreview()) paintGridLines(painter, exposed);
}

void ImageView::paintGridLines(QPainter& painter, QRect exposed) {
    if (gridLines_.empty()) return;
    const QRectF whole(imageToView(QPointF(0, 0)), zoomedSize());
    const QRectF clip = whole.intersected(QRectF(exposed));
    if (clip.isEmpty()) return;
    const double ratio = viewport()->devicePixelRatioF();
    const double factor = zoom_ / 100.0;
    // The device pixels whose centres fall on a line's source pixels, as a picture
    // resampled by its nearest pixel shows them; at least one, so that a line shows at
    // every zoom.
    const auto edges = [&](double start, int first, int last) {
        const double from = std::ceil((start + first * factor) * ratio - 0.5);
        const double to =
            std::max(from + 1, std::ceil((start + (last + 1) * factor) * ratio - 0.5));
        return std::pair{from / ratio, to / ratio};
    };
    const QColor colour(gridLines_.colour.r, gridLines_.colour.g, gridLines_.colour.b);
    for (const auto& [first, last] : gridLines_.columns) {
        const auto [x0, x1] = edges(whole.left(), first, last);
        const QRectF line = QRectF(QPointF(x0, whole.top()), QPointF(x1, whole.bottom()));
        if (line.intersects(clip)) painter.fillRect(line.intersected(clip), colour);
    }
    for (const auto& [first, last] : gridLines_.rows) {
        const auto [y0, y1] = edges(whole.top(), first, last);
        const QRectF line = QRectF(QPointF(whole.left(), y0), QPointF(whole.right(), y1));
        if (line.intersects(clip)) painter.fillRect(line.intersected(clip), colour);
    }
}

void ImageView::paintPicture(QPainter& painter, QRect exposed) {
    const qreal ratio = viewport()->devicePixelRatioF();
    const QPointF at = origin();
    const QSizeF size = zoomedSize();
    const QPoint corner = at.toPoint();
    if (zoom_ >= 100 && showsPreview() && paintRegion(painter, exposed)) return;
    if (zoom_ == 100 && !showsPreview()) {
        // One picture pixel per pixel; on a screen of several device pixels per pixel, each
        // is drawn as a block of them, sharp.
        const QRect shown = exposed.intersected(QRect(corner, picture_.size()));
        painter.drawImage(shown.topLeft(), picture_, shown.translated(-corner));
        return;
    }
    const QSizeF device = size * ratio;
    if (device.width() <= picture_.width() && device.height() <= picture_.height() &&
        qint64(device.width()) * qint64(device.height()) <= kScaledCacheLimit) {
        const QImage& scaled = scaledPicture(ratio);
        const QRectF whole(corner, QSizeF(scaled.size()) / ratio);
        const QRectF shown = QRectF(exposed).intersected(whole);
        if (shown.isEmpty()) return;
        painter.drawImage(
            shown, scaled,
            QRectF((shown.topLeft() - whole.topLeft()) * ratio, shown.size() * ratio));
        return;
    }
    // Enlarged (or a huge picture slightly reduced): resample just the exposed part, the
    // painter's clip limiting the work to what this paint shows; the painter resamples to
    // the screen's own pixels.
    // The source part is taken a pixel wider all round so that the filter at the edges of
    // the exposed area sees the same neighbours as a full paint would.
    // A preview is enlarged from its own pixels, mapped through its scale.
    const QPointF first = viewToImage(exposed.topLeft());
    const QPointF last = viewToImage(exposed.bottomRight() + QPoint(1, 1));
    const double sx = scaleX(), sy = scaleY();
    const QRectF wanted(QPointF(first.x() * sx, first.y() * sy),
                        QPointF(last.x() * sx, last.y() * sy));
    const QRect source = wanted.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(picture_.rect());
    if (source.isEmpty()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setClipRect(exposed);
    const double factor = zoom_ / 100.0;
    painter.drawImage(QRectF(imageToView(QPointF(source.left() / sx, source.top() / sy)),
                             QSizeF(source.width() / sx * factor, source.height() / sy * factor)),
                      picture_, source);
}

bool ImageView::paintRegion(QPainter& painter, QRect exposed) {
    const QRect whole(QPoint(0, 0), sourceSize());
    const QRect needed =
        QRectF(viewToImage(exposed.topLeft()), viewToImage(exposed.bottomRight() + QPoint(1, 1)))
            .toAlignedRect()
            .intersected(whole);
    if (needed.isEmpty()) return true;  // only ground is exposed
    if (region_.isNull() || !regionRect_.contains(needed)) {
        requestRegion();
        return false;
    }
    const double factor = zoom_ / 100.0;
    const QRectF target(imageToView(needed.topLeft()), QSizeF(needed.size()) * factor);
    painter.setClipRect(exposed);
    // At 100 % one source pixel per pixel, sharp; enlarged, resampled as the preview is.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ != 100);
    painter.drawImage(target, region_, needed.translated(-regionRect_.topLeft()));
    return true;
}

void ImageView::requestRegion() {
    if (regionThread_ && !regionThread_->isFinished()) return;  // its end asks again
    if (image_.sourcePath.empty()) return;
    const QRect whole(QPoint(0, 0), sourceSize());
    const QRect shown = QRectF(viewToImage(QPointF(0, 0)),
                               viewToImage(QPointF(viewport()->width(), viewport()->height())))
                            .toAlignedRect()
                            .intersected(whole);
    if (shown.isEmpty()) return;
    const int dx = shown.width() / kRegionMarginDivisor, dy = shown.height() / kRegionMarginDivisor;
    const QRect rect = shown.adjusted(-dx, -dy, dx, dy).intersected(whole);
    if (regionCancel_) regionCancel_->store(true);
    regionCancel_ = std::make_shared<CancelFlag>(false);
    const quint64 generation = regionGeneration_;
    const std::string path = image_.sourcePath;
    const Rgb ground = image_.background;
    const std::shared_ptr<CancelFlag> cancel = regionCancel_;
    ImageView* view = this;
    regionThread_.reset(QThread::create([=] {
        LayeredImage part;
        part.background = ground;
        try {
            if (!ReadRegion(path, rect.x(), rect.y(), rect.width(), rect.height(),
                            part.image().bitmap, cancel.get()))
                return;
        } catch (...) {
            return;  // a file that no longer reads stays shown by its preview
        }
        const QImage pixels = ComposeLayers(part);
        // The view waits for this thread before it goes, so it is there for the call.
        QMetaObject::invokeMethod(
            view, [view, generation, rect, pixels] { view->regionReady(generation, rect, pixels); },
            Qt::QueuedConnection);
    }));
    regionThread_->start();
}

void ImageView::regionReady(quint64 generation, QRect rect, const QImage& pixels) {
    if (generation != regionGeneration_ || pixels.isNull()) return;
    region_ = pixels;
    regionRect_ = rect;
    viewport()->update();
}

}  // namespace sliceva
