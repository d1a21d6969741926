// Reading PNG files from memory. libpng reports errors by longjmp, so every call that can
// fail runs inside one of the two small setjmp functions below; they touch only plain
// data, and everything with a destructor lives in the caller.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>

#include "imaging/codecs/png_codec.h"
#include "imaging/codecs/png_internal.h"
#include "imaging/codecs/row_reading.h"
#include "imaging/pixel_rules.h"

namespace sliceva {

namespace {

// Deflate cannot expand data by more than about 1032:1; a file too small to hold the
// pixels its header claims is refused before the bitmap is allocated.
constexpr uint64_t kMaxInflateRatio = 1100;

struct MemorySource {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t length) {
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (length > source->size - source->pos) png_error(png, "unexpected end of file");
    std::memcpy(out, source->data + source->pos, length);
    source->pos += length;
}

using png::ReadStruct;

// What the header tells, as plain data.
struct Header {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    bool bilevel = false;  // 1-bit grey without transparency: read packed, as is
    int passes = 1;
    int channels = 0;  // per pixel after the transformations: 1 (bilevel), 3 or 4
    bool hasBackground = false;
    Rgb background;
};

uint8_t Scale16To8(unsigned v) { return uint8_t((v * 255u + 32767u) / 65535u); }

// The bKGD colour as 8-bit RGB, palette index resolved, grey expanded.
bool BackgroundOf(png_structp png, png_infop info, const Header& h, Rgb& out) {
    png_color_16p bg = nullptr;
    if (!png_get_bKGD(png, info, &bg) || !bg) return false;
    if (h.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int count = 0;
        if (!png_get_PLTE(png, info, &palette, &count) || bg->index >= count) return false;
        out = {palette[bg->index].red, palette[bg->index].green, palette[bg->index].blue};
        return true;
    }
    const unsigned maxValue = (1u << h.bitDepth) - 1;
    auto level = [&](unsigned v) -> uint8_t {
        if (v > maxValue) v = maxValue;
        if (h.bitDepth == 16) return Scale16To8(v);
        return uint8_t(v * 255u / maxValue);
    };
    if ((h.colourType & PNG_COLOR_MASK_COLOR) == 0) {
        const uint8_t g = level(bg->gray);
        out = {g, g, g};
    } else {
        out = {level(bg->red), level(bg->green), level(bg->blue)};
    }
    return true;
}

// Reads the chunks up to the pixels, refuses sizes we will not allocate, and sets up the
// transformations to 8-bit RGB(A) or packed bilevel.
bool ReadHeader(png_structp png, png_infop info, size_t fileSize, Header& h) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_get_IHDR(png, info, &h.width, &h.height, &h.bitDepth, &h.colourType, &h.interlace, nullptr,
                 nullptr);
    if (!Bitmap::SizeAllowed(h.width, h.height) || h.width == 0 || h.height == 0) return false;
    const uint64_t bitsPerPixel = uint64_t(png_get_channels(png, info)) * uint64_t(h.bitDepth);
    const uint64_t rawBytes = uint64_t(h.height) * (1 + (uint64_t(h.width) * bitsPerPixel + 7) / 8);
    if (rawBytes > uint64_t(fileSize) * kMaxInflateRatio + 4096) return false;

