// Reading JPEG files from memory with libjpeg-turbo.
#include <algorithm>
#include <climits>
#include <exception>
#include <map>
#include <new>
#include <string>

#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/jpeg_internal.h"
#include "imaging/codecs/jpeg_memory.h"
#include "imaging/codecs/jpeg_preview.h"
#include "imaging/exif.h"
#include "imaging/pixel_rules.h"
#include "support/user_texts.h"

namespace sliceva {

namespace {

using jpeg::ErrorManager;

// A progressive file may hold any number of scans, each of which costs a pass over the
// whole coefficient buffer; a hostile file uses that to make decoding take forever.
constexpr int kMaxScans = 1000;

// A file shorter than the image it claims can plausibly be is refused before anything the
// size asks for is allocated.
//
// Every 8 x 8 block of the most finely sampled component costs a Huffman-coded file at least
// one bit, and sampling factors are at most 4: at most this many pixels a byte.
constexpr uint64_t kHuffmanPixelsPerByte = 8 * 64 * 4 * 4;
// An arithmetic coder learns that a flat image's blocks repeat and then spends next to
// nothing on them: a blank page holds any size in some 200 bytes, so no ratio is safe for
// every file. Pages with a line of text or a single stroke on white come to 1,400 to 1,800
// pixels a byte at 4000 x 4000; this allows some twenty times that.
constexpr uint64_t kArithmeticPixelsPerByte = 32768;
// A progressive or multi-scan file is held whole as coefficients, 128 bytes a block of every
// component, until its last scan. Encoders code every block of every component, a flat one
// in two bits at least (its DC value and the DC refinement, or DC and end of block); a
// Huffman-coded file with fewer than one byte for this many blocks leaves most of what it
// would have libjpeg allocate unwritten.
constexpr uint64_t kBufferedBlocksPerByte = 64;

// The decompressor with its error manager, destroyed on every way out. Plain C structs
// only, so that the guarded calls below can jump over nothing.
struct Decompressor {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    jpeg_progress_mgr progress{};

