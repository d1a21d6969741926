// Reading the first page of a TIFF file from memory with libtiff.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

#include "imaging/codecs/row_reading.h"
#include "imaging/codecs/tiff_codec.h"
#include "imaging/codecs/tiff_internal.h"
#include "imaging/exif.h"
#include "imaging/pixel_rules.h"

namespace sliceva {

namespace {

using tiff::LibtiffFailed;
using tiff::MemoryStream;
using tiff::TiffHandle;

enum class Colour { Grey, Palette, Rgb, Cmyk, Lab };

// How the first page stores its samples, as far as the direct decoder needs to know.
struct Layout {
    uint32_t width = 0, height = 0;
    uint16_t bitsPerSample = 1, samplesPerPixel = 1;
    uint16_t photometric = 0, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    // The largest sample value after reading: wide integers and floating point are brought
    // to 16 bits, which is more than the 8 bits a pixel keeps.
    uint32_t sampleMax = 1;
    Colour colour = Colour::Grey;
    bool iccLab = false;  // L*a*b* with a* and b* offset by half the range rather than signed
    double labToRgb[3][3] = {};  // XYZ relative to the file's white to linear sRGB
    double labWhite[3] = {};     // the file's white in XYZ, Y = 1
    int colourSamples = 1;
    bool minIsWhite = false;
    int alphaSample = -1;  // index of the alpha sample within a pixel, -1 for none
    bool associatedAlpha = false;
    bool bilevel = false;  // decoded into a Bilevel bitmap
    const uint16_t* colourMap[3] = {nullptr, nullptr, nullptr};
    bool colourMap8 = false;  // old writers store 8-bit values in the 16-bit map
};

bool Separate(const Layout& l) {
    return l.planar == PLANARCONFIG_SEPARATE && l.samplesPerPixel > 1;
}

// Compressed bytes can stand for at most this many bytes of samples; a file whose strips
// or tiles are too small for the pixels it claims is refused before its image is allocated.
uint64_t MaxExpansion(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
            return 4;  // subsampled YCbCr stores fewer bytes than its pixels
        case COMPRESSION_PACKBITS:
            return 64;  // a two-byte run stands for 128 bytes
        case COMPRESSION_LZW:
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
        case COMPRESSION_JPEG:
            // Deflate tops out near 1032:1, LZW near 1300:1, JPEG near 512:1; with room.
            return 4096;
        default:
            return 0;  // no bound known
    }
}

bool IsFax(uint16_t compression) {
    return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW ||
           compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
}

bool PlausibleDataSize(TIFF* tif, const Layout& l, uint64_t fileSize) {
    const uint32_t pieces = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    uint64_t total = 0;
    for (uint32_t i = 0; i < pieces && total < fileSize; ++i) {
        // Only the bytes the file really has count: libtiff replaces byte counts it finds
        // implausible by estimates that may reach past the end.
        const uint64_t offset = TIFFGetStrileOffset(tif, i);
        if (offset >= fileSize) continue;
        total += std::min(TIFFGetStrileByteCount(tif, i), fileSize - offset);
    }
    if (LibtiffFailed(tif)) return false;
    const uint64_t maxExpansion = MaxExpansion(l.compression);
    if (maxExpansion == 0) {
        // Every fax row costs at least one bit, however wide it is; neither fax nor the
        // codings without a known bound (JBIG, LZMA, ZSTD, WebP...) may claim a huge image
        // from a few bytes.
        if (IsFax(l.compression) && l.height > total * 8 + 64) return false;
        return CodedDataCouldFill(uint64_t(l.width) * l.height, total);
    }
    const uint64_t rowBytes = (uint64_t(l.width) * l.samplesPerPixel * l.bitsPerSample + 7) / 8;
    const uint64_t raw = rowBytes * l.height;
    return raw <= total * maxExpansion + 65536;
}

int CompressionKind(TIFF* tif, uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
            return kTiffNone;
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
            return kTiffCcittRle;
        case COMPRESSION_CCITTFAX3: {
            uint32_t options = 0;
            TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &options);
            return options & GROUP3OPT_2DENCODING ? kTiffG3TwoDim : kTiffG3OneDim;
        }
        case COMPRESSION_CCITTFAX4:
            return kTiffG4;
        case COMPRESSION_LZW:
            return kTiffLzw;
        case COMPRESSION_OJPEG:
            return kTiffOldJpeg;
        case COMPRESSION_JPEG:
            return kTiffJpeg;
        case COMPRESSION_PACKBITS:
            return kTiffPackBits;
        case COMPRESSION_ADOBE_DEFLATE:
            return kTiffZip;
        case COMPRESSION_DEFLATE:
            return kTiffDeflate;
        default:
            return kTiffNone;  // the record has no kind for the rest
    }
}

