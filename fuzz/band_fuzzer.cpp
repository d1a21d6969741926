// Reads each input through the band readers at several band heights and compares every
// row with a whole load of the same file: wherever both succeed, pixels and alpha must be
// identical. A difference aborts, as a crash, a leak or a hang would.
//
// Readers open paths, so the input is written to a file first, once for each extension in
// SLICEVA_FUZZ_EXTS (comma-separated, an empty item for a name without extension, which is
// read by its content). The default ",tga" reaches every band reader: Targa has no
// signature and is chosen by its extension alone. Content whose leading bytes choose the
// reader whatever the name says is written once.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "band_check.h"
#include "imaging/format_registry.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// The files each input is written to, in a directory of this process's own.
std::vector<std::string> InputPaths() {
    const char* wanted = std::getenv("SLICEVA_FUZZ_EXTS");
    const std::string list = wanted ? wanted : ",tga";
    std::string dir = (fs::temp_directory_path() / "band_fuzzer-XXXXXX").string();
    if (!::mkdtemp(dir.data())) std::abort();
    static const std::string made = dir;
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(made, ignored);
    });
    std::vector<std::string> paths;
    size_t begin = 0;
    for (;;) {
        const size_t comma = list.find(',', begin);
        const std::string ext = list.substr(begin, comma - begin);
        paths.push_back(dir + "/input" + (ext.empty() ? "" : "." + ext));
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    return paths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<std::string> paths = InputPaths();
    // Where the leading bytes choose the reader whatever the name says, one name will do.
    const sliceva::FormatRow* byContent =
        sliceva::CodecForContent(sliceva::ByteSpan(data, std::min(size, sliceva::kSignatureBytes)));
    const bool nameIgnored = byContent && byContent->contentOverridesExtension;
    for (const std::string& path : paths) {
        if (nameIgnored && path != paths.front()) break;
        {
            sliceva::PendingFile file(path);
            if (std::fwrite(data, 1, size, file.stream()) != size) std::abort();
            file.Commit();
        }
        sliceva::Bitmap whole;
        sliceva::IOParams params;
        try {
            if (!sliceva::LoadImage(path, whole, params)) continue;
        } catch (const sliceva::Error&) {
            continue;  // memory ran out: a clean failure
        }
        // A file the reader decodes whole is decoded again for the first band height only;
        // the other heights cut the load's image through the same WholeImageReader.
        bool servedWhole = false;
        for (const int bandRows : sliceva::fuzz::kBandHeights) {
            std::string difference;
            if (servedWhole) {
                sliceva::WholeImageReader reader(whole, params);
                difference = sliceva::fuzz::BandDifference(reader, whole, bandRows);
            } else {
                difference = sliceva::fuzz::BandDifference(path, whole, bandRows, &servedWhole);
            }
            if (!difference.empty()) {
                std::fprintf(stderr, "%s: %s\n", path.c_str(), difference.c_str());
                std::abort();
            }
        }
    }
    return 0;
}
