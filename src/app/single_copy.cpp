#include "app/single_copy.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>

namespace sliceva {

namespace {

constexpr char kLockName[] = "tarnwick_sliceva.lock";
constexpr char kSocketName[] = "tarnwick_sliceva.socket";
constexpr QByteArrayView kComeForward = "show\n";
// How long a second copy keeps trying to reach a first copy that is still starting.
constexpr int kAskMilliseconds = 3000;

}  // namespace

QString SingleCopyDirectory() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return dir;
}

SingleCopy::SingleCopy(const QString& directory)
    : lockPath_(QDir(directory).filePath(QLatin1String(kLockName))),
      socketPath_(QDir(directory).filePath(QLatin1String(kSocketName))),
      lock_(lockPath_) {
    lock_.setStaleLockTime(0);  // held for the whole run: only a dead owner makes it stale
}

SingleCopy::~SingleCopy() { stopListening(); }

void SingleCopy::stopListening() {
    delete server_;  // closing removes the socket file
    server_ = nullptr;
}

bool SingleCopy::acquire() {
    return lock_.tryLock(0) || lock_.error() != QLockFile::LockFailedError;
}

void SingleCopy::listen(std::function<void()> comeForward) {
    if (server_) return;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a copy that died would refuse the name; the lock is ours, so any
    // socket there is stale.
    QLocalServer::removeServer(socketPath_);
    if (!server_->listen(socketPath_)) return;  // unreachable, but the program still runs
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                if (!client->canReadLine()) return;
                const QByteArray line = client->readLine();
                client->disconnectFromServer();
                if (line == kComeForward) emit comeForwardRequested();
            });
        }
    });
    if (comeForward) connect(this, &SingleCopy::comeForwardRequested, this, std::move(comeForward));
}

bool AskRunningCopyToComeForward(const QString& socketPath) {
    const QDeadlineTimer deadline(kAskMilliseconds);
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(kComeForward.data(), kComeForward.size());
            const bool sent = socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())));
            // The running copy hangs up once it has read the request.
            if (sent && socket.state() == QLocalSocket::ConnectedState)
                socket.waitForDisconnected(int(qMax<qint64>(1, deadline.remainingTime())));
            return sent;
        }
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
}

void BringToFront(QWidget* window) {
    if (!window) return;
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window) {
        modal->raise();
        modal->activateWindow();
    }
}

}  // namespace sliceva