// Dots per inch of a resolution field: centimetres times 2.54, rounded; kDefaultDpi when
// absent or 0.
int DpiOf(TIFF* tif, ttag_t tag, uint16_t unit) {
    float value = 0;
    if (!TIFFGetField(tif, tag, &value)) return kDefaultDpi;
    const double dpi = unit == RESUNIT_CENTIMETER ? double(value) * 2.54 : double(value);
    if (!std::isfinite(dpi) || dpi < 0.5) return kDefaultDpi;
    return dpi >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                          : int(std::lround(dpi));
}

using Matrix = double[3][3];

void Multiply(const Matrix a, const Matrix b, Matrix out) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

// The conversion of L*a*b* colours to sRGB: relative to the file's white point (D50 when it
// gives none), through XYZ, adapted to sRGB's D65 white with the Bradford transform.
void PrepareLab(TIFF* tif, Layout& l) {
    double white[3] = {0.96422, 1.0, 0.82521};
    float* chromaticity = nullptr;
    if (TIFFGetField(tif, TIFFTAG_WHITEPOINT, &chromaticity) && chromaticity &&
        chromaticity[1] > 0.01f && chromaticity[0] > 0 && chromaticity[0] + chromaticity[1] < 1) {
        const double x = chromaticity[0], y = chromaticity[1];
        white[0] = x / y;
        white[2] = (1 - x - y) / y;
    }
    static constexpr Matrix kBradford = {
        {0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
    static constexpr Matrix kBradfordInverse = {{0.9869929, -0.1470543, 0.1599627},
                                                {0.4323053, 0.5183603, 0.0492912},
                                                {-0.0085287, 0.0400428, 0.9684867}};
    static constexpr Matrix kXyzToSrgb = {{3.2404542, -1.5371385, -0.4985314},
                                          {-0.9692660, 1.8760108, 0.0415560},
                                          {0.0556434, -0.2040259, 1.0572252}};
    static constexpr double kD65[3] = {0.95047, 1.0, 1.08883};
    Matrix scale = {};
    for (int i = 0; i < 3; ++i) {
        double from = 0, to = 0;
        for (int k = 0; k < 3; ++k) {
            from += kBradford[i][k] * white[k];
            to += kBradford[i][k] * kD65[k];
        }
        scale[i][i] = to / from;
    }
    Matrix step, adapt;
    Multiply(scale, kBradford, step);
    Multiply(kBradfordInverse, step, adapt);
    Multiply(kXyzToSrgb, adapt, l.labToRgb);
    std::copy(white, white + 3, l.labWhite);
}

// Whether the direct decoder reads samples of this format and depth; sets the largest
// value a sample has after reading.
bool ReadableSamples(Layout& l) {
    const uint16_t bps = l.bitsPerSample;
    if (l.sampleFormat == SAMPLEFORMAT_IEEEFP) {
        if (bps != 16 && bps != 32 && bps != 64) return false;
        l.sampleMax = 65535;
    } else if (l.sampleFormat == SAMPLEFORMAT_UINT || l.sampleFormat == SAMPLEFORMAT_VOID) {
        if (bps > 16 && bps != 24 && bps != 32) return false;
        l.sampleMax = bps <= 16 ? (1u << bps) - 1 : 65535;
    } else {
        return false;
    }
    return true;
}

bool PaletteLayout(TIFF* tif, Layout& l) {
    const uint16_t bps = l.bitsPerSample;
    if (l.sampleFormat == SAMPLEFORMAT_IEEEFP || bps > 16) return false;
    l.colour = Colour::Palette;
    l.colourSamples = 1;
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) return false;
    l.colourMap[0] = r;
    l.colourMap[1] = g;
    l.colourMap[2] = b;
    const size_t entries = size_t{1} << bps;
    l.colourMap8 = true;
    for (size_t i = 0; i < entries && l.colourMap8; ++i)
        l.colourMap8 = r[i] < 256 && g[i] < 256 && b[i] < 256;
    return true;
}

// Made sRGB here: libtiff's own conversion keeps the file's white (D50 unless the file says
// otherwise) on a D65 display, which tints white yellow.
bool LabLayout(TIFF* tif, Layout& l) {
    const uint16_t bps = l.bitsPerSample;
    const bool integer8or16 = l.sampleFormat != SAMPLEFORMAT_IEEEFP && (bps == 8 || bps == 16);
    if (!integer8or16) return false;
    l.colour = Colour::Lab;
    l.colourSamples = l.samplesPerPixel >= 3 ? 3 : 1;
    l.iccLab = l.photometric == PHOTOMETRIC_ICCLAB;
    PrepareLab(tif, l);
    return true;
}

// The colour model of the photometric interpretation, and how many samples it takes.
bool ColourLayout(TIFF* tif, Layout& l) {
    const uint16_t bps = l.bitsPerSample;
    switch (l.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
            l.colour = Colour::Grey;
            l.colourSamples = 1;
            l.minIsWhite = l.photometric == PHOTOMETRIC_MINISWHITE;
            return true;
        case PHOTOMETRIC_PALETTE:
            return PaletteLayout(tif, l);
        case PHOTOMETRIC_RGB:
            if (bps < 8) return false;
            l.colour = Colour::Rgb;
            l.colourSamples = 3;
            return true;
        case PHOTOMETRIC_YCBCR:
            // libjpeg turns JPEG-compressed YCbCr into RGB exactly as it decodes; other
            // YCbCr storage is left to libtiff's RGBA decoder.
            if (l.compression != COMPRESSION_JPEG || bps != 8 || l.samplesPerPixel != 3)
                return false;
            if (!TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) return false;
            l.colour = Colour::Rgb;
            l.colourSamples = 3;
            return true;
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
            return LabLayout(tif, l);
        case PHOTOMETRIC_SEPARATED: {
            uint16_t inkSet = INKSET_CMYK;
            TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
            if (inkSet != INKSET_CMYK || bps < 8) return false;
            l.colour = Colour::Cmyk;
            l.colourSamples = 4;
            return true;
        }
        default:
            return false;
    }
}

// Alpha is the first extra sample, when the file marks it as alpha.
void FindAlpha(TIFF* tif, Layout& l) {
    uint16_t extraCount = 0;
    uint16_t* extraKinds = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraCount > 0 &&
        extraKinds && l.samplesPerPixel > l.colourSamples &&
        (extraKinds[0] == EXTRASAMPLE_ASSOCALPHA || extraKinds[0] == EXTRASAMPLE_UNASSALPHA)) {
        l.alphaSample = l.colourSamples;
        l.associatedAlpha = extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
    }
}

