#include "imaging/codecs/bmp_codec.h"

#include "imaging/codecs/codec_list.h"

namespace sliceva {

FormatRow WithBmpCodec(FormatRow row) {
    row.read = &ReadBmp;
    row.write = &WriteBmp;
    row.open = &OpenBmpFile;
    return row;
}

bool IsBmpSignature(ByteSpan head) {
    if (head.size() < 18 || head[0] != 'B' || head[1] != 'M') return false;
    const uint32_t size = uint32_t(head[14]) | uint32_t(head[15]) << 8 | uint32_t(head[16]) << 16 |
                          uint32_t(head[17]) << 24;
    // OS/2 1.x, OS/2 2.x (16 to 64 bytes, often cut short), Windows 3 to V5.
    return size == 12 || (size >= 16 && size <= 64 && size % 4 == 0) || size == 108 || size == 124;
}

}  // namespace sliceva
