#include "imaging/exif.h"

#include <algorithm>
#include <exiv2/exiv2.hpp>
#include <mutex>
#include <new>

#include "imaging/codecs/jpeg_codec.h"

namespace sliceva {

namespace {

// Thumbnails live in a 64 KB segment; anything claiming more pixels than this is not one.
constexpr uint64_t kMaxThumbnailPixels = uint64_t{1} << 22;
constexpr int kThumbnailQuality = 80;

// Exiv2 prints its warnings about odd files on stderr; a load or save reports by its result.
void QuietExiv2() {
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

ExifRational RationalOf(const Exiv2::ExifData& data, const char* key) {
    const auto it = data.findKey(Exiv2::ExifKey(key));
    if (it == data.end() || it->count() == 0) return {};
    const Exiv2::Rational r = it->toRational(0);
    if (r.first <= 0 || r.second <= 0) return {};
    return {uint32_t(r.first), uint32_t(r.second)};
}

// The integer value of a tag, or `fallback` when it is missing or not a number.
long LongOf(const Exiv2::ExifData& data, const char* key, long fallback) {
    const auto it = data.findKey(Exiv2::ExifKey(key));
    if (it == data.end() || it->count() == 0) return fallback;
    const long value = it->toLong(0);
    return it->value().ok() ? value : fallback;
}

}  // namespace

bool ParseExifBlock(ByteSpan block, ExifInfo& info) {
    QuietExiv2();
    if (block.empty() || block.size() > UINT32_MAX) return false;
    try {
        Exiv2::ExifData data;
        if (Exiv2::ExifParser::decode(data, block.data(), uint32_t(block.size())) ==
            Exiv2::invalidByteOrder)
            return false;
        ExifInfo parsed;
        const long orientation = LongOf(data, "Exif.Image.Orientation", 0);
        parsed.orientation = orientation >= 1 && orientation <= 8 ? int(orientation) : 0;
        parsed.xResolution = RationalOf(data, "Exif.Image.XResolution");
        parsed.yResolution = RationalOf(data, "Exif.Image.YResolution");
        parsed.resolutionUnit = int(LongOf(data, "Exif.Image.ResolutionUnit", kExifUnitInch));
        Exiv2::ExifThumbC thumb(data);
        const char* mime = thumb.mimeType();
        if (mime && std::string_view(mime) == "image/jpeg") {
            const Exiv2::DataBuf bytes = thumb.copy();
            if (bytes.pData_ && bytes.size_ > 0)
                parsed.thumbnailJpeg.assign(bytes.pData_, bytes.pData_ + bytes.size_);
        }
        info = std::move(parsed);
        return true;
    } catch (const std::bad_alloc&) {
        throw;  // memory is the caller's to report, not a malformed block
    } catch (const std::exception&) {
        // Exiv2 reports malformed data by throwing; to us it is an unreadable block.
        return false;
    }
}

int ExifDpi(ExifRational value, int unit) {
    if (value.num == 0 || value.den == 0) return 0;
    // Integer arithmetic so that exact centimetre values give exact inches.
    const uint64_t dpi = unit == kExifUnitCentimetre
                             ? uint64_t(value.num) * 254 / (uint64_t(value.den) * 100)
                             : uint64_t(value.num) / value.den;
    return dpi > uint64_t(INT32_MAX) ? INT32_MAX : int(dpi);
}

bool TakeExifBlock(ByteSpan block, IOParams& params, ExifInfo* info) {
    ExifInfo parsed;
    if (!ParseExifBlock(block, parsed)) return false;
    Bitmap thumbnail;
    if (!parsed.thumbnailJpeg.empty() &&
        !DecodeJpeg(parsed.thumbnailJpeg, thumbnail, kMaxThumbnailPixels))
        thumbnail.clear();
    params.exif.present = true;
    params.exif.block.assign(block.begin(), block.end());
    params.exif.thumbnail = std::move(thumbnail);
    params.orientation = parsed.orientation != 0 ? parsed.orientation : 1;
    if (info) *info = std::move(parsed);
    return true;
}

std::vector<uint8_t> BuildExifBlock(const IOParams& params, size_t maxSize) {
    QuietExiv2();
    const std::vector<uint8_t>& original = params.exif.block;
    if (original.size() > UINT32_MAX) return {};
    try {
        Exiv2::ExifData data;
        Exiv2::ByteOrder order = Exiv2::littleEndian;
        if (!original.empty()) {
            order = Exiv2::ExifParser::decode(data, original.data(), uint32_t(original.size()));
            if (order == Exiv2::invalidByteOrder) return {};
        }
        const int orientation =
            params.orientation >= 1 && params.orientation <= 8 ? params.orientation : 1;
        data["Exif.Image.Orientation"] = uint16_t(orientation);

        std::vector<uint8_t> thumbnailJpeg;
        if (!params.exif.thumbnail.empty())
            thumbnailJpeg = EncodeJpeg(params.exif.thumbnail, kThumbnailQuality);

        for (const bool withThumbnail : {true, false}) {
            Exiv2::ExifData edited = data;
            Exiv2::ExifThumb thumb(edited);
            thumb.erase();
            // The thumbnail's directory needs a resolution of its own: the picture's.
            if (withThumbnail && !thumbnailJpeg.empty())
                thumb.setJpegThumbnail(thumbnailJpeg.data(), long(thumbnailJpeg.size()),
                                       Exiv2::URational(uint32_t(std::max(1, params.dpiX)), 1),
                                       Exiv2::URational(uint32_t(std::max(1, params.dpiY)), 1),
                                       kExifUnitInch);
            // Non-intrusive writing patches the buffer it is given, so give it a copy.
            std::vector<uint8_t> patched = original;
            Exiv2::Blob blob;
            const Exiv2::WriteMethod method =
                Exiv2::ExifParser::encode(blob, patched.empty() ? nullptr : patched.data(),
                                          uint32_t(patched.size()), order, edited);
            std::vector<uint8_t> result = method == Exiv2::wmNonIntrusive
                                              ? std::move(patched)
                                              : std::vector<uint8_t>(blob.begin(), blob.end());
            if (result.size() <= maxSize) return result;
            if (thumbnailJpeg.empty()) break;  // nothing left to drop
        }
        return {};
    } catch (const std::bad_alloc&) {
        throw;  // memory is the caller's to report, not a malformed block
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace sliceva
