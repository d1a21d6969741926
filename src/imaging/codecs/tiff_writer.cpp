// Writing one TIFF page with libtiff: whole into memory, then to the caller's file, or
// straight into the file as its rows arrive.
#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "imaging/codecs/icc_profile.h"
#include "imaging/codecs/tiff_codec.h"
#include "imaging/codecs/tiff_internal.h"
#include "imaging/pixel_rules.h"
#include "imaging/quantize.h"

namespace sliceva {

namespace {

using tiff::LibtiffFailed;
using tiff::MemoryStream;
using tiff::TiffHandle;

enum class Kind { Bilevel, Grey, Palette, Rgb };

// What goes into the file, decided from the record and the tile.
struct Plan {
    Kind kind = Kind::Rgb;
    int bits = 8;  // bits per sample
    uint16_t compression = COMPRESSION_NONE;
    bool twoDimensional = false;  // Group 3 option
    bool minIsWhite = false;      // fax files store 0 as white, as fax readers expect
    IndexedImage indexed;         // the palette image
};

bool IsFax(int kind) {
    return kind == kTiffCcittRle || kind == kTiffG3OneDim || kind == kTiffG3TwoDim ||
           kind == kTiffG4;
}

// The pixel kind and depth, from the record's samples and what the tile holds.
void ChoosePixels(const Bitmap& image, const IOParams& params, bool fax, Plan& plan) {
    const int bps = params.bitsPerSample, spp = params.samplesPerPixel;
    if (spp == 1 && bps == 1) {
        plan.kind = Kind::Bilevel;
        plan.bits = 1;
        // Two colours that are not black and white keep their colours on a one-bit palette
        // page; fax coding knows only black and white.
        if (!fax) {
            if (std::optional<std::vector<Rgb>> colours = OneBitPalette(image)) {
                plan.kind = Kind::Palette;
                plan.indexed.palette = std::move(*colours);  // rows are mapped on the fly
            }
        }
    } else if (spp == 1 && ((bps >= 2 && bps <= 8) || bps == 16)) {
        plan.bits = bps == 16 ? 8 : bps;
        if (IsAllGrey(image)) {
            plan.kind = Kind::Grey;
        } else {
            plan.kind = Kind::Palette;
            plan.indexed = Quantize(image, std::min(1 << plan.bits, kMaxPaletteColours));
        }
    }
}

// The compression the record asks for, where it can code the pixels of the plan.
void ChooseCompression(int kind, Plan& plan) {
    switch (kind) {
        case kTiffCcittRle:
        case kTiffG3OneDim:
        case kTiffG3TwoDim:
        case kTiffG4:
            // Fax coding exists only for black and white.
            if (plan.kind == Kind::Bilevel) {
                plan.compression = kind == kTiffCcittRle ? COMPRESSION_CCITTRLE
                                   : kind == kTiffG4     ? COMPRESSION_CCITTFAX4
                                                         : COMPRESSION_CCITTFAX3;
                plan.twoDimensional = kind == kTiffG3TwoDim;
                plan.minIsWhite = true;
            }
            break;
        case kTiffLzw:
            plan.compression = COMPRESSION_LZW;
            break;
        case kTiffOldJpeg:  // libtiff cannot write old-style JPEG; the current form replaces it
        case kTiffJpeg:
            // JPEG codes 8-bit grey or colour only; palette and bilevel pixels would be
            // smeared into colours they do not have, so those stay uncompressed.
            if ((plan.kind == Kind::Grey && plan.bits == 8) || plan.kind == Kind::Rgb)
                plan.compression = COMPRESSION_JPEG;
            break;
        case kTiffPackBits:
            plan.compression = COMPRESSION_PACKBITS;
            break;
        case kTiffZip:
        case kTiffDeflate:
            plan.compression = COMPRESSION_DEFLATE;
            break;
        default:
            break;
    }
}

Plan MakePlan(const Bitmap& image, const IOParams& params) {
    Plan plan;
    const int kind = params.tiff.compression;
    ChoosePixels(image, params, IsFax(kind), plan);
    ChooseCompression(kind, plan);
    return plan;
}

// Bilevel rows: ours hold 1 for white, which is the file's convention for min-is-black.
void BilevelRow(const Bitmap& image, int y, bool minIsWhite, uint8_t* out) {
    const int width = image.width();
    const size_t bytes = (size_t(width) + 7) / 8;
    if (image.format() == PixelFormat::Bilevel) {
        const uint8_t* src = image.row(y);
        for (size_t i = 0; i < bytes; ++i) out[i] = minIsWhite ? uint8_t(~src[i]) : src[i];
    } else {
        std::fill(out, out + bytes, 0);
        const uint8_t* src = image.row(y);
        for (int x = 0; x < width; ++x, src += 3) {
            // Luma threshold at the middle: black stays black, white stays white.
            const bool white = src[0] * 299 + src[1] * 587 + src[2] * 114 >= 128 * 1000;
            if (white != minIsWhite) SetBit(out, x);
        }
    }
    if (const int rest = width % 8) out[bytes - 1] &= uint8_t(0xFF00 >> rest);
}

// Packs one value of `bits` bits at pixel `x` (MSB first, rows start on a byte).
void PutValue(uint8_t* row, int x, int bits, unsigned value) {
    if (bits == 8) {
        row[x] = uint8_t(value);
        return;
    }
    const size_t bit = size_t(x) * size_t(bits);
    // A value may straddle two bytes when the depth does not divide 8.
    for (int b = bits - 1; b >= 0; --b) {
        const size_t at = bit + size_t(bits - 1 - b);
        if ((value >> b) & 1) SetBit(row, at);
    }
}

void GreyRow(const Bitmap& image, int y, int bits, uint8_t* out, size_t rowBytes) {
    std::fill(out, out + rowBytes, 0);
    const unsigned max = (1u << bits) - 1;
    for (int x = 0; x < image.width(); ++x) {
        const unsigned v = image.pixel(x, y).r;
        PutValue(out, x, bits, (v * max + 127) / 255);
    }
}

// One-bit palette rows, straight from the image: 0 for the palette's first colour.
void TwoColourRow(const Bitmap& image, const std::vector<Rgb>& palette, int y, uint8_t* out,
                  size_t rowBytes) {
    std::fill(out, out + rowBytes, 0);
    const uint8_t* src = image.row(y);
    for (int x = 0; x < image.width(); ++x, src += 3)
        if (Rgb{src[0], src[1], src[2]} != palette.front()) SetBit(out, x);
}

void PaletteRow(const IndexedImage& indexed, int y, int bits, uint8_t* out, size_t rowBytes) {
    std::fill(out, out + rowBytes, 0);
    const uint8_t* indices = indexed.indices.data() + size_t(y) * size_t(indexed.width);
    for (int x = 0; x < indexed.width; ++x) PutValue(out, x, bits, indices[x]);
}

void RgbRow(const Bitmap& image, int y, uint8_t* out) {
    if (image.format() == PixelFormat::Rgb24) {
        std::copy(image.row(y), image.row(y) + size_t(image.width()) * 3, out);
        return;
    }
    for (int x = 0; x < image.width(); ++x, out += 3) {
        const Rgb c = image.pixel(x, y);
        out[0] = c.r;
        out[1] = c.g;
        out[2] = c.b;
    }
}

float ResolutionOf(int dpi) { return float(DpiOrDefault(dpi)); }

bool AddGeoTiff(TIFF* tif, const Georeference& geo);

bool SetFields(TIFF* tif, int width, int height, const IOParams& params, const Plan& plan) {
    const int orientation =
        params.orientation >= 1 && params.orientation <= 8 ? params.orientation : 1;
    bool ok =
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width)) &&
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height)) &&
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(plan.bits)) &&
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(plan.kind == Kind::Rgb ? 3 : 1)) &&
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
        TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(orientation)) &&
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, double(ResolutionOf(params.dpiX))) &&
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, double(ResolutionOf(params.dpiY))) &&
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
        TIFFSetField(tif, TIFFTAG_COMPRESSION, plan.compression);
    if (!ok) return false;

    uint16_t photometric = PHOTOMETRIC_RGB;
    switch (plan.kind) {
        case Kind::Bilevel:
            photometric = plan.minIsWhite ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
            break;
        case Kind::Grey:
            photometric = PHOTOMETRIC_MINISBLACK;
            break;
        case Kind::Palette:
            photometric = PHOTOMETRIC_PALETTE;
            break;
        case Kind::Rgb:
            // Colour JPEG is stored as YCbCr, as every reader expects; libtiff converts.
            photometric =
                plan.compression == COMPRESSION_JPEG ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB;
            break;
    }
    if (!TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric)) return false;
    // The source's colour profile, where it describes the pixels written.
    const bool colour = plan.kind == Kind::Rgb || plan.kind == Kind::Palette;
    if (IccProfileFits(params.iccProfile, colour) &&
        !TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(params.iccProfile.size()),
                      params.iccProfile.data()))
        return false;

    if (plan.compression == COMPRESSION_CCITTFAX3 &&
        !TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS,
                      uint32_t(plan.twoDimensional ? GROUP3OPT_2DENCODING : 0)))
        return false;
    if (plan.compression == COMPRESSION_JPEG) {
        if (!TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(params.tiff.jpegQuality, 1, 100)))
            return false;
        if (photometric == PHOTOMETRIC_YCBCR &&
            !TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
            return false;
    }
    if (plan.kind == Kind::Palette) {
        const size_t entries = size_t{1} << plan.bits;
        std::vector<uint16_t> map(entries * 3, 0);
        for (size_t i = 0; i < plan.indexed.palette.size() && i < entries; ++i) {
            map[i] = uint16_t(plan.indexed.palette[i].r * 257);
            map[entries + i] = uint16_t(plan.indexed.palette[i].g * 257);
            map[2 * entries + i] = uint16_t(plan.indexed.palette[i].b * 257);
        }
        if (!TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + entries,
                          map.data() + 2 * entries))
            return false;
    }
    if (!AddGeoTiff(tif, params.georeference)) return false;
    return TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0)) != 0;
}

