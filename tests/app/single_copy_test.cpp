// One copy per user session: a second start ends at once, successfully and without a
// window of its own, after asking the first copy to bring its window to the front; a copy
// that died does not block the next start.
#include "app/single_copy.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <QtTest>
#include <atomic>
#include <memory>
#include <utility>

namespace {

// The program, started offscreen with its own runtime directory (where the lock lives).
struct Copy {
    QProcess process;

    explicit Copy(const QString& runtimeDir, const QStringList& arguments = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral(SLICEVA_GUI_PATH));
        process.setArguments(arguments);
        process.start();
    }

    ~Copy() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

// The process that holds the lock file, or 0.
qint64 LockOwner(const QString& lockPath) {
    if (!QFile::exists(lockPath)) return 0;
    QLockFile lock(lockPath);
    qint64 pid = 0;
    QString host, app;
    return lock.getLockInfo(&pid, &host, &app) ? pid : 0;
}

// Whether a copy listens at the socket path.
bool Listening(const QString& socketPath) {
    QLocalSocket probe;
    probe.connectToServer(socketPath);
    return probe.waitForConnected(2000);
}

}  // namespace

class SingleCopyTest : public QObject {
    Q_OBJECT
private slots:
    void secondStartEndsAtOnce();
    void lockOfADeadCopyIsTakenOver();
    void requestBringsTheWindowForward();
    void secondProgramAsksTheRunningCopy();
    void askingWithNoCopyListeningGivesUp();
    void withoutARuntimeDirectoryNamesSeparateUsersAndDisplays();
};

