// JPEG 2000 files (".jp2") and code streams (".j2k", ".jpc", ".j2c") through OpenJPEG.
//
// Reading decodes from memory, at full resolution, on one thread. OpenJPEG sizes its tile
// tables from the SIZ marker while it reads the header, before we could look at the image it
// returns, so the SIZ marker is checked here first; the image's size and its decoded sample
// buffers are checked again before anything is decoded.
//
// Writing is lossless (the reversible 5/3 wavelet with the reversible colour transform): tiles
// are small, and a lossy rate that suits a photograph would blur a screenshot.
#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/codec_list.h"
#include "imaging/codecs/icc_profile.h"
#include "imaging/codecs/jp2_container.h"
#include "imaging/pixel_rules.h"
#include "imaging/quantize.h"

namespace sliceva {

namespace {

// Decoded samples kept at once. OpenJPEG holds every component of the whole image as 32-bit
// integers (plus the tile buffers), so this bounds a decode near a gigabyte. Larger images are
// still read when the file is big enough to hold them; see kMaxSamplesPerByte.
constexpr uint64_t kSampleBudget = uint64_t{1} << 26;
// A file claiming more samples than kSampleBudget must carry at least one byte per this many
// samples. Photographs need far more; only a hostile header promises a huge image in a few
// bytes.
constexpr uint64_t kMaxSamplesPerByte = 1024;
// OpenJPEG allocates per tile and per component while reading the header.
constexpr uint64_t kMaxTiles = 16384;
constexpr uint64_t kMaxTileComponents = 65536;
constexpr uint32_t kMaxComponents = 16;

uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint64_t Be64(const uint8_t* p) { return uint64_t(Be32(p)) << 32 | Be32(p + 4); }

constexpr uint8_t kJp2Signature[] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                     0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
constexpr uint8_t kCodeStreamSignature[] = {0xFF, 0x4F, 0xFF, 0x51};

}  // namespace

bool IsJp2Signature(ByteSpan head) {
    return head.size() >= sizeof kJp2Signature &&
           std::memcmp(head.data(), kJp2Signature, sizeof kJp2Signature) == 0;
}

bool IsJ2kSignature(ByteSpan head) {
    return head.size() >= sizeof kCodeStreamSignature &&
           std::memcmp(head.data(), kCodeStreamSignature, sizeof kCodeStreamSignature) == 0;
}

namespace {

// The code stream inside a JP2 file: the contents of the first top-level "jp2c" box.
ByteSpan FindCodeStream(ByteSpan file) {
    size_t pos = 0;
    while (file.size() - pos >= 8) {
        const uint8_t* box = file.data() + pos;
        uint64_t length = Be32(box);
        size_t header = 8;
        if (length == 1) {
            if (file.size() - pos < 16) return {};
            length = Be64(box + 8);
            header = 16;
        } else if (length == 0) {
            length = file.size() - pos;  // the last box runs to the end of the file
        }
        if (length < header || length > file.size() - pos) {
            // A code stream box cut short still starts with its headers; the decoder decides.
            if (std::memcmp(box + 4, "jp2c", 4) == 0) return file.subspan(pos + header);
            return {};
        }
        if (std::memcmp(box + 4, "jp2c", 4) == 0)
            return file.subspan(pos + header, size_t(length) - header);
        pos += size_t(length);
    }
    return {};
}

// Checks the SIZ marker, which must follow SOC, against the limits above.
bool SizMarkerAllowed(ByteSpan stream, size_t fileSize) {
    if (stream.size() < 6 + 38 || !IsJ2kSignature(stream)) return false;
    const uint8_t* siz = stream.data() + 4;
    const uint16_t length = Be16(siz);
    const uint32_t xsiz = Be32(siz + 4), ysiz = Be32(siz + 8);
    const uint32_t xosiz = Be32(siz + 12), yosiz = Be32(siz + 16);
    const uint32_t xtsiz = Be32(siz + 20), ytsiz = Be32(siz + 24);
    const uint32_t xtosiz = Be32(siz + 28), ytosiz = Be32(siz + 32);
    const uint16_t csiz = Be16(siz + 36);
    if (csiz == 0 || csiz > kMaxComponents) return false;
    if (length < 38 + 3u * csiz || stream.size() < 4 + size_t(length)) return false;
    if (xsiz <= xosiz || ysiz <= yosiz || xtsiz == 0 || ytsiz == 0) return false;
    if (xtosiz > xosiz || ytosiz > yosiz) return false;
    const uint64_t width = xsiz - xosiz, height = ysiz - yosiz;
    if (!Bitmap::SizeAllowed(int64_t(width), int64_t(height))) return false;
    const uint64_t tiles = ((uint64_t(xsiz) - xtosiz + xtsiz - 1) / xtsiz) *
                           ((uint64_t(ysiz) - ytosiz + ytsiz - 1) / ytsiz);
    if (tiles > kMaxTiles || tiles * csiz > kMaxTileComponents) return false;
    uint64_t samples = 0;
    for (unsigned c = 0; c < csiz; ++c) {
        const uint8_t dx = siz[38 + 3 * c + 1], dy = siz[38 + 3 * c + 2];
        if (dx == 0 || dy == 0) return false;
        samples += ((width + dx - 1) / dx) * ((height + dy - 1) / dy);
    }
    return samples <= kSampleBudget || samples / kMaxSamplesPerByte <= fileSize;
}

// OpenJPEG's messages are not for the user; errors are noted so that a decode that limped on
// still counts as failed.
void IgnoreMessage(const char*, void*) {}
void NoteError(const char*, void* failed) { *static_cast<bool*>(failed) = true; }

// Hands OpenJPEG's messages to the two functions above.
void RouteMessages(opj_codec_t* codec, bool* failed) {
    opj_set_info_handler(codec, &IgnoreMessage, nullptr);
    opj_set_warning_handler(codec, &IgnoreMessage, nullptr);
    opj_set_error_handler(codec, &NoteError, failed);
}

struct MemoryReader {
    ByteSpan data;
    size_t pos = 0;
};

OPJ_SIZE_T ReadMemory(void* buffer, OPJ_SIZE_T size, void* user) {
    auto* r = static_cast<MemoryReader*>(user);
    const size_t n = std::min<size_t>(size, r->data.size() - r->pos);
    if (n == 0) return OPJ_SIZE_T(-1);  // end of stream
    std::memcpy(buffer, r->data.data() + r->pos, n);
    r->pos += n;
    return n;
}

OPJ_OFF_T SkipMemory(OPJ_OFF_T count, void* user) {
    auto* r = static_cast<MemoryReader*>(user);
    if (count < 0) {
        const size_t back = std::min<size_t>(size_t(-count), r->pos);
        r->pos -= back;
        return -OPJ_OFF_T(back);
    }
    const size_t ahead = std::min<size_t>(size_t(count), r->data.size() - r->pos);
    r->pos += ahead;
    return OPJ_OFF_T(ahead);
}

OPJ_BOOL SeekMemory(OPJ_OFF_T offset, void* user) {
    auto* r = static_cast<MemoryReader*>(user);
    if (offset < 0 || uint64_t(offset) > r->data.size()) return OPJ_FALSE;
    r->pos = size_t(offset);
    return OPJ_TRUE;
}

struct CodecDeleter {
    void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// One decoded component as 8-bit samples at a given image pixel.
class ComponentReader {
public:
    ComponentReader(const opj_image_t& image, const opj_image_comp_t& comp)
        : comp_(comp), imageX0_(image.x0), imageY0_(image.y0) {
        const int prec = int(std::clamp<OPJ_UINT32>(comp.prec, 1, 31));
        max_ = (int64_t{1} << prec) - 1;
        offset_ = comp.sgnd ? int64_t{1} << (prec - 1) : 0;
    }

