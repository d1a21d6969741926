#include "app/image_view.h"

#include <QPainter>

namespace sliceva {

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    // The view takes the focus after start-up and after every load.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ImageView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
}

}  // namespace sliceva
