// Feeds arbitrary bytes to every reader of the format registry, and to every content
// sniffer. A reader must refuse anything it cannot decode (false, or an error the registry's
// guard turns into a failure): a crash, a leak, a hang or a runaway allocation here is a
// fault in that codec.
//
// SLICEVA_FUZZ_CODECS, when set, names the file types to exercise ("JP2,J2K"), so that one
// format family can be fuzzed at a time.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/format_registry.h"

namespace {

std::vector<const sliceva::FormatRow*> SelectedReaders() {
    const char* wanted = std::getenv("SLICEVA_FUZZ_CODECS");
    const std::string list = wanted ? "," + std::string(wanted) + "," : std::string();
    std::vector<const sliceva::FormatRow*> readers;
    for (const sliceva::FormatRow& row : sliceva::FormatTable()) {
        if (!row.read) continue;
        if (!list.empty() && list.find("," + std::string(row.fileType) + ",") == std::string::npos)
            continue;
        // Icons and cursors share one reader: try each reader once.
        if (std::none_of(readers.begin(), readers.end(),
                         [&](const sliceva::FormatRow* r) { return r->read == row.read; }))
            readers.push_back(&row);
    }
    return readers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<const sliceva::FormatRow*> readers = SelectedReaders();
    const sliceva::ByteSpan bytes(data, size);
    sliceva::CodecForContent(bytes.first(std::min(size, sliceva::kSignatureBytes)));
    // Through the registry's guard, as every load goes: a reader may refuse by throwing.
    for (const sliceva::FormatRow* row : readers) {
        sliceva::Bitmap image;
        sliceva::IOParams params;
        (void)sliceva::ReadWith(*row, bytes, image, params);
    }
    return 0;
}