    uint8_t at(int x, int y) const {
        // Sub-sampled components are stretched to the image grid by repeating samples.
        int64_t cx = (int64_t(imageX0_) + x) / comp_.dx - comp_.x0;
        int64_t cy = (int64_t(imageY0_) + y) / comp_.dy - comp_.y0;
        cx = std::clamp<int64_t>(cx, 0, int64_t(comp_.w) - 1);
        cy = std::clamp<int64_t>(cy, 0, int64_t(comp_.h) - 1);
        const int64_t v = std::clamp<int64_t>(
            int64_t(comp_.data[size_t(cy) * comp_.w + size_t(cx)]) + offset_, 0, max_);
        return uint8_t((v * 255 + max_ / 2) / max_);
    }

private:
    const opj_image_comp_t& comp_;
    OPJ_UINT32 imageX0_, imageY0_;
    int64_t max_ = 255, offset_ = 0;
};

uint8_t Clamp8(double v) { return uint8_t(std::clamp(v + 0.5, 0.0, 255.0)); }

// Every component was decoded, at full resolution.
bool ComponentsDecoded(const opj_image_t& image) {
    const unsigned n = image.numcomps;
    if (n == 0 || n > kMaxComponents) return false;
    for (unsigned c = 0; c < n; ++c) {
        const opj_image_comp_t& comp = image.comps[c];
        if (!comp.data || comp.w == 0 || comp.h == 0 || comp.dx == 0 || comp.dy == 0 ||
            comp.factor != 0)
            return false;
    }
    return true;
}

// How the components make a pixel, and which of them (if any) is alpha.
struct Channels {
    enum class Model { Grey, Colour, Sycc, Cmyk } model;
    int alphaIndex;  // -1 for none
};

Channels ChannelsOf(const opj_image_t& image) {
    using enum Channels::Model;
    const unsigned n = image.numcomps;
    const bool cmyk = image.color_space == OPJ_CLRSPC_CMYK && n >= 4;
    // A code stream says nothing of its colour space; sub-sampled second and third
    // components mean luma and chroma, as in OpenJPEG's own tools.
    const bool sycc =
        n >= 3 && (image.color_space == OPJ_CLRSPC_SYCC ||
                   (image.color_space == OPJ_CLRSPC_UNSPECIFIED && image.comps[0].dx == 1 &&
                    image.comps[0].dy == 1 && (image.comps[1].dx != 1 || image.comps[1].dy != 1)));
    const bool colour = n >= 3;
    int alphaIndex = -1;
    for (unsigned c = 0; c < n && c < 5; ++c)
        if (image.comps[c].alpha) alphaIndex = int(c);
    if (alphaIndex < 0 && !cmyk && (n == 2 || n == 4)) alphaIndex = int(n) - 1;
    if (cmyk && n >= 5 && alphaIndex < 0) alphaIndex = 4;
    if (alphaIndex >= 0 && alphaIndex < (cmyk ? 4 : colour ? 3 : 1)) alphaIndex = -1;
    return {cmyk ? Cmyk : sycc ? Sycc : colour ? Colour : Grey, alphaIndex};
}

IOParams RecordOf(const opj_image_t& image) {
    IOParams loaded;
    loaded.bitsPerSample = int(std::clamp<OPJ_UINT32>(image.comps[0].prec, 1, 32));
    loaded.samplesPerPixel = int(std::min(image.numcomps, 4u));
    loaded.dpiX = loaded.dpiY = kDefaultDpi;  // OpenJPEG does not hand out the resolution box
    if (image.icc_profile_buf && image.icc_profile_len > 0)
        loaded.iccProfile.assign(image.icc_profile_buf,
                                 image.icc_profile_buf + image.icc_profile_len);
    return loaded;
}

// Turns a decoded image into our bitmap: 1 component grey, 2 grey and alpha, 3 colour, 4
// colour and alpha, or CMYK with alpha in a fifth; later components are ignored.
bool ToBitmap(const opj_image_t& image, Bitmap& out, IOParams& params) {
    using enum Channels::Model;
    if (!ComponentsDecoded(image) || image.color_space == OPJ_CLRSPC_EYCC) return false;
    const int width = int(image.x1 - image.x0), height = int(image.y1 - image.y0);
    const Channels channels = ChannelsOf(image);
    const int alphaIndex = channels.alphaIndex;

    std::vector<ComponentReader> comps;
    for (unsigned c = 0; c < image.numcomps && c < 5; ++c)
        comps.emplace_back(image, image.comps[c]);

    Bitmap bitmap(width, height, PixelFormat::Rgb24);
    if (alphaIndex >= 0) bitmap.createAlpha();
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap.row(y);
        for (int x = 0; x < width; ++x, row += 3) {
            switch (channels.model) {
                case Cmyk: {
                    const uint32_t black = comps[3].at(x, y);
                    for (int c = 0; c < 3; ++c)
                        row[c] = uint8_t(InkedChannel(comps[c].at(x, y), black));
                    break;
                }
                case Sycc: {
                    const double yy = comps[0].at(x, y);
                    const double cb = comps[1].at(x, y) - 128.0, cr = comps[2].at(x, y) - 128.0;
                    row[0] = Clamp8(yy + 1.402 * cr);
                    row[1] = Clamp8(yy - 0.344136 * cb - 0.714136 * cr);
                    row[2] = Clamp8(yy + 1.772 * cb);
                    break;
                }
                case Colour:
                    row[0] = comps[0].at(x, y);
                    row[1] = comps[1].at(x, y);
                    row[2] = comps[2].at(x, y);
                    break;
                case Grey:
                    row[0] = row[1] = row[2] = comps[0].at(x, y);
                    break;
            }
            if (alphaIndex >= 0) bitmap.alphaRow(y)[x] = comps[size_t(alphaIndex)].at(x, y);
        }
    }
    params = RecordOf(image);
    out = std::move(bitmap);
    return true;
}

bool Decode(ByteSpan file, OPJ_CODEC_FORMAT format, Bitmap& out, IOParams& params) {
    const ByteSpan stream = format == OPJ_CODEC_JP2 ? FindCodeStream(file) : file;
    if (!SizMarkerAllowed(stream, file.size())) return false;

    bool failed = false;
    CodecPtr codec(opj_create_decompress(format));
    if (!codec) return false;
    RouteMessages(codec.get(), &failed);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters)) return false;
    opj_codec_set_threads(codec.get(), 1);

