// JPEG XL through libjxl: the decoder hands its pixels to a callback that writes them straight
// into the bitmap (no second full-size buffer), and the Exif and XMP boxes into the record; the
// encoder writes lossy at a distance from the record's quality or lossless, with the profile
// and the boxes. libjxl decodes group by group, not row by row, so files are read whole.
#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/encode.h>
#include <jxl/encode_cxx.h>
#include <jxl/thread_parallel_runner.h>
#include <jxl/thread_parallel_runner_cxx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/codecs/codec_list.h"
#include "imaging/codecs/icc_profile.h"
#include "imaging/codecs/lossless_source.h"
#include "imaging/codecs/small_codec_util.h"
#include "imaging/exif.h"
#include "imaging/quantize.h"

namespace sliceva {

namespace {

// A metadata box larger than this is damage, not metadata.
constexpr size_t kMaxBoxBytes = size_t{16} << 20;

struct Target {
    Bitmap* image;
    int colours;  // 1 or 3 samples before alpha
    bool alpha;
    bool wide;        // deeper than 8 bits: taken as floating point
    float fullLevel;  // what a wide sample's full level is
};

// A wide sample scaled to 8 bits, rounded, as the TIFF reader scales deeper samples.
uint8_t ScaleTo8(float v, float fullLevel) {
    return uint8_t(std::lround(std::clamp(v / fullLevel, 0.0f, 1.0f) * 255.0f));
}

// Receives `count` pixels of row `y` from column `x`; libjxl calls it from its worker
// threads, each with pixels no other call touches.
void TakePixels(void* opaque, size_t x, size_t y, size_t count, const void* pixels) {
    const Target& t = *static_cast<const Target*>(opaque);
    const size_t channels = size_t(t.colours) + (t.alpha ? 1 : 0);
    uint8_t* rgb = t.image->row(int(y)) + x * 3;
    uint8_t* alpha = t.alpha ? t.image->alphaRow(int(y)) + x : nullptr;
    const auto* narrow = static_cast<const uint8_t*>(pixels);
    const auto* wide = static_cast<const float*>(pixels);
    for (size_t i = 0; i < count; ++i, rgb += 3) {
        const size_t at = i * channels;
        auto sample = [&](size_t k) {
            return t.wide ? ScaleTo8(wide[at + k], t.fullLevel) : narrow[at + k];
        };
        for (int k = 0; k < 3; ++k) rgb[k] = sample(t.colours == 3 ? size_t(k) : 0);
        if (alpha) alpha[i] = sample(size_t(t.colours));
    }
}

// Whether the pixels' colour space is plain sRGB (or grey with its curve), which a file needs
// no profile to say; any other is kept as a profile.
bool IsPlainSrgb(const JxlDecoder* dec) {
    JxlColorEncoding c;
    if (JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &c) !=
        JXL_DEC_SUCCESS)
        return false;
    const bool srgbPrimaries =
        c.color_space == JXL_COLOR_SPACE_GRAY ||
        (c.color_space == JXL_COLOR_SPACE_RGB && c.primaries == JXL_PRIMARIES_SRGB);
    return srgbPrimaries && c.white_point == JXL_WHITE_POINT_D65 &&
           c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

std::vector<uint8_t> DataProfile(const JxlDecoder* dec) {
    size_t size = 0;
    std::vector<uint8_t> profile;
    if (IsPlainSrgb(dec) || JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                                        &size) != JXL_DEC_SUCCESS)
        return profile;
    profile.resize(size);
    if (JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, profile.data(),
                                       size) != JXL_DEC_SUCCESS)
        profile.clear();
    return profile;
}

// A box being read: libjxl fills the buffer, which grows while the box needs more.
struct BoxReader {
    std::string type;
    std::vector<uint8_t> bytes;
    size_t filled = 0;

