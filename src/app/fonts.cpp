#include "app/fonts.h"

#include <QStringList>

namespace sliceva {

namespace {
QFont FontOf(const QStringList& families, int pixelSize) {
    QFont font;
    // Qt takes the first family it finds; WenQuanYi Micro Hei comes before Noto because its
    // 13-pixel line is 15 pixels high against Noto's 19, close to 宋体's own 13.
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    return font;
}
}  // namespace

QFont FormFont(int pixelSize) {
    return FontOf(
        {QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("WenQuanYi Micro Hei"),
         QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK")},
        pixelSize);
}

QFont ScriptFont(int pixelSize) {
    return FontOf({QStringLiteral("LiSu"), QStringLiteral("隶书"),
                   QStringLiteral("Noto Serif CJK SC"), QStringLiteral("AR PL UKai CN"),
                   QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")},
                  pixelSize);
}

}  // namespace sliceva
