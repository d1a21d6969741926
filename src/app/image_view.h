#pragma once
// The view of the image to split: paints a layered image (the image, and over it the grid
// layer blended by its alpha) at a zoom given as a percentage, 100 being actual size.
// The image layer may hold a preview, the picture reduced; the zoom and the positions are
// then still the source's, and at 100 % and above the view draws the source's own pixels,
// decoded for the shown part on a worker thread, with the preview enlarged until they come.
// Over a preview the grid is not a layer but lines the view draws at its own scale.
// Scroll bars appear when the zoomed image is larger than the view; a smaller one is
// centred. The mouse wheel zooms by 8 % of the current zoom per notch, at least one point.
#include <QAbstractScrollArea>
#include <QImage>
#include <memory>
#include <vector>

#include "app/view_grid.h"
#include "imaging/layered_image.h"
#include "imaging/preview.h"

class QThread;

namespace sliceva {

class ImageView : public QAbstractScrollArea {
    Q_OBJECT
    // Kept between runs by the form state store.
    Q_PROPERTY(double zoom READ zoom WRITE setZoom)
public:
    static constexpr double kMinZoom = 0.1;
    static constexpr double kMaxZoom = 10000;

    explicit ImageView(QWidget* parent = nullptr);
    ~ImageView() override;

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
    // The grid over a preview, in source pixels; redraws.
    void setGridLines(ViewGridLines lines);
    const ViewGridLines& gridLines() const { return gridLines_; }
    // Drops every layer but the image layer and the grid lines, and empties the view.
    Q_INVOKABLE void clear();
    // Whether the image layer holds pixels.
    bool hasImage() const;

    // The picture's size in source pixels: the load record's, or the image layer's own
    // where the record gives none.
    QSize sourceSize() const;
    // Whether the image layer holds the picture reduced.
    bool showsPreview() const;
    // The source's own pixels last decoded for the zoom at 100 % and above, composed over
    // the background, and where they lie in the picture.
    const QImage& region() const { return region_; }
    QRect regionRect() const { return regionRect_; }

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
    // View position of a source pixel's top-left corner, and the reverse.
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
    // Preview pixels per source pixel.
    double scaleX() const;
    double scaleY() const;
    // Draws the source's own pixels where the decoded region covers `exposed`; otherwise
    // asks for them and returns false.
    bool paintRegion(QPainter& painter, QRect exposed);
    void requestRegion();
    // The grid lines where they cross `exposed`, each at least a device pixel wide.
    void paintGridLines(QPainter& painter, QRect exposed);
    void paintPicture(QPainter& painter, QRect exposed);
    void regionReady(quint64 generation, QRect rect, const QImage& pixels);
    // Drops the decoded region and stops its decode.
    void dropRegion();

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
    ViewGridLines gridLines_;
    QImage region_;
    QRect regionRect_;
    quint64 regionGeneration_ = 0;
    std::unique_ptr<QThread> regionThread_;
    std::shared_ptr<CancelFlag> regionCancel_;
};

// The image layer and every visible layer above it composited, as painted at 100 %.
QImage ComposeLayers(const LayeredImage& image);

}  // namespace sliceva
