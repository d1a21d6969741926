#pragma once
// Every codec of src/imaging/codecs: the functions it puts into its rows of the format table
// (imaging/format_table.cpp), and the leading bytes it recognises.
#include "imaging/codecs/codec.h"

namespace sliceva {

// Each gives `row` with the codec's functions filled in.
FormatRow WithJpegCodec(FormatRow row);
FormatRow WithPngCodec(FormatRow row);
FormatRow WithBmpCodec(FormatRow row);
FormatRow WithGifCodec(FormatRow row);
FormatRow WithTiffCodec(FormatRow row);
FormatRow WithJp2Codec(FormatRow row);
FormatRow WithJ2kCodec(FormatRow row);
FormatRow WithPsdCodec(FormatRow row);
FormatRow WithIconCodec(FormatRow row);  // icons and cursors
FormatRow WithPcxCodec(FormatRow row);
FormatRow WithDcxCodec(FormatRow row);
FormatRow WithPnmCodec(FormatRow row);
FormatRow WithTgaCodec(FormatRow row);
FormatRow WithWbmpCodec(FormatRow row);
FormatRow WithRawCodec(FormatRow row);
FormatRow WithHeifCodec(FormatRow row);  // HEVC-coded HEIF
FormatRow WithAvifCodec(FormatRow row);
FormatRow WithWebpCodec(FormatRow row);
FormatRow WithJxlCodec(FormatRow row);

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
bool IsHeifSignature(ByteSpan head);
bool IsAvifSignature(ByteSpan head);
bool IsWebpSignature(ByteSpan head);
// A JPEG XL codestream (FF 0A) or the container's signature box.
bool IsJxlSignature(ByteSpan head);

}  // namespace sliceva
