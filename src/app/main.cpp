// sliceva: cuts raster images into a grid of tiles.
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include "app/fonts.h"
#include "app/form1.h"
#include "app/qt_translations.h"
#include "app/run_command.h"
#include "app/single_copy.h"
#include "support/app_paths.h"
#include "support/message_pump.h"

namespace {

// An image named on the command line (the desktop's "Open with"), as an absolute path.
QString ImageArgument(const QStringList& args) {
    return args.size() == 2 ? QFileInfo(args[1]).absoluteFilePath() : QString();
}

}  // namespace

int main(int argc, char** argv) {
    // One copy per user session. A second start asks the running copy to show its window
    // (and to open the image it was given) and ends, without a window of its own.
    sliceva::SingleCopy guard(sliceva::SingleCopyDirectory());
    if (!guard.acquire()) {
        QCoreApplication core(argc, argv);
        sliceva::AskRunningCopyToComeForward(guard.socketPath(), ImageArgument(core.arguments()));
        return 0;
    }

    QApplication app(argc, argv);
    sliceva::InstallQtTranslations(app);
    app.setFont(sliceva::FormFont());
    sliceva::SharedStateStartup();
    sliceva::SetMessagePump([] { QCoreApplication::processEvents(); });
    int status = 0;
    {
        sliceva::TForm1 form;
        form.settingsPath = sliceva::SettingsFilePath();
        // An image opens as a drop would: ignored while a command runs or another page shows.
        const auto open = [&form](const QString& path) {
            sliceva::RunCommand([&] { form.WMDropFiles({path}); });
        };
        guard.listen([&form, open](const QString& path) {
            sliceva::BringToFront(&form);
            if (!path.isEmpty()) QTimer::singleShot(0, &form, [open, path] { open(path); });
        });
        form.show();
        // The image given to this start opens right after the first tick has restored the
        // options.
        if (const QString path = ImageArgument(app.arguments()); !path.isEmpty())
            QObject::connect(form.Timer1, &QTimer::timeout, &form, [open, path] { open(path); },
                             Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        status = app.exec();
        guard.stopListening();
    }
    sliceva::SetMessagePump(nullptr);
    sliceva::SharedStateShutdown();
    return status;
}
