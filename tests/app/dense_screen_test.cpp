// On a screen of two device pixels per pixel the picture, the thumbnails and the about
// box's logo are drawn in the screen's own pixels, as sharp as the screen allows, not drawn
// at half the size and stretched. Runs on an offscreen screen set up that way.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QScreen>
#include <QStandardPaths>
#include <QtTest>

#include "app/about_box.h"
#include "app/image_view.h"
#include "app/main_window.h"
#include "app/result_strip.h"

using namespace sliceva;

namespace {

// One vertical line in two: any resampling through a smaller size turns it grey.
Bitmap Stripes(int width, int height) {
    Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap.row(y);
        for (int x = 0; x < width; ++x) {
            const uint8_t v = x % 2 ? 255 : 0;
            row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = v;
        }
    }
    return bitmap;
}

}  // namespace

class DenseScreenTest : public QObject {
    Q_OBJECT
private slots:
    void screenIsDense();
    void pictureAtHalfZoomShowsEveryPixel();
    void thumbnailsInDevicePixels();
    void aboutLogoInDevicePixels();
};

void DenseScreenTest::screenIsDense() {
    QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
}

void DenseScreenTest::pictureAtHalfZoomShowsEveryPixel() {
    ImageView view;
    view.resize(500, 400);
    view.image().image().bitmap = Stripes(400, 300);
    view.layersChanged();
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.viewport()->devicePixelRatioF(), 2.0);
    // At 50 % on this screen, one picture pixel falls on one device pixel.
    view.setZoom(50);
    const QImage shown = view.viewport()->grab().toImage();
    QCOMPARE(shown.devicePixelRatio(), 2.0);
    const QPoint corner = (view.imageToView(QPointF(0, 0)) * 2).toPoint();
    int wrong = 0;
    for (int y = 0; y < 300; y += 7)
        for (int x = 0; x < 400; ++x) {
            const int expected = x % 2 ? 255 : 0;
            if (qAbs(qGray(shown.pixel(corner.x() + x, corner.y() + y)) - expected) > 8) ++wrong;
        }
    QCOMPARE(wrong, 0);
}

void DenseScreenTest::thumbnailsInDevicePixels() {
    QTemporaryDir dir;
    const QString tile = dir.filePath("tile.png");
    QImage picture(200, 150, QImage::Format_RGB32);
    picture.fill(QColor(40, 160, 90));
    QVERIFY(picture.save(tile));
    MainWindow form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QModelIndex item = form.singlePage->resultItems->appendFile(tile);
    form.singlePage->resultStrip->setCurrentIndex(item);
    QTRY_VERIFY(form.singlePage->resultItems->thumbnailLoaded(item));
    const QPixmap thumbnail = item.data(Qt::DecorationRole).value<QPixmap>();
    QCOMPARE(thumbnail.devicePixelRatio(), 2.0);
    QCOMPARE(thumbnail.size(), QSize(200, 200));
    QCOMPARE(thumbnail.deviceIndependentSize(), QSizeF(100, 100));
    // The 200 x 150 tile at its own size inside the frame: no enlargement from 100 x 75.
    const QImage image = thumbnail.toImage();
    QCOMPARE(image.pixelColor(100, 100), QColor(40, 160, 90));
    QCOMPARE(image.pixelColor(100, 24).alpha(), 0);          // above the picture
    QCOMPARE(image.pixelColor(100, 25), QColor(Qt::black));  // its frame, one pixel
    QCOMPARE(image.pixelColor(100, 26), QColor(40, 160, 90));
}

void DenseScreenTest::aboutLogoInDevicePixels() {
    AboutBox about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    const QPixmap logo = about.logo->pixmap();
    QCOMPARE(logo.devicePixelRatio(), 2.0);
    QCOMPARE(logo.deviceIndependentSize(), QSizeF(about.logo->size()));
    QCOMPARE(logo.size(), about.logo->size() * 2);
}

int main(int argc, char** argv) {
    // The offscreen platform reads its screens from a file named on the platform's
    // argument; this must be in place before the application starts.
    const QString config = QDir::temp().filePath(
        QStringLiteral("sliceva-dense-screen-%1.json").arg(QCoreApplication::applicationPid()));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return 2;
    file.write(R"({"windowFrameMargins": true, "screens": [{"name": "dense", "x": 0, "y": 0,
                   "width": 1366, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96,
                   "dpr": 2.0}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    int status = 0;
    {
        QApplication app(argc, argv);
        QFile::remove(config);
        DenseScreenTest test;
        QTEST_SET_MAIN_SOURCE_PATH
        status = QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "dense_screen_test.moc"
