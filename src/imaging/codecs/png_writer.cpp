// Writing PNG files. Everything the file needs (palette, indices, texts) is prepared in
// C++ first; libpng then runs inside one small setjmp function that sees only plain data,
// because its error call jumps past C++ destructors.
#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "imaging/codecs/icc_profile.h"
#include "imaging/codecs/png_codec.h"
#include "imaging/codecs/png_internal.h"
#include "imaging/pixel_rules.h"
#include "imaging/quantize.h"

namespace sliceva {

namespace {

enum class Layout { Grey1, Palette1, Grey8, Palette8, Rgb8, GreyAlpha8, RgbAlpha8 };

// `oneBitPalette` receives the colours of a Palette1 layout.
Layout ChooseLayout(const Bitmap& image, const IOParams& params, std::vector<Rgb>& oneBitPalette) {
    // An image with an alpha plane (a mirrored copy of a transparent source; tiles never
    // have one) keeps it: grey or RGB with alpha, 8 bits.
    if (image.hasAlpha()) return IsAllGrey(image) ? Layout::GreyAlpha8 : Layout::RgbAlpha8;
    if (params.samplesPerPixel != 1) return Layout::Rgb8;
    if (params.bitsPerSample == 1) {
        // Two colours that are not black and white keep their colours in a palette.
        std::optional<std::vector<Rgb>> colours = OneBitPalette(image);
        if (!colours) return Layout::Grey1;
        oneBitPalette = std::move(*colours);
        return Layout::Palette1;
    }
    if (IsAllGrey(image)) return Layout::Grey8;
    // A 16-bit grey source keeps its colours in RGB rather than losing them to a palette.
    return params.bitsPerSample == 16 ? Layout::Rgb8 : Layout::Palette8;
}

// Rows for libpng, produced on demand so that no second copy of the tile is needed.
struct RowSource {
    const Bitmap* image;
    const std::vector<Rgb>* palette;
    const PaletteMap* map;  // the indices of palette rows, mapped as each row is written
    uint8_t* scratch;
    const uint8_t* (*row)(const RowSource&, int y);
};

const uint8_t* RgbRow(const RowSource& s, int y) {
    if (s.image->format() == PixelFormat::Rgb24) return s.image->row(y);
    const uint8_t* bits = s.image->row(y);
    for (int x = 0; x < s.image->width(); ++x)
        std::fill_n(s.scratch + size_t(x) * 3, 3, BitAt(bits, x) ? 255 : 0);
    return s.scratch;
}

const uint8_t* Grey8Row(const RowSource& s, int y) {
    const uint8_t* in = s.image->row(y);
    for (int x = 0; x < s.image->width(); ++x) {
        s.scratch[x] =
            s.image->format() == PixelFormat::Rgb24 ? in[size_t(x) * 3] : (BitAt(in, x) ? 255 : 0);
    }
    return s.scratch;
}

const uint8_t* Grey1Row(const RowSource& s, int y) {
    const int width = s.image->width();
    const size_t bytes = (size_t(width) + 7) / 8;
    const uint8_t* in = s.image->row(y);
    if (s.image->format() == PixelFormat::Bilevel) {
        std::copy_n(in, bytes, s.scratch);
    } else {
        std::fill_n(s.scratch, bytes, 0);
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = in + size_t(x) * 3;
            if (IsLight({p[0], p[1], p[2]})) SetBit(s.scratch, x);
        }
    }
    ClearPaddingBits(s.scratch, bytes, width);  // clean padding
    return s.scratch;
}

// One-bit palette indices: 0 for the palette's first colour, 1 for the other.
const uint8_t* Palette1Row(const RowSource& s, int y) {
    const int width = s.image->width();
    std::fill_n(s.scratch, (size_t(width) + 7) / 8, 0);
    const uint8_t* in = s.image->row(y);
    const Rgb first = s.palette->front();
    for (int x = 0; x < width; ++x) {
        const uint8_t* p = in + size_t(x) * 3;
        if (Rgb{p[0], p[1], p[2]} != first) SetBit(s.scratch, x);
    }
    return s.scratch;
}

const uint8_t* GreyAlphaRow(const RowSource& s, int y) {
    const uint8_t* alpha = s.image->alphaRow(y);
    for (int x = 0; x < s.image->width(); ++x) {
        s.scratch[size_t(x) * 2] = s.image->pixel(x, y).r;
        s.scratch[size_t(x) * 2 + 1] = alpha[x];
    }
    return s.scratch;
}

const uint8_t* RgbAlphaRow(const RowSource& s, int y) {
    const uint8_t* alpha = s.image->alphaRow(y);
    for (int x = 0; x < s.image->width(); ++x) {
        const Rgb c = s.image->pixel(x, y);
        uint8_t* out = s.scratch + size_t(x) * 4;
        out[0] = c.r;
        out[1] = c.g;
        out[2] = c.b;
        out[3] = alpha[x];
    }
    return s.scratch;
}

const uint8_t* IndexRow(const RowSource& s, int y) {
    s.map->mapRow(*s.image, y, s.scratch);
    return s.scratch;
}

// Everything the file will hold, as plain data for the setjmp function.
struct Plan {
    png_uint_32 width, height;
    int bitDepth, colourType, interlace;
    const png_color* palette;
    int paletteSize;
    png_color_16 background;
    png_uint_32 ppmX, ppmY;
    png_text* texts;
    int textCount;
    int compressionLevel;
    int filters;
    const std::vector<uint8_t>* icc;  // the profile written as iCCP, or null
    const PngColourChunks* colour;    // gAMA, cHRM and sRGB where no iCCP is written, or null
    const RowSource* rows;
};

constexpr char kIccName[] = "ICC Profile";

// What gAMA and cHRM hold beside an sRGB chunk: libpng writes these with the chunk.
constexpr uint32_t kSrgbGamma = 45455;
constexpr std::array<uint32_t, 8> kSrgbChromaticities = {31270, 32900, 64000, 33000,
                                                         30000, 60000, 15000, 6000};

bool HasChromaticities(const PngColourChunks& c) {
    return std::any_of(c.chromaticities.begin(), c.chromaticities.end(),
                       [](uint32_t v) { return v != 0; });
}

// Values libpng finds inconsistent are left out with a warning, not a failed file.
void SetColourChunks(png_structp png, png_infop info, const PngColourChunks& c) {
    png_set_benign_errors(png, 1);
    if (c.srgbIntent >= 0) {
        png_set_sRGB_gAMA_and_cHRM(png, info, c.srgbIntent);
    } else {
        if (c.gamma) png_set_gAMA_fixed(png, info, png_fixed_point(c.gamma));
        if (HasChromaticities(c)) {
            const auto& v = c.chromaticities;
            png_set_cHRM_fixed(png, info, png_fixed_point(v[0]), png_fixed_point(v[1]),
                               png_fixed_point(v[2]), png_fixed_point(v[3]), png_fixed_point(v[4]),
                               png_fixed_point(v[5]), png_fixed_point(v[6]), png_fixed_point(v[7]));
        }
    }
    png_set_benign_errors(png, 0);
}

bool StartGuarded(png_structp png, png_infop info, const Plan& p) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, p.width, p.height, p.bitDepth, p.colourType, p.interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (p.icc) {
        // A profile libpng finds fault with is left out with a warning, not a failed file.
        png_set_benign_errors(png, 1);
        png_set_iCCP(png, info, kIccName, PNG_COMPRESSION_TYPE_BASE, p.icc->data(),
                     png_uint_32(p.icc->size()));
        png_set_benign_errors(png, 0);
    }
    if (p.colour) SetColourChunks(png, info, *p.colour);
    if (p.paletteSize > 0) png_set_PLTE(png, info, p.palette, p.paletteSize);
    png_set_bKGD(png, info, &p.background);
    png_set_pHYs(png, info, p.ppmX, p.ppmY, PNG_RESOLUTION_METER);
    if (p.textCount > 0) png_set_text(png, info, p.texts, p.textCount);
    png_set_compression_level(png, p.compressionLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, p.filters);
    png_write_info(png, info);
    return true;
}

