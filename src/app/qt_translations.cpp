/*
 * Installs Qt's own qtbase_zh_CN catalogue, taken from Qt's translations directory, into the
 * application and reports whether it worked.
 */
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace sliceva {

bool InstallQtTranslations(QCoreApplication& app) {
    auto* qtbase = new QTranslator(&app);
    if (!qtbase->load(QStringLiteral("qtbase_zh_CN"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(qtbase)) {
        // Dropped at once, so the application keeps no translator that failed.
        delete qtbase;
        return false;
    }
    return true;
}

}  // namespace sliceva