    bool start(JxlDecoder* dec, const JxlBoxType boxType) {
        type.assign(boxType, 4);
        bytes.resize(4096);
        filled = 0;
        return JxlDecoderSetBoxBuffer(dec, bytes.data(), bytes.size()) == JXL_DEC_SUCCESS;
    }
    bool grow(JxlDecoder* dec) {
        filled = bytes.size() - JxlDecoderReleaseBoxBuffer(dec);
        if (bytes.size() >= kMaxBoxBytes) return false;
        bytes.resize(bytes.size() * 2);
        return JxlDecoderSetBoxBuffer(dec, bytes.data() + filled, bytes.size() - filled) ==
               JXL_DEC_SUCCESS;
    }
    // Ends the box being read; the record takes it when it is an Exif or XMP box.
    void finish(JxlDecoder* dec, IOParams& params) {
        if (type.empty()) return;
        bytes.resize(bytes.size() - JxlDecoderReleaseBoxBuffer(dec));
        if (type == "Exif" && bytes.size() >= 4) {
            // Four bytes give where the TIFF header begins after them.
            const uint32_t offset = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 |
                                    uint32_t(bytes[2]) << 8 | bytes[3];
            if (offset <= bytes.size() - 4 && !params.exif.present)
                TakeExifBlock(ByteSpan(bytes).subspan(4 + offset), params);
        } else if (type == "xml " && params.xmp.empty()) {
            params.xmp = bytes;
        }
        type.clear();
    }
};

bool ReadJxl(ByteSpan file, Bitmap& image, IOParams& params) {
    if (!IsJxlSignature(file)) return false;
    const JxlDecoderPtr dec = JxlDecoderMake(nullptr);
    const auto runner =
        JxlThreadParallelRunnerMake(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
    if (!dec || !runner ||
        JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                                 JXL_DEC_FULL_IMAGE | JXL_DEC_BOX) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetParallelRunner(dec.get(), JxlThreadParallelRunner, runner.get()) !=
            JXL_DEC_SUCCESS)
        return false;
    // The record keeps the stored orientation; the pixels stay as stored.
    JxlDecoderSetKeepOrientation(dec.get(), JXL_TRUE);
    JxlDecoderSetDecompressBoxes(dec.get(), JXL_TRUE);
    if (JxlDecoderSetInput(dec.get(), file.data(), file.size()) != JXL_DEC_SUCCESS) return false;
    JxlDecoderCloseInput(dec.get());

    IOParams loaded;
    Bitmap decoded;
    JxlBasicInfo info{};
    JxlPixelFormat format{};
    Target target{&decoded, 3, false, false, 1.0f};
    BoxReader box;
    bool haveImage = false;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
        switch (status) {
            case JXL_DEC_BASIC_INFO: {
                if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) return false;
                const uint64_t pixels = uint64_t(info.xsize) * info.ysize;
                // A picture of one colour costs a few bytes whatever its size: the data must
                // be able to fill what the header claims before anything is allocated.
                if (!Bitmap::SizeAllowed(info.xsize, info.ysize) || pixels == 0 ||
                    !CodedDataCouldFill(pixels, file.size()))
                    return false;
                target.colours = info.num_color_channels == 1 ? 1 : 3;
                target.alpha = info.alpha_bits > 0;
                target.wide = info.bits_per_sample > 8;
                // libjxl 0.7 gives the samples of an integer file under 16 bits at the file's
                // own depth within 16 bits (a 12-bit file's white is 4095 of 65535, as a
                // float 4095 / 65535), and as 16-bit integers a lossy file's dark overshoot
                // wraps round to white: floats, scaled here, keep both right.
                target.fullLevel = info.exponent_bits_per_sample == 0 && info.bits_per_sample < 16
                                       ? float((1u << info.bits_per_sample) - 1) / 65535.0f
                                       : 1.0f;
                format = {uint32_t(target.colours + (target.alpha ? 1 : 0)),
                          target.wide ? JXL_TYPE_FLOAT : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
                decoded = Bitmap(int(info.xsize), int(info.ysize));
                if (target.alpha) decoded.createAlpha();
                loaded.width = int(info.xsize);
                loaded.height = int(info.ysize);
                loaded.bitsPerSample = int(info.bits_per_sample);
                loaded.samplesPerPixel = int(format.num_channels);
                loaded.hasAlpha = target.alpha;
                loaded.codedLosslessly = info.uses_original_profile;
                break;
            }
            case JXL_DEC_COLOR_ENCODING: {
                // A lossy file whose colour space is a profile of its own would come out in
                // linear sRGB, which 8 bits a sample cannot hold without banding: ask for sRGB.
                JxlColorEncoding original, srgb;
                JxlColorEncodingSetToSRGB(&srgb, target.colours == 1);
                if (!info.uses_original_profile &&
                    JxlDecoderGetColorAsEncodedProfile(dec.get(), nullptr,
                                                       JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                                       &original) != JXL_DEC_SUCCESS)
                    JxlDecoderSetPreferredColorProfile(dec.get(), &srgb);
                loaded.iccProfile = DataProfile(dec.get());
                break;
            }
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
                // Only the first frame is kept; later ones are skipped.
                if (haveImage) {
                    if (JxlDecoderSkipCurrentFrame(dec.get()) != JXL_DEC_SUCCESS) return false;
                } else if (JxlDecoderSetImageOutCallback(dec.get(), &format, &TakePixels,
                                                         &target) != JXL_DEC_SUCCESS) {
                    return false;
                }
                break;
            case JXL_DEC_FULL_IMAGE:
                haveImage = true;
                break;
            case JXL_DEC_BOX: {
                box.finish(dec.get(), loaded);
                JxlBoxType type;
                if (JxlDecoderGetBoxType(dec.get(), type, JXL_TRUE) != JXL_DEC_SUCCESS)
                    return false;
                if ((std::memcmp(type, "Exif", 4) == 0 || std::memcmp(type, "xml ", 4) == 0) &&
                    !box.start(dec.get(), type))
                    return false;
                break;
            }
            case JXL_DEC_BOX_NEED_MORE_OUTPUT:
                if (!box.grow(dec.get())) return false;
                break;
            case JXL_DEC_SUCCESS: {
                box.finish(dec.get(), loaded);
                if (!haveImage) return false;
                // The codestream's orientation decides where the Exif block says otherwise.
                loaded.orientation =
                    info.orientation >= 1 && info.orientation <= 8 ? int(info.orientation) : 1;
                image = std::move(decoded);
                params = std::move(loaded);
                return true;
            }
            default:  // an error, or the file ends early
                return false;
        }
    }
}

