// One copy per user session: a second start ends at once, silently and successfully, and
// leaves the first copy alone; a copy that died does not block the next start.
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The program, started offscreen with its own runtime directory (where the lock lives).
struct Copy {
    QProcess process;

    explicit Copy(const QString& runtimeDir) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral(SLICEVA_GUI_PATH));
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

}  // namespace

class SingleCopyTest : public QObject {
    Q_OBJECT
private slots:
    void secondStartEndsAtOnce();
    void lockOfADeadCopyIsTakenOver();
};

void SingleCopyTest::secondStartEndsAtOnce() {
    QTemporaryDir runtime;
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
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
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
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
}

QTEST_GUILESS_MAIN(SingleCopyTest)
#include "test_single_copy.moc"
