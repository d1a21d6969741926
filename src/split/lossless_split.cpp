#include "split/lossless_split.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "imaging/blank_check.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/file_data.h"
#include "imaging/format_registry.h"
#include "imaging/image_io.h"
#include "imaging/tile_writer.h"
#include "imaging/world_file.h"
#include "split/html_page.h"
#include "support/error.h"
#include "support/files.h"
#include "support/path_text.h"
#include "support/user_texts.h"

namespace sliceva {

namespace {

struct TjHandle {
    tjhandle handle;
    explicit TjHandle(tjhandle h) : handle(h) {}
    ~TjHandle() {
        if (handle) tjDestroy(handle);
    }
    TjHandle(const TjHandle&) = delete;
    TjHandle& operator=(const TjHandle&) = delete;
};

// Buffers that tjTransform allocated, freed on every way out.
struct TjBuffers {
    std::vector<unsigned char*> data;
    std::vector<unsigned long> sizes;
    explicit TjBuffers(size_t n) : data(n, nullptr), sizes(n, 0) {}
    ~TjBuffers() {
        for (unsigned char* d : data) tjFree(d);
    }
    TjBuffers(const TjBuffers&) = delete;
    TjBuffers& operator=(const TjBuffers&) = delete;
};

// Tiles transformed in one call: the transform reads the source's coefficients once per
// call, so tiles go in large groups; the group bounds the buffers held at once.
constexpr size_t kTilesPerTransform = 4096;

bool IsMetadataMarker(uint8_t marker) {
    return (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

// The position after the APPn and COM segments that follow the SOI marker, or 0 when the
// stream does not begin like a JPEG stream.
size_t EndOfMetadata(const uint8_t* data, size_t size) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 0;
    size_t pos = 2;
    while (pos + 4 <= size && data[pos] == 0xFF && IsMetadataMarker(data[pos + 1])) {
        const size_t length = size_t(data[pos + 2]) << 8 | data[pos + 3];
        if (length < 2 || pos + 2 + length > size) return 0;
        pos += 2 + length;
    }
    return pos;
}

// The metadata segments a tile with this record gets: those the JPEG writer puts in front
// of a tile (JFIF, EXIF rebuilt, ICC, IPTC, the other segments, Adobe), taken from the
// writer itself on a tiny picture so that both kinds of tile carry the same record.
std::vector<uint8_t> MetadataSegments(const IOParams& record) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> scratch(std::tmpfile(), &std::fclose);
    if (!scratch) throw Error("Cannot create a temporary file for the tile's metadata");
    Bitmap tiny(8, 8);
    tiny.fill(Rgb{0, 0, 0});
    if (!WriteJpegFile(scratch.get(), tiny, record) || std::fflush(scratch.get()) != 0)
        throw Error("The tile's metadata cannot be written");
    const long size = std::ftell(scratch.get());
    std::vector<uint8_t> bytes(size_t(std::max(size, 0L)));
    std::rewind(scratch.get());
    if (size <= 0 || std::fread(bytes.data(), 1, bytes.size(), scratch.get()) != bytes.size())
        throw Error("The tile's metadata cannot be read back");
    const size_t end = EndOfMetadata(bytes.data(), bytes.size());
    if (end == 0) throw Error("The tile's metadata cannot be read back");
    return std::vector<uint8_t>(bytes.begin() + 2, bytes.begin() + ptrdiff_t(end));
}

// Writes `data` under a temporary name beside `path` and renames it into place.
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data) {
    MakeFileDir(path);
    PendingFile out(path);
    std::fwrite(data.data(), 1, data.size(), out.stream());
    out.Commit();
}

// Decodes a tile at the smallest of libjpeg-turbo's scales that is still at least
// `minWidth` wide (or the whole size for a narrower tile): a thumbnail needs no more, and
// the scaled inverse DCT is far cheaper. False where the library cannot (CMYK to RGB).
bool DecodeScaled(const unsigned char* data, unsigned long size, int minWidth, Bitmap& out) {
    TjHandle tj(tjInitDecompress());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (!tj.handle ||
        tjDecompressHeader3(tj.handle, data, size, &width, &height, &subsampling, &colorspace) != 0)
        return false;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    if (!factors) return false;
    const int wanted = std::min(minWidth, width);
    tjscalingfactor best{1, 1};
    for (int i = 0; i < count; ++i) {
        const int w = TJSCALED(width, factors[i]);
        if (w >= wanted && w < TJSCALED(width, best)) best = factors[i];
    }
    const int w = TJSCALED(width, best), h = TJSCALED(height, best);
    if (!Bitmap::SizeAllowed(w, h)) return false;
    Bitmap pixels(w, h);
    if (tjDecompress2(tj.handle, data, size, pixels.data(), w, int(pixels.stride()), h, TJPF_RGB,
                      0) != 0)
        return false;
    out = std::move(pixels);
    return true;
}

// One tile's file: the transform's coefficients with the record's metadata in front.
// `shared` holds the metadata of a record without thumbnail, the same for every tile;
// a record with a thumbnail gets one made from the tile.
std::vector<uint8_t> TileFile(const unsigned char* cut, unsigned long cutSize,
                              const IOParams& tileRecord, const std::vector<uint8_t>& shared) {
    const size_t body = EndOfMetadata(cut, cutSize);
    if (body == 0) throw Error("The cut tile is no JPEG stream");
    std::vector<uint8_t> own;
    if (GetExifThumbnail(tileRecord)) {
        IOParams record = tileRecord;
        Bitmap pixels;
        if (DecodeScaled(cut, cutSize, kThumbnailWidth, pixels) ||
            DecodeJpeg(ByteSpan(cut, cutSize), pixels))
            RemakeThumbnail(record, pixels);
        else
            record.exif.thumbnail = Bitmap();  // never the source's picture on a tile
        own = MetadataSegments(record);
    }
    const std::vector<uint8_t>& metadata = GetExifThumbnail(tileRecord) ? own : shared;
    std::vector<uint8_t> file;
    file.reserve(2 + metadata.size() + (cutSize - body));
    file.insert(file.end(), {0xFF, 0xD8});
    file.insert(file.end(), metadata.begin(), metadata.end());
    file.insert(file.end(), cut + body, cut + cutSize);
    return file;
}

bool LayoutOf(ByteSpan bytes, JpegLayout& layout) {
    TjHandle tj(tjInitDecompress());
    if (!tj.handle) return false;
    int width = 0, height = 0, subsampling = -1, colorspace = -1;
    if (tjDecompressHeader3(tj.handle, bytes.data(), static_cast<unsigned long>(bytes.size()),
                            &width, &height, &subsampling, &colorspace) != 0)
        return false;
    if (subsampling < 0 || subsampling >= TJ_NUMSAMP || width < 1 || height < 1) return false;
    layout = {width, height, tjMCUWidth[subsampling], tjMCUHeight[subsampling]};
    return true;
}

}  // namespace