bool WriteRows(TIFF* tif, const Bitmap& image, const Plan& plan) {
    const uint64_t scanline = TIFFScanlineSize64(tif);
    if (scanline == 0 || LibtiffFailed(tif)) return false;
    std::vector<uint8_t> row(static_cast<size_t>(scanline));
    for (int y = 0; y < image.height(); ++y) {
        switch (plan.kind) {
            case Kind::Bilevel:
                BilevelRow(image, y, plan.minIsWhite, row.data());
                break;
            case Kind::Grey:
                GreyRow(image, y, plan.bits, row.data(), row.size());
                break;
            case Kind::Palette:
                if (plan.bits == 1)
                    TwoColourRow(image, plan.indexed.palette, y, row.data(), row.size());
                else
                    PaletteRow(plan.indexed, y, plan.bits, row.data(), row.size());
                break;
            case Kind::Rgb:
                RgbRow(image, y, row.data());
                break;
        }
        if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0 || LibtiffFailed(tif))
            return false;
    }
    return true;
}

// ---- EXIF fields ----

bool IsFloatingType(int type) {
    return type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_FLOAT ||
           type == TIFF_DOUBLE;
}

// The values of a copied field as numbers, read in the host's byte order.
std::vector<double> NumbersOf(const tiff::ExifLayout::Field& f) {
    const int size = TIFFDataWidth(TIFFDataType(f.type));
    std::vector<double> numbers;
    if (size <= 0 || f.values.size() < size_t(size) * f.count) return numbers;
    const uint8_t* p = f.values.data();
    for (uint32_t i = 0; i < f.count; ++i, p += size) {
        auto as = [p]<typename T>(T, size_t at = 0) {
            T v;
            std::memcpy(&v, p + at, sizeof v);
            return double(v);
        };
        switch (f.type) {
            case TIFF_SBYTE:
                numbers.push_back(as(int8_t{}));
                break;
            case TIFF_SHORT:
                numbers.push_back(as(uint16_t{}));
                break;
            case TIFF_SSHORT:
                numbers.push_back(as(int16_t{}));
                break;
            case TIFF_LONG:
                numbers.push_back(as(uint32_t{}));
                break;
            case TIFF_SLONG:
                numbers.push_back(as(int32_t{}));
                break;
            case TIFF_FLOAT:
                numbers.push_back(as(float{}));
                break;
            case TIFF_DOUBLE:
                numbers.push_back(as(double{}));
                break;
            case TIFF_RATIONAL: {
                const double d = as(uint32_t{}, 4);
                numbers.push_back(d == 0 ? 0 : as(uint32_t{}) / d);
                break;
            }
            case TIFF_SRATIONAL: {
                const double d = as(int32_t{}, 4);
                numbers.push_back(d == 0 ? 0 : as(int32_t{}) / d);
                break;
            }
            default:
                numbers.push_back(p[0]);
                break;  // bytes, undefined
        }
    }
    return numbers;
}

