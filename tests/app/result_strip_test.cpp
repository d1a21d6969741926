// The result strip's thumbnails come from a preview of the tile, so that the tiles of a huge
// split are not each decoded whole.
#include "app/result_strip.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace sliceva;

namespace {

// The address space this process has mapped now (VmSize), in bytes.
qint64 MappedBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

}  // namespace

class ResultStripTest : public QObject {
    Q_OBJECT
private slots:
    void largeTileThumbnailUnderAddressLimit();
};

void ResultStripTest::largeTileThumbnailUnderAddressLimit() {
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer reserves terabytes of address space for itself");
#endif
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // 12000 x 12000 pixels, 432 MB decoded: more than the limit below leaves room for.
    const QString tile = dir.filePath(QStringLiteral("tile.jpg"));
    QProcess vips;
    vips.start(QStringLiteral("vips"), {"black", tile, "12000", "12000", "--bands", "3"});
    QVERIFY(vips.waitForFinished(120000));
    QCOMPARE(vips.exitCode(), 0);
    const qint64 mapped = MappedBytes();
    QVERIFY(mapped > 0);
    const rlim_t bound = rlim_t(mapped) + (rlim_t{256} << 20);

    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        const rlimit limit{bound, bound};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        const QImage thumbnail = LoadThumbnail(tile);
        _exit(thumbnail.isNull() ? 1 : thumbnail.size() == QSize(100, 100) ? 0 : 2);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QVERIFY2(WEXITSTATUS(status) == 0,
             qPrintable(QStringLiteral("%1 (1: no thumbnail, 2: wrong size, 3: no limit)")
                            .arg(WEXITSTATUS(status))));
}

QTEST_MAIN(ResultStripTest)
#include "result_strip_test.moc"
