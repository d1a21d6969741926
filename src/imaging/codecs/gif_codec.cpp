// GIF through giflib's record-by-record interface: the reader stops after the first image,
// so a long animation is never decoded whole, and the writer hands giflib one prepared
// palette and the rows in the order the file stores them.
#include "imaging/codecs/gif_codec.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/codec_list.h"
#include "imaging/quantize.h"

namespace sliceva {

const Codec kGifCodec = {
    .fileType = "GIF",
    .extensions = {".gif"},
    .matches = &IsGifSignature,
    .contentOverridesExtension = false,
    .read = &ReadGif,
    .write = &WriteGif,
};

bool IsGifSignature(ByteSpan head) {
    return head.size() >= 6 && (std::memcmp(head.data(), "GIF87a", 6) == 0 ||
                                std::memcmp(head.data(), "GIF89a", 6) == 0);
}

namespace {

// Interlaced images store every 8th row from 0, every 8th from 4, every 4th from 2, then
// every 2nd from 1.
constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

// Calls `visit(y)` for every row in the order the file stores the rows.
template <typename Visit>
bool ForEachStoredRow(int height, bool interlaced, Visit&& visit) {
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            if (!visit(y)) return false;
        return true;
    }
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kPassStart[pass]; y < height; y += kPassStep[pass])
            if (!visit(y)) return false;
    return true;
}

// ---- reading ----------------------------------------------------------------------------

struct MemoryInput {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int length) {
    auto* in = static_cast<MemoryInput*>(gif->UserData);
    if (length <= 0) return 0;
    const size_t n = std::min(size_t(length), in->size - in->pos);
    std::memcpy(out, in->data + in->pos, n);
    in->pos += n;
    return int(n);
}

struct CloseReader {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using Reader = std::unique_ptr<GifFileType, CloseReader>;

// The longest pixel string one LZW code can stand for, and the fewest bits a code takes:
// a file with fewer data bytes than this allows cannot hold the pixels its image claims.
constexpr uint64_t kMaxPixelsPerCode = 4096;
constexpr uint64_t kMinCodeBits = 3;

// Reads extensions up to the first image descriptor, keeping the graphics control block
// that belongs to that image.
bool ReadUpToFirstImage(GifFileType* gif, GraphicsControlBlock& gcb) {
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
        if (type == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif) != GIF_ERROR;
        if (type != EXTENSION_RECORD_TYPE) return false;  // the end, without any image
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4)
            DGifExtensionToGCB(4, block + 1, &gcb);
        while (block)
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    }
}

bool Decode(ByteSpan file, Bitmap& image, IOParams& params) {
    if (!IsGifSignature(file)) return false;
    MemoryInput input{file.data(), file.size(), 0};
    int error = 0;
    Reader gif(DGifOpen(&input, &ReadFromMemory, &error));
    if (!gif) return false;

    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    if (!ReadUpToFirstImage(gif.get(), gcb)) return false;

    // The first image at its own size. Where it covers the logical screen (the usual
    // case) this is the screen; an image placed inside a larger screen is taken without
    // the background around it, its position kept in the record; an image larger than a
    // (broken) screen is not cropped to it.
    const GifImageDesc& desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0 || !Bitmap::SizeAllowed(desc.Width, desc.Height))
        return false;
    const uint64_t pixels = uint64_t(desc.Width) * uint64_t(desc.Height);
    if (pixels >
        (input.size - input.pos) * 8 / kMinCodeBits * kMaxPixelsPerCode + kMaxPixelsPerCode)
        return false;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || map->ColorCount <= 0) return false;  // no colours to show the indices in

    std::array<Rgb, 256> palette{};  // indices past the table show black
    for (int i = 0; i < std::min(map->ColorCount, 256); ++i)
        palette[i] = {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};

    const int width = desc.Width, height = desc.Height;
    const int transparent = gcb.TransparentColor;
    Bitmap decoded(width, height);
    if (transparent != NO_TRANSPARENT_COLOR) decoded.createAlpha(255);
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    const bool ok = ForEachStoredRow(height, desc.Interlace, [&](int y) {
        if (DGifGetLine(gif.get(), line.data(), width) == GIF_ERROR) return false;
        uint8_t* out = decoded.row(y);
        for (int x = 0; x < width; ++x, out += 3) {
            const Rgb c = palette[line[size_t(x)]];
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
        }
        if (transparent != NO_TRANSPARENT_COLOR) {
            uint8_t* a = decoded.alphaRow(y);
            for (int x = 0; x < width; ++x)
                if (line[size_t(x)] == transparent) a[x] = 0;
        }
        return true;
    });
    if (!ok) return false;

    IOParams loaded;
    loaded.bitsPerSample = map->BitsPerPixel;
    loaded.samplesPerPixel = 1;
    loaded.dpiX = loaded.dpiY = 96;  // GIF has no resolution
    GifParams& g = loaded.gif;
    g.version.assign(reinterpret_cast<const char*>(file.data()), 6);
    g.interlaced = desc.Interlace;
    g.left = desc.Left;
    g.top = desc.Top;
    g.delay = gcb.DelayTime;
    g.disposal = gcb.DisposalMode;
    g.backgroundIndex = gif->SBackGroundColor;
    if (gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
        const GifColorType& c = gif->SColorMap->Colors[gif->SBackGroundColor];
        g.background = {c.Red, c.Green, c.Blue};
    }
    if (transparent != NO_TRANSPARENT_COLOR) {
        g.hasTransparent = true;
        g.transparent = palette[size_t(transparent) & 0xFF];
    }
    image = std::move(decoded);
    params = std::move(loaded);
    return true;
}

