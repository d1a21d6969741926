#pragma once
// Helpers shared by the GUI tests.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTimer>
#include <functional>

namespace sliceva::test {

// Runs `handle` on the next modal window that opens (from inside its modal loop). The
// handler must close the window; record what it sees and check it after the loop ends,
// since a failed check inside the loop would leave the window open.
inline void OnNextModal(std::function<void(QWidget*)> handle) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, handle] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            handle(modal);
        }
    });
    poll->start();
}

// Whether the widget, as drawn, shows (nearly) the given colour somewhere.
inline bool DrawsInColour(QWidget* widget, QColor colour) {
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (qAbs(pixel.red() - colour.red()) < 40 &&
                qAbs(pixel.green() - colour.green()) < 40 &&
                qAbs(pixel.blue() - colour.blue()) < 40)
                return true;
        }
    return false;
}

}  // namespace sliceva::test
