#pragma once
// One copy of the program per user session. The running copy holds a lock file in the
// user's runtime directory and listens on a local socket beside it; a second start finds
// the lock taken, asks the running copy through the socket to bring its window to the
// front (and to open the image the second start was given), and ends.
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;
class QWidget;

namespace sliceva {

// Where the lock and the socket live and what sets their names apart: the plain names in
// the user's runtime directory ($XDG_RUNTIME_DIR), which is the user's alone; without one,
// the temporary directory that every user shares, with names that carry the user id and the
// display, so that a start on another display never hands its image to a window elsewhere.
struct SingleCopyPlace {
    QString directory;
    QString nameTag;  // put after "tarnwick_sliceva"; empty in the runtime directory
};
SingleCopyPlace SingleCopyLocation();

class SingleCopy : public QObject {
    Q_OBJECT
public:
    explicit SingleCopy(const QString& directory, const QString& nameTag = QString());
    explicit SingleCopy(const SingleCopyPlace& place)
        : SingleCopy(place.directory, place.nameTag) {}
    ~SingleCopy() override;

    QString lockPath() const { return lockPath_; }
    QString socketPath() const { return socketPath_; }

    // Takes the lock for the whole run. False only when another live copy holds it; when
    // the lock cannot be made at all (no writable directory) the program runs unguarded.
    // A lock left by a copy that died is taken over.
    bool acquire();
    // In the copy that holds the lock, once the application exists: `comeForward` runs
    // whenever a later copy asks, with the image that copy was given ("" for none).
    void listen(std::function<void(const QString& image)> comeForward);
    // Closes the socket (and removes its file); done before the application goes.
    void stopListening();

signals:
    void comeForwardRequested(const QString& image);

private:
    void readRequest();

    QString lockPath_;
    QString socketPath_;
    QLockFile lock_;
    QLocalServer* server_ = nullptr;
};

// In a second copy: asks the copy listening at `socketPath` to come forward and to open
// `image` when it is not empty, giving it a little time to start listening if it is just
// starting. False when no copy answered.
bool AskRunningCopyToComeForward(const QString& socketPath, const QString& image = QString());

// Shows the window in front of the others: restored when minimised, raised and active;
// a modal box it holds open comes to the front with it.
void BringToFront(QWidget* window);

}  // namespace sliceva
