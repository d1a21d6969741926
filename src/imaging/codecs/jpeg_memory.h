#pragma once
// How much memory a JPEG decode may ask for, and what a file's decode will ask for.
#include <cstdint>

#include "imaging/codecs/jpeg_internal.h"

namespace sliceva::jpeg {

// The bytes this process can still take: the smaller of the room left under its address-space
// limit (RLIMIT_AS less the address space already mapped) and the memory the system reports
// available (MemAvailable). Either one running out ends the decode, one with an allocation
// failure, the other with the system swapping or killing the process, so the smaller decides.
// UINT64_MAX where neither can be read.
uint64_t MemoryAvailable();

// The bytes of libjpeg's whole-image coefficient buffer for the file whose header `cinfo`
// has read: what a progressive or multi-scan file holds until its last scan. 0 for a file
// of one interleaved scan, which libjpeg decodes a row of blocks at a time.
uint64_t CoefficientBufferBytes(const jpeg_decompress_struct& cinfo);

}  // namespace sliceva::jpeg
