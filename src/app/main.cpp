// sliceva: cuts raster images into a grid of tiles.
#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

#include "app/command_line.h"
#include "app/fonts.h"
#include "app/form1.h"
#include "app/form_state.h"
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
        sliceva::OpenImageFromArguments(form, app.arguments());
        status = app.exec();
    }
    sliceva::SetMessagePump(nullptr);
    sliceva::SharedStateShutdown();
    return status;
}
