/*
 * Plugs the PNG functions into a format row and recognises PNG data by its signature.
 */
#include "imaging/codecs/png_codec.h"

#include <png.h>

#include "imaging/codecs/codec_list.h"

namespace sliceva {

FormatRow WithPngCodec(FormatRow row) {
    row.read = &ReadPng;
    row.write = &WritePng;
    row.open = &OpenPngFile;
    row.startRows = &StartPngRows;
    return row;
}

bool IsPngSignature(ByteSpan head) {
    // Shorter input is refused before png_sig_cmp reads eight bytes.
    return head.size() >= 8 && png_sig_cmp(head.data(), 0, 8) == 0;
}

}  // namespace sliceva
