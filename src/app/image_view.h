#pragma once
// The view of the image to split: paints a layered image (the image, and over it the grid
// layer blended by its alpha) at a zoom given as a percentage, 100 being actual size.
// Scroll bars appear when the zoomed image is larger than the view; a smaller one is
// centred. The mouse wheel zooms by 8 % of the current zoom per notch, at least one point.
#include <QAbstractScrollArea>
#include <QImage>
#include <vector>

#include "imaging/layered_image.h"

namespace sliceva {

class ImageView : public QAbstractScrollArea {
    Q_OBJECT
    // Kept between runs by the form state store.
    Q_PROPERTY(double zoom READ zoom WRITE setZoom)
public:
    static constexpr double kMinZoom = 0.1;
    static constexpr double kMaxZoom = 10000;

    explicit ImageView(QWidget* parent = nullptr);

    // A run of picture pixels [x0, x1) on row y.
    struct Span {
        int y, x0, x1;
    };

    // The image with its layers, view source path and load record. After changing the
    // layers call layersChanged(), which redraws; when only the layers above the image
    // layer changed (the grid), overlayChanged() does the same much faster.
    LayeredImage& image() { return image_; }
    const LayeredImage& image() const { return image_; }
    void layersChanged();
    void overlayChanged();
    // Drops every layer but the image layer and empties the view.
    Q_INVOKABLE void clear();
    // Whether the image layer holds pixels.
    bool hasImage() const;

    double zoom() const { return zoom_; }
    // Keeps the image point at the view's centre where it is.
    void setZoom(double zoom);
    // The whole image in the view (the smaller of the two fits below); small images are
    // enlarged too. No effect while the view is empty.
    void fit();
    void fitWidth();
    void fitHeight();

    // The picture that is painted at 100 %: every visible layer composited over the
    // background colour.
    const QImage& picture() const { return picture_; }
    // View position of an image pixel's top-left corner, and the reverse.
    QPointF imageToView(QPointF p) const;
    QPointF viewToImage(QPointF p) const;

signals:
    // The view changed its zoom on its own (the mouse wheel); calls of setZoom and the
    // fits do not signal.
    void zoomChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSizeF zoomedSize() const;
    // Zooms with the image point under `anchor` (view coordinates) kept in place.
    void zoomAt(double zoom, QPointF anchor);
    void updateScrollBars();
    QPointF origin() const;
    // The picture resampled for the zoom, in device pixels of the given ratio.
    const QImage& scaledPicture(qreal ratio);

    LayeredImage image_;
    double zoom_ = 100;
    QImage picture_;
    // Where the layers above the image layer were drawn on the picture.
    std::vector<Span> overlaySpans_;
    // The whole picture resampled for the current zoom when zoomed out; built at the first
    // paint after a change, so that scrolling blits instead of resampling.
    QImage scaled_;
    double scaledZoom_ = 0;
    int wheelRemainder_ = 0;
};

// The image layer and every visible layer above it composited, as painted at 100 %.
QImage ComposeLayers(const LayeredImage& image);

}  // namespace sliceva