// `numbers` in the form TIFFSetField takes for `field`: `size`-byte integers or floats.
std::vector<uint8_t> PackFor(const TIFFField* field, const std::vector<double>& numbers) {
    const int size = TIFFFieldSetGetSize(field);
    const bool floating = IsFloatingType(TIFFFieldDataType(field));
    std::vector<uint8_t> packed(numbers.size() * size_t(size));
    for (size_t i = 0; i < numbers.size(); ++i) {
        uint8_t* at = packed.data() + i * size_t(size);
        auto put = [at](auto v) { std::memcpy(at, &v, sizeof v); };
        const double n = numbers[i];
        if (floating && size == 8)
            put(n);
        else if (floating)
            put(float(n));
        else if (size == 8)
            put(int64_t(n));
        else if (size == 4)
            put(n < 0 ? uint32_t(int32_t(n)) : uint32_t(n));
        else if (size == 2)
            put(n < 0 ? uint16_t(int16_t(n)) : uint16_t(n));
        else
            put(n < 0 ? uint8_t(int8_t(n)) : uint8_t(n));
    }
    return packed;
}

// A first-directory field libtiff does not know, declared with the type the record gives.
const TIFFField* DeclareField(TIFF* tif, const tiff::ExifLayout::Field& f) {
    static char name[] = "CopiedExifField";
    const bool ascii = f.type == TIFF_ASCII;
    const TIFFFieldInfo info{f.tag,
                             ascii ? short(TIFF_VARIABLE) : short(TIFF_VARIABLE2),
                             ascii ? short(TIFF_VARIABLE) : short(TIFF_VARIABLE2),
                             TIFFDataType(f.type),
                             FIELD_CUSTOM,
                             1,
                             !ascii,
                             name};
    if (TIFFMergeFieldInfo(tif, &info, 1) != 0) return nullptr;
    return TIFFFindField(tif, f.tag, TIFF_ANY);
}

