// EXIF fields between TIFF files and the record's EXIF block, through Exiv2.
#include <algorithm>
#include <exiv2/exiv2.hpp>
#include <mutex>
#include <string>
#include <string_view>

#include "imaging/codecs/tiff_internal.h"

namespace sliceva::tiff {

namespace {

// Exiv2 prints warnings about odd files on stderr, and decoding a file that carries an
// XMP packet starts the XMP toolkit, whose start-up is not safe to race.
void PrepareExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

// First-directory tags that describe how a file stores its pixels (or carry other
// blocks of their own: XMP, IPTC, Photoshop resources, ICC profile). They belong to the
// file that holds them, not to the EXIF fields a tile of it inherits.
constexpr uint16_t kStorageTags[] = {
    0x00fe, 0x00ff, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109, 0x010a, 0x0111,
    0x0115, 0x0116, 0x0117, 0x0118, 0x0119, 0x011c, 0x0122, 0x0123, 0x0124, 0x0125, 0x012d, 0x013d,
    0x0140, 0x0141, 0x0142, 0x0143, 0x0144, 0x0145, 0x014a, 0x014c, 0x014d, 0x014e, 0x0150, 0x0152,
    0x0153, 0x0154, 0x0155, 0x0156, 0x015b, 0x0200, 0x0201, 0x0202, 0x0203, 0x0205, 0x0206, 0x0207,
    0x0208, 0x0209, 0x0211, 0x0212, 0x0213, 0x0214, 0x02bc, 0x83bb, 0x8649, 0x8773, 0x935c,
};

// Directories past the first (further pages, sub-images, the thumbnail directory) are
// other images; everything else (first directory, EXIF, GPS, interoperability, maker
// notes) is metadata.
bool IsOtherImageGroup(std::string_view group) {
    for (const std::string_view prefix :
         {"Thumbnail", "Image2", "Image3", "SubImage", "SubThumb", "PanasonicRaw", "MpfInfo"}) {
        if (group.substr(0, prefix.size()) == prefix) return true;
    }
    return false;
}

bool KeepAsExif(const Exiv2::Exifdatum& datum) {
    const std::string group = datum.groupName();
    if (IsOtherImageGroup(group)) return false;
    if (group == "Image") {
        const uint16_t tag = datum.tag();
        return std::find(std::begin(kStorageTags), std::end(kStorageTags), tag) ==
               std::end(kStorageTags);
    }
    return true;
}

void KeepOnlyExifFields(Exiv2::ExifData& data) {
    for (auto it = data.begin(); it != data.end();)
        it = KeepAsExif(*it) ? std::next(it) : data.erase(it);
}

}  // namespace

std::vector<uint8_t> ExifBlockFromTiff(ByteSpan file) {
    PrepareExiv2();
    if (file.empty() || file.size() > UINT32_MAX) return {};
    try {
        Exiv2::ExifData data;
        Exiv2::IptcData iptc;
        Exiv2::XmpData xmp;
        const Exiv2::ByteOrder order =
            Exiv2::TiffParser::decode(data, iptc, xmp, file.data(), uint32_t(file.size()));
        if (order == Exiv2::invalidByteOrder) return {};
        KeepOnlyExifFields(data);
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, order, data);
        return std::vector<uint8_t>(blob.begin(), blob.end());
    } catch (...) {
        // Exiv2 reports malformed data by throwing; to us it is a file without EXIF.
        return {};
    }
}

bool AddExifToTiff(std::vector<uint8_t>& file, const IOParams& params) {
    PrepareExiv2();
    const std::vector<uint8_t>& block = params.exif.block;
    if (block.empty() || block.size() > UINT32_MAX || file.size() > UINT32_MAX) return false;
    try {
        Exiv2::ExifData data;
        if (Exiv2::ExifParser::decode(data, block.data(), uint32_t(block.size())) ==
            Exiv2::invalidByteOrder)
            return false;
        // A thumbnail directory would be a second page in a TIFF file.
        KeepOnlyExifFields(data);
        const int orientation =
            params.orientation >= 1 && params.orientation <= 8 ? params.orientation : 1;
        data["Exif.Image.Orientation"] = uint16_t(orientation);

        const Exiv2::ByteOrder order =
            file.size() >= 2 && file[0] == 'M' ? Exiv2::bigEndian : Exiv2::littleEndian;
        // Non-intrusive writing patches the buffer it is given, so give it a copy.
        std::vector<uint8_t> patched = file;
        Exiv2::MemIo io;
        const Exiv2::WriteMethod method =
            Exiv2::TiffParser::encode(io, patched.data(), uint32_t(patched.size()), order, data,
                                      Exiv2::IptcData(), Exiv2::XmpData());
        if (method == Exiv2::wmNonIntrusive) {
            file = std::move(patched);
            return true;
        }
        if (io.size() <= 0) return false;
        io.seek(0, Exiv2::BasicIo::beg);
        const Exiv2::byte* bytes = io.mmap();
        std::vector<uint8_t> written(bytes, bytes + io.size());
        io.munmap();
        file = std::move(written);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace sliceva::tiff