    MemoryReader reader{file, 0};
    StreamPtr input(opj_stream_create(1 << 16, OPJ_TRUE));
    if (!input) return false;
    opj_stream_set_user_data(input.get(), &reader, nullptr);
    opj_stream_set_user_data_length(input.get(), file.size());
    opj_stream_set_read_function(input.get(), &ReadMemory);
    opj_stream_set_skip_function(input.get(), &SkipMemory);
    opj_stream_set_seek_function(input.get(), &SeekMemory);

    opj_image_t* header = nullptr;
    const OPJ_BOOL headerRead = opj_read_header(input.get(), codec.get(), &header);
    ImagePtr image(header);
    if (!headerRead || !image || failed) return false;
    // The SIZ check above covered the code stream; the image OpenJPEG made from it must
    // agree before a single sample is decoded.
    if (image->x1 <= image->x0 || image->y1 <= image->y0 || image->numcomps == 0 ||
        image->numcomps > kMaxComponents ||
        !Bitmap::SizeAllowed(int64_t(image->x1 - image->x0), int64_t(image->y1 - image->y0)))
        return false;
    for (unsigned c = 0; c < image->numcomps; ++c)
        if (image->comps[c].dx == 0 || image->comps[c].dy == 0) return false;
    if (!opj_set_decoded_resolution_factor(codec.get(), 0)) return false;
    if (!opj_decode(codec.get(), input.get(), image.get()) || failed) return false;
    if (!opj_end_decompress(codec.get(), input.get()) || failed) return false;
    return ToBitmap(*image, out, params);
}

