// WebP through libwebp: the demuxer finds the first frame and the ICC, EXIF and XMP chunks,
// the decoder gives its pixels; the encoder writes lossy or lossless and the muxer adds the
// chunks. libwebp needs the whole picture to encode and its decoder keeps the whole output,
// so files are read and written whole.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/codecs/codec_list.h"
#include "imaging/codecs/icc_profile.h"
#include "imaging/codecs/lossless_source.h"
#include "imaging/codecs/small_codec_util.h"
#include "imaging/exif.h"

namespace sliceva {

namespace {

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
using DemuxPtr = std::unique_ptr<WebPDemuxer, DemuxDeleter>;

std::vector<uint8_t> ChunkOf(const WebPDemuxer* demux, const char* fourcc) {
    std::vector<uint8_t> bytes;
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &chunk))
        bytes.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
    return bytes;
}

// The EXIF chunk holds the TIFF structure; some writers put JPEG's "Exif\0\0" before it.
ByteSpan ExifPayload(const std::vector<uint8_t>& chunk) {
    constexpr uint8_t kJpegPrefix[] = {'E', 'x', 'i', 'f', 0, 0};
    ByteSpan payload(chunk);
    if (payload.size() >= 6 && std::memcmp(payload.data(), kJpegPrefix, 6) == 0)
        payload = payload.subspan(6);
    return payload;
}

// Decodes one frame's bitstream (its VP8 or VP8L data, with ALPH before a VP8) into `out`,
// which has the frame's size and, where the frame has alpha, an alpha plane.
bool DecodeFrame(ByteSpan bitstream, Bitmap& out) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return false;
    const int width = out.width(), height = out.height();
    std::vector<uint8_t> rgba;
    if (out.hasAlpha()) {
        // The bitmap keeps alpha apart from the colour: decode interleaved, then split.
        rgba.resize(size_t(width) * 4 * size_t(height));
        config.output.colorspace = MODE_RGBA;
        config.output.u.RGBA.rgba = rgba.data();
        config.output.u.RGBA.stride = width * 4;
        config.output.u.RGBA.size = rgba.size();
    } else {
        config.output.colorspace = MODE_RGB;
        config.output.u.RGBA.rgba = out.data();
        config.output.u.RGBA.stride = int(out.stride());
        config.output.u.RGBA.size = out.stride() * size_t(height);
    }
    config.output.is_external_memory = 1;
    const bool decoded = WebPDecode(bitstream.data(), bitstream.size(), &config) == VP8_STATUS_OK &&
                         config.output.width == width && config.output.height == height;
    WebPFreeDecBuffer(&config.output);
    if (!decoded || !out.hasAlpha()) return decoded;
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = rgba.data() + size_t(y) * width * 4;
        uint8_t* rgb = out.row(y);
        uint8_t* alpha = out.alphaRow(y);
        for (int x = 0; x < width; ++x, in += 4, rgb += 3) {
            std::memcpy(rgb, in, 3);
            alpha[x] = in[3];
        }
    }
    return true;
}

// Puts `frame` at (left, top) of `canvas`: an animation's first frame may cover only part
// of it, the rest stays transparent.
void Place(const Bitmap& frame, int left, int top, Bitmap& canvas) {
    for (int y = 0; y < frame.height(); ++y) {
        std::memcpy(canvas.row(top + y) + size_t(left) * 3, frame.row(y),
                    size_t(frame.width()) * 3);
        if (frame.hasAlpha())
            std::memcpy(canvas.alphaRow(top + y) + left, frame.alphaRow(y), size_t(frame.width()));
        else
            std::fill_n(canvas.alphaRow(top + y) + left, frame.width(), uint8_t{255});
    }
}

void TakeMetadata(const WebPDemuxer* demux, IOParams& params) {
    params.iccProfile = ChunkOf(demux, "ICCP");
    params.xmp = ChunkOf(demux, "XMP ");
    const std::vector<uint8_t> exif = ChunkOf(demux, "EXIF");
    ExifInfo info;
    if (!exif.empty() && TakeExifBlock(ExifPayload(exif), params, &info)) {
        const int dpiX = ExifDpi(info.xResolution, info.resolutionUnit);
        const int dpiY = ExifDpi(info.yResolution, info.resolutionUnit);
        if (dpiX > 0 && dpiY > 0) {
            params.dpiX = dpiX;
            params.dpiY = dpiY;
        }
    }
}

bool ReadWebp(ByteSpan file, Bitmap& image, IOParams& params) {
    if (!IsWebpSignature(file)) return false;
    const WebPData data{file.data(), file.size()};
    const DemuxPtr demux(WebPDemux(&data));
    if (!demux) return false;
    const int width = int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
    const int height = int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    // A lossless bitstream of one colour costs almost nothing per pixel, so a few bytes could
    // claim the largest canvas: the size must be allowed and the data large enough to fill it.
    if (pixels == 0 || !Bitmap::SizeAllowed(width, height) ||
        !CodedDataCouldFill(pixels, file.size()))
        return false;

    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) return false;
    const ByteSpan bitstream(frame.fragment.bytes, frame.fragment.size);
    const int left = frame.x_offset, top = frame.y_offset;
    const int frameWidth = frame.width, frameHeight = frame.height;
    const bool frameAlpha = frame.has_alpha;
    WebPDemuxReleaseIterator(&frame);
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bitstream.data(), bitstream.size(), &features) != VP8_STATUS_OK ||
        features.width != frameWidth || features.height != frameHeight ||
        left + frameWidth > width || top + frameHeight > height)
        return false;

    const bool wholeCanvas = frameWidth == width && frameHeight == height;
    const bool alpha = frameAlpha || !wholeCanvas;
    Bitmap decoded(frameWidth, frameHeight);
    if (frameAlpha) decoded.createAlpha();
    if (!DecodeFrame(bitstream, decoded)) return false;
    if (!wholeCanvas) {
        Bitmap canvas(width, height);
        canvas.fill({0, 0, 0});
        canvas.createAlpha(0);
        Place(decoded, left, top, canvas);
        decoded = std::move(canvas);
    }

    IOParams loaded;
    loaded.width = width;
    loaded.height = height;
    loaded.bitsPerSample = 8;
    loaded.samplesPerPixel = alpha ? 4 : 3;
    loaded.hasAlpha = alpha;
    loaded.codedLosslessly = features.format == 2;  // VP8L
    TakeMetadata(demux.get(), loaded);
    image = std::move(decoded);
    params = std::move(loaded);
    return true;
}

