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

// The record's EXIF fields laid out for a new classic TIFF file. Exiv2 encodes the EXIF,
// GPS and interoperability directories and maker notes as a block of their own; `body` is
// that block after its 8-byte header, to be written at offset 8 of the file, right after
// the file's header in the same byte order, so that every offset inside it holds in the
// file. The first-directory fields (without orientation and the directory pointers) go
// into the file's own first directory; no thumbnail is kept.
struct ExifLayout {
    struct Field {
        uint16_t tag = 0;
        uint16_t type = 0;  // TIFF field type, 1 to 12
        uint32_t count = 0;
        std::vector<uint8_t> values;  // in the host's byte order
    };
    std::vector<uint8_t> body;
    uint64_t exifDirectory = 0, gpsDirectory = 0;  // offsets in the file; 0 when absent
    std::vector<Field> firstDirectory;
};

// False when the record's block cannot be read or Exiv2 fails.
bool LayOutExif(const IOParams& params, bool bigEndian, ExifLayout& out);

// The GeoTIFF tags, which libtiff does not name.
constexpr uint16_t kModelPixelScale = 33550, kModelTiepoint = 33922, kModelTransformation = 34264,
                   kGeoKeyDirectory = 34735, kGeoDoubleParams = 34736, kGeoAsciiParams = 34737;

// The GeoTIFF keys and model transform of the open page, with the coordinate system they
// name; empty when the page has neither.
Georeference ReadGeoreference(TIFF* tif);

}  // namespace sliceva::tiff