// ---- writing ----------------------------------------------------------------------------

int WriteToFile(GifFileType* gif, const GifByteType* data, int length) {
    if (length <= 0) return 0;
    return int(std::fwrite(data, 1, size_t(length), static_cast<std::FILE*>(gif->UserData)));
}

struct CloseWriter {
    void operator()(GifFileType* gif) const { EGifCloseFile(gif, nullptr); }
};
struct FreeMap {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

constexpr int kMaxGifSide = 0xFFFF;

bool Encode(std::FILE* out, const Bitmap& image, const IOParams& params) {
    if (!out || image.empty()) return false;
    const int width = image.width(), height = image.height();
    if (width > kMaxGifSide || height > kMaxGifSide) return false;
    const GifParams& g = params.gif;

    const int bits = params.bitsPerSample;
    const IndexedImage indexed = bits == 1 ? QuantizeToTwoColours(image)
                                           : Quantize(image, bits >= 1 && bits < 8 ? 1 << bits : 256);

    // giflib's colour tables have a power-of-two size; the extra entries are black.
    int tableBits = 1;
    while ((size_t(1) << tableBits) < indexed.palette.size()) ++tableBits;
    std::vector<GifColorType> colours(size_t(1) << tableBits, GifColorType{0, 0, 0});
    for (size_t i = 0; i < indexed.palette.size(); ++i)
        colours[i] = {indexed.palette[i].r, indexed.palette[i].g, indexed.palette[i].b};
    std::unique_ptr<ColorMapObject, FreeMap> map(
        GifMakeMapObject(int(colours.size()), colours.data()));
    if (!map) return false;

    // The tile is the whole picture, so the logical screen is its size. A position other
    // than 0,0 is kept, and the screen then grows to hold the image at that place rather
    // than leave it outside the screen, which readers treat in different ways.
    const int left = std::clamp(g.left, 0, kMaxGifSide - width);
    const int top = std::clamp(g.top, 0, kMaxGifSide - height);
    const int background = NearestPaletteIndex(indexed.palette, g.background);
    const int transparent = g.hasTransparent ? NearestPaletteIndex(indexed.palette, g.transparent)
                                             : NO_TRANSPARENT_COLOR;
    const int delay = std::clamp(g.delay, 0, 0xFFFF);
    const int disposal = std::clamp(g.disposal, 0, 7);
    // A graphics control extension exists only from GIF89a on; a record asking for one
    // (transparency, delay, disposal) gets that version whatever its version text says.
    const bool needsControl = g.hasTransparent || delay != 0 || disposal != 0;
    const bool gif89 = needsControl || g.version != "GIF87a";

    int error = 0;
    std::unique_ptr<GifFileType, CloseWriter> gif(EGifOpen(out, &WriteToFile, &error));
    if (!gif) return false;
    EGifSetGifVersion(gif.get(), gif89);
    if (EGifPutScreenDesc(gif.get(), left + width, top + height, tableBits, background,
                          map.get()) == GIF_ERROR)
        return false;
    if (needsControl) {
        GraphicsControlBlock gcb{disposal, false, delay, transparent};
        GifByteType extension[4];
        EGifGCBToExtension(&gcb, extension);
        if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_ERROR)
            return false;
    }
    if (EGifPutImageDesc(gif.get(), left, top, width, height, g.interlaced, nullptr) == GIF_ERROR)
        return false;
    std::vector<GifPixelType> line(static_cast<size_t>(width));  // giflib masks the line in place
    const bool ok = ForEachStoredRow(height, g.interlaced, [&](int y) {
        const uint8_t* row = indexed.indices.data() + size_t(y) * size_t(width);
        std::copy(row, row + width, line.begin());
        return EGifPutLine(gif.get(), line.data(), width) != GIF_ERROR;
    });
    if (!ok) return false;
    // giflib does not check every write it makes (the trailer among them); the stream does.
    return EGifCloseFile(gif.release(), &error) != GIF_ERROR && std::ferror(out) == 0;
}

}  // namespace

bool ReadGif(ByteSpan file, Bitmap& image, IOParams& params) {
    try {
        return Decode(file, image, params);
    } catch (const std::exception&) {  // out of memory
        return false;
    }
}

bool WriteGif(std::FILE* out, const Bitmap& image, const IOParams& params) {
    try {
        return Encode(out, image, params);
    } catch (const std::exception&) {  // out of memory, or an image the quantiser refuses
        return false;
    }
}

}  // namespace sliceva
