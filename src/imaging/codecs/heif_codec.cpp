// HEIF (".heic", ".heif", ".hif": HEVC-coded) and AVIF (".avif": AV1-coded) files through
// libheif, which decodes whole images, so both are read whole.
//
// Reading takes the primary image with the file's rotation, mirroring and crop applied (as a
// viewer shows it), its EXIF block, and its colour: an ICC profile as it is, colour given as
// code points (nclx) as a profile made from them (code_point_profile.h: none for sRGB, none
// for PQ or HLG, whose pixels are kept as decoded). Samples deeper than 8 bits are scaled to 8
// as the TIFF reader scales them.
//
// Writing is lossy at the record's quality (x265 for HEIF, libaom for AVIF), chroma at full
// resolution, with the ICC profile and EXIF block of the record. Lossless coding is not
// offered: libheif 1.15's lossless mode does not give the same RGB pixels back.
#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "imaging/codecs/code_point_profile.h"
#include "imaging/codecs/codec_list.h"
#include "imaging/codecs/icc_profile.h"
#include "imaging/exif.h"
#include "imaging/quantize.h"
#include "support/error.h"

namespace sliceva {

namespace {

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The brands of the leading "ftyp" box: the major brand first, then the compatible ones.
std::vector<std::string_view> FileTypeBrands(ByteSpan head) {
    if (head.size() < 16 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return {};
    const size_t boxSize = std::min<size_t>(Be32(head.data()), head.size());
    if (boxSize < 16) return {};
    std::vector<std::string_view> brands;
    const auto brandAt = [&](size_t pos) {
        return std::string_view(reinterpret_cast<const char*>(head.data() + pos), 4);
    };
    brands.push_back(brandAt(8));
    for (size_t pos = 16; pos + 4 <= boxSize; pos += 4) brands.push_back(brandAt(pos));
    return brands;
}

constexpr std::string_view kAvifBrands[] = {"avif", "avis"};
constexpr std::string_view kHeifBrands[] = {"heic", "heix", "hevc", "heim", "heis",
                                            "hevm", "hevs", "mif1", "msf1"};

bool HasBrand(const std::vector<std::string_view>& brands,
              std::span<const std::string_view> wanted) {
    return std::any_of(brands.begin(), brands.end(), [&](std::string_view b) {
        return std::find(wanted.begin(), wanted.end(), b) != wanted.end();
    });
}

}  // namespace

// "mif1" and "msf1" only say the file is an image file of this family; an AV1-coded one
// also names "avif" or "avis" among its brands.
bool IsAvifSignature(ByteSpan head) { return HasBrand(FileTypeBrands(head), kAvifBrands); }

bool IsHeifSignature(ByteSpan head) {
    const std::vector<std::string_view> brands = FileTypeBrands(head);
    return !HasBrand(brands, kAvifBrands) && HasBrand(brands, kHeifBrands);
}

namespace {

// libheif is started once per process; its plugins stay loaded.
void StartLibrary() {
    static std::once_flag started;
    std::call_once(started, [] { heif_init(nullptr); });
}

struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct EncoderDeleter {
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
struct DecodingOptionsDeleter {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
struct EncodingOptionsDeleter {
    void operator()(heif_encoding_options* o) const { heif_encoding_options_free(o); }
};
struct NclxDeleter {
    void operator()(heif_color_profile_nclx* n) const { heif_nclx_color_profile_free(n); }
};
using ContextPtr = std::unique_ptr<heif_context, ContextDeleter>;
using HandlePtr = std::unique_ptr<heif_image_handle, HandleDeleter>;
using ImagePtr = std::unique_ptr<heif_image, ImageDeleter>;
using EncoderPtr = std::unique_ptr<heif_encoder, EncoderDeleter>;

// A failed libheif call: memory running out is the process's shortfall, anything else a
// bad file named by libheif's own words. libheif files a size beyond its limits under
// memory too, but that is the file's claim, not the process running short.
void Check(const heif_error& error) {
    if (error.code == heif_error_Ok) return;
    const std::string message = error.message ? error.message : "libheif failed";
    if (error.code == heif_error_Memory_allocation_error &&
        error.subcode != heif_suberror_Security_limit_exceeded)
        throw MemoryShortfall(message);
    throw Error(message);
}

// libheif refuses images wider or taller than this while it reads the boxes; the pixel count
// is bounded by our own rules below. (For HEVC it may take the size from the stream's own
// header rather than the image's size property, so the property alone cannot be trusted to
// be checked later.)
constexpr int kMaxSide = 65535;

// The side limit for a file of this size. libheif makes the canvas of a grid or overlay image
// as large as the grid's or overlay's own description says, whatever size the image claims,
// and before decoding a tile; its side limit is all that bounds that canvas. So no side may
// pass that of a square of the pixels the file's size allows (CodedDataCouldFill): a few
// bytes cannot make libheif take gigabytes.
int MaxSideFor(size_t fileSize) {
    const uint64_t pixels =
        std::max(kPixelsFreeOfDataBound, uint64_t(fileSize) * kMaxPixelsPerCodedByte);
    uint64_t side = uint64_t(std::sqrt(double(pixels)));
    while ((side + 1) * (side + 1) <= pixels) ++side;
    return int(std::min<uint64_t>(side, kMaxSide));
}

// The EXIF item holds a 4-byte offset to the TIFF header, then (usually "Exif\0\0" and) the
// TIFF structure.
std::vector<uint8_t> ExifBlockOf(const heif_image_handle* handle) {
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) != 1) return {};
    const size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size < 4) return {};
    std::vector<uint8_t> item(size);
    if (heif_image_handle_get_metadata(handle, id, item.data()).code != heif_error_Ok) return {};
    const uint64_t start = 4 + uint64_t(Be32(item.data()));
    if (start >= item.size()) return {};
    return {item.begin() + std::ptrdiff_t(start), item.end()};
}

// The colour code points (nclx) as a profile: none where they say sRGB or cannot be one.
std::vector<uint8_t> ProfileOfNclx(const heif_image_handle* handle) {
    heif_color_profile_nclx* given = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &given).code != heif_error_Ok) return {};
    const std::unique_ptr<heif_color_profile_nclx, NclxDeleter> nclx(given);
    return ProfileOfCodePoints({.primaries = int(nclx->color_primaries),
                                .transfer = int(nclx->transfer_characteristics),
                                .redX = nclx->color_primary_red_x,
                                .redY = nclx->color_primary_red_y,
                                .greenX = nclx->color_primary_green_x,
                                .greenY = nclx->color_primary_green_y,
                                .blueX = nclx->color_primary_blue_x,
                                .blueY = nclx->color_primary_blue_y,
                                .whiteX = nclx->color_primary_white_x,
                                .whiteY = nclx->color_primary_white_y});
}

