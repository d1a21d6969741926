/*
 * Records a finished split as a JSON manifest and turns a read manifest back into a plan and a
 * tile directory. BuildManifest walks the result's tiles alongside the plan's tiles, hashing the
 * source and each written tile. Blank tiles get their colour instead of a hash. WriteManifest
 * serializes the result and replaces the target file whole. Hashing goes through ReadRegularFile,
 * which streams a regular file in 1 MiB reads under a byte limit into OpenSSL's SHA-256. The tile
 * directory is stored relative to the manifest's path, so TileDirectoryOf must be given that same
 * path to find the tiles again.
 */
#include "split/manifest.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "imaging/image_io.h"
#include "split/manifest_internal.h"
#include "support/error.h"
#include "support/files.h"
#include "support/path_text.h"

namespace sliceva {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Deleter for the digest context, so it is freed even when ReadRegularFile raises in the middle of
// hashing.
struct DigestFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Closes a descriptor on every way out.
struct DescriptorCloser {
    // Owns the descriptor from OpenSizedRegularFile for the rest of the enclosing scope.
    int fd;
    ~DescriptorCloser() { ::close(fd); }
};

// OpenRegularFile, telling the file's size as well.
int OpenSizedRegularFile(const std::string& path, uint64_t& size) {
    const int fd = OpenRegularFile(path);
    struct stat st {};
    // No DescriptorCloser holds the descriptor yet, so it is closed here by hand. errno is saved
    // first because close may overwrite it.
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        RaiseCannotOpen(path, error);
    }
    size = uint64_t(st.st_size);
    return fd;
}

std::string DirectoryOfFile(const std::string& path) {
    const fs::path parent = fs::absolute(fs::path(path)).parent_path();
    // Falls back to the root when the absolute path yields no parent.
    return parent.empty() ? std::string("/") : parent.string();
}

// `dir` relative to `base` when both lie below one root, else `dir` absolute.
std::string RelativeOrAbsolute(const std::string& dir, const std::string& base) {
    // Both sides are made absolute and symlink-resolved before comparing. For example, dir
    // "/t/tiles" against base "/t/out" gives "../tiles". lexically_relative returns empty when no
    // relative path exists, and then the absolute target is kept.
    const fs::path target = fs::weakly_canonical(fs::absolute(dir));
    const fs::path relative = target.lexically_relative(fs::weakly_canonical(fs::absolute(base)));
    return relative.empty() ? target.string() : relative.string();
}

// Writes `text` under a temporary name beside `path` and renames it into place, so that
// no half-written manifest ever carries the final name.
void WriteWholeFile(const std::string& givenPath, const std::string& text) {
    // Made absolute once, so the directory created and the file written name the same place.
    const std::string path = fs::absolute(givenPath).string();
    MakeFileDir(path);
    WriteTextFile(path, text);
}

}  // namespace

void RaiseBadManifest(const std::string& path, const std::string& what) {
    throw Error("Not a usable manifest \"" + path + "\": " + what);
}

// Feeds the file to `take` chunk by chunk and returns true at end of file. It returns false once
// more than `limit` bytes are seen. By then `take` may already have received part of the file, so
// a caller must discard what it gathered.
bool ReadRegularFile(const std::string& path, uint64_t limit,
                     const std::function<void(const uint8_t*, size_t)>& take) {
    uint64_t size = 0;
    const DescriptorCloser file{OpenSizedRegularFile(path, size)};
    // The size from fstat refuses an oversized file before any read.
    if (size > limit) return false;
    std::vector<uint8_t> buffer(size_t{1} << 20);
    // Counted as read, not trusted from the size: a file that grows meanwhile stops at the limit.
    uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer.data(), buffer.size());
        if (got < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR) continue;
            RaiseCannotOpen(path, errno);
        }
        if (got == 0) return true;
        total += uint64_t(got);
        if (total > limit) return false;
        take(buffer.data(), size_t(got));
    }
}

// Opening checks that the file is regular; the descriptor closes on return.
uint64_t RegularFileSize(const std::string& path) {
    uint64_t size = 0;
    const DescriptorCloser file{OpenSizedRegularFile(path, size)};
    return size;
}