    h.hasBackground = BackgroundOf(png, info, h, h.background);
    h.bilevel = h.bitDepth == 1 && h.colourType == PNG_COLOR_TYPE_GRAY &&
                !png_get_valid(png, info, PNG_INFO_tRNS);
    if (!h.bilevel) {
        png_set_expand(png);  // palette to RGB, grey to 8 bits, tRNS to an alpha channel
        png_set_scale_16(png);
        png_set_gray_to_rgb(png);
    }
    h.passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    h.channels = png_get_channels(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (h.bilevel)
        return h.channels == 1 && png_get_bit_depth(png, info) == 1 &&
               rowBytes == (h.width + 7) / 8;
    return (h.channels == 3 || h.channels == 4) && png_get_bit_depth(png, info) == 8 &&
           rowBytes == size_t(h.width) * size_t(h.channels);
}

// Where the decoded rows go. With alpha, libpng fills an RGBA scratch row that is split
// into the bitmap and its alpha plane; interlaced passes refill only their own pixels, so
// the scratch row is rebuilt from what earlier passes stored before each call.
struct PixelTarget {
    uint8_t* pixels;
    size_t stride;
    uint8_t* alpha;  // nullptr: libpng writes straight into the bitmap rows
    uint8_t* scratch;
    png_uint_32 width, height;
    int passes;
};

void JoinRgba(const PixelTarget& t, png_uint_32 y) {
    const uint8_t* rgb = t.pixels + y * t.stride;
    const uint8_t* a = t.alpha + size_t(y) * t.width;
    uint8_t* out = t.scratch;
    for (png_uint_32 x = 0; x < t.width; ++x, rgb += 3, out += 4) {
        out[0] = rgb[0];
        out[1] = rgb[1];
        out[2] = rgb[2];
        out[3] = a[x];
    }
}

void SplitRgba(const PixelTarget& t, png_uint_32 y) {
    uint8_t* rgb = t.pixels + y * t.stride;
    uint8_t* a = t.alpha + size_t(y) * t.width;
    const uint8_t* in = t.scratch;
    for (png_uint_32 x = 0; x < t.width; ++x, rgb += 3, in += 4) {
        rgb[0] = in[0];
        rgb[1] = in[1];
        rgb[2] = in[2];
        a[x] = in[3];
    }
}

// Decodes every row and the chunks after the pixels (texts may follow the image data).
bool ReadPixels(png_structp png, png_infop info, const PixelTarget& t) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (int pass = 0; pass < t.passes; ++pass) {
        for (png_uint_32 y = 0; y < t.height; ++y) {
            if (!t.alpha) {
                png_read_row(png, t.pixels + y * t.stride, nullptr);
                continue;
            }
            if (pass > 0) JoinRgba(t, y);
            png_read_row(png, t.scratch, nullptr);
            SplitRgba(t, y);
        }
    }
    png_read_end(png, info);
    return true;
}

void ReadTexts(png_structp png, png_infop info, std::vector<PngTextEntry>& texts) {
    png_textp entries = nullptr;
    const int count = png_get_text(png, info, &entries, nullptr);
    for (int i = 0; i < count; ++i) {
        const png_text& e = entries[i];
        if (!e.key) continue;
        // tEXt is Latin-1 by the book, but writers (ImageMagick among them) put UTF-8
        // there; the bytes are kept as they are and written back the same way.
        texts.push_back({e.key, e.text ? e.text : ""});
    }
}

// gAMA, cHRM and sRGB as libpng validated them (libpng fills in gAMA and cHRM for an sRGB
// chunk, which is what they mean beside it).
void ReadColourChunks(png_structp png, png_infop info, PngColourChunks& colour) {
    png_fixed_point gamma = 0;
    if (png_get_gAMA_fixed(png, info, &gamma) && gamma > 0) colour.gamma = uint32_t(gamma);
    png_fixed_point c[8] = {};
    if (png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) &&
        std::all_of(std::begin(c), std::end(c), [](png_fixed_point v) { return v >= 0; }))
        std::copy(std::begin(c), std::end(c), colour.chromaticities.begin());
    int intent = 0;
    if (png_get_sRGB(png, info, &intent)) colour.srgbIntent = intent;
}

// Whether every chunk up to IEND claims no more bytes than the file holds. libpng sizes
// its buffer for an ancillary chunk by the claimed length before it reads a byte, so a
// few bytes claiming a gigabyte of text would cost a gigabyte; such a file is damaged
// anyway.
bool ChunksFitFile(ByteSpan file) {
    size_t pos = 8;
    while (file.size() - pos >= 8) {
        const uint32_t length = png_get_uint_32(file.data() + pos);
        const bool end = std::memcmp(file.data() + pos + 4, "IEND", 4) == 0;
        if (length > file.size() - pos - 8) return false;  // data, then the CRC, must fit
        if (file.size() - pos - 8 - length < 4) return false;
        if (end) return true;
        pos += 12 + size_t(length);
    }
    return true;  // the data ends between chunks; libpng reports what is missing
}

