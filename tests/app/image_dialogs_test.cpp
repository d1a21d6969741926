// The open and save filter lists in Qt's spelling, checked through a real file dialog.
#include "app/image_dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QTemporaryDir>
#include <QtTest>

class ImageDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void conversion_data();
    void conversion();
    void theTwoLists();
    void dialogShowsWhatTheFilterNames_data();
    void dialogShowsWhatTheFilterNames();
};

// Each row pairs a "description|patterns" string with the Qt name filters QtNameFilters must
// return. Semicolons between patterns become spaces and "*.*" becomes "*". A description without
// the patterns in parentheses gets them appended: "JPEG Bitmap (JPG)" with "*.jpg" gives "JPEG
// Bitmap (JPG) (*.jpg)".
void ImageDialogsTest::conversion_data() {
    QTest::addColumn<QString>("pairs");
    QTest::addColumn<QStringList>("filters");
    QTest::newRow("patterns in the description")
        << "Windows Bitmap (*.bmp;*.dib;*.rle)|*.bmp;*.dib;*.rle"
        << QStringList{"Windows Bitmap (*.bmp *.dib *.rle)"};
    QTest::newRow("all files") << "所有文件 (*.*)|*.*" << QStringList{"所有文件 (*)"};
    QTest::newRow("description without patterns")
        << "JPEG Bitmap (JPG)|*.jpg|OS/2 Bitmap (BMP)|*.bmp"
        << QStringList{"JPEG Bitmap (JPG) (*.jpg)", "OS/2 Bitmap (BMP) (*.bmp)"};
    // "Mpeg (*.mpeg)" names only one of the field's two patterns, so the whole "(*.mpeg *.mpg)" is
    // still appended after it.
    QTest::newRow("description naming other patterns")
        << "Mpeg (*.mpeg)|*.mpeg;*.mpg" << QStringList{"Mpeg (*.mpeg) (*.mpeg *.mpg)"};
    // A trailing description with no pattern field after it yields no filter, and an empty string
    // yields an empty list rather than one empty filter.
    QTest::newRow("unpaired description dropped") << "a|*.x|b" << QStringList{"a (*.x)"};
    QTest::newRow("empty") << "" << QStringList{};
}

void ImageDialogsTest::conversion() {
    QFETCH(QString, pairs);
    QFETCH(QStringList, filters);
    QCOMPARE(sliceva::QtNameFilters(pairs), filters);
}

void ImageDialogsTest::theTwoLists() {
    const QStringList open = sliceva::OpenImageDialog().nameFilters;
    // The described 28 first, then the formats added since.
    QVERIFY(open.size() > 28);
    QCOMPARE(open.at(1), QStringLiteral("所有文件 (*)"));
    QCOMPARE(open.at(27), QStringLiteral("Windows Media Video (*.wmv)"));
    QVERIFY(open.indexOf(QStringLiteral("HEIF Image (*.heic *.heif *.hif)")) > 27);
    QVERIFY(open.indexOf(QStringLiteral("AVIF Image (*.avif)")) > 27);
    QVERIFY(open.indexOf(QStringLiteral("WebP Image (*.webp)")) > 27);
    QVERIFY(open.indexOf(QStringLiteral("JPEG XL Image (*.jxl)")) > 27);
    const QStringList save = sliceva::SaveImageDialog().nameFilters;
    QCOMPARE(save.size(), 15);
    QCOMPARE(save.first(), QStringLiteral("JPEG Bitmap (JPG) (*.jpg)"));
    QCOMPARE(save.last(), QStringLiteral("Multipage PCX (DCX) (*.dcx)"));
}

// The filter column indexes the open dialog's name filters: 0 general images, 1 all files, 4 JPEG.
// Under 0, b.TIF must show but e.jpeg must not, so that filter has to match the upper-case name
// and leave out *.jpeg.
void ImageDialogsTest::dialogShowsWhatTheFilterNames_data() {
    QTest::addColumn<int>("filter");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("general images") << 0 << QStringList{"a.jpg", "b.TIF", "c.png"};
    QTest::newRow("all files") << 1 << QStringList{"a.jpg", "b.TIF",  "c.png",
                                                   "d.txt", "e.jpeg", "noext"};
    QTest::newRow("JPEG") << 4 << QStringList{"a.jpg", "e.jpeg"};
}

void ImageDialogsTest::dialogShowsWhatTheFilterNames() {
    QFETCH(int, filter);
    QFETCH(QStringList, listed);
    QTemporaryDir dir;
    // The files stay empty; the filters go by their names alone.
    for (const char* name : {"a.jpg", "b.TIF", "c.png", "d.txt", "noext", "e.jpeg"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QStringList filters = sliceva::OpenImageDialog().nameFilters;
    QFileDialog dialog;
    // Forcing Qt's own dialog builds the QFileSystemModel child that the test reads the listing
    // from.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(filters);
    // selectNameFilter takes a filter's exact text, so it is taken from the same list just set.
    dialog.selectNameFilter(filters.at(filter));
    dialog.setDirectory(dir.path());
    auto* model = dialog.findChild<QFileSystemModel*>();
    QVERIFY(model);
    const QModelIndex root = model->index(dir.path());
    QStringList shown;
    // The model fills its rows after the call returns, so the lambda re-reads and sorts them until
    // they match or 10 seconds pass; shown is cleared on each try so rows from earlier polls don't
    // pile up.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            shown.clear();
            for (int row = 0; row < model->rowCount(root); ++row)
                shown << model->index(row, 0, root).data().toString();
            shown.sort(Qt::CaseInsensitive);
            return shown == listed;
        }(),
        10000);
}

QTEST_MAIN(ImageDialogsTest)
#include "image_dialogs_test.moc"
