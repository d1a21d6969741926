#include "app/single_copy.h"

#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>

namespace sliceva {

namespace {

constexpr char kBaseName[] = "tarnwick_sliceva";
// One request per connection, one line in UTF-8: "show", or "open" and a tab before the
// image's absolute path.
constexpr QByteArrayView kShow = "show";
constexpr QByteArrayView kOpen = "open\t";
constexpr qint64 kMaxRequestBytes = 64 * 1024;
// How long a second copy keeps trying to reach a first copy that is still starting.
constexpr int kAskMilliseconds = 3000;

}  // namespace

SingleCopyPlace SingleCopyLocation() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) return {runtime, QString()};
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty()) display = qEnvironmentVariable("DISPLAY");
    // A Wayland display may be named by a path.
    display.replace(u'/', u'_');
    return {QDir::tempPath(), QStringLiteral("-%1-%2").arg(::getuid()).arg(display)};
}

SingleCopy::SingleCopy(const QString& directory, const QString& nameTag)
    : lockPath_(QDir(directory).filePath(QLatin1String(kBaseName) + nameTag + ".lock")),
      socketPath_(QDir(directory).filePath(QLatin1String(kBaseName) + nameTag + ".socket")),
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

void SingleCopy::listen(std::function<void(const QString& image)> comeForward) {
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
                if (!client->canReadLine()) {
                    // A request is one short line; anything else is not from a copy of ours.
                    if (client->bytesAvailable() > kMaxRequestBytes) client->abort();
                    return;
                }
                QByteArray line = client->readLine();
                client->disconnectFromServer();
                if (!line.endsWith('\n')) return;
                line.chop(1);
                if (line == kShow)
                    emit comeForwardRequested(QString());
                else if (line.startsWith(kOpen))
                    emit comeForwardRequested(QString::fromUtf8(line.mid(kOpen.size())));
            });
        }
    });
    if (comeForward) connect(this, &SingleCopy::comeForwardRequested, this, std::move(comeForward));
}

bool AskRunningCopyToComeForward(const QString& socketPath, const QString& image) {
    // A line break in a file name would end the request early: such a name goes unopened.
    QByteArray request = image.isEmpty() || image.contains(u'\n')
                             ? kShow.toByteArray()
                             : kOpen.toByteArray() + image.toUtf8();
    request += '\n';
    const QDeadlineTimer deadline(kAskMilliseconds);
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(request);
            const bool sent =
                socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())));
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