// Rows `first` to `first + count - 1` of the row source, in every interlace pass.
bool RowsGuarded(png_structp png, const Plan& p, int passes, int first, int count) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = first; y < first + count; ++y) png_write_row(png, p.rows->row(*p.rows, y));
    return true;
}

bool EndGuarded(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, info);
    return true;
}

int InterlacePasses(png_structp png) {
    if (setjmp(png_jmpbuf(png))) return -1;
    return png_set_interlace_handling(png);
}

bool Encode(png_structp png, png_infop info, const Plan& p) {
    if (!StartGuarded(png, info, p)) return false;
    const int passes = InterlacePasses(png);
    return passes > 0 && RowsGuarded(png, p, passes, 0, int(p.height)) && EndGuarded(png, info);
}

using png::WriteStruct;

int FilterMask(PngFilter filter) {
    switch (filter) {
        case PngFilter::Sub:
            return PNG_FILTER_SUB;
        case PngFilter::Up:
            return PNG_FILTER_UP;
        case PngFilter::Average:
            return PNG_FILTER_AVG;
        case PngFilter::Paeth:
            return PNG_FILTER_PAETH;
        case PngFilter::None:
            break;
    }
    return PNG_FILTER_NONE;
}

// A keyword as PNG allows it: 1 to 79 printable Latin-1 bytes, no leading, trailing or
// doubled spaces. libpng would quietly rewrite others, or fail the whole file on some.
bool ValidKeyword(const std::string& keyword) {
    if (keyword.empty() || keyword.size() > 79) return false;
    if (keyword.front() == ' ' || keyword.back() == ' ') return false;
    for (size_t i = 0; i < keyword.size(); ++i) {
        const auto c = static_cast<unsigned char>(keyword[i]);
        if (!((c >= 32 && c <= 126) || c >= 161)) return false;
        if (c == ' ' && keyword[i + 1] == ' ') return false;
    }
    return true;
}

