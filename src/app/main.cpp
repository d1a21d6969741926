// sliceva: cuts raster images into a grid of tiles.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include "app/app_icon.h"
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
    sliceva::SingleCopy guard(sliceva::SingleCopyLocation());
    if (!guard.acquire()) {
        QCoreApplication core(argc, argv);
        sliceva::AskRunningCopyToComeForward(guard.socketPath(),
                                             sliceva::ImageFromArguments(core.arguments()));
        return 0;
    }

    QApplication app(argc, argv);
    // The desktop entry's name: docks and task bars find its icon and group the window.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.sliceva"));
    QApplication::setWindowIcon(sliceva::AppIcon());
    sliceva::InstallQtTranslations(app);
    app.setFont(sliceva::FormFont());
    sliceva::SharedStateStartup();
    int status = 0;
    {
        sliceva::MainWindow form;
        form.settingsPath = sliceva::SettingsFilePath();
        guard.listen([&form](const QString& image) {
            sliceva::BringToFront(&form);
            // Opened as a drop would be, after a command that runs now, and not while
            // another page shows.
            if (!image.isEmpty())
                QTimer::singleShot(0, &form, [&form, image] { form.openWhenIdle(image); });
        });
        form.show();
        sliceva::OpenImageFromArguments(form, app.arguments());
        status = app.exec();
        guard.stopListening();
    }
    sliceva::SharedStateShutdown();
    return status;
}
