#include "imaging/codecs/png_codec.h"

#include <png.h>

#include "imaging/codecs/codec_list.h"

namespace sliceva {

const CodecFunctions kPngFunctions{
    .read = &ReadPng,
    .write = &WritePng,
    .open = &OpenPngFile,
    .startRows = &StartPngRows,
};

bool IsPngSignature(ByteSpan head) {
    return head.size() >= 8 && png_sig_cmp(head.data(), 0, 8) == 0;
}

}  // namespace sliceva
