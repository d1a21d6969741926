#include "split/manifest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "imaging/file_data.h"
#include "imaging/format_registry.h"
#include "imaging/image_io.h"
#include "imaging/resample.h"
#include "imaging/tile_writer.h"
#include "support/error.h"
#include "support/files.h"
#include "support/path_text.h"
#include "support/user_texts.h"

namespace sliceva {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char kManifestKind[] = "sliceva tile manifest";
constexpr int kManifestVersion = 1;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
struct DigestFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::string DirectoryOfFile(const std::string& path) {
    const fs::path parent = fs::absolute(fs::path(path)).parent_path();
    return parent.empty() ? std::string("/") : parent.string();
}

// `dir` relative to `base` when both lie below one root, else `dir` absolute.
std::string RelativeOrAbsolute(const std::string& dir, const std::string& base) {
    const fs::path target = fs::weakly_canonical(fs::absolute(dir));
    const fs::path relative = target.lexically_relative(fs::weakly_canonical(fs::absolute(base)));
    return relative.empty() ? target.string() : relative.string();
}

// Writes `text` under a temporary name beside `path` and renames it into place, so that
// no half-written manifest ever carries the final name.
void WriteWholeFile(const std::string& givenPath, const std::string& text) {
    const std::string path = fs::absolute(givenPath).string();
    MakeFileDir(path);
    PendingFile out(path);
    std::fwrite(text.data(), 1, text.size(), out.stream());
    out.Commit();
}

[[noreturn]] void RaiseBadManifest(const std::string& path, const std::string& what) {
    throw Error("Not a usable manifest \"" + path + "\": " + what);
}

}  // namespace

