// Feeds arbitrary bytes to every reader of the format registry, and to every content
// sniffer. A reader must answer false for anything it cannot decode: a crash, a leak, a hang
// or a runaway allocation here is a fault in that codec.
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

std::vector<sliceva::ReadFunction> SelectedReaders() {
    const char* wanted = std::getenv("SLICEVA_FUZZ_CODECS");
    const std::string list = wanted ? "," + std::string(wanted) + "," : std::string();
    std::vector<sliceva::ReadFunction> readers;
    for (const sliceva::FormatRow& row : sliceva::FormatTable()) {
        if (!row.read) continue;
        if (!list.empty() && list.find("," + std::string(row.fileType) + ",") == std::string::npos)
            continue;
        // Icons and cursors share one reader: try each reader once.
        if (std::find(readers.begin(), readers.end(), row.read) == readers.end())
            readers.push_back(row.read);
    }
    return readers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<sliceva::ReadFunction> readers = SelectedReaders();
    const sliceva::ByteSpan bytes(data, size);
    sliceva::CodecForContent(bytes.first(std::min(size, sliceva::kSignatureBytes)));
    for (const sliceva::ReadFunction read : readers) {
        sliceva::Bitmap image;
        sliceva::IOParams params;
        read(bytes, image, params);
    }
    return 0;
}