// ---- writing ----------------------------------------------------------------------------

// libjxl's own mapping of a JPEG-like quality to a distance: 0.1 + (100 - q) x 0.09 from 30
// up, growing faster below, at most 25 (the largest distance the encoder takes).
float DistanceFromQuality(int quality) {
    const double q = std::clamp(quality, 0, 100);
    const double d = q >= 30 ? 0.1 + (100 - q) * 0.09 : 6.4 + std::pow(2.5, (30 - q) / 5.0) / 6.25;
    return float(std::min(d, 25.0));
}

// The pixels interleaved as libjxl takes them: grey or RGB, then alpha.
std::vector<uint8_t> Interleaved(const Bitmap& rgb, bool grey) {
    const size_t channels = (grey ? 1 : 3) + (rgb.hasAlpha() ? 1 : 0);
    std::vector<uint8_t> out(size_t(rgb.width()) * size_t(rgb.height()) * channels);
    uint8_t* to = out.data();
    for (int y = 0; y < rgb.height(); ++y) {
        const uint8_t* from = rgb.row(y);
        for (int x = 0; x < rgb.width(); ++x, from += 3) {
            to = grey ? (*to = from[0], to + 1) : std::copy_n(from, 3, to);
            if (rgb.hasAlpha()) *to++ = rgb.alphaRow(y)[x];
        }
    }
    return out;
}

bool SetColour(JxlEncoder* enc, const IOParams& params, bool grey) {
    if (IccProfileFits(params.iccProfile, !grey))
        return JxlEncoderSetICCProfile(enc, params.iccProfile.data(), params.iccProfile.size()) ==
               JXL_ENC_SUCCESS;
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, grey);
    return JxlEncoderSetColorEncoding(enc, &srgb) == JXL_ENC_SUCCESS;
}