// Fills the layout; false when the direct decoder does not handle this storage (the
// RGBA decoder of libtiff may still do).
bool DirectLayout(TIFF* tif, Layout& l) {
    if (!ReadableSamples(l) || l.compression == COMPRESSION_OJPEG || !ColourLayout(tif, l))
        return false;
    if (l.samplesPerPixel < l.colourSamples) return false;
    // Planes stored apart are put together sample by sample, which needs whole bytes.
    if (Separate(l) && l.bitsPerSample % 8 != 0) return false;
    FindAlpha(tif, l);
    l.bilevel = l.colour == Colour::Grey && l.bitsPerSample == 1 && l.samplesPerPixel == 1;
    return true;
}

// A 16-bit floating-point value (IEEE half precision).
float HalfToFloat(uint16_t h) {
    const int exponent = (h >> 10) & 0x1F;
    const float mantissa = float(h & 0x3FF);
    const float magnitude = exponent == 0    ? std::ldexp(mantissa, -24)
                            : exponent == 31 ? (mantissa != 0 ? NAN : INFINITY)
                                             : std::ldexp(mantissa + 1024.0f, exponent - 25);
    return (h & 0x8000) ? -magnitude : magnitude;
}

// 0..1 to 0..65535; what lies outside is clipped, not a number is 0.
uint32_t UnitTo16(double v) {
    if (!(v > 0)) return 0;
    return v >= 1 ? 65535 : uint32_t(v * 65535 + 0.5);
}

// The sample at `index` of a row, from 0 to the layout's sampleMax. libtiff hands samples of
// 16, 24, 32 and 64 bits over in host order; narrower ones are packed from the high bit.
uint32_t SampleAt(const uint8_t* row, uint64_t index, const Layout& l) {
    const int bps = l.bitsPerSample;
    if (l.sampleFormat == SAMPLEFORMAT_IEEEFP) {
        if (bps == 16) {
            uint16_t v;
            std::memcpy(&v, row + index * 2, 2);
            return UnitTo16(HalfToFloat(v));
        }
        if (bps == 32) {
            float v;
            std::memcpy(&v, row + index * 4, 4);
            return UnitTo16(v);
        }
        double v;
        std::memcpy(&v, row + index * 8, 8);
        return UnitTo16(v);
    }
    switch (bps) {
        case 8:
            return row[index];
        case 16: {
            uint16_t v;
            std::memcpy(&v, row + index * 2, 2);
            return v;
        }
        case 24: {
            const uint8_t* p = row + index * 3;
            const uint32_t v = std::endian::native == std::endian::little
                                   ? p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16
                                   : uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            return uint32_t((uint64_t(v) * 65535 + 0x7FFFFF) / 0xFFFFFF);
        }
        case 32: {
            uint32_t v;
            std::memcpy(&v, row + index * 4, 4);
            return uint32_t((uint64_t(v) * 65535 + 0x7FFFFFFF) / 0xFFFFFFFF);
        }
        default: {
            // Up to 16 bits, starting anywhere in a byte: at most three bytes hold them.
            const uint64_t bit = index * uint64_t(bps);
            const unsigned skip = unsigned(bit & 7);
            const size_t bytes = (skip + unsigned(bps) + 7) / 8;
            uint32_t window = 0;
            for (size_t i = 0; i < bytes; ++i) window = window << 8 | row[(bit >> 3) + i];
            return (window >> (bytes * 8 - skip - unsigned(bps))) & ((1u << bps) - 1);
        }
    }
}