// ---- writing ----------------------------------------------------------------------------

struct MemoryWriter {
    WebPMemoryWriter writer;
    MemoryWriter() { WebPMemoryWriterInit(&writer); }
    ~MemoryWriter() { WebPMemoryWriterClear(&writer); }
};

struct PictureFreer {
    WebPPicture* picture;
    ~PictureFreer() { WebPPictureFree(picture); }
};

// The image coded as a bare WebP (no chunks besides the pixels').
bool EncodePixels(const Bitmap& rgb, bool lossless, int quality, MemoryWriter& out) {
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) return false;
    const PictureFreer freer{&picture};
    config.lossless = lossless ? 1 : 0;
    // Lossless keeps the colour under transparent pixels too: a tile is its source's pixels.
    config.exact = lossless ? 1 : 0;
    if (!lossless) config.quality = float(std::clamp(quality, 0, 100));
    if (!WebPValidateConfig(&config)) return false;
    picture.use_argb = lossless ? 1 : 0;
    picture.width = rgb.width();
    picture.height = rgb.height();
    if (rgb.hasAlpha()) {
        std::vector<uint8_t> rgba(size_t(rgb.width()) * 4 * size_t(rgb.height()));
        uint8_t* to = rgba.data();
        for (int y = 0; y < rgb.height(); ++y) {
            const uint8_t* from = rgb.row(y);
            const uint8_t* alpha = rgb.alphaRow(y);
            for (int x = 0; x < rgb.width(); ++x, from += 3, to += 4) {
                std::memcpy(to, from, 3);
                to[3] = alpha[x];
            }
        }
        if (!WebPPictureImportRGBA(&picture, rgba.data(), rgb.width() * 4)) return false;
    } else if (!WebPPictureImportRGB(&picture, rgb.data(), int(rgb.stride()))) {
        return false;
    }
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &out.writer;
    return WebPEncode(&config, &picture) != 0;
}

struct MuxDeleter {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

// The coded image with the record's profile, EXIF and XMP chunks, written to `out`.
bool WriteWithChunks(std::FILE* out, const MemoryWriter& coded, const IOParams& params) {
    const std::vector<uint8_t> icc =
        IccProfileFits(params.iccProfile, true) ? params.iccProfile : std::vector<uint8_t>{};
    const std::vector<uint8_t> exif =
        params.exif.present ? BuildExifBlock(params) : std::vector<uint8_t>{};
    const std::vector<uint8_t>& xmp = params.xmp;
    if (icc.empty() && exif.empty() && xmp.empty())
        return std::fwrite(coded.writer.mem, 1, coded.writer.size, out) == coded.writer.size;

    const std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxNew());
    const WebPData image{coded.writer.mem, coded.writer.size};
    if (!mux || WebPMuxSetImage(mux.get(), &image, 0) != WEBP_MUX_OK) return false;
    const std::pair<const char*, const std::vector<uint8_t>*> chunks[] = {
        {"ICCP", &icc}, {"EXIF", &exif}, {"XMP ", &xmp}};
    for (const auto& [fourcc, bytes] : chunks) {
        const WebPData chunk{bytes->data(), bytes->size()};
        if (!bytes->empty() && WebPMuxSetChunk(mux.get(), fourcc, &chunk, 0) != WEBP_MUX_OK)
            return false;
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    const bool written = WebPMuxAssemble(mux.get(), &assembled) == WEBP_MUX_OK &&
                         std::fwrite(assembled.bytes, 1, assembled.size, out) == assembled.size;
    WebPDataClear(&assembled);
    return written;
}

// Lossless for a source coded without loss (SourceIsLossless), else lossy at the record's
// JPEG quality. Bilevel images are written as RGB; alpha is kept.
bool WriteWebp(std::FILE* out, const Bitmap& image, const IOParams& params) {
    if (image.width() > WEBP_MAX_DIMENSION || image.height() > WEBP_MAX_DIMENSION) return false;
    Bitmap storage;
    const Bitmap& rgb = small::AsRgb(image, storage);
    MemoryWriter coded;
    return EncodePixels(rgb, SourceIsLossless(params), params.jpeg.quality, coded) &&
           WriteWithChunks(out, coded, params);
}

}  // namespace

FormatRow WithWebpCodec(FormatRow row) {
    row.read = &ReadWebp;
    row.write = &WriteWebp;
    return row;
}

bool IsWebpSignature(ByteSpan head) {
    return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
           std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

}  // namespace sliceva
