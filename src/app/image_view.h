#pragma once
// The view of the image to split. For now it shows the empty view: the button-face
// background that the window shows before any image is loaded.
#include <QWidget>

namespace sliceva {

class ImageView : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace sliceva