// Turns decoded sample rows into bitmap pixels.
class RowConverter {
public:
    explicit RowConverter(const Layout& l) : l_(l), max_(l.sampleMax) {
        if (l.bilevel) return;
        to8_.resize(size_t(max_) + 1);
        for (uint32_t v = 0; v <= max_; ++v)
            to8_[v] = uint8_t((uint64_t(v) * 255 + max_ / 2) / max_);
        if (l.colour == Colour::Palette) {
            const size_t entries = size_t(max_) + 1;
            palette_.resize(entries);
            for (size_t i = 0; i < entries; ++i) {
                uint8_t c[3];
                for (int k = 0; k < 3; ++k) {
                    const uint32_t v = l.colourMap[k][i];
                    c[k] = l.colourMap8 ? uint8_t(v) : uint8_t((v * 255 + 32767) / 65535);
                }
                palette_[i] = {c[0], c[1], c[2]};
            }
        }
    }

    // Converts `count` pixels of `src` into row `y` of `out` from column `x0` on.
    void Convert(const uint8_t* src, uint32_t count, Bitmap& out, int y, uint32_t x0) const {
        if (l_.bilevel) return ConvertBilevel(src, count, out.row(y), x0);
        uint8_t* dst = out.row(y) + size_t(x0) * 3;
        uint8_t* alpha = out.hasAlpha() ? out.alphaRow(y) + x0 : nullptr;
        const int spp = l_.samplesPerPixel, bps = l_.bitsPerSample;
        if (bps == 8 && !alpha && l_.colour == Colour::Rgb && spp == 3) {
            std::memcpy(dst, src, size_t(count) * 3);
            return;
        }
        if (bps == 8 && !alpha && l_.colour == Colour::Grey && spp == 1 && !l_.minIsWhite) {
            for (uint32_t x = 0; x < count; ++x, dst += 3) dst[0] = dst[1] = dst[2] = src[x];
            return;
        }
        for (uint32_t x = 0; x < count; ++x, dst += 3) {
            const uint64_t first = uint64_t(x) * spp;
            uint32_t a = max_;
            if (l_.alphaSample >= 0) a = SampleAt(src, first + l_.alphaSample, l_);
            if (l_.colour == Colour::Palette || l_.colour == Colour::Lab) {
                const Rgb c =
                    l_.colour == Colour::Lab ? Lab(src, first) : palette_[SampleAt(src, first, l_)];
                dst[0] = c.r;
                dst[1] = c.g;
                dst[2] = c.b;
            } else {
                uint32_t v[3] = {0, 0, 0};
                Colours(src, first, v);
                for (int k = 0; k < 3; ++k) dst[k] = to8_[Unpremultiply(v[k], a)];
            }
            if (alpha) alpha[x] = to8_[a];
        }
    }

private:
    // L*a*b* to sRGB, with the conversion PrepareLab made.
    Rgb Lab(const uint8_t* src, uint64_t first) const {
        const double range = double(max_);
        const double lightness = SampleAt(src, first, l_) * 100.0 / range;
        double ab[2] = {0, 0};
        for (int k = 0; k < 2 && l_.colourSamples == 3; ++k) {
            const uint32_t raw = SampleAt(src, first + 1 + k, l_);
            // 8-bit files give a* and b* in units, 16-bit ones in 1/256 units.
            const double scale = l_.bitsPerSample == 8 ? 1.0 : 1.0 / 256;
            const double value = l_.iccLab               ? double(raw) - (range + 1) / 2
                                 : l_.bitsPerSample == 8 ? double(int8_t(raw))
                                                         : double(int16_t(raw));
            ab[k] = value * scale;
        }
        const double fy = (lightness + 16) / 116, fx = fy + ab[0] / 500, fz = fy - ab[1] / 200;
        const auto inverse = [](double f) {
            return f > 6.0 / 29 ? f * f * f : 3 * (6.0 / 29) * (6.0 / 29) * (f - 4.0 / 29);
        };
        const double xyz[3] = {l_.labWhite[0] * inverse(fx), inverse(fy),
                               l_.labWhite[2] * inverse(fz)};
        uint8_t c[3];
        for (int k = 0; k < 3; ++k) {
            const auto& m = l_.labToRgb[k];
            const double v = std::clamp(m[0] * xyz[0] + m[1] * xyz[1] + m[2] * xyz[2], 0.0, 1.0);
            const double encoded =
                v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
            c[k] = uint8_t(std::lround(encoded * 255));
        }
        return {c[0], c[1], c[2]};
    }