// The record's texts as tEXt entries, their bytes unchanged. `storage` owns the bytes.
std::vector<png_text> TextChunks(const std::vector<PngTextEntry>& entries,
                                 std::vector<std::string>& storage) {
    storage.clear();
    storage.reserve(entries.size() * 2);  // no reallocation: the entries point into it
    std::vector<png_text> chunks;
    for (const PngTextEntry& e : entries) {
        if (!ValidKeyword(e.keyword)) continue;
        storage.push_back(e.keyword);
        char* key = storage.back().data();
        storage.push_back(e.text);
        char* text = storage.back().data();
        png_text chunk{};
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
        chunk.key = key;
        chunk.text = text;
        chunk.text_length = std::strlen(text);  // tEXt has no room for zero bytes: it ends there
        chunks.push_back(chunk);
    }
    return chunks;
}

// Everything but the rows: the plan of the file and the storage it points into.
struct PlanStore {
    Plan plan{};
    std::vector<png_color> palette;
    std::vector<std::string> textStorage;
    std::vector<png_text> texts;
};

void PlanHeader(int width, int height, Layout layout, const IOParams& params,
                const std::vector<Rgb>& palette, RowSource& rows, PlanStore& store) {
    for (Rgb c : palette) store.palette.push_back({c.r, c.g, c.b});
    // The background in each form libpng knows; the colour type picks the one it writes.
    const Rgb bg = params.png.background;
    png_color_16 background{};
    background.red = bg.r;
    background.green = bg.g;
    background.blue = bg.b;
    background.gray = GreyLevel(bg);
    Plan& plan = store.plan;
    plan.width = png_uint_32(width);
    plan.height = png_uint_32(height);
    plan.bitDepth = 8;
    switch (layout) {
        case Layout::Grey1:
            plan.bitDepth = 1;
            plan.colourType = PNG_COLOR_TYPE_GRAY;
            background.gray = IsLight(bg) ? 1 : 0;
            rows.row = &Grey1Row;
            break;
        case Layout::Palette1:
            plan.bitDepth = 1;
            plan.colourType = PNG_COLOR_TYPE_PALETTE;
            background.index = png_byte(NearestPaletteIndex(palette, bg));
            rows.row = &Palette1Row;
            break;
        case Layout::Grey8:
            plan.colourType = PNG_COLOR_TYPE_GRAY;
            rows.row = &Grey8Row;
            break;
        case Layout::Palette8:
            plan.colourType = PNG_COLOR_TYPE_PALETTE;
            background.index = png_byte(NearestPaletteIndex(palette, bg));
            rows.row = &IndexRow;
            break;
        case Layout::Rgb8:
            plan.colourType = PNG_COLOR_TYPE_RGB;
            rows.row = &RgbRow;
            break;
        case Layout::GreyAlpha8:
            plan.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
            rows.row = &GreyAlphaRow;
            break;
        case Layout::RgbAlpha8:
            plan.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
            rows.row = &RgbAlphaRow;
            break;
    }
    plan.interlace = params.png.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
    plan.palette = store.palette.data();
    plan.paletteSize = int(store.palette.size());
    plan.background = background;
    plan.ppmX = PixelsPerMetreFromDpi(params.dpiX);
    plan.ppmY = PixelsPerMetreFromDpi(params.dpiY);
    store.texts = TextChunks(params.png.texts, store.textStorage);
    plan.texts = store.texts.data();
    plan.textCount = int(store.texts.size());
    plan.compressionLevel = std::clamp(params.png.compressionLevel, 0, 9);
    plan.filters = FilterMask(params.png.filter);
    const bool colour = plan.colourType & PNG_COLOR_MASK_COLOR;
    plan.icc = IccProfileFits(params.iccProfile, colour) ? &params.iccProfile : nullptr;
    plan.colour =
        !plan.icc && params.png.colour != PngColourChunks{} ? &params.png.colour : nullptr;
    plan.rows = &rows;
}

