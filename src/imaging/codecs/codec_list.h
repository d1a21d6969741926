#pragma once
// Every codec of src/imaging/codecs, one line each.
#include <vector>

#include "imaging/codecs/codec.h"

namespace sliceva {

extern const Codec kJpegCodec;
extern const Codec kPngCodec;

inline std::vector<const Codec*> RegisteredCodecs() {
    return {&kJpegCodec, &kPngCodec};
}

}  // namespace sliceva
