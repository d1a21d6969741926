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

// The 8 x 8 blocks of every component of the file whose header `cinfo` has read, as libjpeg
// lays them out (each plane rounded up to whole sampling units).
uint64_t CoefficientBlocks(const jpeg_decompress_struct& cinfo);

// Whether decoding holds the whole image as coefficients (sizeof(JBLOCK) bytes a block) until
// the last scan: a progressive or multi-scan file. A file of one interleaved scan is decoded a
// row of blocks at a time.
bool DecodeHoldsCoefficients(const jpeg_decompress_struct& cinfo);

}  // namespace sliceva::jpeg