// Tiles up to this many bytes of row data are compressed in one piece with libdeflate,
// which does the work of zlib's level in a fraction of the time; larger images go through
// libpng row by row, so that memory stays bounded.
constexpr uint64_t kWholeDeflateBytes = uint64_t{8} << 20;

uint64_t RowDataBytes(const Plan& p) {
    int channels = 1;
    switch (p.colourType) {
        case PNG_COLOR_TYPE_RGB:
            channels = 3;
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            channels = 2;
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            channels = 4;
            break;
        default:
            break;
    }
    const uint64_t rowBytes = (uint64_t(p.width) * channels * p.bitDepth + 7) / 8;
    return uint64_t(p.height) * (rowBytes + 1);  // each row starts with its filter byte
}

// Whether the file is made in one piece: no interlacing and no filter (what a tile always
// has), and small enough.
bool CompressWhole(const Plan& p) {
    return p.interlace == PNG_INTERLACE_NONE && p.filters == PNG_FILTER_NONE &&
           RowDataBytes(p) <= kWholeDeflateBytes;
}

void PutBigEndian32(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v >> 24);
    at[1] = uint8_t(v >> 16);
    at[2] = uint8_t(v >> 8);
    at[3] = uint8_t(v);
}

bool PutChunk(std::FILE* out, const char* type, const uint8_t* data, size_t size) {
    uint8_t head[8];
    PutBigEndian32(head, uint32_t(size));
    std::memcpy(head + 4, type, 4);
    uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (size > 0) crc = libdeflate_crc32(crc, data, size);
    uint8_t tail[4];
    PutBigEndian32(tail, crc);
    return std::fwrite(head, 1, 8, out) == 8 &&
           (size == 0 || std::fwrite(data, 1, size, out) == size) &&
           std::fwrite(tail, 1, 4, out) == 4;
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// One compressor per thread and level, kept: making one costs more than a small tile.
libdeflate_compressor* CompressorFor(int level) {
    thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressors[10];
    auto& c = compressors[std::clamp(level, 0, 9)];
    if (!c) c.reset(libdeflate_alloc_compressor(std::clamp(level, 0, 9)));
    return c.get();
}

// The background colour in the form the colour type asks for.
std::vector<uint8_t> BackgroundData(const Plan& p) {
    switch (p.colourType) {
        case PNG_COLOR_TYPE_PALETTE:
            return {p.background.index};
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return {uint8_t(p.background.gray >> 8), uint8_t(p.background.gray)};
        default:
            return {uint8_t(p.background.red >> 8),   uint8_t(p.background.red),
                    uint8_t(p.background.green >> 8), uint8_t(p.background.green),
                    uint8_t(p.background.blue >> 8),  uint8_t(p.background.blue)};
    }
}

// Compresses `data` as one zlib stream; empty when it cannot.
std::vector<uint8_t> ZlibCompressed(const uint8_t* data, size_t size, int level) {
    libdeflate_compressor* compressor = CompressorFor(level);
    if (!compressor) return {};
    std::vector<uint8_t> packed(libdeflate_zlib_compress_bound(compressor, size));
    packed.resize(libdeflate_zlib_compress(compressor, data, size, packed.data(), packed.size()));
    return packed;
}

// iCCP: the profile's name, a zero, the compression method (0) and the compressed profile.
bool PutIccChunk(std::FILE* out, const std::vector<uint8_t>& profile, int level) {
    const std::vector<uint8_t> packed = ZlibCompressed(profile.data(), profile.size(), level);
    if (packed.empty()) return false;
    std::vector<uint8_t> chunk(kIccName, kIccName + sizeof kIccName);  // with its zero
    chunk.push_back(0);
    chunk.insert(chunk.end(), packed.begin(), packed.end());
    return PutChunk(out, "iCCP", chunk.data(), chunk.size());
}

// gAMA, sRGB and cHRM as libpng writes them for the same record.
bool PutColourChunks(std::FILE* out, const PngColourChunks& c) {
    const bool srgb = c.srgbIntent >= 0;
    const uint32_t gamma = srgb ? kSrgbGamma : c.gamma;
    if (gamma) {
        uint8_t gama[4];
        PutBigEndian32(gama, gamma);
        if (!PutChunk(out, "gAMA", gama, sizeof gama)) return false;
    }
    if (srgb) {
        const uint8_t intent = uint8_t(c.srgbIntent);
        if (!PutChunk(out, "sRGB", &intent, 1)) return false;
    }
    if (srgb || HasChromaticities(c)) {
        uint8_t chrm[32];
        for (size_t i = 0; i < 8; ++i)
            PutBigEndian32(chrm + 4 * i, srgb ? kSrgbChromaticities[i] : c.chromaticities[i]);
        if (!PutChunk(out, "cHRM", chrm, sizeof chrm)) return false;
    }
    return true;
}

// The chunks before the image data, in libpng's order.
bool PutLeadingChunks(std::FILE* out, const Plan& p) {
    uint8_t ihdr[13];
    PutBigEndian32(ihdr, p.width);
    PutBigEndian32(ihdr + 4, p.height);
    ihdr[8] = uint8_t(p.bitDepth);
    ihdr[9] = uint8_t(p.colourType);
    ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filtering, not interlaced
    if (!PutChunk(out, "IHDR", ihdr, sizeof ihdr)) return false;
    if (p.icc && !PutIccChunk(out, *p.icc, p.compressionLevel)) return false;
    if (p.colour && !PutColourChunks(out, *p.colour)) return false;

    if (p.paletteSize > 0) {
        std::vector<uint8_t> plte;
        for (int i = 0; i < p.paletteSize; ++i)
            plte.insert(plte.end(), {p.palette[i].red, p.palette[i].green, p.palette[i].blue});
        if (!PutChunk(out, "PLTE", plte.data(), plte.size())) return false;
    }
    const std::vector<uint8_t> bkgd = BackgroundData(p);
    if (!PutChunk(out, "bKGD", bkgd.data(), bkgd.size())) return false;
    uint8_t phys[9];
    PutBigEndian32(phys, p.ppmX);
    PutBigEndian32(phys + 4, p.ppmY);
    phys[8] = 1;  // per metre
    if (!PutChunk(out, "pHYs", phys, sizeof phys)) return false;
    for (int i = 0; i < p.textCount; ++i) {
        std::vector<uint8_t> text(p.texts[i].key, p.texts[i].key + std::strlen(p.texts[i].key));
        text.push_back(0);
        text.insert(text.end(), p.texts[i].text, p.texts[i].text + p.texts[i].text_length);
        if (!PutChunk(out, "tEXt", text.data(), text.size())) return false;
    }
    return true;
}

// Every row with filter byte 0 (none), compressed as one zlib stream, in IDAT chunks.
bool PutImageData(std::FILE* out, const Plan& p) {
    const size_t rowBytes = size_t(RowDataBytes(p) / p.height) - 1;
    // Both buffers are filled before they are read: no need to clear them first.
    const size_t rawSize = size_t(RowDataBytes(p));
    std::unique_ptr<uint8_t[]> raw(new uint8_t[rawSize]);
    for (png_uint_32 y = 0; y < p.height; ++y) {
        uint8_t* at = raw.get() + size_t(y) * (rowBytes + 1);
        at[0] = 0;
        std::memcpy(at + 1, p.rows->row(*p.rows, int(y)), rowBytes);
    }
    libdeflate_compressor* compressor = CompressorFor(p.compressionLevel);
    if (!compressor) return false;
    const size_t bound = libdeflate_zlib_compress_bound(compressor, rawSize);
    std::unique_ptr<uint8_t[]> packed(new uint8_t[bound]);
    const size_t size =
        libdeflate_zlib_compress(compressor, raw.get(), rawSize, packed.get(), bound);
    if (size == 0) return false;
    constexpr size_t kChunk = size_t{1} << 20;
    for (size_t at = 0; at < size; at += kChunk)
        if (!PutChunk(out, "IDAT", packed.get() + at, std::min(kChunk, size - at))) return false;
    return true;
}

// The same file that libpng writes from this plan, chunk for chunk, with the image data
// compressed by libdeflate.
bool EncodeWhole(std::FILE* out, const Plan& p) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return std::fwrite(kSignature, 1, 8, out) == 8 && PutLeadingChunks(out, p) &&
           PutImageData(out, p) && PutChunk(out, "IEND", nullptr, 0);
}