// The ICC profile the file gives, or the one its colour code points make.
std::vector<uint8_t> IccProfileOf(const heif_image_handle* handle) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_nclx) return ProfileOfNclx(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return {};
    std::vector<uint8_t> profile(heif_image_handle_get_raw_color_profile_size(handle));
    if (profile.empty() ||
        heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
        return {};
    return profile;
}

// Copies interleaved RGB(A) samples of `bits` bits (8, or more in 16-bit little-endian
// words) into the bitmap, scaling deeper samples to 8 bits.
void CopyPixels(const uint8_t* plane, int stride, int bits, bool alpha, Bitmap& out) {
    const int channels = alpha ? 4 : 3;
    const uint32_t max = (1u << bits) - 1;
    for (int y = 0; y < out.height(); ++y) {
        const uint8_t* src = plane + size_t(y) * size_t(stride);
        uint8_t* dst = out.row(y);
        uint8_t* dstAlpha = alpha ? out.alphaRow(y) : nullptr;
        for (int x = 0; x < out.width(); ++x) {
            for (int c = 0; c < channels; ++c) {
                uint32_t v;
                if (bits <= 8) {
                    v = src[size_t(x) * channels + c];
                } else {
                    const uint8_t* p = src + (size_t(x) * channels + c) * 2;
                    v = std::min<uint32_t>(uint32_t(p[0] | p[1] << 8), max);
                }
                const uint8_t level = bits == 8 ? uint8_t(v) : uint8_t((v * 255 + max / 2) / max);
                if (c < 3)
                    dst[size_t(x) * 3 + c] = level;
                else
                    dstAlpha[x] = level;
            }
        }
    }
}

bool ReadHeif(ByteSpan file, Bitmap& image, IOParams& params) {
    StartLibrary();
    ContextPtr context(heif_context_alloc());
    if (!context) throw MemoryShortfall("out of memory");
    heif_context_set_maximum_image_size_limit(context.get(), MaxSideFor(file.size()));
    heif_context_set_max_decoding_threads(context.get(), 0);
    Check(heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(),
                                                     nullptr));
    heif_image_handle* primary = nullptr;
    Check(heif_context_get_primary_image_handle(context.get(), &primary));
    const HandlePtr handle(primary);

    const int width = heif_image_handle_get_width(primary);
    const int height = heif_image_handle_get_height(primary);
    const uint64_t pixels = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0));
    if (width <= 0 || height <= 0 || !Bitmap::SizeAllowed(width, height) ||
        !CodedDataCouldFill(pixels, file.size()))
        throw Error("image size " + std::to_string(width) + " x " + std::to_string(height) +
                    " refused");

    const bool alpha = heif_image_handle_has_alpha_channel(primary) != 0;
    const int depth = heif_image_handle_get_luma_bits_per_pixel(primary);
    const bool deep = depth > 8;
    const heif_chroma chroma =
        deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
             : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    const std::unique_ptr<heif_decoding_options, DecodingOptionsDeleter> options(
        heif_decoding_options_alloc());
    heif_image* decodedImage = nullptr;
    Check(heif_decode_image(primary, &decodedImage, heif_colorspace_RGB, chroma, options.get()));
    const ImagePtr decoded(decodedImage);

    int stride = 0;
    const uint8_t* plane =
        heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    const int bits = heif_image_get_bits_per_pixel_range(decoded.get(), heif_channel_interleaved);
    if (!plane || heif_image_get_width(decoded.get(), heif_channel_interleaved) != width ||
        heif_image_get_height(decoded.get(), heif_channel_interleaved) != height || bits < 8 ||
        bits > 16 || (bits > 8) != deep)
        return false;

    Bitmap bitmap(width, height, PixelFormat::Rgb24);
    if (alpha) bitmap.createAlpha();
    CopyPixels(plane, stride, bits, alpha, bitmap);

    IOParams loaded;
    loaded.bitsPerSample = bits;
    // libheif does not say whether the stream is monochrome; it turns a monochrome one into
    // exactly grey pixels, while colour-coded pixels rarely come out all grey.
    loaded.samplesPerPixel = (IsAllGrey(bitmap) ? 1 : 3) + (alpha ? 1 : 0);
    loaded.iccProfile = IccProfileOf(primary);
    const std::vector<uint8_t> exif = ExifBlockOf(primary);
    ExifInfo info;
    if (!exif.empty() && TakeExifBlock(exif, loaded, &info)) {
        loaded.dpiX = DpiOrDefault(ExifDpi(info.xResolution, info.resolutionUnit));
        loaded.dpiY = DpiOrDefault(ExifDpi(info.yResolution, info.resolutionUnit));
    }
    // libheif has already turned the picture as the file's transforms say; the EXIF
    // orientation must not turn it again.
    loaded.orientation = 1;
    params = std::move(loaded);
    image = std::move(bitmap);
    return true;
}

