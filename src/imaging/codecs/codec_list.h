#pragma once
// Every codec of src/imaging/codecs, one line each.
#include <vector>

#include "imaging/codecs/codec.h"

namespace sliceva {

extern const Codec kJpegCodec;
extern const Codec kPngCodec;
extern const Codec kTiffCodec;
extern const Codec kTiffXifCodec;
extern const Codec kJp2Codec;
extern const Codec kJ2kCodec;
extern const Codec kRawCodec;

inline std::vector<const Codec*> RegisteredCodecs() {
    return {&kJpegCodec, &kPngCodec, &kTiffCodec, &kTiffXifCodec, &kJp2Codec, &kJ2kCodec, &kRawCodec};
}

}  // namespace sliceva
