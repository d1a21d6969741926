// Writing JPEG files and in-memory JPEG data with libjpeg-turbo.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <new>

#include "imaging/codecs/icc_profile.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/jpeg_internal.h"
#include "imaging/exif.h"
#include "imaging/pixel_rules.h"

namespace sliceva {

namespace {

using jpeg::ErrorManager;

// One marker to write, pointing into storage that outlives the compression.
struct MarkerRef {
    int code;
    const uint8_t* data;
    unsigned size;
};

// Everything the guarded compression needs, prepared beforehand so that nothing with a
// destructor is created between setjmp and the last libjpeg call.
struct CompressJob {
    int width, height;
    J_COLOR_SPACE inputSpace;  // JCS_RGB, or JCS_CMYK with Adobe-inverted inks
    int inputComponents;
    J_COLOR_SPACE fileSpace;
    int quality;
    bool progressive;
    bool jfif;  // JFIF header with the density below in dots per inch
    uint16_t dpiX, dpiY;
    const MarkerRef* markers;
    size_t markerCount;
    uint8_t* scanline;  // room for one input row
    // Destination: the file, or when it is null the memory destination.
    std::FILE* file;
    jpeg_destination_mgr* memory;
};

// A destination in a buffer that we own and free ourselves on every way out (libjpeg's
// jpeg_mem_dest leaves a dangling pointer behind when compression fails half way).
struct MemoryDestination {
    jpeg_destination_mgr pub{};
    unsigned char* buffer = nullptr;
    size_t capacity = 0;
    size_t size = 0;  // bytes written, known after the last call

    MemoryDestination();
    ~MemoryDestination() { std::free(buffer); }
    MemoryDestination(const MemoryDestination&) = delete;
    MemoryDestination& operator=(const MemoryDestination&) = delete;
};

MemoryDestination* DestinationOf(j_compress_ptr cinfo) {
    return reinterpret_cast<MemoryDestination*>(cinfo->dest);
}

void StartMemory(j_compress_ptr cinfo) {
    MemoryDestination* d = DestinationOf(cinfo);
    if (!d->buffer) {
        d->buffer = static_cast<unsigned char*>(std::malloc(65536));
        if (!d->buffer) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
        d->capacity = 65536;
    }
    d->size = 0;
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = d->capacity;
}

// Called when the buffer is full: double it.
boolean GrowMemory(j_compress_ptr cinfo) {
    MemoryDestination* d = DestinationOf(cinfo);
    auto* grown = static_cast<unsigned char*>(std::realloc(d->buffer, d->capacity * 2));
    if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    d->buffer = grown;
    d->pub.next_output_byte = grown + d->capacity;
    d->pub.free_in_buffer = d->capacity;
    d->capacity *= 2;
    return TRUE;
}

void FinishMemory(j_compress_ptr cinfo) {
    MemoryDestination* d = DestinationOf(cinfo);
    d->size = d->capacity - d->pub.free_in_buffer;
}

MemoryDestination::MemoryDestination() {
    pub.init_destination = &StartMemory;
    pub.empty_output_buffer = &GrowMemory;
    pub.term_destination = &FinishMemory;
}

// One image row as the compressor's CMYK input, stored the Adobe way (inverted, as
// Photoshop and ImageMagick write it): C' = R * 255 / max, ..., K' = max(R, G, B).
void FillRow(const uint8_t* src, int width, bool cmyk, uint8_t* dst) {
    for (int x = 0; x < width; ++x) {
        const uint8_t r = src[x * 3], g = src[x * 3 + 1], b = src[x * 3 + 2];
        if (!cmyk) {
            dst[0] = r;
            dst[1] = g;
            dst[2] = b;
            dst += 3;
            continue;
        }
        const unsigned k = std::max({r, g, b});
        if (k == 0) {
            dst[0] = dst[1] = dst[2] = 255;
        } else {
            dst[0] = uint8_t((r * 255u + k / 2) / k);
            dst[1] = uint8_t((g * 255u + k / 2) / k);
            dst[2] = uint8_t((b * 255u + k / 2) / k);
        }
        dst[3] = uint8_t(k);
        dst += 4;
    }
}

bool StartGuarded(j_compress_ptr cinfo, ErrorManager* err, const CompressJob* job) {
    if (setjmp(err->jump)) return false;
    jpeg_create_compress(cinfo);
    if (job->file)
        jpeg_stdio_dest(cinfo, job->file);
    else
        cinfo->dest = job->memory;

    cinfo->image_width = JDIMENSION(job->width);
    cinfo->image_height = JDIMENSION(job->height);
    cinfo->input_components = job->inputComponents;
    cinfo->in_color_space = job->inputSpace;
    jpeg_set_defaults(cinfo);
    jpeg_set_colorspace(cinfo, job->fileSpace);
    jpeg_set_quality(cinfo, job->quality, TRUE);
    cinfo->dct_method = JDCT_ISLOW;
    cinfo->optimize_coding = FALSE;
    cinfo->smoothing_factor = 0;
    if (job->fileSpace == JCS_YCbCr || job->fileSpace == JCS_YCCK) {
        // 4:2:0: luminance 2 x 2, chroma 1 x 1 (libjpeg's own choice for these spaces).
        cinfo->comp_info[0].h_samp_factor = cinfo->comp_info[0].v_samp_factor = 2;
        for (int c = 1; c < 3; ++c)
            cinfo->comp_info[c].h_samp_factor = cinfo->comp_info[c].v_samp_factor = 1;
    }
    cinfo->write_JFIF_header = job->jfif ? TRUE : FALSE;
    if (job->jfif) {
        cinfo->density_unit = 1;
        cinfo->X_density = job->dpiX;
        cinfo->Y_density = job->dpiY;
    }
    // The Adobe segment, where one is needed, is among the markers so that it lands in
    // marker order after the record's segments.
    cinfo->write_Adobe_marker = FALSE;
    if (job->progressive) jpeg_simple_progression(cinfo);

    jpeg_start_compress(cinfo, TRUE);
    for (size_t i = 0; i < job->markerCount; ++i)
        jpeg_write_marker(cinfo, job->markers[i].code, job->markers[i].data, job->markers[i].size);
    return true;
}

// Rows of 24-bit RGB, `stride` bytes apart.
struct RowBand {
    const uint8_t* rows;
    size_t stride;
    int count;
};

bool WriteRowsGuarded(j_compress_ptr cinfo, ErrorManager* err, const CompressJob* job,
                      const RowBand* band) {
    if (setjmp(err->jump)) return false;
    const bool cmyk = job->inputSpace == JCS_CMYK;
    for (int y = 0; y < band->count; ++y) {
        const uint8_t* src = band->rows + size_t(y) * band->stride;
        // RGB input goes to libjpeg as it is; it only reads the rows it is given.
        JSAMPROW row = job->scanline;
        if (cmyk)
            FillRow(src, job->width, true, job->scanline);
        else
            row = const_cast<JSAMPROW>(src);
        if (jpeg_write_scanlines(cinfo, &row, 1) != 1) return false;
    }
    return true;
}

bool FinishGuarded(j_compress_ptr cinfo, ErrorManager* err) {
    if (setjmp(err->jump)) return false;
    jpeg_finish_compress(cinfo);
    return true;
}

struct Compressor {
    jpeg_compress_struct cinfo{};
    ErrorManager err{};