bool ReadJpegLayout(const std::string& path, JpegLayout& layout) {
    const FileData file(path);
    return LayoutOf(file.bytes(), layout);
}

std::string OffGridEdge(const TilePlan& plan, const JpegLayout& layout) {
    const std::string blocks = " is not on the source's " + std::to_string(layout.blockWidth) +
                               " x " + std::to_string(layout.blockHeight) + " iMCU grid";
    // The tiles' files begin where a column or row begins, less its overlap or shifted
    // inward; the picture's own edges may lie anywhere. Padding is no part of the source's
    // data, so a padded tile cannot be cut from it.
    for (size_t i = 0; i < plan.fileColumns.size(); ++i) {
        const TileSpan& file = plan.fileColumns[i];
        if (file.start % layout.blockWidth != 0)
            return "the left edge of column " + std::to_string(i + 1) +
                   " (x = " + std::to_string(file.start) + ")" + blocks;
        if (file.start + file.length > layout.width)
            return "column " + std::to_string(i + 1) + " is padded past the picture's edge";
    }
    for (size_t i = 0; i < plan.fileRows.size(); ++i) {
        const TileSpan& file = plan.fileRows[i];
        if (file.start % layout.blockHeight != 0)
            return "the top edge of row " + std::to_string(i + 1) +
                   " (y = " + std::to_string(file.start) + ")" + blocks;
        if (file.start + file.length > layout.height)
            return "row " + std::to_string(i + 1) + " is padded past the picture's edge";
    }
    return {};
}