// Sets one first-directory field copied from the record; a field whose kind does not match
// what libtiff holds for its tag is left out rather than turned into something else.
bool SetCopiedField(TIFF* tif, const tiff::ExifLayout::Field& f) {
    const TIFFField* field = TIFFFindField(tif, f.tag, TIFF_ANY);
    if (!field) field = DeclareField(tif, f);
    if (!field) return false;
    const int type = TIFFFieldDataType(field);
    if ((type == TIFF_ASCII) != (f.type == TIFF_ASCII) ||
        IsFloatingType(type) != IsFloatingType(f.type))
        return true;
    if (type == TIFF_ASCII) {
        if (TIFFFieldPassCount(field)) return true;
        const std::string text(f.values.begin(),
                               std::find(f.values.begin(), f.values.end(), uint8_t(0)));
        return TIFFSetField(tif, f.tag, text.c_str()) != 0;
    }
    const std::vector<double> numbers = NumbersOf(f);
    if (numbers.empty()) return true;
    std::vector<uint8_t> packed = PackFor(field, numbers);
    const int writeCount = TIFFFieldWriteCount(field);
    if (TIFFFieldPassCount(field)) {
        if (writeCount == TIFF_VARIABLE2)
            return TIFFSetField(tif, f.tag, uint32_t(numbers.size()), packed.data()) != 0;
        if (numbers.size() > 0xFFFF) return true;
        return TIFFSetField(tif, f.tag, int(numbers.size()), packed.data()) != 0;
    }
    if (writeCount == 1 && numbers.size() == 1) {
        const int size = TIFFFieldSetGetSize(field);
        if (IsFloatingType(type)) return TIFFSetField(tif, f.tag, numbers[0]) != 0;
        if (size == 8) return TIFFSetField(tif, f.tag, uint64_t(numbers[0])) != 0;
        if (size == 4) return TIFFSetField(tif, f.tag, uint32_t(numbers[0])) != 0;
        return TIFFSetField(tif, f.tag, int(numbers[0])) != 0;
    }
    if (writeCount > 1 && size_t(writeCount) == numbers.size())
        return TIFFSetField(tif, f.tag, packed.data()) != 0;
    return true;
}