// The record a load fills, from the chunks read so far.
IOParams RecordOf(png_structp png, png_infop info, const Header& h) {
    IOParams loaded;
    loaded.bitsPerSample = h.bitDepth;
    switch (h.colourType) {
        case PNG_COLOR_TYPE_GRAY:
            loaded.samplesPerPixel = 1;
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            loaded.samplesPerPixel = 2;
            break;
        case PNG_COLOR_TYPE_PALETTE:
            loaded.samplesPerPixel = 1;
            break;
        case PNG_COLOR_TYPE_RGB:
            loaded.samplesPerPixel = 3;
            break;
        default:
            loaded.samplesPerPixel = 4;
            break;
    }
    png_uint_32 ppmX = 0, ppmY = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &ppmX, &ppmY, &unit) && unit == PNG_RESOLUTION_METER) {
        loaded.dpiX = DpiFromPixelsPerMetre(ppmX);
        loaded.dpiY = DpiFromPixelsPerMetre(ppmY);
    }
    loaded.png.interlaced = h.interlace == PNG_INTERLACE_ADAM7;
    if (h.hasBackground) loaded.png.background = h.background;
    ReadTexts(png, info, loaded.png.texts);

    png_charp profileName = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    if (png_get_iCCP(png, info, &profileName, &compression, &profile, &profileLength) && profile)
        loaded.iccProfile.assign(profile, profile + profileLength);
    ReadColourChunks(png, info, loaded.png.colour);

    return loaded;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The chunks after the image data (texts, EXIF, a time) complete the record, which a reader
// in bands must tell before its first row. They are gathered with every other chunk but the
// image data, in their order, into a small PNG that ends with an empty image data chunk:
// libpng reads its header as it would the whole file's after the pixels.
constexpr size_t kMaxGatheredChunkBytes = size_t{64} << 20;

struct ChunkWalk {
    bool inOrder = false;           // rows can be read in order, the record known first
    std::vector<uint8_t> metadata;  // when texts follow the pixels: the small PNG
};

// Walks the chunk headers, reading only the chunks other than the image data, and those only
// when some follow the pixels.
ChunkWalk WalkChunks(std::FILE* f) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr uint8_t kEnd[24] = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E,
                                         0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    ChunkWalk walk;
    std::vector<uint8_t> gathered(kSignature, kSignature + 8);
    uint8_t bytes[8];
    if (std::fread(bytes, 1, 8, f) != 8) return {};
    bool sawData = false, textsAfter = false;
    for (;;) {
        const long start = std::ftell(f);
        if (std::fread(bytes, 1, 8, f) != 8) return {};
        const uint32_t length = BigEndian32(bytes);
        if (length > 0x7FFFFFFFu) return {};
        const bool data = std::memcmp(bytes + 4, "IDAT", 4) == 0;
        if (std::memcmp(bytes + 4, "IEND", 4) == 0) {
            if (!sawData) return {};
            walk.inOrder = true;
            if (textsAfter) {
                gathered.insert(gathered.end(), kEnd, kEnd + sizeof(kEnd));
                walk.metadata = std::move(gathered);
            }
            return walk;
        }
        textsAfter = textsAfter || (sawData && !data);
        sawData = sawData || data;
        if (!data && gathered.size() + length + 12 <= kMaxGatheredChunkBytes) {
            const size_t at = gathered.size();
            gathered.resize(at + length + 12);
            if (std::fseek(f, start, SEEK_SET) != 0 ||
                std::fread(gathered.data() + at, 1, length + 12, f) != length + 12)
                return {};
            continue;
        }
        if (!data) return {};  // more texts than a record should hold: read whole
        if (std::fseek(f, long(length) + 4, SEEK_CUR) != 0) return {};
    }
}

// Decodes the next rows into `t` (rows 0 to t.height - 1 of a band); after the last row of
// the image, the chunks after the pixels are read too, so that damage there fails as well.
bool ReadBandGuarded(png_structp png, png_infop info, const PixelTarget& t, bool last) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (png_uint_32 y = 0; y < t.height; ++y) {
        if (!t.alpha) {
            png_read_row(png, t.pixels + y * t.stride, nullptr);
            continue;
        }
        png_read_row(png, t.scratch, nullptr);
        SplitRgba(t, y);
    }
    if (last) png_read_end(png, info);
    return true;
}