namespace {

std::string RefusalFor(const TileFormat& format, const std::string& sourcePath) {
    if (DetectFormat(sourcePath) != "JPEG")
        return "the source " + sourcePath + " is not a JPEG file";
    if (!format.row || format.row->fileType != "JPEG")
        return "the tiles would be written as " +
               (format.extension.empty() ? std::string("files without extension")
                                         : format.extension) +
               ", not as JPEG files";
    return {};
}

// The lossless split cuts the stored pixels as they are; it does not turn them.
std::string TurnRefusal(const SourceLook& look, int orientation) {
    if (!look.autoOrient || orientation == 1) return {};
    return "the source's EXIF orientation " + std::to_string(orientation) +
           " asks for a turn, which the lossless split does not make: leave out --auto-orient "
           "or --lossless";
}

// The transform holds every coefficient of the file, whatever its coding: a header that
// claims more than the file can hold, or more than there is memory for, stops here.
void CheckCoefficientsFit(const FileData& source, const std::string& sourcePath) {
    try {
        if (!JpegCoefficientsFit(source.bytes())) throw Error(texts::ImageLoadFailed(sourcePath));
    } catch (const MemoryShortfall& e) {
        throw Error(texts::WithReason(texts::ImageLoadFailed(sourcePath), e.what()));
    }
}

// Whether a cut tile's picture is blank within `tolerance`, judged on its decoded pixels; a
// tile the library cannot decode to RGB (CMYK) is never taken for blank. Sets `colour`.
bool CutIsBlank(const unsigned char* cut, unsigned long cutSize, int tolerance, Rgb& colour) {
    Bitmap pixels;
    if (!DecodeScaled(cut, cutSize, std::numeric_limits<int>::max(), pixels)) return false;
    BlankCheck check(tolerance);
    check.add(pixels, 0, 0, pixels.width(), pixels.height());
    colour = check.colour();
    return check.blank();
}

// Cuts the plan's tiles in groups, one transform a group, and writes each tile with the
// record a re-encoded tile would carry.
void CutTiles(ByteSpan source, const std::string& sourcePath, const std::string& outputDir,
              int skipBlank, const std::function<void(const PlannedTile&)>& beforeTile,
              SplitResult& result) {
    TjHandle tj(tjInitTransform());
    if (!tj.handle) throw Error(std::string("No lossless split: ") + tjGetErrorStr2(nullptr));
    const IOParams tileRecord = TileRecord(result.source);
    const std::vector<uint8_t> shared =
        GetExifThumbnail(tileRecord) ? std::vector<uint8_t>() : MetadataSegments(tileRecord);
    int cutOptions = TJXOPT_CROP | TJXOPT_COPYNONE;
    if (result.source.jpeg.progressive) cutOptions |= TJXOPT_PROGRESSIVE;

    const std::span<const PlannedTile> tiles(result.plan.tiles);
    for (size_t first = 0; first < tiles.size(); first += kTilesPerTransform) {
        const std::span<const PlannedTile> group =
            tiles.subspan(first, std::min(kTilesPerTransform, tiles.size() - first));
        std::vector<tjtransform> cuts(group.size());
        for (size_t i = 0; i < group.size(); ++i) {
            const TileRect rect = group[i].Cut();
            cuts[i] = tjtransform{};
            cuts[i].op = TJXOP_NONE;
            cuts[i].options = cutOptions;
            cuts[i].r = {rect.x, rect.y, rect.width, rect.height};
        }
        TjBuffers out(group.size());
        if (tjTransform(tj.handle, source.data(), static_cast<unsigned long>(source.size()),
                        int(group.size()), out.data.data(), out.sizes.data(), cuts.data(), 0) != 0)
            throw Error("No lossless split of " + sourcePath + ": " + tjGetErrorStr2(tj.handle));
        for (size_t i = 0; i < group.size(); ++i) {
            beforeTile(group[i]);
            const std::string path = outputDir + group[i].fileName;
            Rgb colour;
            if (skipBlank >= 0 && CutIsBlank(out.data[i], out.sizes[i], skipBlank, colour)) {
                result.blanks.push_back({result.tiles.size(), colour});
                result.tiles.push_back(path);
                continue;
            }
            try {
                WriteFileBytes(path, TileFile(out.data[i], out.sizes[i], tileRecord, shared));
                WriteTileSidecars(path, result.format.sidecars, result.source.georeference,
                                  group[i].file.x, group[i].file.y);
            } catch (const std::bad_alloc&) {
                throw Error(texts::WithReason(texts::ImageSaveFailed(path), std::strerror(ENOMEM)));
            }
            result.tiles.push_back(path);
        }
    }
}

}  // namespace