// The record's EXIF (rebuilt: orientation and thumbnail) and XMP as boxes.
bool AddBoxes(JxlEncoder* enc, const IOParams& params) {
    const std::vector<uint8_t> block =
        params.exif.present ? BuildExifBlock(params) : std::vector<uint8_t>{};
    if (block.empty() && params.xmp.empty()) return true;
    if (JxlEncoderUseBoxes(enc) != JXL_ENC_SUCCESS) return false;
    if (!block.empty()) {
        std::vector<uint8_t> exif(4, 0);  // the TIFF header follows at once
        exif.insert(exif.end(), block.begin(), block.end());
        if (JxlEncoderAddBox(enc, "Exif", exif.data(), exif.size(), JXL_FALSE) != JXL_ENC_SUCCESS)
            return false;
    }
    return params.xmp.empty() || JxlEncoderAddBox(enc, "xml ", params.xmp.data(), params.xmp.size(),
                                                  JXL_FALSE) == JXL_ENC_SUCCESS;
}

std::vector<uint8_t> EncodedOutput(JxlEncoder* enc) {
    std::vector<uint8_t> out(64 * 1024);
    uint8_t* next = out.data();
    size_t avail = out.size();
    for (;;) {
        const JxlEncoderStatus status = JxlEncoderProcessOutput(enc, &next, &avail);
        if (status == JXL_ENC_SUCCESS) break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) return {};
        const size_t used = size_t(next - out.data());
        out.resize(out.size() * 2);
        next = out.data() + used;
        avail = out.size() - used;
    }
    out.resize(size_t(next - out.data()));
    return out;
}

// Lossless for a source coded without loss (SourceIsLossless), else lossy at the distance
// the record's JPEG quality maps to. Grey where the source was grey and every pixel is;
// 8 bits a sample; alpha kept; the record's orientation in the codestream.
bool WriteJxl(std::FILE* out, const Bitmap& image, const IOParams& params) {
    Bitmap storage;
    const Bitmap& source = small::AsRgb(image, storage);
    const bool grey = params.samplesPerPixel <= 2 && IsAllGrey(source);
    const bool lossless = SourceIsLossless(params);
    const JxlEncoderPtr enc = JxlEncoderMake(nullptr);
    if (!enc) return false;

    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(source.width());
    info.ysize = uint32_t(source.height());
    info.bits_per_sample = 8;
    info.num_color_channels = grey ? 1 : 3;
    info.alpha_bits = source.hasAlpha() ? 8 : 0;
    info.num_extra_channels = source.hasAlpha() ? 1 : 0;
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    info.orientation = JxlOrientation(std::clamp(params.orientation, 1, 8));
    if (!AddBoxes(enc.get(), params) ||
        JxlEncoderSetBasicInfo(enc.get(), &info) != JXL_ENC_SUCCESS ||
        !SetColour(enc.get(), params, grey))
        return false;

    JxlEncoderFrameSettings* frame = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
    if (!frame) return false;
    const JxlEncoderStatus coding =
        lossless ? JxlEncoderSetFrameLossless(frame, JXL_TRUE)
                 : JxlEncoderSetFrameDistance(frame, DistanceFromQuality(params.jpeg.quality));
    const std::vector<uint8_t> pixels = Interleaved(source, grey);
    const JxlPixelFormat format{info.num_color_channels + info.num_extra_channels, JXL_TYPE_UINT8,
                                JXL_NATIVE_ENDIAN, 0};
    if (coding != JXL_ENC_SUCCESS ||
        JxlEncoderAddImageFrame(frame, &format, pixels.data(), pixels.size()) != JXL_ENC_SUCCESS)
        return false;
    JxlEncoderCloseInput(enc.get());
    const std::vector<uint8_t> coded = EncodedOutput(enc.get());
    return !coded.empty() && std::fwrite(coded.data(), 1, coded.size(), out) == coded.size();
}

}  // namespace

FormatRow WithJxlCodec(FormatRow row) {
    row.read = &ReadJxl;
    row.write = &WriteJxl;
    return row;
}

bool IsJxlSignature(ByteSpan head) {
    const JxlSignature kind = JxlSignatureCheck(head.data(), head.size());
    return kind == JXL_SIG_CODESTREAM || kind == JXL_SIG_CONTAINER;
}

}  // namespace sliceva
