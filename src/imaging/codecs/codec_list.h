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
extern const Codec kPsdCodec;
extern const Codec kIcoCodec;
extern const Codec kCurCodec;
extern const Codec kDcxCodec;
extern const Codec kPnmCodec;
extern const Codec kPbmCodec;
extern const Codec kPgmCodec;
extern const Codec kPpmCodec;
extern const Codec kPcxCodec;
extern const Codec kTgaCodec;
extern const Codec kTgaReadOnlyCodec;
extern const Codec kTgaWriteOnlyCodec;
extern const Codec kWbmpCodec;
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
    return {&kJpegCodec,    &kPngCodec, &kBmpCodec,   &kGifCodec,         &kTiffCodec,
            &kTiffXifCodec, &kJp2Codec, &kJ2kCodec,   &kPsdCodec,         &kIcoCodec,
            &kCurCodec,     &kDcxCodec, &kPnmCodec,   &kPbmCodec,         &kPgmCodec,
            &kPpmCodec,     &kPcxCodec, &kTgaCodec,   &kTgaReadOnlyCodec, &kTgaWriteOnlyCodec,
            &kWbmpCodec,    &kRawCodec, &kDicomCodec, &kWmfCodec,         &kEmfCodec,
            &kIevCodec,     &kLyrCodec, &kAllCodec,   &kHdPhotoCodec,     &kAviCodec,
            &kMpegCodec,    &kWmvCodec};
}

}  // namespace sliceva
