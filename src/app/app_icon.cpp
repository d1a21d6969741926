#include "app/app_icon.h"

// The resource lives in a static library: it is registered by hand, outside any namespace.
static void RegisterIconResource() { Q_INIT_RESOURCE(app_icon); }

namespace sliceva {

QIcon AppIcon() {
    RegisterIconResource();
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/sliceva-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace sliceva
