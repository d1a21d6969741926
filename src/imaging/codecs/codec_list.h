#pragma once
// Every codec of src/imaging/codecs: its functions and the leading bytes it recognises, for
// the format table (imaging/format_table.cpp) to put together.
#include "imaging/codecs/codec.h"

namespace sliceva {

extern const CodecFunctions kJpegFunctions;
extern const CodecFunctions kPngFunctions;
extern const CodecFunctions kBmpFunctions;
extern const CodecFunctions kGifFunctions;
extern const CodecFunctions kTiffFunctions;
extern const CodecFunctions kJp2Functions;
extern const CodecFunctions kJ2kFunctions;
extern const CodecFunctions kPsdFunctions;
extern const CodecFunctions kIconFunctions;  // icons and cursors
extern const CodecFunctions kPcxFunctions;
extern const CodecFunctions kDcxFunctions;
extern const CodecFunctions kPnmFunctions;
extern const CodecFunctions kTgaFunctions;
extern const CodecFunctions kWbmpFunctions;
extern const CodecFunctions kRawFunctions;

// Signatures: whether a file's first bytes (at least 64 when the file has them) are of the
// format.
bool IsJpegSignature(ByteSpan head);
bool IsPngSignature(ByteSpan head);
bool IsBmpSignature(ByteSpan head);
bool IsGifSignature(ByteSpan head);
bool IsTiffSignature(ByteSpan head);
bool IsJp2Signature(ByteSpan head);
bool IsJ2kSignature(ByteSpan head);
bool IsPsdSignature(ByteSpan head);
bool IsIconSignature(ByteSpan head);
bool IsCursorSignature(ByteSpan head);
bool IsDcxSignature(ByteSpan head);
bool IsPnmSignature(ByteSpan head);
bool IsPcxSignature(ByteSpan head);

}  // namespace sliceva