// ---- writing ---------------------------------------------------------------------------

heif_error WriteToFile(heif_context*, const void* data, size_t size, void* user) {
    if (std::fwrite(data, 1, size, static_cast<std::FILE*>(user)) != size)
        return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data,
                "cannot write the file"};
    return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// The picture as interleaved 8-bit RGB(A) samples for libheif.
ImagePtr ImageOf(const Bitmap& source) {
    const Bitmap rgb = source.toRgb24();
    const bool alpha = rgb.hasAlpha();
    heif_image* created = nullptr;
    Check(heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                            &created));
    ImagePtr image(created);
    Check(
        heif_image_add_plane(image.get(), heif_channel_interleaved, rgb.width(), rgb.height(), 8));
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    if (!plane) throw Error("libheif gave no plane to fill");
    for (int y = 0; y < rgb.height(); ++y) {
        uint8_t* dst = plane + size_t(y) * size_t(stride);
        const uint8_t* src = rgb.row(y);
        if (!alpha) {
            std::memcpy(dst, src, size_t(rgb.width()) * 3);
            continue;
        }
        for (int x = 0; x < rgb.width(); ++x) {
            std::memcpy(dst + size_t(x) * 4, src + size_t(x) * 3, 3);
            dst[size_t(x) * 4 + 3] = rgb.alphaRow(y)[x];
        }
    }
    return image;
}