    void Colours(const uint8_t* src, uint64_t first, uint32_t v[3]) const {
        switch (l_.colour) {
            case Colour::Grey: {
                uint32_t g = SampleAt(src, first, l_);
                if (l_.minIsWhite) g = max_ - g;
                v[0] = v[1] = v[2] = g;
                break;
            }
            case Colour::Rgb:
                for (int k = 0; k < 3; ++k) v[k] = SampleAt(src, first + k, l_);
                break;
            case Colour::Cmyk: {
                const uint32_t k = SampleAt(src, first + 3, l_);
                for (int c = 0; c < 3; ++c)
                    v[c] = InkedChannel(SampleAt(src, first + c, l_), k, max_);
                break;
            }
            case Colour::Palette:
            case Colour::Lab:
                break;
        }
    }

    uint32_t Unpremultiply(uint32_t v, uint32_t a) const {
        if (!l_.associatedAlpha || a == max_) return v;
        if (a == 0) return 0;
        return std::min<uint32_t>(max_, uint32_t((uint64_t(v) * max_ + a / 2) / a));
    }

    // One bit a pixel, 1 = white in our bitmaps and in min-is-black files.
    void ConvertBilevel(const uint8_t* src, uint32_t count, uint8_t* dst, uint32_t x0) const {
        const uint8_t flip = l_.minIsWhite ? 0xFF : 0x00;
        if (x0 % 8 == 0) {
            uint8_t* d = dst + x0 / 8;
            const uint32_t whole = count / 8;
            for (uint32_t i = 0; i < whole; ++i) d[i] = src[i] ^ flip;
            if (const uint32_t rest = count % 8) {
                const uint8_t mask = uint8_t(0xFF00 >> rest);
                d[whole] = uint8_t((d[whole] & ~mask) | ((src[whole] ^ flip) & mask));
            }
            return;
        }
        for (uint32_t i = 0; i < count; ++i) {
            PutBit(dst, int(x0 + i), BitAt(src, int(i)) != (flip != 0));
        }
    }

    const Layout& l_;
    uint32_t max_;
    std::vector<uint8_t> to8_;
    std::vector<Rgb> palette_;
};

// Puts `count` pixels of one row, held one plane per sample, into pixel order.
void Interleave(const std::vector<const uint8_t*>& planes, uint32_t count, size_t sampleBytes,
                uint8_t* out) {
    const size_t spp = planes.size();
    for (uint32_t x = 0; x < count; ++x)
        for (size_t s = 0; s < spp; ++s, out += sampleBytes)
            std::memcpy(out, planes[s] + x * sampleBytes, sampleBytes);
}

// Decodes the first page a piece at a time, a piece being a band of rows the file stores
// together. Each piece is read once, so nothing is decoded twice.
class PieceDecoder {
public:
    virtual ~PieceDecoder() = default;
    // Sizes the buffers; false for storage that cannot be read.
    virtual bool prepare() = 0;
    // Rows of every piece but perhaps the last.
    virtual uint32_t rows() const = 0;
    // The bitmaps the pieces go into.
    virtual PixelFormat format() const = 0;
    virtual bool alpha() const = 0;
    // Decodes the piece that begins at image row `top` into `out`, from row `outTop` on.
    virtual bool decode(uint32_t top, Bitmap& out, int outTop) = 0;
};

// The storage the direct decoder reads: a piece is one row of contiguous strips, one strip
// of every plane stored apart, or one row of tiles.
class DirectPieces final : public PieceDecoder {
public:
    DirectPieces(TIFF* tif, const Layout& l) : tif_(tif), l_(l), convert_(l) {}

    bool prepare() override {
        if (TIFFIsTiled(tif_)) return prepareTiles();
        if (Separate(l_)) return prepareSeparateStrips();
        const uint64_t scanline = TIFFScanlineSize64(tif_);
        if (scanline == 0 || LibtiffFailed(tif_)) return false;
        buffers_.assign(1, std::vector<uint8_t>(static_cast<size_t>(scanline)));
        rows_ = 1;
        return true;
    }
    uint32_t rows() const override { return rows_; }
    PixelFormat format() const override {
        return l_.bilevel ? PixelFormat::Bilevel : PixelFormat::Rgb24;
    }
    bool alpha() const override { return l_.alphaSample >= 0; }

