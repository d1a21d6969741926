// sliceva: cuts raster images into a grid of tiles.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

#include "app/fonts.h"
#include "app/form1.h"
#include "app/form_state.h"
#include "app/run_command.h"
#include "support/app_paths.h"
#include "support/message_pump.h"

int main(int argc, char** argv) {
    // One copy per user session. A second start ends at once and silently; a lock left by
    // a copy that crashed is recognised by its dead process and taken over. When the lock
    // cannot be made at all (no writable directory), the program runs without the guard.
    QString lockDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (lockDir.isEmpty()) lockDir = QDir::tempPath();
    QLockFile guard(lockDir + QStringLiteral("/tarnwick_sliceva.lock"));
    guard.setStaleLockTime(0);  // held for the whole run: only a dead owner makes it stale
    if (!guard.tryLock(0) && guard.error() == QLockFile::LockFailedError) return 0;

    QApplication app(argc, argv);
    app.setFont(sliceva::FormFont());
    sliceva::SharedStateStartup();
    sliceva::SetMessagePump([] { QCoreApplication::processEvents(); });
    int status = 0;
    {
        sliceva::TForm1 form;
        form.settingsPath = sliceva::SettingsFilePath();
        form.show();
        // An image named on the command line (the desktop's "Open with") opens as a drop
        // would, right after the first tick has restored the options.
        if (const QStringList args = app.arguments(); args.size() == 2) {
            const QString path = QFileInfo(args[1]).absoluteFilePath();
            QObject::connect(
                form.Timer1, &QTimer::timeout, &form,
                [&form, path] { sliceva::RunCommand([&] { form.WMDropFiles({path}); }); },
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        }
        status = app.exec();
    }
    sliceva::SetMessagePump(nullptr);
    sliceva::SharedStateShutdown();
    return status;
}