// Gives a page just opened the record's EXIF fields: their directories laid in right after
// the header, before libtiff places anything, and the pointers to them with the
// first-directory fields among the page's own. Exiv2 writes classic TIFF offsets only, so a
// BigTIFF page goes without; so does a record whose block cannot be read, as with the JPEG
// writer. False only when the file could not take the bytes.
bool AddExif(TIFF* tif, const IOParams& params, bool big) {
    tiff::ExifLayout exif;
    if (!params.exif.present || big || !tiff::LayOutExif(params, TIFFIsBigEndian(tif), exif))
        return true;
    if (!exif.body.empty()) {
        thandle_t file = TIFFClientdata(tif);
        const auto size = tmsize_t(exif.body.size());
        if (TIFFGetSeekProc(tif)(file, 8, SEEK_SET) != 8 ||
            TIFFGetWriteProc(tif)(file, exif.body.data(), size) != size)
            return false;
    }
    if (exif.exifDirectory && !TIFFSetField(tif, TIFFTAG_EXIFIFD, exif.exifDirectory)) return false;
    if (exif.gpsDirectory && !TIFFSetField(tif, TIFFTAG_GPSIFD, exif.gpsDirectory)) return false;
    for (const tiff::ExifLayout::Field& field : exif.firstDirectory)
        if (!SetCopiedField(tif, field)) return false;
    return !LibtiffFailed(tif);
}

// ---- GeoTIFF fields ----

// One GeoTIFF field in the form SetCopiedField takes: `count` values of `type`.
template <typename T>
bool SetGeoField(TIFF* tif, uint16_t tag, uint16_t type, const T* values, size_t count) {
    tiff::ExifLayout::Field field{tag, type, uint32_t(count), {}};
    const auto* bytes = reinterpret_cast<const uint8_t*>(values);
    field.values.assign(bytes, bytes + count * sizeof(T));
    return SetCopiedField(tif, field);
}

// The record's keys as read, and its transform: as a pixel scale with the tie point of
// pixel (0, 0) where it neither turns nor shears, else as the model transformation.
bool AddGeoTiff(TIFF* tif, const Georeference& geo) {
    if (geo.hasTransform()) {
        const std::vector<double>& m = geo.model;
        const bool upright = m[1] == 0 && m[2] == 0 && m[4] == 0 && m[6] == 0 && m[8] == 0 &&
                             m[9] == 0 && m[0] != 0 && m[5] != 0;
        if (upright) {
            const double scale[3] = {m[0], -m[5], m[10]};
            const double tie[6] = {0, 0, 0, m[3], m[7], m[11]};
            if (!SetGeoField(tif, tiff::kModelPixelScale, TIFF_DOUBLE, scale, 3) ||
                !SetGeoField(tif, tiff::kModelTiepoint, TIFF_DOUBLE, tie, 6))
                return false;
        } else if (!SetGeoField(tif, tiff::kModelTransformation, TIFF_DOUBLE, m.data(), m.size())) {
            return false;
        }
    }
    if (!geo.keyDirectory.empty() && !SetGeoField(tif, tiff::kGeoKeyDirectory, TIFF_SHORT,
                                                  geo.keyDirectory.data(), geo.keyDirectory.size()))
        return false;
    if (!geo.doubleParams.empty() && !SetGeoField(tif, tiff::kGeoDoubleParams, TIFF_DOUBLE,
                                                  geo.doubleParams.data(), geo.doubleParams.size()))
        return false;
    if (!geo.asciiParams.empty() &&
        !SetGeoField(tif, tiff::kGeoAsciiParams, TIFF_ASCII, geo.asciiParams.c_str(),
                     geo.asciiParams.size() + 1))
        return false;
    return true;
}

