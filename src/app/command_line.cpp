#include "app/command_line.h"

#include <QFileInfo>
#include <QTimer>

#include "app/main_window.h"
#include "app/run_command.h"

namespace sliceva {

QString ImageFromArguments(const QStringList& arguments) {
    return arguments.size() == 2 ? QFileInfo(arguments[1]).absoluteFilePath() : QString();
}

void OpenImageFromArguments(MainWindow& form, const QStringList& arguments) {
    const QString path = ImageFromArguments(arguments);
    if (path.isEmpty()) return;
    // Queued behind the tick's own handler, so that restoring the options comes first.
    QObject::connect(
        form.firstTickTimer, &QTimer::timeout, &form,
        [&form, path] { RunCommand([&] { form.onFilesDropped({path}); }); },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

}  // namespace sliceva