bool ReadJp2(ByteSpan file, Bitmap& image, IOParams& params) {
    return Decode(file, OPJ_CODEC_JP2, image, params);
}

bool ReadJ2k(ByteSpan file, Bitmap& image, IOParams& params) {
    return Decode(file, OPJ_CODEC_J2K, image, params);
}

OPJ_SIZE_T WriteToFile(void* buffer, OPJ_SIZE_T size, void* user) {
    const size_t n = std::fwrite(buffer, 1, size, static_cast<std::FILE*>(user));
    return n == size ? n : OPJ_SIZE_T(-1);
}

OPJ_OFF_T SkipInFile(OPJ_OFF_T count, void* user) {
    return std::fseek(static_cast<std::FILE*>(user), long(count), SEEK_CUR) == 0 ? count : -1;
}

OPJ_BOOL SeekInFile(OPJ_OFF_T offset, void* user) {
    return std::fseek(static_cast<std::FILE*>(user), long(offset), SEEK_SET) == 0;
}

// A code stream gathered in memory, to go into a JP2 file once its length is known.
struct MemorySink {
    std::vector<uint8_t> bytes;
    size_t at = 0;
};

// OpenJPEG calls this from C: a failed allocation becomes a failed write, not an exception.
OPJ_SIZE_T WriteToMemory(void* buffer, OPJ_SIZE_T size, void* user) {
    auto* sink = static_cast<MemorySink*>(user);
    try {
        if (sink->bytes.size() < sink->at + size) sink->bytes.resize(sink->at + size);
    } catch (const std::exception&) {
        return OPJ_SIZE_T(-1);
    }
    std::memcpy(sink->bytes.data() + sink->at, buffer, size);
    sink->at += size;
    return size;
}

