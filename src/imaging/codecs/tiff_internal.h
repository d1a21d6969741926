#pragma once
// What the TIFF reader and writer share: libtiff over memory, its quiet error reporting,
// and the EXIF fields that travel between TIFF files.
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "imaging/codecs/codec.h"
#include "imaging/io_params.h"

namespace sliceva::tiff {

// A file in memory for TIFFClientOpen: either read-only bytes or a growable buffer; or,
// for a page written as its rows arrive, the open output file.
struct MemoryStream {
    const uint8_t* data = nullptr;           // read-only contents (reading)
    int fd = -1;                             // the input file (reading, no contents)
    std::vector<uint8_t>* buffer = nullptr;  // growable contents (writing)
    std::FILE* file = nullptr;               // the output file (writing, no buffer)
    uint64_t size = 0;
    uint64_t position = 0;
    bool failed = false;  // libtiff reported an error about this file
};

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Files are opened with handlers of their own: libtiff prints nothing, and an error about
// one file marks that file alone as failed, whatever thread works on it. Test
// LibtiffFailed after each step that can report.
bool LibtiffFailed(TIFF* tif);

// Opens the first directory of `file` for reading. `stream` must outlive the handle.
TiffHandle OpenForReading(ByteSpan file, MemoryStream& stream);
// Opens the first directory of the open file `fd` of `size` bytes for reading, through
// reads of the pieces libtiff asks for. `stream` must outlive the handle.
TiffHandle OpenForReadingFile(int fd, uint64_t size, MemoryStream& stream);
// Opens an empty TIFF (BigTIFF when `big`) writing into `buffer`.
TiffHandle OpenForWriting(std::vector<uint8_t>& buffer, MemoryStream& stream, bool big);
// Opens an empty TIFF (BigTIFF when `big`) writing straight into `file`.
TiffHandle OpenForWritingFile(std::FILE* file, MemoryStream& stream, bool big);

// The EXIF fields of a TIFF file as an EXIF block (the TIFF structure a JPEG APP1 holds):
// the descriptive first-directory tags, the EXIF, GPS and interoperability directories and
// maker notes, without the fields that describe the file's own pixel storage. Empty when
// Exiv2 cannot read the file.
std::vector<uint8_t> ExifBlockFromTiff(ByteSpan file);

// Adds the record's EXIF fields to a finished TIFF file in memory, with the orientation set
// to params.orientation and no thumbnail. Returns false, leaving `file` unchanged, when the
// record's block cannot be read or Exiv2 fails.
bool AddExifToTiff(std::vector<uint8_t>& file, const IOParams& params);

}  // namespace sliceva::tiff
