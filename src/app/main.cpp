// sliceva: cuts raster images into a grid of tiles.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include "app/command_line.h"
#include "app/fonts.h"
#include "app/main_window.h"
#include "app/qt_translations.h"
#include "app/run_command.h"
#include "app/single_copy.h"
#include "support/app_paths.h"
#include "support/files.h"

int main(int argc, char** argv) {
    sliceva::FailWritesBeyondTheSizeLimit();
    // One copy per user session. A second start asks the running copy to show its window
    // (and to open the image it was given) and ends, without a window of its own.
    sliceva::SingleCopy guard(sliceva::SingleCopyDirectory());
    if (!guard.acquire()) {
        QCoreApplication core(argc, argv);
        sliceva::AskRunningCopyToComeForward(guard.socketPath(),
                                             sliceva::ImageFromArguments(core.arguments()));
        return 0;
    }

    QApplication app(argc, argv);
    sliceva::InstallQtTranslations(app);
    app.setFont(sliceva::FormFont());
    sliceva::SharedStateStartup();
    int status = 0;
    {
        sliceva::MainWindow form;
        form.settingsPath = sliceva::SettingsFilePath();
        guard.listen([&form](const QString& image) {
            sliceva::BringToFront(&form);
            // Opened as a drop would be: not while a command runs or another page shows.
            if (!image.isEmpty())
                QTimer::singleShot(0, &form, [&form, image] {
                    sliceva::RunCommand([&] { form.onFilesDropped({image}); });
                });
        });
        form.show();
        sliceva::OpenImageFromArguments(form, app.arguments());
        status = app.exec();
        guard.stopListening();
    }
    sliceva::SharedStateShutdown();
    return status;
}