    bool decode(uint32_t top, Bitmap& out, int outTop) override {
        if (TIFFIsTiled(tif_)) return decodeTiles(top, out, outTop);
        if (Separate(l_)) return decodeSeparateStrip(top, out, outTop);
        // A damaged strip may leave part of the row unwritten by libtiff: what it leaves is
        // zero, never the bytes of an earlier row or of the heap.
        std::fill(buffers_[0].begin(), buffers_[0].end(), uint8_t{0});
        if (TIFFReadScanline(tif_, buffers_[0].data(), top, 0) < 0 || LibtiffFailed(tif_))
            return false;
        convert_.Convert(buffers_[0].data(), l_.width, out, outTop, 0);
        return true;
    }

private:
    // Planes are stored strip after strip, one plane after the other: a band of rows is
    // read from every plane.
    bool prepareSeparateStrips() {
        uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rows_ = std::clamp<uint32_t>(rowsPerStrip, 1, l_.height);
        sampleBytes_ = l_.bitsPerSample / 8;
        planeRow_ = uint64_t(l_.width) * sampleBytes_;
        buffers_.assign(l_.samplesPerPixel,
                        std::vector<uint8_t>(static_cast<size_t>(planeRow_ * rows_)));
        rowPointers_.resize(l_.samplesPerPixel);
        pixels_.resize(static_cast<size_t>(planeRow_ * l_.samplesPerPixel));
        return true;
    }

    bool decodeSeparateStrip(uint32_t top, Bitmap& out, int outTop) {
        const uint32_t count = std::min(rows_, l_.height - top);
        const tmsize_t wanted = tmsize_t(planeRow_ * count);
        for (uint16_t s = 0; s < l_.samplesPerPixel; ++s) {
            const uint32_t strip = TIFFComputeStrip(tif_, top, s);
            if (TIFFReadEncodedStrip(tif_, strip, buffers_[s].data(), wanted) < wanted ||
                LibtiffFailed(tif_))
                return false;
        }
        for (uint32_t r = 0; r < count; ++r) {
            for (uint16_t s = 0; s < l_.samplesPerPixel; ++s)
                rowPointers_[s] = buffers_[s].data() + r * planeRow_;
            Interleave(rowPointers_, l_.width, sampleBytes_, pixels_.data());
            convert_.Convert(pixels_.data(), l_.width, out, outTop + int(r), 0);
        }
        return true;
    }

    bool prepareTiles() {
        if (!TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tileWidth_) ||
            !TIFFGetField(tif_, TIFFTAG_TILELENGTH, &rows_) || tileWidth_ == 0 || rows_ == 0)
            return false;
        // A tile may overhang the image, but not absurdly.
        const uint64_t limit =
            std::max<uint64_t>(uint64_t(l_.width) * l_.height * 4, uint64_t{1} << 24);
        if (uint64_t(tileWidth_) * rows_ > limit) return false;
        // For separate planes these are the sizes of one plane's tile.
        const uint64_t tileSize = TIFFTileSize64(tif_);
        tileRow_ = TIFFTileRowSize64(tif_);
        if (tileSize == 0 || tileRow_ == 0 || tileRow_ * rows_ > tileSize || LibtiffFailed(tif_))
            return false;
        const bool separate = Separate(l_);
        const uint16_t planeCount = separate ? l_.samplesPerPixel : 1;
        sampleBytes_ = separate ? l_.bitsPerSample / 8 : 0;
        buffers_.assign(planeCount, std::vector<uint8_t>(static_cast<size_t>(tileSize)));
        rowPointers_.resize(planeCount);
        pixels_.resize(separate ? size_t(tileWidth_) * sampleBytes_ * planeCount : 0);
        return true;
    }

    bool decodeTiles(uint32_t top, Bitmap& out, int outTop) {
        const bool separate = Separate(l_);
        const uint32_t count = std::min(rows_, l_.height - top);
        for (uint32_t tx = 0; tx < l_.width; tx += tileWidth_) {
            const uint32_t columns = std::min(tileWidth_, l_.width - tx);
            for (uint16_t s = 0; s < buffers_.size(); ++s) {
                if (TIFFReadTile(tif_, buffers_[s].data(), tx, top, 0, s) < 0 ||
                    LibtiffFailed(tif_))
                    return false;
            }
            for (uint32_t r = 0; r < count; ++r) {
                const int y = outTop + int(r);
                if (!separate) {
                    convert_.Convert(buffers_[0].data() + r * tileRow_, columns, out, y, tx);
                    continue;
                }
                for (uint16_t s = 0; s < buffers_.size(); ++s)
                    rowPointers_[s] = buffers_[s].data() + r * tileRow_;
                Interleave(rowPointers_, columns, sampleBytes_, pixels_.data());
                convert_.Convert(pixels_.data(), columns, out, y, tx);
            }
        }
        return true;
    }

    TIFF* tif_;
    const Layout& l_;
    const RowConverter convert_;
    uint32_t rows_ = 1;
    uint32_t tileWidth_ = 0;
    uint64_t tileRow_ = 0, planeRow_ = 0;
    size_t sampleBytes_ = 0;
    std::vector<std::vector<uint8_t>> buffers_;  // one a plane when planes are apart
    std::vector<const uint8_t*> rowPointers_;
    std::vector<uint8_t> pixels_;  // one row interleaved
};

struct RgbaImage {
    TIFFRGBAImage img{};
    bool begun = false;
    ~RgbaImage() {
        if (begun) TIFFRGBAImageEnd(&img);
    }
};

