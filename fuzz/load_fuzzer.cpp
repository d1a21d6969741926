// Feeds arbitrary bytes to every reader of the format registry, and to every content
// sniffer. A reader must answer false for anything it cannot decode: a crash, a leak, a hang
// or a runaway allocation here is a fault in that codec.
//
// SLICEVA_FUZZ_CODECS, when set, names the file types to exercise ("JP2,J2K"), so that one
// format family can be fuzzed at a time.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/format_registry.h"

namespace {

std::vector<const sliceva::Codec*> SelectedCodecs() {
    const char* wanted = std::getenv("SLICEVA_FUZZ_CODECS");
    const std::string list = wanted ? "," + std::string(wanted) + "," : std::string();
    std::vector<const sliceva::Codec*> codecs;
    for (const sliceva::Codec* codec : sliceva::AllCodecs()) {
        if (!codec->read) continue;
        if (!list.empty() &&
            list.find("," + std::string(codec->fileType) + ",") == std::string::npos)
            continue;
        // Several registry entries share one reader (".pbm", ".pgm"...): try each reader once.
        bool seen = false;
        for (const sliceva::Codec* other : codecs) seen = seen || other->read == codec->read;
        if (!seen) codecs.push_back(codec);
    }
    return codecs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<const sliceva::Codec*> codecs = SelectedCodecs();
    const sliceva::ByteSpan bytes(data, size);
    sliceva::CodecForContent(bytes.first(size < 512 ? size : 512));
    for (const sliceva::Codec* codec : codecs) {
        sliceva::Bitmap image;
        sliceva::IOParams params;
        codec->read(bytes, image, params);
    }
    return 0;
}