// Classic TIFF offsets are 32 bits; a page that could outgrow them is written as BigTIFF.
bool NeedsBigTiff(int width, int height) {
    const uint64_t raw = uint64_t(width) * uint64_t(height) * 3;
    return raw > (uint64_t{1} << 32) - (uint64_t{1} << 28);
}

bool Encode(const Bitmap& image, const IOParams& params, std::vector<uint8_t>& file) {
    const Plan plan = MakePlan(image, params);
    const bool big = NeedsBigTiff(image.width(), image.height());
    MemoryStream stream;
    {
        TiffHandle handle = tiff::OpenForWriting(file, stream, big);
        TIFF* tif = handle.get();
        if (!tif || LibtiffFailed(tif)) return false;
        if (!AddExif(tif, params, big) ||
            !SetFields(tif, image.width(), image.height(), params, plan) || LibtiffFailed(tif))
            return false;
        if (!WriteRows(tif, image, plan)) return false;
        if (!TIFFWriteDirectory(tif) || LibtiffFailed(tif)) return false;
        handle.reset();  // the directory is written; closing only frees
        if (stream.failed) return false;
    }
    file.resize(size_t(stream.size));
    return true;
}

// Whether the layout depends on the pixels (grey or a palette, decided from the whole
// image): one-sample records. Others are written RGB whatever the pixels are.
bool LayoutNeedsPixels(const IOParams& params) {
    const int bps = params.bitsPerSample, spp = params.samplesPerPixel;
    return spp == 1 && (bps == 1 || (bps >= 2 && bps <= 8) || bps == 16);
}

// An RGB page written into the file as its rows arrive, strip by strip.
class TiffRowWriter final : public RowWriter {
public:
    bool start(std::FILE* out, int width, int height, const IOParams& params) {
        height_ = height;
        const Plan plan = MakePlan(Bitmap(), params);
        if (plan.kind != Kind::Rgb) return false;
        const bool big = NeedsBigTiff(width, height);
        handle_ = tiff::OpenForWritingFile(out, stream_, big);
        TIFF* tif = handle_.get();
        return tif && !LibtiffFailed(tif) && AddExif(tif, params, big) &&
               SetFields(tif, width, height, params, plan) && !LibtiffFailed(tif) &&
               TIFFScanlineSize64(tif) == uint64_t(width) * 3;
    }
    bool writeRows(const uint8_t* rows, size_t stride, int count) override {
        if (failed_ || written_ + count > height_) return false;
        for (int y = 0; y < count && !failed_; ++y) {
            auto* row = const_cast<uint8_t*>(rows + size_t(y) * stride);
            failed_ = TIFFWriteScanline(handle_.get(), row, uint32_t(written_ + y), 0) < 0 ||
                      LibtiffFailed(handle_.get());
        }
        written_ += count;
        return !failed_;
    }
    bool finish() override {
        if (failed_ || written_ != height_) return false;
        if (!TIFFWriteDirectory(handle_.get()) || LibtiffFailed(handle_.get())) return false;
        handle_.reset();
        return !stream_.failed;
    }

private:
    MemoryStream stream_;  // outlives the handle writing through it
    TiffHandle handle_;
    int height_ = 0, written_ = 0;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<RowWriter> StartTiffRows(std::FILE* out, int width, int height,
                                         const IOParams& params) {
    if (!out || width <= 0 || height <= 0 || LayoutNeedsPixels(params)) return nullptr;
    auto writer = std::make_unique<TiffRowWriter>();
    if (!writer->start(out, width, height, params)) return nullptr;
    return writer;
}

bool WriteTiffFile(std::FILE* out, const Bitmap& image, const IOParams& params) {
    if (!out || image.empty()) return false;
    std::vector<uint8_t> file;
    if (!Encode(image, params, file)) return false;
    return std::fwrite(file.data(), 1, file.size(), out) == file.size();
}

}  // namespace sliceva
