// EXIF fields between TIFF files and the record's EXIF block, through Exiv2.
#include <algorithm>
#include <exiv2/exiv2.hpp>
#include <mutex>
#include <new>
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
    } catch (const std::bad_alloc&) {
        throw;  // memory is the caller's to report, not a malformed block
    } catch (const std::exception&) {
        // Exiv2 reports malformed data by throwing; to us it is a file without EXIF.
        return {};
    }
}

namespace {

uint32_t ReadU32(const uint8_t* p, bool bigEndian) {
    return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
uint16_t ReadU16(const uint8_t* p, bool bigEndian) {
    return bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

// The EXIF and GPS directory offsets that the first directory of an encoded block points at.
bool FindSubdirectories(const Exiv2::Blob& blob, bool bigEndian, ExifLayout& out) {
    if (blob.size() < 8) return false;
    const uint64_t first = ReadU32(blob.data() + 4, bigEndian);
    if (first + 2 > blob.size()) return false;
    const unsigned entries = ReadU16(blob.data() + first, bigEndian);
    if (first + 2 + uint64_t(entries) * 12 > blob.size()) return false;
    for (unsigned i = 0; i < entries; ++i) {
        const uint8_t* entry = blob.data() + first + 2 + i * 12;
        const uint16_t tag = ReadU16(entry, bigEndian);
        const uint32_t offset = ReadU32(entry + 8, bigEndian);
        if (offset < 8 || offset >= blob.size()) continue;
        if (tag == 0x8769) out.exifDirectory = offset;
        if (tag == 0x8825) out.gpsDirectory = offset;
    }
    return true;
}

bool HostIsBigEndian() {
    const uint16_t probe = 1;
    return *reinterpret_cast<const uint8_t*>(&probe) == 0;
}

}  // namespace

bool LayOutExif(const IOParams& params, bool bigEndian, ExifLayout& out) {
    PrepareExiv2();
    out = ExifLayout{};
    const std::vector<uint8_t>& block = params.exif.block;
    if (block.empty() || block.size() > UINT32_MAX) return false;
    try {
        Exiv2::ExifData data;
        if (Exiv2::ExifParser::decode(data, block.data(), uint32_t(block.size())) ==
            Exiv2::invalidByteOrder)
            return false;
        // A thumbnail directory would be a second page in a TIFF file.
        KeepOnlyExifFields(data);
        // First-directory fields go into the file's own first directory, in the host's byte
        // order as libtiff takes them. Left out there: the orientation, which is the
        // record's; the page number, the source's place among its pages; and the pointers
        // to the EXIF and GPS directories, which are made anew.
        constexpr uint16_t kNotCopied[] = {0x0112, 0x0129, 0x8769, 0x8825};
        const Exiv2::ByteOrder host = HostIsBigEndian() ? Exiv2::bigEndian : Exiv2::littleEndian;
        for (auto it = data.begin(); it != data.end();) {
            if (it->groupName() != "Image") {
                ++it;
                continue;
            }
            const int type = it->typeId();
            if (std::find(std::begin(kNotCopied), std::end(kNotCopied), it->tag()) ==
                    std::end(kNotCopied) &&
                type >= Exiv2::unsignedByte && type <= Exiv2::tiffDouble && it->count() > 0) {
                ExifLayout::Field field{it->tag(), uint16_t(type), uint32_t(it->count()),
                                        std::vector<uint8_t>(it->size())};
                it->copy(field.values.data(), host);
                out.firstDirectory.push_back(std::move(field));
            }
            it = data.erase(it);
        }
        // Encoded on their own, the EXIF, GPS, interoperability directories and maker notes
        // hold offsets from the block's header; the file's header is the same 8 bytes, so
        // the block's bytes after it are laid in right after the file's.
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian, data);
        if (blob.empty()) return true;
        if (!FindSubdirectories(blob, bigEndian, out)) return false;
        out.body.assign(blob.begin() + 8, blob.end());
        return true;
    } catch (const std::bad_alloc&) {
        throw;  // memory is the caller's to report, not a malformed block
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace sliceva::tiff