bool Encode(std::FILE* out, const Bitmap& source, const IOParams& params,
            heif_compression_format format) {
    if (source.empty()) return false;
    StartLibrary();
    ContextPtr context(heif_context_alloc());
    if (!context) throw MemoryShortfall("out of memory");
    heif_encoder* found = nullptr;
    Check(heif_context_get_encoder_for_format(context.get(), format, &found));
    const EncoderPtr encoder(found);
    // Full chroma: libheif's 4:2:0 resampling alone loses more than a tile may (about 30 dB
    // on a small colourful tile, at any quality).
    Check(heif_encoder_set_parameter_string(encoder.get(), "chroma", "444"));
    Check(heif_encoder_set_lossy_quality(encoder.get(), std::clamp(params.jpeg.quality, 0, 100)));
    heif_encoder_set_logging_level(encoder.get(), 0);
    // Tiles are encoded side by side by the export's own workers: one thread each. libaom's
    // speed 8 takes a third of the time of libheif's default (6) for files 4 % larger at the
    // same quality (a 300 x 300 photograph tile: 49.3 dB against 49.4).
    if (format == heif_compression_AV1) {
        heif_encoder_set_parameter_integer(encoder.get(), "threads", 1);
        heif_encoder_set_parameter_integer(encoder.get(), "speed", 8);
    } else {
        heif_encoder_set_parameter_string(encoder.get(), "x265:pools", "none");
    }

    const ImagePtr image = ImageOf(source);
    if (IccProfileFits(params.iccProfile, true))
        Check(heif_image_set_raw_color_profile(image.get(), "prof", params.iccProfile.data(),
                                               params.iccProfile.size()));
    const std::unique_ptr<heif_encoding_options, EncodingOptionsDeleter> options(
        heif_encoding_options_alloc());
    heif_image_handle* written = nullptr;
    Check(heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(),
                                    &written));
    const HandlePtr handle(written);
    if (params.exif.present) {
        const std::vector<uint8_t> exif = BuildExifBlock(params);
        if (!exif.empty())
            Check(heif_context_add_exif_metadata(context.get(), handle.get(), exif.data(),
                                                 int(exif.size())));
    }
    heif_writer writer{1, &WriteToFile};
    Check(heif_context_write(context.get(), &writer, out));
    return true;
}

bool WriteHeif(std::FILE* out, const Bitmap& image, const IOParams& params) {
    return Encode(out, image, params, heif_compression_HEVC);
}

bool WriteAvif(std::FILE* out, const Bitmap& image, const IOParams& params) {
    return Encode(out, image, params, heif_compression_AV1);
}

}  // namespace

FormatRow WithHeifCodec(FormatRow row) {
    row.read = &ReadHeif;
    row.write = &WriteHeif;
    return row;
}

FormatRow WithAvifCodec(FormatRow row) {
    row.read = &ReadHeif;
    row.write = &WriteAvif;
    return row;
}

}  // namespace sliceva