    Compressor() { cinfo.err = jpeg::InitErrorManager(err); }
    ~Compressor() { jpeg_destroy_compress(&cinfo); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
};

bool Compress(CompressJob& job, const Bitmap& image) {
    if (image.empty()) return false;
    job.width = image.width();
    job.height = image.height();
    std::vector<uint8_t> scanline(size_t(image.width()) * 4);
    job.scanline = scanline.data();
    Compressor c;
    if (!StartGuarded(&c.cinfo, &c.err, &job)) return false;
    const Bitmap rgb = image.format() == PixelFormat::Rgb24 ? Bitmap() : image.toRgb24();
    const Bitmap& source = image.format() == PixelFormat::Rgb24 ? image : rgb;
    const RowBand band{source.data(), source.stride(), source.height()};
    return WriteRowsGuarded(&c.cinfo, &c.err, &job, &band) && FinishGuarded(&c.cinfo, &c.err);
}

int ClampQuality(int quality) { return std::clamp(quality, 1, 100); }

// A segment waiting to be written, with the key that puts it in place.
struct PendingSegment {
    uint8_t marker;
    int group;  // within one marker: 0 comes first (our EXIF, ICC chunks, our IPTC)
    int seq;    // ICC chunk number
    std::vector<uint8_t> data;
};

bool IsIccChunk(const std::vector<uint8_t>& d) {
    return d.size() >= jpeg::kIccSignatureSize + 2 &&
           jpeg::HasPrefix(d.data(), d.size(), jpeg::kIccSignature, jpeg::kIccSignatureSize);
}

std::vector<uint8_t> ExifSegment(const IOParams& params) {
    const std::vector<uint8_t> block =
        BuildExifBlock(params, jpeg::kMaxSegmentPayload - jpeg::kExifSignatureSize);
    if (block.empty()) return {};
    std::vector<uint8_t> data(jpeg::kExifSignature,
                              jpeg::kExifSignature + jpeg::kExifSignatureSize);
    data.insert(data.end(), block.begin(), block.end());
    return data;
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

// The IPTC records as a Photoshop image resource block.
std::vector<uint8_t> IptcSegment(const std::vector<uint8_t>& iptc) {
    std::vector<uint8_t> data(jpeg::kPhotoshopSignature,
                              jpeg::kPhotoshopSignature + jpeg::kPhotoshopSignatureSize);
    data.insert(data.end(), {'8', 'B', 'I', 'M'});
    PutBigEndian(data, jpeg::kIptcResourceId, 2);
    data.insert(data.end(), {0, 0});  // empty name, padded to an even length
    PutBigEndian(data, uint32_t(iptc.size()), 4);
    data.insert(data.end(), iptc.begin(), iptc.end());
    if (iptc.size() & 1) data.push_back(0);
    return data;
}

// The Adobe APP14 segment: version 100, no flags, colour transform 0 (none) or 2 (YCCK).
std::vector<uint8_t> AdobeSegment(J_COLOR_SPACE space) {
    return {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, uint8_t(space == JCS_YCCK ? 2 : 0)};
}

// The record's colour profile as APP2 chunks, for a record whose segments carry none (a
// source of another format): only where it describes the pixels written.
void AddProfileChunks(const IOParams& params, J_COLOR_SPACE fileSpace,
                      std::vector<PendingSegment>& segments) {
    for (const PendingSegment& s : segments)
        if (s.marker == JPEG_APP0 + 2 && IsIccChunk(s.data)) return;
    if (fileSpace != JCS_YCbCr && fileSpace != JCS_RGB && fileSpace != JCS_GRAYSCALE) return;
    const std::vector<uint8_t>& profile = params.iccProfile;
    if (!IccProfileFits(profile, fileSpace != JCS_GRAYSCALE)) return;
    const size_t room = jpeg::kMaxSegmentPayload - jpeg::kIccSignatureSize - 2;
    const size_t count = (profile.size() + room - 1) / room;
    if (count > 255) return;  // more chunks than the sequence numbers can count
    for (size_t i = 0; i < count; ++i) {
        std::vector<uint8_t> data(jpeg::kIccSignature,
                                  jpeg::kIccSignature + jpeg::kIccSignatureSize);
        data.push_back(uint8_t(i + 1));
        data.push_back(uint8_t(count));
        const size_t from = i * room, size = std::min(room, profile.size() - from);
        data.insert(data.end(), profile.begin() + long(from), profile.begin() + long(from + size));
        segments.push_back({JPEG_APP0 + 2, 0, int(i + 1), std::move(data)});
    }
}

std::vector<PendingSegment> SegmentsToWrite(const IOParams& params, J_COLOR_SPACE fileSpace) {
    std::vector<PendingSegment> segments;
    if (params.exif.present) {
        if (std::vector<uint8_t> exif = ExifSegment(params); !exif.empty())
            segments.push_back({JPEG_APP0 + 1, 0, 0, std::move(exif)});
    }
    for (const JpegSegment& s : params.jpeg.segments) {
        // Our own Adobe segment describes the colour space actually written.
        if (s.marker == JPEG_APP0 + 14) continue;
        const bool icc = s.marker == JPEG_APP0 + 2 && IsIccChunk(s.data);
        segments.push_back(
            {s.marker, icc ? 0 : 1, icc ? s.data[jpeg::kIccSignatureSize] : 0, s.data});
    }
    AddProfileChunks(params, fileSpace, segments);
    if (!params.iptc.empty()) segments.push_back({JPEG_APP0 + 13, 0, 0, IptcSegment(params.iptc)});
    if (fileSpace == JCS_RGB || fileSpace == JCS_CMYK || fileSpace == JCS_YCCK)
        segments.push_back({JPEG_APP0 + 14, 0, 0, AdobeSegment(fileSpace)});

    // A marker segment's length field is 16 bits; what does not fit cannot be written.
    std::erase_if(segments,
                  [](const PendingSegment& s) { return s.data.size() > jpeg::kMaxSegmentPayload; });
    std::stable_sort(segments.begin(), segments.end(),
                     [](const PendingSegment& a, const PendingSegment& b) {
                         if (a.marker != b.marker) return a.marker < b.marker;
                         if (a.group != b.group) return a.group < b.group;
                         return a.seq < b.seq;
                     });
    return segments;
}

std::vector<uint8_t> EncodeJpegData(const Bitmap& image, int quality) {
    try {
        MemoryDestination destination;
        CompressJob job{};
        job.inputSpace = JCS_RGB;
        job.inputComponents = 3;
        job.fileSpace = JCS_YCbCr;
        job.quality = ClampQuality(quality);
        job.memory = &destination.pub;
        if (!Compress(job, image)) return {};
        return std::vector<uint8_t>(destination.buffer, destination.buffer + destination.size);
    } catch (const std::bad_alloc&) {
        throw;  // memory is reported by whoever knows the file
    } catch (const std::exception&) {
        return {};
    }
}

// The job for writing a file with this record; `segments` keeps the marker data alive.
void PlanFile(const IOParams& params, CompressJob& job, std::vector<PendingSegment>& segments,
              std::vector<MarkerRef>& markers) {
    job.inputSpace = JCS_RGB;
    job.inputComponents = 3;
    switch (params.jpeg.colorSpace) {
        case JpegColorSpace::Grey:
            job.fileSpace = JCS_GRAYSCALE;
            break;
        case JpegColorSpace::RGB:
            job.fileSpace = JCS_RGB;
            break;
        case JpegColorSpace::YCbCr:
            job.fileSpace = JCS_YCbCr;
            break;
        case JpegColorSpace::CMYK:
            job.fileSpace = JCS_CMYK;
            break;
        case JpegColorSpace::YCCK:
            job.fileSpace = JCS_YCCK;
            break;
    }
    if (job.fileSpace == JCS_CMYK || job.fileSpace == JCS_YCCK) {
        job.inputSpace = JCS_CMYK;
        job.inputComponents = 4;
    }
    job.quality = ClampQuality(params.jpeg.quality);
    job.progressive = params.jpeg.progressive;
    // A JFIF header makes every decoder take three components for YCbCr, so it goes
    // only in front of grey and YCbCr data; RGB, CMYK and YCCK carry an Adobe segment.
    job.jfif = job.fileSpace == JCS_GRAYSCALE || job.fileSpace == JCS_YCbCr;
    job.dpiX = Dpi16(params.dpiX);
    job.dpiY = Dpi16(params.dpiY);

    segments = SegmentsToWrite(params, job.fileSpace);
    markers.clear();
    for (const PendingSegment& s : segments)
        markers.push_back({s.marker, s.data.data(), unsigned(s.data.size())});
    job.markers = markers.data();
    job.markerCount = markers.size();
}

// A file written as its rows arrive. libjpeg keeps only a few rows (all coefficients of
// a progressive file, which it must see whole before its first scan).
class JpegRowWriter final : public RowWriter {
public:
    bool start(std::FILE* out, int width, int height, const IOParams& params) {
        PlanFile(params, job_, segments_, markers_);
        job_.width = width;
        job_.height = height;
        scanline_.resize(size_t(width) * 4);
        job_.scanline = scanline_.data();
        job_.file = out;
        return StartGuarded(&c_.cinfo, &c_.err, &job_);
    }
    bool writeRows(const uint8_t* rows, size_t stride, int count) override {
        if (failed_ || written_ + count > job_.height) return false;
        const RowBand band{rows, stride, count};
        failed_ = !WriteRowsGuarded(&c_.cinfo, &c_.err, &job_, &band);
        written_ += count;
        return !failed_;
    }
    bool finish() override {
        if (failed_ || written_ != job_.height) return false;
        return FinishGuarded(&c_.cinfo, &c_.err);
    }

private:
    CompressJob job_{};
    std::vector<PendingSegment> segments_;
    std::vector<MarkerRef> markers_;
    std::vector<uint8_t> scanline_;
    Compressor c_;
    int written_ = 0;
    bool failed_ = false;
};

}  // namespace

std::vector<uint8_t> EncodeJpeg(const Bitmap& image, int quality) {
    return EncodeJpegData(image, quality);
}

bool WriteJpegFile(std::FILE* out, const Bitmap& image, const IOParams& params) {
    CompressJob job{};
    std::vector<PendingSegment> segments;
    std::vector<MarkerRef> markers;
    PlanFile(params, job, segments, markers);
    job.file = out;
    return Compress(job, image);
}

std::unique_ptr<RowWriter> StartJpegRows(std::FILE* out, int width, int height,
                                         const IOParams& params) {
    if (width <= 0 || height <= 0) return nullptr;
    auto writer = std::make_unique<JpegRowWriter>();
    if (!writer->start(out, width, height, params)) return nullptr;
    return writer;
}

}  // namespace sliceva
