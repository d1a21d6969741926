#pragma once
// The window fonts. The forms were laid out for 宋体 at 13 pixels; where that face is
// missing (any Linux desktop) a CJK face with similar metrics stands in, so that the
// captions render as glyphs and still fit the fixed control sizes.
#include <QFont>

namespace sliceva {

// 宋体 (or its stand-in) of the given pixel height: the face of every form.
QFont FormFont(int pixelSize = 13);

// 隶书 (or a serif CJK stand-in) of the given pixel height: the program name in the about box.
QFont ScriptFont(int pixelSize);

}  // namespace sliceva
