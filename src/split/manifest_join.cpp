// The join: the tiles of a manifest back into one picture. Every tile is checked before
// the picture is allocated, and nothing the join reads can be its output.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "imaging/format_registry.h"
#include "imaging/image_io.h"
#include "imaging/image_stream.h"
#include "imaging/tile_writer.h"
#include "split/manifest.h"
#include "split/manifest_internal.h"
#include "support/error.h"
#include "support/files.h"
#include "support/output_gate.h"
#include "support/path_text.h"
#include "support/user_texts.h"

namespace sliceva {

namespace fs = std::filesystem;

namespace {

// The largest file a tile of its rectangle could need: every pixel in the plainest coding
// there is (16-bit samples with alpha written out as decimal text), and room for the
// record a file carries (EXIF, ICC profile, texts).
uint64_t TileFileLimit(const ManifestTile& t) {
    constexpr uint64_t kBytesPerPixel = 32;
    constexpr uint64_t kRecordRoom = uint64_t{64} << 20;
    return uint64_t(t.width) * uint64_t(t.height) * kBytesPerPixel + kRecordRoom;
}

// The joined picture never replaces what it is made from. A tree moved as a whole holds
// its source at another path than the recorded one: there the source is known by its
// recorded size and SHA-256.
void RefuseOutputOverInputs(const Manifest& m, const std::string& manifestPath,
                            const std::string& dir, const std::string& outputPath) {
    if (SameFile(outputPath, manifestPath))
        throw Error("The output is the manifest: " + outputPath);
    if (SameFile(outputPath, m.sourcePath))
        throw Error("The output is the source of the manifest: " + outputPath);
    for (const ManifestTile& t : m.tiles)
        if (SameFile(outputPath, dir + t.name))
            throw Error("The output is one of the tiles: " + outputPath);
    std::error_code error;
    if (!fs::is_regular_file(outputPath, error) || fs::file_size(outputPath, error) != m.sourceSize)
        return;
    if (Sha256OfFile(outputPath, m.sourceSize) == m.sourceSha256)
        throw Error("The output holds the source of the manifest (its size and SHA-256 match): " +
                    outputPath);
}

[[noreturn]] void RaiseWrongSize(const ManifestTile& t, int width, int height,
                                 const std::string& path) {
    throw Error("Tile is " + std::to_string(width) + "x" + std::to_string(height) + " instead of " +
                std::to_string(t.width) + "x" + std::to_string(t.height) + ": " + path);
}

// Everything about one tile that can be known without decoding its pixels: a regular file
// of a size its rectangle could need, with the recorded bytes (under `verify`), format and
// picture size.
void CheckTile(const ManifestTile& t, const std::string& path, bool verify) {
    if (!PathExists(path)) throw Error("Tile missing: " + path);
    const uint64_t limit = TileFileLimit(t);
    const uint64_t size = RegularFileSize(path);
    std::string sum;
    if (size <= limit && verify) sum = Sha256OfFile(path, limit);
    if (size > limit || (verify && sum.empty()))
        throw Error("Tile is larger than its rectangle could need (" + std::to_string(size) +
                    " bytes): " + path);
    if (verify && sum != t.sha256)
        throw Error("Tile changed since the split (its SHA-256 differs): " + path);
    const std::string format = DetectFormat(path);
    if (format != t.format)
        throw Error("Tile holds " + (format.empty() ? std::string("no known format") : format) +
                    " instead of " + t.format + ": " + path);
    std::string reason;
    const std::unique_ptr<ImageReader> header = OpenImageReader(path, &reason);
    if (!header) throw Error(texts::WithReason(texts::ImageLoadFailed(path), reason));
    if (header->width() != t.width || header->height() != t.height)
        RaiseWrongSize(t, header->width(), header->height(), path);
}

// The pixels of a tile past the source's edge hold the padding colour: exactly in a
// lossless format, near it in a JPEG, whose coding moves colours a little.
void CheckPadding(const Manifest& m, const ManifestTile& t, const Bitmap& pixels,
                  const std::string& path) {
    const int tolerance = t.format == "JPEG" ? 24 : 0;
    const uint8_t pad[3] = {m.cut.pad.red, m.cut.pad.green, m.cut.pad.blue};
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            if (t.x + x < m.sourceWidth && t.y + y < m.sourceHeight) continue;
            const uint8_t* p = pixels.row(y) + size_t(x) * 3;
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(p[c]) - int(pad[c])) > tolerance)
                    throw Error("Tile's padding is not the recorded colour at " +
                                std::to_string(x) + "," + std::to_string(y) + ": " + path);
        }
}

void FillCore(Bitmap& canvas, const TileRect& core, Rgb colour) {
    for (int y = core.y; y < core.y + core.height; ++y)
        for (int x = core.x; x < core.x + core.width; ++x) canvas.setPixel(x, y, colour);
}

}  // namespace

void JoinTiles(const std::string& manifestPath, const std::string& givenOutput, bool verify) {
    const std::string outputPath = fs::absolute(givenOutput).string();
    const Manifest m = ReadManifest(manifestPath);
    const FormatRow* writer = CodecForExtension(LowerAscii(FileExtOf(outputPath, true)));
    if (!writer || !writer->write)
        throw Error("No format is written under the extension of " + outputPath);
    const std::string dir = TileDirectoryOf(m, manifestPath);
    // The gate refuses every write onto what the join reads, whatever path leads there;
    // the checks below name the case in the message first.
    ProtectedInputs inputs;
    inputs.AddFile(manifestPath);
    inputs.AddFile(m.sourcePath);
    for (const ManifestTile& t : m.tiles)
        if (!t.blank) inputs.AddFile(dir + t.name);
    RefuseOutputOverInputs(m, manifestPath, dir, outputPath);
    for (const ManifestTile& t : m.tiles)
        if (!t.blank) CheckTile(t, dir + t.name, verify);

    // The area the cores cover, whose cells the manifest's checks made the tiles: a split
    // may stop short of the source's right and bottom edges.
    const TilePlan plan = PlanOfManifest(m);
    Bitmap canvas(plan.coveredWidth, plan.coveredHeight);
    IOParams record;
    bool recordTaken = false;
    for (const ManifestTile& t : m.tiles) {
        if (t.blank) {
            FillCore(canvas, t.core, *t.blank);
            continue;
        }
        const std::string path = dir + t.name;
        Bitmap tile;
        IOParams params;
        if (!LoadImage(path, tile, params)) throw Error(texts::ImageLoadFailed(path));
        // Checked again: the file may have been replaced since its header was read.
        if (tile.width() != t.width || tile.height() != t.height)
            RaiseWrongSize(t, tile.width(), tile.height(), path);
        if (!recordTaken) record = params;
        recordTaken = true;
        const Bitmap rgb = tile.format() == PixelFormat::Rgb24 ? Bitmap() : tile.toRgb24();
        const Bitmap& src = rgb.empty() ? tile : rgb;
        if (verify) CheckPadding(m, t, src, path);
        const int left = t.core.x - t.x, top = t.core.y - t.y;
        for (int y = 0; y < t.core.height; ++y)
            std::memcpy(canvas.row(t.core.y + y) + size_t(t.core.x) * 3,
                        src.row(top + y) + size_t(left) * 3, size_t(t.core.width) * 3);
    }

    // The joined image carries the tiles' file parameters, upright, with a thumbnail of
    // its own where they had one.
    record = TileRecord(record);
    RemakeThumbnail(record, canvas);
    MakeFileDir(outputPath);
    if (!SaveImage(outputPath, canvas, record)) throw Error(texts::ImageSaveFailed(outputPath));
}

}  // namespace sliceva