std::string LosslessRefusal(const SplitOptions& options, const std::string& sourcePath) {
    if (std::string refusal = RefusalFor(ResolveTileFormat(options, sourcePath), sourcePath);
        !refusal.empty())
        return refusal;
    const std::unique_ptr<ImageReader> header = OpenImageReader(sourcePath);
    return header ? TurnRefusal(options.look, header->params().orientation) : std::string();
}

void SplitJpegLosslessly(const SplitOptions& options, const std::string& sourcePath,
                         const std::string& outputDir, ProgressMode progressMode,
                         ProgressSink& progress, SplitResult& result) {
    result = SplitResult();
    result.format = ResolveTileFormat(options, sourcePath);
    if (const std::string refusal = RefusalFor(result.format, sourcePath); !refusal.empty())
        throw Error("No lossless split: " + refusal);

    // The record a re-encoded tile would carry, read from the header: the pixels are not
    // needed.
    {
        const std::unique_ptr<ImageReader> reader = OpenImageReader(sourcePath);
        if (!reader) throw Error(texts::ImageLoadFailed(sourcePath));
        result.source = reader->params();
    }
    if (const std::string refusal = TurnRefusal(options.look, result.source.orientation);
        !refusal.empty())
        throw Error("No lossless split: " + refusal);
    ReadWorldFile(sourcePath, result.source);
    result.format.sidecars = TileSidecarExtensions(result.source.georeference,
                                                   result.format.extension, options.worldFile);
    const FileData source(sourcePath);
    CheckCoefficientsFit(source, sourcePath);
    JpegLayout layout;
    if (!LayoutOf(source.bytes(), layout))
        throw Error("No lossless split: the transform cannot read the sampling layout of " +
                    sourcePath);
    result.plan = PlanSplit(options, result.format, layout.width, layout.height, sourcePath);
    if (const std::string edge = OffGridEdge(result.plan, layout); !edge.empty())
        throw Error("No lossless split: " + edge);

    split_steps::BeginProgress(progress, progressMode, result.plan);
    {
        ProgressCloser closer(progress, progressMode == ProgressMode::OwnWindow);
        int64_t done = 0;
        progress.Pump();
        CutTiles(
            source.bytes(), sourcePath, outputDir, options.skipBlank,
            [&](const PlannedTile& tile) {
                if (tile.column == 1) progress.Pump();
                split_steps::TileDone(progress, progressMode, done);
            },
            result);
    }
    split_steps::FinishWithPage(options, sourcePath, outputDir, result);
}

}  // namespace sliceva