std::string Sha256OfFile(const std::string& path, uint64_t maxBytes) {
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw Error("SHA-256 is not available");
    const bool whole = ReadRegularFile(path, maxBytes, [&](const uint8_t* bytes, size_t size) {
        EVP_DigestUpdate(context.get(), bytes, size);
    });
    // A file over `maxBytes` yields the empty string, never a partial digest.
    if (!whole) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    // Each digest byte becomes two lower-case hex digits, e.g. 0xA7 gives "a7"; SHA-256's 32 bytes
    // give 64 characters.
    for (unsigned i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

Manifest BuildManifest(const std::string& sourcePath, const SplitResult& result, bool lossless,
                       const std::string& manifestPath) {
    const TilePlan& plan = result.plan;
    const std::vector<std::string>& tiles = result.tiles;
    // Each written tile is matched with plan.tiles at the same index, so extra tiles would index
    // past the plan.
    if (tiles.size() > plan.tiles.size())
        throw Error("More tiles were written than the split plans: " + tiles.back());
    Manifest m;
    m.sourcePath = fs::absolute(sourcePath).lexically_normal().string();
    std::error_code error;
    m.sourceSize = fs::file_size(sourcePath, error);
    if (error) RaiseCannotOpen(sourcePath, error.value());
    // The source is hashed without a size limit.
    m.sourceSha256 = Sha256OfFile(sourcePath);
    m.sourceWidth = plan.sourceWidth;
    m.sourceHeight = plan.sourceHeight;
    m.grid = plan.grid;
    m.mode = plan.mode;
    m.cut = plan.cut;
    m.lossless = lossless;
    m.georeference = result.source.georeference;
    // The first tile's directory stands for all tiles; the loop below refuses any tile elsewhere.
    if (!tiles.empty())
        m.tileDirectory =
            RelativeOrAbsolute(FileDirOf(tiles.front()), DirectoryOfFile(manifestPath));
    // result.blanks is walked in step with the tiles, so its indices must rise. A blank whose
    // index is skipped is never matched, and that tile is then checked as a written file.
    auto blank = result.blanks.begin();
    for (size_t i = 0; i < tiles.size(); ++i) {
        if (FileDirOf(tiles[i]) != FileDirOf(tiles.front()))
            throw Error("The tiles of one manifest lie in one directory: " + tiles[i]);
        ManifestTile t;
        t.name = FileNameOf(tiles[i], true);
        // The written list runs in the plan's order.
        const PlannedTile& planned = plan.tiles[i];
        t.row = planned.row;
        t.column = planned.column;
        t.x = planned.file.x;
        t.y = planned.file.y;
        t.width = planned.file.width;
        t.height = planned.file.height;
        t.core = planned.core;
        // A blank tile gets its colour, and no file check or hash.
        if (blank != result.blanks.end() && blank->index == i) {
            t.blank = (blank++)->colour;
            m.tiles.push_back(std::move(t));
            continue;
        }
        // A tile no writer served is listed, but there is no file to describe.
        std::error_code missing;
        // A missing or non-regular file and an unrecognised format raise the same error.
        if (!fs::is_regular_file(tiles[i], missing))
            throw Error("No tile file of a known format was written: " + tiles[i]);
        t.format = DetectFormat(tiles[i]);
        if (t.format.empty())
            throw Error("No tile file of a known format was written: " + tiles[i]);
        t.sha256 = Sha256OfFile(tiles[i]);
        m.tiles.push_back(std::move(t));
    }
    return m;
}

void WriteManifest(const Manifest& m, const std::string& manifestPath) {
    json tiles = json::array();
    for (const ManifestTile& t : m.tiles) {
        json tile = {{"name", t.name},
                     {"row", t.row},
                     {"column", t.column},
                     {"x", t.x},
                     {"y", t.y},
                     {"width", t.width},
                     {"height", t.height},
                     {"core",
                      {{"x", t.core.x},
                       {"y", t.core.y},
                       {"width", t.core.width},
                       {"height", t.core.height}}}};
        // A blank tile has no file to describe: its colour stands for it.
        if (t.blank) {
            // The colour is written as a three-number array [r, g, b].
            tile["blank"] = {t.blank->r, t.blank->g, t.blank->b};
        } else {
            tile["format"] = t.format;
            tile["sha256"] = t.sha256;
        }
        tiles.push_back(std::move(tile));
    }
    json doc = {
        {"manifest", kManifestKind},
        {"version", kManifestVersion},
        {"source",
         {{"path", m.sourcePath},
          {"size", m.sourceSize},
          {"sha256", m.sourceSha256},
          {"width", m.sourceWidth},
          {"height", m.sourceHeight}}},
        {"grid",
         {{"tile_width", m.grid.TileWidth},
          {"tile_height", m.grid.TileHeight},
          {"columns", m.grid.ColumnCount},
          {"rows", m.grid.RowCount}}},
        {"cut",
         {{"mode", kModeNames[int(m.mode)]},
          {"overlap_x", m.cut.overlap.x},
          {"overlap_y", m.cut.overlap.y},
          {"edge", kEdgeNames[int(m.cut.edge)]},
          {"padding", {m.cut.pad.red, m.cut.pad.green, m.cut.pad.blue}},
          {"remainder", kRemainderNames[int(m.cut.remainder)]}}},
        {"tile_directory", m.tileDirectory},
        {"lossless", m.lossless},
        {"tiles", tiles},
    };
    // The six numbers of a world file (A, D, B, E, C, F: C and F the centre of the top-left
    // pixel) with the coordinate system, for whoever places the tiles again.
    if (m.georeference.hasTransform())
        doc["georeference"] = {{"transform", WorldFileNumbers(m.georeference)},
                               {"wkt", m.georeference.wkt}};
    // JSON holds Unicode text only; a file name in another encoding could not be found
    // again from the manifest, so it is refused rather than written altered.
    std::string text;
    try {
        // nlohmann's dump raises on a string that is not valid UTF-8; that happens before any file
        // is written.
        text = doc.dump(2) + "\n";
    } catch (const json::exception&) {
        throw Error("A manifest names its files in UTF-8; a name here is not: " + manifestPath);
    }
    WriteWholeFile(manifestPath, text);
}

TilePlan PlanOfManifest(const Manifest& m) {
    SplitModeOptions mode;
    mode.kind = m.mode;
    // Only the mode's kind is taken from the manifest; its other options keep their defaults.
    return PlanUnnamedTiles(m.grid, m.sourceWidth, m.sourceHeight, mode, m.cut);
}

std::string TileDirectoryOf(const Manifest& manifest, const std::string& manifestPath) {
    fs::path dir(manifest.tileDirectory);
    // A relative directory is resolved against the manifest's own directory, matching how
    // RelativeOrAbsolute built it.
    if (dir.is_relative()) dir = fs::path(DirectoryOfFile(manifestPath)) / dir;
    return NormalizeDir(dir.lexically_normal().string());
}

}  // namespace sliceva
