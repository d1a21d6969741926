#pragma once
// The format table: one row per image format, naming the extensions it is read and written
// under, the leading bytes that tell it, its priority and its codec.
#include <string_view>
#include <vector>

#include "imaging/codecs/codec.h"

namespace sliceva {

struct FormatRow {
    std::string_view fileType;  // "JPEG", "PNG", ... as written in records
    // Extensions (lower case, with the dot) a load takes for this format, whether it has a
    // reader or not: a kind without one is known, and fails to load.
    std::vector<std::string_view> reads = {};
    // Extensions a save writes in this format.
    std::vector<std::string_view> writes = {};
    // Recognises the format from the file's first bytes; nullptr when the content cannot
    // tell it.
    bool (*signature)(ByteSpan head) = nullptr;
    // Content is matched against the rows in rising priority; the first signature that
    // accepts the bytes decides.
    int priority = 0;
    // A content match overrides the extension when loading.
    bool contentOverridesExtension = false;
    // Files with these extensions never load, whatever they hold (video).
    bool neverLoads = false;
    // The reader is tried before the content decides (camera raw files often begin like TIFF
    // files, and their first TIFF page is only a small preview of the photograph).
    bool readsBeforeContent = false;
    // nullptr: a kind the open dialog offers without a reader or writer here.
    const CodecFunctions* codec = nullptr;
};

// Every row, in rising priority. No extension is in two rows.
const std::vector<FormatRow>& FormatTable();

}  // namespace sliceva