void SingleCopyTest::secondStartEndsAtOnce() {
    QTemporaryDir runtime;
    QVERIFY(QFile::setPermissions(runtime.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString lockPath = QDir(runtime.path()).filePath(QStringLiteral("tarnwick_sliceva.lock"));

    Copy first(runtime.path());
    QVERIFY(first.process.waitForStarted(10000));
    QTRY_COMPARE_WITH_TIMEOUT(LockOwner(lockPath), first.process.processId(), 20000);

    Copy second(runtime.path());
    QVERIFY(second.process.waitForStarted(10000));
    QVERIFY(second.process.waitForFinished(20000));
    QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process.exitCode(), 0);

    QCOMPARE(first.process.state(), QProcess::Running);
    QCOMPARE(LockOwner(lockPath), first.process.processId());
}

void SingleCopyTest::lockOfADeadCopyIsTakenOver() {
    QTemporaryDir runtime;
    QVERIFY(QFile::setPermissions(runtime.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString lockPath = QDir(runtime.path()).filePath(QStringLiteral("tarnwick_sliceva.lock"));
    {
        Copy crashed(runtime.path());
        QTRY_COMPARE_WITH_TIMEOUT(LockOwner(lockPath), crashed.process.processId(), 20000);
        crashed.process.kill();  // no chance to remove its lock
        QVERIFY(crashed.process.waitForFinished(10000));
    }
    QVERIFY(QFile::exists(lockPath));

    Copy next(runtime.path());
    QVERIFY(next.process.waitForStarted(10000));
    QTRY_COMPARE_WITH_TIMEOUT(LockOwner(lockPath), next.process.processId(), 20000);
    QCOMPARE(next.process.state(), QProcess::Running);
    // The dead copy's socket is gone too: the new copy listens where later starts ask.
    const QString socketPath =
        QDir(runtime.path()).filePath(QStringLiteral("tarnwick_sliceva.socket"));
    QTRY_VERIFY_WITH_TIMEOUT(Listening(socketPath), 20000);
}

void SingleCopyTest::requestBringsTheWindowForward() {
    QTemporaryDir runtime;
    sliceva::SingleCopy first(runtime.path());
    QVERIFY(first.acquire());
    QWidget window;
    window.setWindowTitle(QStringLiteral("first"));
    window.showMinimized();
    QVERIFY(window.isMinimized());
    int requests = 0;
    QStringList images;
    first.listen([&](const QString& image) {
        ++requests;
        images << image;
        sliceva::BringToFront(&window);
    });

    sliceva::SingleCopy second(runtime.path());
    QVERIFY(!second.acquire());
    QCOMPARE(second.socketPath(), first.socketPath());
    QVERIFY(QFileInfo(first.socketPath()).absolutePath() ==
            QFileInfo(first.lockPath()).absolutePath());
    // Asked from another thread, as another process would: this one must keep its event
    // loop going to hear it.
    std::atomic<bool> delivered{false};
    std::unique_ptr<QThread> asker(QThread::create(
        [&] { delivered = sliceva::AskRunningCopyToComeForward(second.socketPath()); }));
    asker->start();
    QTRY_COMPARE(requests, 1);
    QVERIFY(asker->wait(10000));
    QVERIFY(delivered);
    QVERIFY(!window.isMinimized());
    QVERIFY(window.isVisible());
    QCOMPARE(images, QStringList{QString()});

    // A start given an image hands it over, whatever its name holds.
    const QString image = QStringLiteral("/图片/a b\tc.jpg");
    asker.reset(QThread::create(
        [&] { delivered = sliceva::AskRunningCopyToComeForward(second.socketPath(), image); }));
    asker->start();
    QTRY_COMPARE(requests, 2);
    QVERIFY(asker->wait(10000));
    QCOMPARE(images.last(), image);

    // Stopping removes the socket; a later request reaches nobody.
    first.stopListening();
    QVERIFY(!QFile::exists(first.socketPath()));
}

void SingleCopyTest::secondProgramAsksTheRunningCopy() {
    // This test holds the lock and listens as the running copy; the real program started
    // now is the second copy.
    QTemporaryDir runtime;
    QVERIFY(QFile::setPermissions(runtime.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    sliceva::SingleCopy first(runtime.path());
    QVERIFY(first.acquire());
    QStringList images;
    first.listen([&](const QString& image) { images << image; });
    Copy second(runtime.path());
    QVERIFY(second.process.waitForStarted(10000));
    QTRY_COMPARE_WITH_TIMEOUT(images.size(), 1, 20000);
    QCOMPARE(images.first(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(second.process.state(), QProcess::NotRunning, 20000);
    QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process.exitCode(), 0);

    // "Open with" on a running copy: the image goes to it, as an absolute path.
    Copy third(runtime.path(), {QStringLiteral("photo.jpg")});
    QVERIFY(third.process.waitForStarted(10000));
    QTRY_COMPARE_WITH_TIMEOUT(images.size(), 2, 20000);
    QCOMPARE(images.last(), QDir::current().absoluteFilePath(QStringLiteral("photo.jpg")));
    QTRY_COMPARE_WITH_TIMEOUT(third.process.state(), QProcess::NotRunning, 20000);
    QCOMPARE(third.process.exitCode(), 0);
}

void SingleCopyTest::askingWithNoCopyListeningGivesUp() {
    QTemporaryDir runtime;
    QVERIFY(!sliceva::AskRunningCopyToComeForward(QDir(runtime.path()).filePath("nobody.socket")));
}

QTEST_MAIN(SingleCopyTest)
void SingleCopyTest::withoutARuntimeDirectoryNamesSeparateUsersAndDisplays() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"), display = qgetenv("DISPLAY"),
                     wayland = qgetenv("WAYLAND_DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("DISPLAY", ":7");
    const sliceva::SingleCopy seven(sliceva::SingleCopyLocation());
    qputenv("DISPLAY", ":8");
    const sliceva::SingleCopy eight(sliceva::SingleCopyLocation());
    qputenv("WAYLAND_DISPLAY", "wayland-1");
    const sliceva::SingleCopy onWayland(sliceva::SingleCopyLocation());
    QTemporaryDir own;
    qputenv("XDG_RUNTIME_DIR", own.path().toUtf8());
    const sliceva::SingleCopy inRuntime(sliceva::SingleCopyLocation());
    for (const auto& [name, value] :
         {std::pair{"XDG_RUNTIME_DIR", runtime}, std::pair{"DISPLAY", display},
          std::pair{"WAYLAND_DISPLAY", wayland}}) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QCOMPARE(QFileInfo(seven.lockPath()).absolutePath(),
             QFileInfo(QDir::tempPath()).absoluteFilePath());
    const QString user = QString::number(::getuid());
    for (const sliceva::SingleCopy* copy : {&seven, &eight, &onWayland}) {
        QVERIFY2(QFileInfo(copy->lockPath()).fileName().contains(user),
                 qPrintable(copy->lockPath()));
        QVERIFY(QFileInfo(copy->socketPath()).fileName().contains(user));
    }
    QVERIFY(seven.lockPath() != eight.lockPath());
    QVERIFY(seven.socketPath() != eight.socketPath());
    QVERIFY(onWayland.lockPath().contains(QStringLiteral("wayland-1")));
    QCOMPARE(inRuntime.lockPath(),
             QDir(own.path()).filePath(QStringLiteral("tarnwick_sliceva.lock")));
}

#include "single_copy_test.moc"