uint8_t Unpremultiply8(uint32_t v, uint32_t a) {
    if (a == 255) return uint8_t(v);
    if (a == 0) return 0;
    return uint8_t(std::min<uint32_t>(255, (v * 255 + a / 2) / a));
}

// Everything the direct decoder leaves (subsampled YCbCr, old-style JPEG, LogLuv, ...)
// goes through libtiff's RGBA decoder, a piece being a band of strips or a row of tiles,
// rows in stored order.
class RgbaPieces final : public PieceDecoder {
public:
    RgbaPieces(TIFF* tif, const Layout& l) : tif_(tif), l_(l) {}

    bool prepare() override {
        char message[1024] = {};
        if (!TIFFRGBAImageOK(tif_, message)) return false;
        if (!TIFFRGBAImageBegin(&rgba_.img, tif_, 1, message) || LibtiffFailed(tif_)) return false;
        rgba_.begun = true;
        TIFFRGBAImage& img = rgba_.img;
        // The orientation is recorded, never applied: ask for the rows as they are stored.
        img.orientation = ORIENTATION_TOPLEFT;
        img.req_orientation = ORIENTATION_TOPLEFT;
        alpha_ = img.alpha == EXTRASAMPLE_ASSOCALPHA || img.alpha == EXTRASAMPLE_UNASSALPHA;
        if (TIFFIsTiled(tif_))
            TIFFGetField(tif_, TIFFTAG_TILELENGTH, &rows_);
        else
            TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rows_);
        rows_ = std::clamp<uint32_t>(rows_, 1, l_.height);
        raster_.resize(size_t(l_.width) * rows_);
        return true;
    }
    uint32_t rows() const override { return rows_; }
    PixelFormat format() const override { return PixelFormat::Rgb24; }
    bool alpha() const override { return alpha_; }

    bool decode(uint32_t top, Bitmap& out, int outTop) override {
        TIFFRGBAImage& img = rgba_.img;
        const uint32_t count = std::min(rows_, l_.height - top);
        img.row_offset = int(top);
        img.col_offset = 0;
        if (!TIFFRGBAImageGet(&img, raster_.data(), l_.width, count) || LibtiffFailed(tif_))
            return false;
        for (uint32_t r = 0; r < count; ++r) {
            const uint32_t* src = raster_.data() + size_t(r) * l_.width;
            uint8_t* dst = out.row(outTop + int(r));
            uint8_t* a = alpha_ ? out.alphaRow(outTop + int(r)) : nullptr;
            for (uint32_t x = 0; x < l_.width; ++x, dst += 3) {
                const uint32_t p = src[x];
                const uint32_t av = TIFFGetA(p);
                // libtiff hands colours over premultiplied by alpha.
                dst[0] = alpha_ ? Unpremultiply8(TIFFGetR(p), av) : uint8_t(TIFFGetR(p));
                dst[1] = alpha_ ? Unpremultiply8(TIFFGetG(p), av) : uint8_t(TIFFGetG(p));
                dst[2] = alpha_ ? Unpremultiply8(TIFFGetB(p), av) : uint8_t(TIFFGetB(p));
                if (a) a[x] = uint8_t(av);
            }
        }
        return true;
    }

private:
    TIFF* tif_;
    const Layout& l_;
    RgbaImage rgba_;
    bool alpha_ = false;
    uint32_t rows_ = 0;
    std::vector<uint32_t> raster_;
};

// The decoder of the page's storage, prepared; nullptr when it cannot be read.
std::unique_ptr<PieceDecoder> StartPieces(TIFF* tif, Layout& l) {
    std::unique_ptr<PieceDecoder> pieces;
    if (DirectLayout(tif, l))
        pieces = std::make_unique<DirectPieces>(tif, l);
    else
        pieces = std::make_unique<RgbaPieces>(tif, l);
    if (!pieces->prepare()) return nullptr;
    return pieces;
}

// A bitmap of `rows` rows for the pieces.
Bitmap PieceBitmap(const PieceDecoder& pieces, uint32_t width, int rows) {
    Bitmap b(int(width), rows, pieces.format());
    if (pieces.alpha()) b.createAlpha();
    return b;
}

void FillRecord(TIFF* tif, ByteSpan file, const Layout& l, IOParams& params) {
    params.bitsPerSample = l.bitsPerSample;
    params.samplesPerPixel = l.samplesPerPixel;
    params.tiff.compression = CompressionKind(tif, l.compression);

    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    params.dpiX = DpiOf(tif, TIFFTAG_XRESOLUTION, unit);
    params.dpiY = DpiOf(tif, TIFFTAG_YRESOLUTION, unit);

    uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc && iccSize > 0) {
        const auto* bytes = static_cast<const uint8_t*>(icc);
        params.iccProfile.assign(bytes, bytes + iccSize);
    }

    uint64_t exifOffset = 0;
    if (TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset)) {
        const std::vector<uint8_t> block = tiff::ExifBlockFromTiff(file);
        if (!block.empty()) TakeExifBlock(block, params);
    }

    // The orientation lives in the first directory, which is where EXIF keeps it too.
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    params.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    params.georeference = tiff::ReadGeoreference(tif);
}