    Decompressor() { cinfo.err = jpeg::InitErrorManager(err); }
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

void LimitScans(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans)
        std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Creates the decompressor over `data` (or over `file` when it is given) and reads up to
// the first scan, keeping every APPn and COM segment when `keepMarkers` is set.
bool ReadHeaderGuarded(j_decompress_ptr cinfo, ErrorManager* err, jpeg_progress_mgr* progress,
                       const uint8_t* data, size_t size, std::FILE* file, bool keepMarkers) {
    if (setjmp(err->jump)) return false;
    jpeg_create_decompress(cinfo);
    progress->progress_monitor = &LimitScans;
    cinfo->progress = progress;
    if (file)
        jpeg_stdio_src(cinfo, file);
    else
        jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    if (keepMarkers) {
        jpeg_save_markers(cinfo, JPEG_COM, 0xFFFF);
        for (int n = 0; n < 16; ++n) jpeg_save_markers(cinfo, JPEG_APP0 + n, 0xFFFF);
    }
    jpeg_read_header(cinfo, TRUE);
    return true;
}

enum class RowKind { Grey, Rgb, CmykAdobe, Cmyk };

// One decoded scanline into one Rgb24 row.
void ConvertRow(RowKind kind, const uint8_t* src, uint8_t* dst, size_t width) {
    switch (kind) {
        case RowKind::Grey:
            for (size_t x = 0; x < width; ++x, dst += 3) dst[0] = dst[1] = dst[2] = src[x];
            break;
        case RowKind::Rgb:
            std::memcpy(dst, src, width * 3);
            break;
        case RowKind::CmykAdobe:
            // Adobe stores the inks inverted: 255 is no ink.
            for (size_t x = 0; x < width; ++x, src += 4, dst += 3)
                for (int c = 0; c < 3; ++c)
                    dst[c] = uint8_t(InkedChannel(255u - src[c], 255u - src[3]));
            break;
        case RowKind::Cmyk:
            for (size_t x = 0; x < width; ++x, src += 4, dst += 3)
                for (int c = 0; c < 3; ++c) dst[c] = uint8_t(InkedChannel(src[c], src[3]));
            break;
    }
}

struct RowTarget {
    RowKind kind;
    uint8_t* scanline;  // room for one decoded row
    uint8_t* pixels;    // the Rgb24 image
    size_t stride;
    JDIMENSION width, height;
};

bool StartGuarded(j_decompress_ptr cinfo, ErrorManager* err, JDIMENSION width, JDIMENSION height) {
    if (setjmp(err->jump)) return false;
    jpeg_start_decompress(cinfo);
    return cinfo->output_width == width && cinfo->output_height == height;
}

// Starts a decode whose rows come reduced by 1/denom through the DCT scaling.
bool StartReducedGuarded(j_decompress_ptr cinfo, ErrorManager* err, unsigned denom) {
    if (setjmp(err->jump)) return false;
    cinfo->scale_num = 1;
    cinfo->scale_denom = denom;
    jpeg_start_decompress(cinfo);
    return true;
}

// Starts a decode of the columns from `*left`, `*width` wide, which libjpeg widens to whole
// blocks, and skips the first `skip` rows without decoding them.
bool StartCroppedGuarded(j_decompress_ptr cinfo, ErrorManager* err, JDIMENSION* left,
                         JDIMENSION* width, JDIMENSION skip) {
    if (setjmp(err->jump)) return false;
    jpeg_start_decompress(cinfo);
    jpeg_crop_scanline(cinfo, left, width);
    return jpeg_skip_scanlines(cinfo, skip) == skip;
}

// Decodes the next `target->height` scanlines into the rows of `target->pixels`.
bool ReadRowsGuarded(j_decompress_ptr cinfo, ErrorManager* err, const RowTarget* target) {
    if (setjmp(err->jump)) return false;
    for (JDIMENSION y = 0; y < target->height; ++y) {
        if (cinfo->output_scanline >= cinfo->output_height) return false;
        uint8_t* dst = target->pixels + size_t(y) * target->stride;
        // RGB output needs no conversion: libjpeg writes straight into the image.
        JSAMPROW row = target->kind == RowKind::Rgb ? dst : target->scanline;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return false;
        if (target->kind != RowKind::Rgb)
            ConvertRow(target->kind, target->scanline, dst, target->width);
    }
    return true;
}

// What the header tells, copied out while the decompressor lives.
struct HeaderInfo {
    J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
    int components = 0;
    bool progressive = false;
    bool sawJfif = false;
    int densityUnit = 0, densityX = 1, densityY = 1;
    std::vector<JpegSegment> markers;  // in file order
};

// The fewest bytes in which a file of this coding plausibly holds the size its header claims,
// read by a decoder that holds every coefficient when `holdsCoefficients`.
uint64_t LeastPlausibleBytes(const jpeg_decompress_struct& cinfo, bool holdsCoefficients) {
    const uint64_t pixels = uint64_t(cinfo.image_width) * cinfo.image_height;
    if (cinfo.arith_code) return pixels / kArithmeticPixelsPerByte;
    const uint64_t blocks = holdsCoefficients ? jpeg::CoefficientBlocks(cinfo) : 0;
    return std::max(pixels / kHuffmanPixelsPerByte, blocks / kBufferedBlocksPerByte);
}

std::string ShortfallReason(uint64_t needed, uint64_t available) {
    constexpr uint64_t kMB = 1024 * 1024;
    return texts::OutOfMemoryNeeding((needed + kMB - 1) / kMB, available / kMB);
}

// Throws when libjpeg stopped because memory ran out (its allocation failed, or the
// coefficient buffer was larger than max_memory_to_use allows).
void RaiseIfOutOfMemory(const ErrorManager& err) {
    if (err.pub.msg_code == JERR_OUT_OF_MEMORY || err.pub.msg_code == JERR_NO_BACKING_STORE)
        throw MemoryShortfall(texts::kOutOfMemory);
}

// After the header: checks the size against the data's length and the memory the decode
// needs (the coefficient buffer, and the image itself when `wholeImage`), chooses the output
// colour space and copies the header fields out when `header` is given. False for a file
// that cannot hold what it claims; throws MemoryShortfall when there is not memory enough.
bool PrepareDecode(jpeg_decompress_struct& cinfo, uint64_t dataSize, uint64_t maxPixels,
                   bool wholeImage, HeaderInfo* header, RowKind& kind) {
    const uint64_t pixels = uint64_t(cinfo.image_width) * cinfo.image_height;
    if (!Bitmap::SizeAllowed(cinfo.image_width, cinfo.image_height) || pixels == 0 ||
        pixels > maxPixels)
        return false;
    const bool holdsCoefficients = jpeg::DecodeHoldsCoefficients(cinfo);
    if (dataSize < LeastPlausibleBytes(cinfo, holdsCoefficients)) return false;

    switch (cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
            kind = RowKind::Grey;
            cinfo.out_color_space = JCS_GRAYSCALE;
            break;
        case JCS_RGB:
        case JCS_YCbCr:
            kind = RowKind::Rgb;
            cinfo.out_color_space = JCS_RGB;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            // libjpeg turns YCCK back into CMYK; the inversion follows the Adobe marker.
            kind = cinfo.saw_Adobe_marker ? RowKind::CmykAdobe : RowKind::Cmyk;
            cinfo.out_color_space = JCS_CMYK;
            break;
        default:
            return false;
    }

    const uint64_t available = jpeg::MemoryAvailable();
    const uint64_t image = wholeImage ? pixels * 3 : 0;
    const uint64_t coefficients =
        holdsCoefficients ? jpeg::CoefficientBlocks(cinfo) * sizeof(JBLOCK) : 0;
    const uint64_t needed = coefficients + image;
    if (needed > available) throw MemoryShortfall(ShortfallReason(needed, available));
    // What the image leaves is libjpeg's to use. It would keep more in a backing store, and
    // ours has none: a larger buffer fails as an error instead of being allocated. (0 means
    // no limit to libjpeg.)
    cinfo.mem->max_memory_to_use = long(std::clamp<uint64_t>(available - image, 1, LONG_MAX));

    if (header) {
        header->colorSpace = cinfo.jpeg_color_space;
        header->components = cinfo.num_components;
        header->progressive = cinfo.progressive_mode != 0;
        header->sawJfif = cinfo.saw_JFIF_marker != 0;
        header->densityUnit = cinfo.density_unit;
        header->densityX = cinfo.X_density;
        header->densityY = cinfo.Y_density;
        for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
            header->markers.push_back({m->marker, {m->data, m->data + m->data_length}});
    }
    return true;
}

// Decodes `data` into an Rgb24 image. `header`, when given, receives the header fields and
// every APPn and COM segment.
bool Decode(ByteSpan data, Bitmap& out, uint64_t maxPixels, HeaderInfo* header) {
    Decompressor d;
    if (!ReadHeaderGuarded(&d.cinfo, &d.err, &d.progress, data.data(), data.size(), nullptr,
                           header != nullptr))
        return false;
    jpeg_decompress_struct& cinfo = d.cinfo;
    RowKind kind;
    if (!PrepareDecode(cinfo, data.size(), maxPixels, true, header, kind)) return false;

    Bitmap image(int(cinfo.image_width), int(cinfo.image_height), PixelFormat::Rgb24);
    std::vector<uint8_t> scanline(size_t(cinfo.image_width) * 4);
    const RowTarget target{kind,           scanline.data(),   image.data(),
                           image.stride(), cinfo.image_width, cinfo.image_height};
    if (!StartGuarded(&cinfo, &d.err, cinfo.image_width, cinfo.image_height) ||
        !ReadRowsGuarded(&cinfo, &d.err, &target)) {
        RaiseIfOutOfMemory(d.err);
        return false;
    }
    out = std::move(image);
    return true;
}

uint16_t BigEndian16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The data of the IPTC resource among Photoshop image resources, or false when there is none.
bool FindIptcResource(const std::vector<uint8_t>& resources, std::vector<uint8_t>& iptc) {
    const uint8_t* p = resources.data();
    const size_t n = resources.size();
    size_t pos = 0;
    while (n - pos >= 12) {
        if (std::memcmp(p + pos, "8BIM", 4) != 0) return false;
        const uint16_t id = BigEndian16(p + pos + 4);
        pos += 6;
        const size_t nameField = (size_t(p[pos]) + 2) & ~size_t{1};  // Pascal string, even
        if (n - pos < nameField + 4) return false;
        pos += nameField;
        const uint32_t size = BigEndian32(p + pos);
        pos += 4;
        if (size > n - pos) return false;
        if (id == jpeg::kIptcResourceId) {
            iptc.assign(p + pos, p + pos + size);
            return true;
        }
        pos += size + (size & 1);
        if (pos > n) return false;
    }
    return false;
}

bool IsPhotoshop(const JpegSegment& s) {
    return s.marker == JPEG_APP0 + 13 &&
           jpeg::HasPrefix(s.data.data(), s.data.size(), jpeg::kPhotoshopSignature,
                           jpeg::kPhotoshopSignatureSize);
}

bool IsExif(const JpegSegment& s) {
    return s.marker == JPEG_APP0 + 1 &&
           jpeg::HasPrefix(s.data.data(), s.data.size(), jpeg::kExifSignature,
                           jpeg::kExifSignatureSize);
}

bool IsIcc(const JpegSegment& s) {
    return s.marker == JPEG_APP0 + 2 &&
           jpeg::HasPrefix(s.data.data(), s.data.size(), jpeg::kIccSignature,
                           jpeg::kIccSignatureSize) &&
           s.data.size() >= jpeg::kIccSignatureSize + 2;
}

// Joins the ICC_PROFILE chunks by their sequence numbers; empty unless every chunk of one
// consistent count is there exactly once.
std::vector<uint8_t> AssembleIccProfile(const std::vector<JpegSegment>& segments) {
    std::map<int, const JpegSegment*> chunks;
    int count = -1;
    for (const JpegSegment& s : segments) {
        if (!IsIcc(s)) continue;
        const int seq = s.data[jpeg::kIccSignatureSize];
        const int total = s.data[jpeg::kIccSignatureSize + 1];
        if (count < 0) count = total;
        if (total != count || seq < 1 || seq > total || chunks.count(seq)) return {};
        chunks[seq] = &s;
    }
    if (count <= 0 || int(chunks.size()) != count) return {};
    std::vector<uint8_t> profile;
    for (const auto& [seq, s] : chunks)
        profile.insert(profile.end(), s->data.begin() + jpeg::kIccSignatureSize + 2, s->data.end());
    return profile;
}

// JFIF density in dots per inch; 0 when the file gives none (no JFIF, units 0 or 1 x 1).
bool JfifGivesDensity(const HeaderInfo& h) {
    return h.sawJfif && h.densityUnit != 0 && !(h.densityX == 1 && h.densityY == 1);
}

int JfifDpi(int unit, int density) {
    return unit == 2 ? density * 254 / 100 : density;  // per centimetre: fraction dropped
}

void FillMetadata(HeaderInfo& header, IOParams& params) {
    std::vector<JpegSegment> kept;
    bool firstApp0 = true, exifTaken = false;
    ExifInfo exif;

    std::vector<uint8_t> photoshop;
    for (const JpegSegment& s : header.markers) {
        if (IsPhotoshop(s))
            photoshop.insert(photoshop.end(), s.data.begin() + jpeg::kPhotoshopSignatureSize,
                             s.data.end());
    }
    const bool iptcFound = !photoshop.empty() && FindIptcResource(photoshop, params.iptc);

    for (JpegSegment& s : header.markers) {
        if (s.marker == JPEG_APP0 && firstApp0) {
            firstApp0 = false;
            continue;
        }
        if (IsExif(s) && !exifTaken) {
            // An EXIF block Exiv2 cannot read is dropped rather than copied blindly: it
            // could carry an orientation the tiles must not inherit.
            exifTaken = true;
            TakeExifBlock(ByteSpan(s.data).subspan(jpeg::kExifSignatureSize), params, &exif);
            continue;
        }
        if (iptcFound && IsPhotoshop(s)) continue;
        kept.push_back(std::move(s));
    }
    params.iccProfile = AssembleIccProfile(kept);
    params.jpeg.segments = std::move(kept);

    int dpiX = 0, dpiY = 0;
    if (JfifGivesDensity(header)) {
        dpiX = JfifDpi(header.densityUnit, header.densityX);
        dpiY = JfifDpi(header.densityUnit, header.densityY);
    } else if (params.exif.present) {
        dpiX = ExifDpi(exif.xResolution, exif.resolutionUnit);
        dpiY = ExifDpi(exif.yResolution, exif.resolutionUnit);
    }
    params.dpiX = DpiOrDefault(dpiX);
    params.dpiY = DpiOrDefault(dpiY);
}

JpegColorSpace RecordColorSpace(J_COLOR_SPACE space) {
    switch (space) {
        case JCS_GRAYSCALE:
            return JpegColorSpace::Grey;
        case JCS_RGB:
            return JpegColorSpace::RGB;
        case JCS_CMYK:
            return JpegColorSpace::CMYK;
        case JCS_YCCK:
            return JpegColorSpace::YCCK;
        default:
            return JpegColorSpace::YCbCr;
    }
}

bool DecodeJpegData(ByteSpan data, Bitmap& out, uint64_t maxPixels) {
    try {
        return Decode(data, out, maxPixels, nullptr);
    } catch (const std::bad_alloc&) {
        throw;                         // memory is reported by whoever knows the file
    } catch (const std::exception&) {  // a size the picture cannot take
        return false;
    }
}

// The record a load fills from the header.
IOParams RecordOf(HeaderInfo& header) {
    IOParams loaded;
    loaded.bitsPerSample = 8;
    loaded.samplesPerPixel = header.components;
    loaded.jpeg.colorSpace = RecordColorSpace(header.colorSpace);
    loaded.jpeg.progressive = header.progressive;
    FillMetadata(header, loaded);
    return loaded;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Scanlines straight from the file: libjpeg keeps a few rows of state, so memory follows
// the width of the image, not its height (progressive files excepted: libjpeg holds all
// their coefficients).
class JpegStreamReader final : public ImageReader {
public:
    bool open(const std::string& path) {
        file_.reset(std::fopen(path.c_str(), "rb"));
        if (!file_) return false;
        std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 16);
        if (std::fseek(file_.get(), 0, SEEK_END) != 0) return false;
        const long size = std::ftell(file_.get());
        if (size < 0 || std::fseek(file_.get(), 0, SEEK_SET) != 0) return false;
        if (!ReadHeaderGuarded(&d_.cinfo, &d_.err, &d_.progress, nullptr, 0, file_.get(), true))
            return false;
        HeaderInfo header;
        if (!PrepareDecode(d_.cinfo, uint64_t(size), kMaxImagePixels, false, &header, kind_))
            return false;
        params_ = RecordOf(header);
        params_.width = int(d_.cinfo.image_width);
        params_.height = int(d_.cinfo.image_height);
        scanline_.resize(size_t(d_.cinfo.image_width) * 4);
        return true;
    }

    // The rows reduced by 1/denom, band after band, instead of readRows.
    bool readReduced(int denom, int bandRows, const JpegBandSink& sink) {
        if (!StartReducedGuarded(&d_.cinfo, &d_.err, unsigned(denom))) {
            RaiseIfOutOfMemory(d_.err);
            return false;
        }
        const JDIMENSION width = d_.cinfo.output_width, height = d_.cinfo.output_height;
        Bitmap band;
        for (JDIMENSION y = 0; y < height;) {
            const JDIMENSION rows = std::min(JDIMENSION(std::max(bandRows, 1)), height - y);
            band.reshape(int(width), int(rows), PixelFormat::Rgb24);
            const RowTarget target{kind_, scanline_.data(), band.data(), band.stride(), width,
                                   rows};
            if (!ReadRowsGuarded(&d_.cinfo, &d_.err, &target)) {
                RaiseIfOutOfMemory(d_.err);
                return false;
            }
            if (!sink(band)) return false;
            y += rows;
        }
        return true;
    }

    // One rectangle at full resolution, instead of readRows. The decode starts a margin
    // above and to the left of it, so that the upsampling of the kept pixels sees the same
    // neighbours as a decode of the whole picture.
    bool readRegion(int x, int y, int w, int h, Bitmap& out) {
        constexpr int kMargin = 32;  // two of the largest blocks
        JDIMENSION left = JDIMENSION(std::max(0, x - kMargin));
        JDIMENSION width = JDIMENSION(std::min(int(d_.cinfo.image_width), x + w + kMargin)) - left;
        const JDIMENSION top = JDIMENSION(std::max(0, y - kMargin));
        if (!StartCroppedGuarded(&d_.cinfo, &d_.err, &left, &width, top)) {
            RaiseIfOutOfMemory(d_.err);
            return false;
        }
        Bitmap row(int(d_.cinfo.output_width), 1, PixelFormat::Rgb24);
        Bitmap region(w, h, PixelFormat::Rgb24);
        const RowTarget target{kind_,        scanline_.data(),      row.data(),
                               row.stride(), d_.cinfo.output_width, 1};
        for (int at = int(top); at < y + h; ++at) {
            if (!ReadRowsGuarded(&d_.cinfo, &d_.err, &target)) {
                RaiseIfOutOfMemory(d_.err);
                return false;
            }
            if (at >= y)
                std::memcpy(region.row(at - y), row.row(0) + size_t(x - int(left)) * 3,
                            size_t(w) * 3);
        }
        out = std::move(region);
        return true;
    }

private:
    bool decodeRows(int rows, Bitmap& band) override {
        // The decode starts with the first rows: a progressive file's start reads all its
        // scans, which a reader opened for its header alone never needs.
        if (!started_) {
            if (!StartGuarded(&d_.cinfo, &d_.err, d_.cinfo.image_width, d_.cinfo.image_height)) {
                RaiseIfOutOfMemory(d_.err);
                return false;
            }
            started_ = true;
        }
        band.reshape(int(d_.cinfo.image_width), rows, PixelFormat::Rgb24);
        const RowTarget target{kind_,         scanline_.data(),     band.data(),
                               band.stride(), d_.cinfo.image_width, JDIMENSION(rows)};
        return ReadRowsGuarded(&d_.cinfo, &d_.err, &target);
    }

    std::unique_ptr<std::FILE, FileCloser> file_;  // outlives the decompressor reading it
    Decompressor d_;
    RowKind kind_ = RowKind::Rgb;
    std::vector<uint8_t> scanline_;
    bool started_ = false;
};

}  // namespace

bool DecodeJpeg(ByteSpan data, Bitmap& out, uint64_t maxPixels) {
    return DecodeJpegData(data, out, maxPixels);
}

bool JpegCoefficientsFit(ByteSpan file) {
    Decompressor d;
    if (!ReadHeaderGuarded(&d.cinfo, &d.err, &d.progress, file.data(), file.size(), nullptr, false))
        return false;
    const jpeg_decompress_struct& cinfo = d.cinfo;
    if (!Bitmap::SizeAllowed(cinfo.image_width, cinfo.image_height) ||
        file.size() < LeastPlausibleBytes(cinfo, true))
        return false;
    const uint64_t needed = jpeg::CoefficientBlocks(cinfo) * sizeof(JBLOCK);
    const uint64_t available = jpeg::MemoryAvailable();
    if (needed > available) throw MemoryShortfall(ShortfallReason(needed, available));
    return true;
}

bool ReadJpegFile(ByteSpan file, Bitmap& image, IOParams& params) {
    Bitmap decoded;
    HeaderInfo header;
    if (!Decode(file, decoded, kMaxImagePixels, &header)) return false;
    IOParams loaded = RecordOf(header);
    image = std::move(decoded);
    params = std::move(loaded);
    return true;
}

std::unique_ptr<ImageReader> OpenJpegFile(const std::string& path) {
    auto reader = std::make_unique<JpegStreamReader>();
    if (!reader->open(path)) return nullptr;
    return reader;
}

bool ReadJpegReduced(const std::string& path, int denom, int bandRows, const JpegBandSink& sink) {
    JpegStreamReader reader;
    return reader.open(path) && reader.readReduced(denom, bandRows, sink);
}

bool ReadJpegRegion(const std::string& path, int x, int y, int w, int h, Bitmap& out) {
    JpegStreamReader reader;
    return reader.open(path) && reader.readRegion(x, y, w, h, out);
}

}  // namespace sliceva