class PngStreamReader final : public ImageReader {
public:
    // False when the file cannot be read in order: the caller reads it whole. `metadata`,
    // when not empty, is the file's chunks gathered (WalkChunks): the record comes from there.
    bool open(FilePtr file, long fileSize, const std::vector<uint8_t>& metadata) {
        file_ = std::move(file);
        png_structp png = rs_.png();
        if (!png || !rs_.info()) return false;
        png_init_io(png, file_.get());
        png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
        png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        if (!ReadHeader(png, rs_.info(), size_t(fileSize), h_) || h_.passes != 1) return false;
        if (metadata.empty()) {
            params_ = RecordOf(png, rs_.info(), h_);
        } else if (!RecordOfGathered(metadata, size_t(fileSize))) {
            return false;
        }
        params_.width = int(h_.width);
        params_.height = int(h_.height);
        params_.hasAlpha = h_.channels == 4;
        if (h_.channels == 4) scratch_.resize(size_t(h_.width) * 4);
        return true;
    }

private:
    bool RecordOfGathered(const std::vector<uint8_t>& metadata, size_t fileSize) {
        ReadStruct rs;
        if (!rs.png() || !rs.info()) return false;
        MemorySource source{metadata.data(), metadata.size(), 0};
        png_set_read_fn(rs.png(), &source, &ReadFromMemory);
        png_set_crc_action(rs.png(), PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
        png_set_user_limits(rs.png(), PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        png_set_chunk_malloc_max(rs.png(), 8000000);
        png_set_chunk_cache_max(rs.png(), 1000);
        Header h;
        if (!ReadHeader(rs.png(), rs.info(), fileSize, h)) return false;
        params_ = RecordOf(rs.png(), rs.info(), h);
        return true;
    }

    bool decodeRows(int rows, Bitmap& band) override {
        band.reshape(int(h_.width), rows, h_.bilevel ? PixelFormat::Bilevel : PixelFormat::Rgb24);
        if (h_.channels == 4) band.createAlpha();
        const PixelTarget target{band.data(),
                                 band.stride(),
                                 h_.channels == 4 ? band.alphaRow(0) : nullptr,
                                 scratch_.data(),
                                 h_.width,
                                 png_uint_32(rows),
                                 1};
        return ReadBandGuarded(rs_.png(), rs_.info(), target, rowsRead() + rows == height());
    }

    FilePtr file_;  // outlives the read struct that reads it
    ReadStruct rs_;
    Header h_;
    std::vector<uint8_t> scratch_;
};

bool Decode(ByteSpan file, Bitmap& image, IOParams& params) {
    if (!IsPngSignature(file) || !ChunksFitFile(file)) return false;
    ReadStruct rs;
    png_structp png = rs.png();
    png_infop info = rs.info();
    if (!png || !info) return false;

    MemorySource source{file.data(), file.size(), 0};
    png_set_read_fn(png, &source, &ReadFromMemory);
    // Damage anywhere, ancillary chunks included, fails the load.
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    // The size check against Bitmap's limit replaces libpng's default of a million pixels
    // per side, which would refuse long strips that Bitmap accepts.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Per-chunk caps besides ChunksFitFile: 8 MB for what a compressed text or profile
    // expands to, 1000 ancillary chunks kept (libpng's own suggested limits).
    png_set_chunk_malloc_max(png, 8000000);
    png_set_chunk_cache_max(png, 1000);

    Header h;
    if (!ReadHeader(png, info, file.size(), h)) return false;

    Bitmap decoded(int(h.width), int(h.height),
                   h.bilevel ? PixelFormat::Bilevel : PixelFormat::Rgb24);
    std::vector<uint8_t> scratch;
    if (h.channels == 4) {
        decoded.createAlpha();
        scratch.resize(size_t(h.width) * 4);
    }
    const PixelTarget target{
        decoded.data(), decoded.stride(), h.channels == 4 ? decoded.alphaRow(0) : nullptr,
        scratch.data(), h.width,          h.height,
        h.passes};
    if (!ReadPixels(png, info, target)) return false;

    IOParams loaded = RecordOf(png, info, h);
    image = std::move(decoded);
    params = std::move(loaded);
    return true;
}

}  // namespace

std::unique_ptr<ImageReader> OpenPngFile(const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) return nullptr;
    std::setvbuf(file.get(), nullptr, _IOFBF, 1 << 16);
    uint8_t signature[8];
    if (std::fread(signature, 1, 8, file.get()) != 8 || !IsPngSignature(ByteSpan(signature, 8)))
        return nullptr;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return nullptr;
    const long size = std::ftell(file.get());
    std::rewind(file.get());
    const ChunkWalk walk = WalkChunks(file.get());
    std::rewind(file.get());
    if (walk.inOrder) {
        auto reader = std::make_unique<PngStreamReader>();
        if (reader->open(std::move(file), size, walk.metadata)) return reader;
    }
    // Interlaced, or chunks out of order: one whole decode, as a load does.
    return ReadWholeFile(path, &Decode);
}

bool ReadPng(ByteSpan file, Bitmap& image, IOParams& params) { return Decode(file, image, params); }

}  // namespace sliceva