// Reads the fields of the first page that say how it stores its pixels, and refuses sizes
// we will not allocate.
bool ReadLayout(TIFF* tif, uint64_t fileSize, Layout& l) {
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height))
        return false;
    if (l.width == 0 || l.height == 0 || !Bitmap::SizeAllowed(l.width, l.height)) return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric)) return false;
    if (l.samplesPerPixel == 0 || l.bitsPerSample == 0) return false;
    return PlausibleDataSize(tif, l, fileSize);
}

bool Read(ByteSpan file, Bitmap& image, IOParams& params) {
    if (!IsTiffSignature(file)) return false;
    MemoryStream stream;
    const TiffHandle handle = tiff::OpenForReading(file, stream);
    TIFF* tif = handle.get();
    if (!tif || LibtiffFailed(tif)) return false;

    Layout l;
    if (!ReadLayout(tif, file.size(), l)) return false;
    const std::unique_ptr<PieceDecoder> pieces = StartPieces(tif, l);
    if (!pieces) return false;
    Bitmap decoded = PieceBitmap(*pieces, l.width, int(l.height));
    for (uint32_t top = 0; top < l.height; top += pieces->rows())
        if (!pieces->decode(top, decoded, int(top))) return false;
    if (LibtiffFailed(tif)) return false;
    IOParams loaded;
    FillRecord(tif, file, l, loaded);
    image = std::move(decoded);
    params = std::move(loaded);
    return true;
}

// The first page read from the file a piece at a time: one piece (a strip, a row of tiles)
// is held, never the whole page.
class TiffBandReader final : public ImageReader {
public:
    // Opens the file. False where the page is not for reading in pieces: an EXIF directory
    // (Exiv2 reads it from the whole file), or a damaged file; the whole decode then
    // decides.
    bool open(const std::string& path) {
        if (!file_.open(path, 8) || !IsTiffSignature(file_.head())) return false;
        handle_ = tiff::OpenForReadingFile(file_.fd(), file_.size(), stream_);
        TIFF* tif = handle_.get();
        if (!tif || LibtiffFailed(tif) || !ReadLayout(tif, file_.size(), l_)) return false;
        uint64_t exifOffset = 0;
        if (TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset)) return false;
        pieces_ = StartPieces(tif, l_);
        if (!pieces_) return false;
        FillRecord(tif, ByteSpan(), l_, params_);
        if (LibtiffFailed(tif)) return false;
        params_.width = int(l_.width);
        params_.height = int(l_.height);
        params_.hasAlpha = pieces_->alpha();
        return true;
    }

private:
    bool decodeRows(int rows, Bitmap& band) override {
        band.reshape(int(l_.width), rows, pieces_->format());
        if (pieces_->alpha()) band.createAlpha();
        for (int r = 0; r < rows;) {
            if (pieceLeft_ == 0) {
                const int count = int(std::min(pieces_->rows(), l_.height - nextTop_));
                piece_ = PieceBitmap(*pieces_, l_.width, count);
                if (!pieces_->decode(nextTop_, piece_, 0)) return false;
                nextTop_ += uint32_t(count);
                pieceFirst_ = 0;
                pieceLeft_ = count;
            }
            const int n = std::min(rows - r, pieceLeft_);
            for (int k = 0; k < n; ++k) {
                std::memcpy(band.row(r + k), piece_.row(pieceFirst_ + k), band.stride());
                if (band.hasAlpha())
                    std::memcpy(band.alphaRow(r + k), piece_.alphaRow(pieceFirst_ + k), l_.width);
            }
            r += n;
            pieceFirst_ += n;
            pieceLeft_ -= n;
        }
        return true;
    }

    OpenedFile file_;
    MemoryStream stream_;  // outlives the handle reading through it
    TiffHandle handle_;
    Layout l_;
    std::unique_ptr<PieceDecoder> pieces_;
    Bitmap piece_;  // the piece being handed out
    uint32_t nextTop_ = 0;
    int pieceFirst_ = 0, pieceLeft_ = 0;
};

}  // namespace

std::unique_ptr<ImageReader> OpenTiffFile(const std::string& path) {
    auto reader = std::make_unique<TiffBandReader>();
    if (reader->open(path)) return reader;
    reader.reset();
    return ReadWholeFile(path, &ReadTiffFile);
}

bool ReadTiffFile(ByteSpan file, Bitmap& image, IOParams& params) {
    return Read(file, image, params);
}

}  // namespace sliceva