std::string Sha256OfFile(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(path.c_str(), "rb"));
    if (!in) RaiseCannotOpen(path, errno);
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw Error("SHA-256 is not available");
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), in.get());
        if (got > 0) EVP_DigestUpdate(context.get(), buffer.data(), got);
        if (got < buffer.size()) {
            if (std::ferror(in.get())) RaiseCannotOpen(path, errno ? errno : EIO);
            break;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

Manifest BuildManifest(const std::string& sourcePath, int sourceWidth, int sourceHeight,
                       const TileGrid& grid, const std::vector<std::string>& tiles, bool lossless,
                       const std::string& manifestPath) {
    Manifest m;
    m.sourcePath = fs::absolute(sourcePath).lexically_normal().string();
    std::error_code error;
    m.sourceSize = fs::file_size(sourcePath, error);
    if (error) RaiseCannotOpen(sourcePath, error.value());
    m.sourceSha256 = Sha256OfFile(sourcePath);
    m.sourceWidth = sourceWidth;
    m.sourceHeight = sourceHeight;
    m.grid = grid;
    m.lossless = lossless;
    if (!tiles.empty())
        m.tileDirectory =
            RelativeOrAbsolute(FileDirOf(tiles.front()), DirectoryOfFile(manifestPath));
    for (size_t i = 0; i < tiles.size(); ++i) {
        if (FileDirOf(tiles[i]) != FileDirOf(tiles.front()))
            throw Error("The tiles of one manifest lie in one directory: " + tiles[i]);
        ManifestTile t;
        t.name = FileNameOf(tiles[i], true);
        // The written list runs row by row through the grid.
        t.row = int(i / size_t(grid.ColumnCount)) + 1;
        t.column = int(i % size_t(grid.ColumnCount)) + 1;
        t.x = (t.column - 1) * grid.TileWidth;
        t.y = (t.row - 1) * grid.TileHeight;
        t.width = std::min(grid.TileWidth, sourceWidth - t.x);
        t.height = std::min(grid.TileHeight, sourceHeight - t.y);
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
    for (const ManifestTile& t : m.tiles)
        tiles.push_back({{"name", t.name},
                         {"row", t.row},
                         {"column", t.column},
                         {"x", t.x},
                         {"y", t.y},
                         {"width", t.width},
                         {"height", t.height},
                         {"format", t.format},
                         {"sha256", t.sha256}});
    const json doc = {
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
        {"tile_directory", m.tileDirectory},
        {"lossless", m.lossless},
        {"tiles", tiles},
    };
    // JSON holds Unicode text only; a file name in another encoding could not be found
    // again from the manifest, so it is refused rather than written altered.
    std::string text;
    try {
        text = doc.dump(2) + "\n";
    } catch (const json::exception&) {
        throw Error("A manifest names its files in UTF-8; a name here is not: " + manifestPath);
    }
    WriteWholeFile(manifestPath, text);
}

Manifest ReadManifest(const std::string& manifestPath) {
    std::string text;
    {
        const FileData file(manifestPath);
        text.assign(reinterpret_cast<const char*>(file.bytes().data()), file.bytes().size());
    }
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::exception& e) {
        RaiseBadManifest(manifestPath, e.what());
    }
    Manifest m;
    try {
        if (!doc.is_object() || doc.value("manifest", "") != kManifestKind)
            RaiseBadManifest(manifestPath, "it is not a sliceva tile manifest");
        if (doc.at("version").get<int>() != kManifestVersion)
            RaiseBadManifest(manifestPath, "version " + doc.at("version").dump() + " is not known");
        const json& source = doc.at("source");
        m.sourcePath = source.at("path").get<std::string>();
        m.sourceSize = source.at("size").get<uint64_t>();
        m.sourceSha256 = source.at("sha256").get<std::string>();
        m.sourceWidth = source.at("width").get<int>();
        m.sourceHeight = source.at("height").get<int>();
        const json& grid = doc.at("grid");
        m.grid.TileWidth = grid.at("tile_width").get<int32_t>();
        m.grid.TileHeight = grid.at("tile_height").get<int32_t>();
        m.grid.ColumnCount = grid.at("columns").get<int32_t>();
        m.grid.RowCount = grid.at("rows").get<int32_t>();
        m.tileDirectory = doc.at("tile_directory").get<std::string>();
        m.lossless = doc.value("lossless", false);
        for (const json& t : doc.at("tiles")) {
            ManifestTile tile;
            tile.name = t.at("name").get<std::string>();
            tile.row = t.at("row").get<int>();
            tile.column = t.at("column").get<int>();
            tile.x = t.at("x").get<int>();
            tile.y = t.at("y").get<int>();
            tile.width = t.at("width").get<int>();
            tile.height = t.at("height").get<int>();
            tile.format = t.at("format").get<std::string>();
            tile.sha256 = t.at("sha256").get<std::string>();
            m.tiles.push_back(std::move(tile));
        }
    } catch (const json::exception& e) {
        RaiseBadManifest(manifestPath, e.what());
    }

    // The rectangles must lie inside the source and every name be a plain file name, so
    // that a damaged or hostile manifest neither reaches outside its tile directory nor
    // asks for a canvas it does not describe.
    if (m.sourceWidth < 1 || m.sourceHeight < 1 ||
        !Bitmap::SizeAllowed(m.sourceWidth, m.sourceHeight))
        RaiseBadManifest(manifestPath, "the source size is out of range");
    for (const ManifestTile& t : m.tiles) {
        if (t.name.empty() || t.name == "." || t.name == ".." ||
            t.name.find('/') != std::string::npos)
            RaiseBadManifest(manifestPath, "the tile name \"" + t.name + "\" is not a file name");
        if (t.x < 0 || t.y < 0 || t.width < 1 || t.height < 1 || t.x > m.sourceWidth - t.width ||
            t.y > m.sourceHeight - t.height)
            RaiseBadManifest(manifestPath,
                             "the rectangle of " + t.name + " lies outside the source");
    }
    return m;
}

std::string TileDirectoryOf(const Manifest& manifest, const std::string& manifestPath) {
    fs::path dir(manifest.tileDirectory);
    if (dir.is_relative()) dir = fs::path(DirectoryOfFile(manifestPath)) / dir;
    return NormalizeDir(dir.lexically_normal().string());
}

void JoinTiles(const std::string& manifestPath, const std::string& givenOutput, bool verify) {
    const std::string outputPath = fs::absolute(givenOutput).string();
    const Manifest m = ReadManifest(manifestPath);
    if (m.tiles.empty()) throw Error("The manifest lists no tile: " + manifestPath);
    const Codec* writer = CodecForExtension(LowerAscii(FileExtOf(outputPath, true)));
    if (!writer || !writer->write)
        throw Error("No format is written under the extension of " + outputPath);

    // The covered area: tiles start at the origin and the grid may stop short of the
    // source's right and bottom edges.
    int width = 0, height = 0;
    for (const ManifestTile& t : m.tiles) {
        width = std::max(width, t.x + t.width);
        height = std::max(height, t.y + t.height);
    }
    const std::string dir = TileDirectoryOf(m, manifestPath);
    // The joined image never replaces the source or one of its own tiles.
    if (SameFile(outputPath, m.sourcePath))
        throw Error("The output is the source of the manifest: " + outputPath);
    for (const ManifestTile& t : m.tiles)
        if (SameFile(outputPath, dir + t.name))
            throw Error("The output is one of the tiles: " + outputPath);

    Bitmap canvas(width, height);
    canvas.fill(Rgb{255, 255, 255});
    IOParams record;
    for (size_t i = 0; i < m.tiles.size(); ++i) {
        const ManifestTile& t = m.tiles[i];
        const std::string path = dir + t.name;
        if (!PathExists(path)) throw Error("Tile missing: " + path);
        if (verify && Sha256OfFile(path) != t.sha256)
            throw Error("Tile changed since the split (its SHA-256 differs): " + path);
        const std::string format = DetectFormat(path);
        if (format != t.format)
            throw Error("Tile holds " + (format.empty() ? std::string("no known format") : format) +
                        " instead of " + t.format + ": " + path);
        Bitmap tile;
        IOParams params;
        if (!LoadImage(path, tile, params)) throw Error(texts::ImageLoadFailed(path));
        if (tile.width() != t.width || tile.height() != t.height)
            throw Error("Tile is " + std::to_string(tile.width()) + "x" +
                        std::to_string(tile.height()) + " instead of " + std::to_string(t.width) +
                        "x" + std::to_string(t.height) + ": " + path);
        if (i == 0) record = params;
        const Bitmap rgb = tile.format() == PixelFormat::Rgb24 ? Bitmap() : tile.toRgb24();
        const Bitmap& src = rgb.empty() ? tile : rgb;
        for (int y = 0; y < t.height; ++y)
            std::memcpy(canvas.row(t.y + y) + size_t(t.x) * 3, src.row(y), size_t(t.width) * 3);
    }

    // The joined image carries the tiles' file parameters, upright, with a thumbnail of
    // its own where they had one.
    record.orientation = 1;
    record.autoOrient = record.autoOrientTiff = record.autoOrientJpeg = false;
    if (GetExifThumbnail(record)) {
        const int thumbHeight = std::max(1, int(160LL * height / width));
        record.exif.thumbnail = ResampleTriangle(canvas, 160, thumbHeight);
    }
    MakeFileDir(outputPath);
    if (!SaveImage(outputPath, canvas, record)) throw Error(texts::ImageSaveFailed(outputPath));
}

}  // namespace sliceva
