// sliceva: cuts raster images into a grid of tiles.
#include <QApplication>
#include <QCoreApplication>

#include "app/fonts.h"
#include "app/form1.h"
#include "app/qt_translations.h"
#include "app/single_copy.h"
#include "support/app_paths.h"
#include "support/message_pump.h"

int main(int argc, char** argv) {
    // One copy per user session. A second start asks the running copy to show its window
    // and ends, successfully and without a window of its own.
    sliceva::SingleCopy guard(sliceva::SingleCopyDirectory());
    if (!guard.acquire()) {
        QCoreApplication core(argc, argv);
        sliceva::AskRunningCopyToComeForward(guard.socketPath());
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
        guard.listen([&form] { sliceva::BringToFront(&form); });
        form.show();
        status = app.exec();
        guard.stopListening();
    }
    sliceva::SetMessagePump(nullptr);
    sliceva::SharedStateShutdown();
    return status;
}
