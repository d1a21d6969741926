#pragma once
// Every codec of src/imaging/codecs, one line each.
#include <vector>

#include "imaging/codecs/codec.h"

namespace sliceva {

extern const Codec kJpegCodec;
extern const Codec kPngCodec;
extern const Codec kBmpCodec;
extern const Codec kGifCodec;
extern const Codec kTiffCodec;
extern const Codec kTiffXifCodec;
extern const Codec kJp2Codec;
extern const Codec kJ2kCodec;
extern const Codec kRawCodec;
extern const Codec kDicomCodec;
extern const Codec kWmfCodec;
extern const Codec kEmfCodec;
extern const Codec kIevCodec;
extern const Codec kLyrCodec;
extern const Codec kAllCodec;
extern const Codec kHdPhotoCodec;
extern const Codec kAviCodec;
extern const Codec kMpegCodec;
extern const Codec kWmvCodec;

inline std::vector<const Codec*> RegisteredCodecs() {
    return {&kJpegCodec, &kPngCodec, &kBmpCodec, &kGifCodec, &kTiffCodec, &kTiffXifCodec, &kJp2Codec, &kJ2kCodec, &kRawCodec, &kDicomCodec, &kWmfCodec, &kEmfCodec, &kIevCodec, &kLyrCodec, &kAllCodec, &kHdPhotoCodec, &kAviCodec, &kMpegCodec, &kWmvCodec};
}

}  // namespace sliceva