OPJ_OFF_T SkipInMemory(OPJ_OFF_T count, void* user) {
    auto* sink = static_cast<MemorySink*>(user);
    if (count < 0 && size_t(-count) > sink->at) return -1;
    sink->at = size_t(OPJ_OFF_T(sink->at) + count);
    return count;
}

OPJ_BOOL SeekInMemory(OPJ_OFF_T offset, void* user) {
    if (offset < 0) return OPJ_FALSE;
    static_cast<MemorySink*>(user)->at = size_t(offset);
    return OPJ_TRUE;
}

// Wavelet levels: OpenJPEG's default of six, fewer for small tiles, since each level halves
// the image and the smallest level must keep at least one pixel.
int Resolutions(int width, int height) {
    int levels = 1;
    const int side = std::min(width, height);
    while (levels < 6 && (1 << levels) <= side) ++levels;
    return levels;
}

bool Encode(std::FILE* out, const Bitmap& source, const IOParams& params, OPJ_CODEC_FORMAT format) {
    if (source.empty()) return false;
    const Bitmap rgb = source.toRgb24();
    // A grey or bilevel source stays one component when every pixel of the tile is grey.
    const bool grey =
        source.format() == PixelFormat::Bilevel ||
        ((params.samplesPerPixel == 1 || params.samplesPerPixel == 2) && IsAllGrey(rgb));
    const bool alpha = rgb.hasAlpha();
    const unsigned colourCount = grey ? 1 : 3;
    const unsigned count = colourCount + (alpha ? 1 : 0);

    opj_image_cmptparm_t parts[4];
    std::memset(parts, 0, sizeof parts);
    for (unsigned c = 0; c < count; ++c) {
        parts[c].dx = parts[c].dy = 1;
        parts[c].w = OPJ_UINT32(rgb.width());
        parts[c].h = OPJ_UINT32(rgb.height());
        parts[c].prec = 8;
        parts[c].sgnd = 0;
    }
    ImagePtr image(opj_image_create(count, parts, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
    if (!image) return false;
    image->x0 = image->y0 = 0;
    image->x1 = OPJ_UINT32(rgb.width());
    image->y1 = OPJ_UINT32(rgb.height());
    if (alpha) image->comps[colourCount].alpha = 1;
    for (int y = 0; y < rgb.height(); ++y) {
        const uint8_t* row = rgb.row(y);
        const size_t base = size_t(y) * rgb.width();
        for (int x = 0; x < rgb.width(); ++x, row += 3) {
            for (unsigned c = 0; c < colourCount; ++c) image->comps[c].data[base + x] = row[c];
            if (alpha) image->comps[colourCount].data[base + x] = rgb.alphaRow(y)[x];
        }
    }

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0;  // no rate: every bit plane, lossless
    parameters.cp_disto_alloc = 1;
    parameters.irreversible = 0;
    parameters.tcp_mct = colourCount == 3 ? 1 : 0;
    parameters.numresolution = Resolutions(rgb.width(), rgb.height());

    // A JP2 file is our boxes around OpenJPEG's code stream, gathered in memory first.
    MemorySink sink;
    const bool jp2 = format == OPJ_CODEC_JP2;
    bool failed = false;
    CodecPtr codec(opj_create_compress(OPJ_CODEC_J2K));
    if (!codec) return false;
    RouteMessages(codec.get(), &failed);
    if (!opj_setup_encoder(codec.get(), &parameters, image.get())) return false;

    StreamPtr output(opj_stream_create(1 << 16, OPJ_FALSE));
    if (!output) return false;
    if (jp2) {
        opj_stream_set_user_data(output.get(), &sink, nullptr);
        opj_stream_set_write_function(output.get(), &WriteToMemory);
        opj_stream_set_skip_function(output.get(), &SkipInMemory);
        opj_stream_set_seek_function(output.get(), &SeekInMemory);
    } else {
        opj_stream_set_user_data(output.get(), out, nullptr);
        opj_stream_set_write_function(output.get(), &WriteToFile);
        opj_stream_set_skip_function(output.get(), &SkipInFile);
        opj_stream_set_seek_function(output.get(), &SeekInFile);
    }
    if (!opj_start_compress(codec.get(), image.get(), output.get())) return false;
    if (!opj_encode(codec.get(), output.get())) return false;
    if (!opj_end_compress(codec.get(), output.get())) return false;
    if (failed) return false;
    if (!jp2) return true;

    Jp2Header header;
    header.width = OPJ_UINT32(rgb.width());
    header.height = OPJ_UINT32(rgb.height());
    header.grey = grey;
    header.alpha = alpha;
    if (IccProfileFits(params.iccProfile, !grey)) header.profile = &params.iccProfile;
    const std::vector<uint8_t> boxes = Jp2BoxesBefore(header, sink.bytes.size());
    return std::fwrite(boxes.data(), 1, boxes.size(), out) == boxes.size() &&
           std::fwrite(sink.bytes.data(), 1, sink.bytes.size(), out) == sink.bytes.size();
}

bool WriteJp2(std::FILE* out, const Bitmap& image, const IOParams& params) {
    return Encode(out, image, params, OPJ_CODEC_JP2);
}

bool WriteJ2k(std::FILE* out, const Bitmap& image, const IOParams& params) {
    return Encode(out, image, params, OPJ_CODEC_J2K);
}

}  // namespace

FormatRow WithJp2Codec(FormatRow row) {
    row.read = &ReadJp2;
    row.write = &WriteJp2;
    return row;
}

FormatRow WithJ2kCodec(FormatRow row) {
    row.read = &ReadJ2k;
    row.write = &WriteJ2k;
    return row;
}

}  // namespace sliceva