bool EncodeImage(std::FILE* out, const Bitmap& image, const IOParams& params) {
    if (image.empty() || !out) return false;
    std::vector<Rgb> palette;
    const Layout layout = ChooseLayout(image, params, palette);
    PaletteMap map;
    if (layout == Layout::Palette8) {
        map = ChoosePalette(image, kMaxPaletteColours);
        palette = map.palette();
    }
    std::vector<uint8_t> scratch(size_t(image.width()) * 4);
    RowSource rows{&image, &palette, &map, scratch.data(), nullptr};
    PlanStore store;
    PlanHeader(image.width(), image.height(), layout, params, palette, rows, store);
    if (CompressWhole(store.plan)) return EncodeWhole(out, store.plan);

    WriteStruct ws;
    if (!ws.png() || !ws.info()) return false;
    png_set_user_limits(ws.png(), PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_init_io(ws.png(), out);
    return Encode(ws.png(), ws.info(), store.plan);
}

// A file written as its rows arrive, for the layout that needs no look at the whole
// image first: 8-bit RGB.
class PngRowWriter final : public RowWriter {
public:
    bool start(std::FILE* out, int width, int height, const IOParams& params) {
        height_ = height;
        scratch_.resize(size_t(width) * 4);
        // The row function reads the band through a one-row image that each call refills.
        window_ = Bitmap(width, 1);
        rows_ = RowSource{&window_, &palette_, nullptr, scratch_.data(), nullptr};
        PlanHeader(width, height, Layout::Rgb8, params, palette_, rows_, store_);
        // A small image is made in one piece: collected, it is written by WritePng.
        if (CompressWhole(store_.plan) || !ws_.png() || !ws_.info()) return false;
        png_set_user_limits(ws_.png(), PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        png_init_io(ws_.png(), out);
        return StartGuarded(ws_.png(), ws_.info(), store_.plan) && InterlacePasses(ws_.png()) == 1;
    }
    bool writeRows(const uint8_t* rows, size_t stride, int count) override {
        if (failed_ || written_ + count > height_) return false;
        for (int y = 0; y < count && !failed_; ++y) {
            std::memcpy(window_.row(0), rows + size_t(y) * stride, size_t(window_.width()) * 3);
            failed_ = !RowsGuarded(ws_.png(), store_.plan, 1, 0, 1);
        }
        written_ += count;
        return !failed_;
    }
    bool finish() override {
        return !failed_ && written_ == height_ && EndGuarded(ws_.png(), ws_.info());
    }

private:
    int height_ = 0, written_ = 0;
    bool failed_ = false;
    Bitmap window_;
    std::vector<Rgb> palette_;  // none: RGB rows
    std::vector<uint8_t> scratch_;
    RowSource rows_{};
    PlanStore store_;
    WriteStruct ws_;
};

}  // namespace

bool WritePng(std::FILE* out, const Bitmap& image, const IOParams& params) {
    return EncodeImage(out, image, params);
}

std::unique_ptr<RowWriter> StartPngRows(std::FILE* out, int width, int height,
                                        const IOParams& params) {
    // Grey and palette layouts depend on every pixel, and interlacing on every row.
    if (params.png.interlaced || params.samplesPerPixel == 1 || width <= 0 || height <= 0 || !out)
        return nullptr;
    auto writer = std::make_unique<PngRowWriter>();
    if (!writer->start(out, width, height, params)) return nullptr;
    return writer;
}

}  // namespace sliceva
