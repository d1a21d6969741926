/*
 * Estimates the memory a JPEG decode may still use and the coefficient storage a file's header
 * implies. MemoryAvailable takes the smaller of two Linux readings, and each reading falls back to
 * kUnknown when it cannot be read. CoefficientBlocks and DecodeHoldsCoefficients only read fields
 * of a header that has already been read.
 */
#include "imaging/codecs/jpeg_memory.h"

#include <limits>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#endif

namespace sliceva::jpeg {

namespace {

// The largest value, so that taking the minimum picks the other reading, and a check of needed >
// available never fails on it.
constexpr uint64_t kUnknown = std::numeric_limits<uint64_t>::max();

#if defined(__linux__)

// The room left under RLIMIT_AS: the limit less the address space mapped now.
uint64_t AddressSpaceLeft() {
    rlimit limit{};
    // An unlimited or unreadable limit leaves the decision to the system reading.
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnknown;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return kUnknown;
    unsigned long long pages = 0;
    const bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    if (!read) return kUnknown;
    // statm's first field counts pages; for example, 50,000 pages of 4096 bytes is 204,800,000
    // bytes.
    const uint64_t mapped = uint64_t(pages) * uint64_t(sysconf(_SC_PAGESIZE));
    // Mapped space past the limit gives 0 instead of a wrapped difference.
    return limit.rlim_cur > mapped ? uint64_t(limit.rlim_cur) - mapped : 0;
}

uint64_t SystemMemoryAvailable() {
    std::FILE* meminfo = std::fopen("/proc/meminfo", "r");
    if (!meminfo) return kUnknown;
    char line[256];
    uint64_t available = kUnknown;
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, meminfo))
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
            // meminfo counts in KiB; only the first MemAvailable line counts.
            available = uint64_t(kib) * 1024;
            break;
        }
    std::fclose(meminfo);
    return available;
}

#endif

}  // namespace

uint64_t MemoryAvailable() {
#if defined(__linux__)
    const uint64_t addressSpace = AddressSpaceLeft(), system = SystemMemoryAvailable();
    return addressSpace < system ? addressSpace : system;
#else
    return kUnknown;
#endif
}

uint64_t CoefficientBlocks(const jpeg_decompress_struct& cinfo) {
    auto roundUp = [](uint64_t n, uint64_t unit) { return (n + unit - 1) / unit * unit; };
    uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        // For example, 25 blocks wide with h_samp_factor 2 rounds up to 26.
        blocks += roundUp(comp.width_in_blocks, uint64_t(comp.h_samp_factor)) *
                  roundUp(comp.height_in_blocks, uint64_t(comp.v_samp_factor));
    }
    return blocks;
}

bool DecodeHoldsCoefficients(const jpeg_decompress_struct& cinfo) {
    return cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components;
}

}  // namespace sliceva::jpeg
