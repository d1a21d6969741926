// Reading a manifest: nothing in it is trusted. Every number is checked to be an integer
// that fits before it sizes or places anything, so that a damaged or hostile file neither
// reaches outside its tile directory nor asks for a canvas its tiles do not fill.
#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "imaging/bitmap.h"
#include "split/manifest.h"
#include "split/manifest_internal.h"
#include "support/error.h"

namespace sliceva {

using nlohmann::json;

namespace {

// Takes the members of one manifest's JSON, refusing a value that is missing, of another
// type or out of range with a message that says where it is.
class ManifestFields {
public:
    explicit ManifestFields(const std::string& path) : path_(path) {}

    [[noreturn]] void Raise(const std::string& what) const { RaiseBadManifest(path_, what); }

    const json& Member(const json& object, const char* key, const std::string& where) const {
        if (!object.is_object()) Raise(where + " is not a JSON object");
        const auto found = object.find(key);
        if (found == object.end()) Raise(where + " has no \"" + key + "\"");
        return *found;
    }

    // Exact integers only: a fraction, a number beyond 64 bits (which JSON readers hold in
    // floating point) and text are refused, never converted.
    int64_t Whole(const json& object, const char* key, int64_t low, int64_t high,
                  const std::string& where) const {
        const json& value = Member(object, key, where);
        bool fits = false;
        int64_t number = 0;
        if (value.is_number_unsigned()) {
            const uint64_t u = value.get<uint64_t>();
            fits = high >= 0 && u <= uint64_t(high);
            number = fits ? int64_t(u) : 0;
        } else if (value.is_number_integer()) {
            number = value.get<int64_t>();
            fits = true;
        }
        if (!fits || number < low || number > high)
            Raise(where + ": \"" + key + "\" is " + Shown(value) + ", not a whole number from " +
                  std::to_string(low) + " to " + std::to_string(high));
        return number;
    }

    uint64_t Unsigned(const json& object, const char* key, const std::string& where) const {
        const json& value = Member(object, key, where);
        if (!value.is_number_unsigned())
            Raise(where + ": \"" + key + "\" is " + Shown(value) +
                  ", not a whole number of 0 or more");
        return value.get<uint64_t>();
    }

    std::string Text(const json& object, const char* key, const std::string& where) const {
        const json& value = Member(object, key, where);
        if (!value.is_string())
            Raise(where + ": \"" + key + "\" is " + Shown(value) + ", not a text");
        return value.get<std::string>();
    }

    std::string Sha256(const json& object, const char* key, const std::string& where) const {
        std::string text = Text(object, key, where);
        const bool hex = std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        });
        if (text.size() != 64 || !hex)
            Raise(where + ": \"" + key + "\" is " + Shown(object.at(key)) +
                  ", not a SHA-256 in lower-case hexadecimal");
        return text;
    }

private:
    // A value as it stood in the file, cut short: the message must stay readable.
    static std::string Shown(const json& value) {
        std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
        if (text.size() > 40) text = text.substr(0, 37) + "...";
        return text;
    }

    std::string path_;
};

void ReadSource(const ManifestFields& f, const json& doc, Manifest& m) {
    const json& source = f.Member(doc, "source", "the manifest");
    m.sourcePath = f.Text(source, "path", "the source");
    m.sourceSize = f.Unsigned(source, "size", "the source");
    m.sourceSha256 = f.Sha256(source, "sha256", "the source");
    m.sourceWidth = int(f.Whole(source, "width", 1, INT32_MAX, "the source"));
    m.sourceHeight = int(f.Whole(source, "height", 1, INT32_MAX, "the source"));
    if (!Bitmap::SizeAllowed(m.sourceWidth, m.sourceHeight))
        f.Raise("the source size " + std::to_string(m.sourceWidth) + "x" +
                std::to_string(m.sourceHeight) + " is out of range");
}

// Whether `count` cells of `cell` pixels cover a side of `side` pixels as a split's grid
// does: by size, the last cell holds at least one pixel and is cut short at the edge; an
// even split leaves fewer pixels out than it has cells.
bool GridCovers(int64_t side, int64_t cell, int64_t count) {
    const int64_t covered = std::min(count * cell, side);
    return (count - 1) * cell < side && side - covered < count;
}

// The index of `name` in `names`, or a refusal naming the key.
template <size_t N>
int NameIndex(const ManifestFields& f, const json& cut, const char* key,
              const char* const (&names)[N]) {
    const std::string name = f.Text(cut, key, "the cut");
    for (size_t i = 0; i < N; ++i)
        if (name == names[i]) return int(i);
    f.Raise("the cut's \"" + std::string(key) + "\" \"" + name.substr(0, 40) + "\" is not known");
}

Rgb ReadColour(const ManifestFields& f, const json& value, const std::string& what) {
    if (!value.is_array() || value.size() != 3) f.Raise(what + " is not [red, green, blue]");
    uint8_t channels[3] = {};
    for (size_t i = 0; i < 3; ++i) {
        if (!value[i].is_number_unsigned() || value[i].get<uint64_t>() > 255)
            f.Raise(what + " is not [red, green, blue]");
        channels[i] = uint8_t(value[i].get<uint64_t>());
    }
    return {channels[0], channels[1], channels[2]};
}

// The mode and cut rules of a version 2 manifest, and a grid that is the one they make of the
// source: from there the plan gives every tile's rectangles.
void ReadCut(const ManifestFields& f, const json& doc, Manifest& m) {
    const json& cut = f.Member(doc, "cut", "the manifest");
    m.mode = SplitMode(NameIndex(f, cut, "mode", kModeNames));
    m.cut.overlap.x = int(f.Whole(cut, "overlap_x", 0, m.grid.TileWidth - 1, "the cut"));
    m.cut.overlap.y = int(f.Whole(cut, "overlap_y", 0, m.grid.TileHeight - 1, "the cut"));
    m.cut.edge = EdgeRule(NameIndex(f, cut, "edge", kEdgeNames));
    m.cut.remainder = RemainderRule(NameIndex(f, cut, "remainder", kRemainderNames));
    const Rgb pad = ReadColour(f, f.Member(cut, "padding", "the cut"), "the cut's \"padding\"");
    m.cut.pad = {pad.r, pad.g, pad.b};
    SplitModeOptions mode;
    mode.kind = m.mode;
    mode.columnsText = std::to_string(m.grid.ColumnCount);
    mode.rowsText = std::to_string(m.grid.RowCount);
    mode.tileWidthText = std::to_string(m.grid.TileWidth);
    mode.tileHeightText = std::to_string(m.grid.TileHeight);
    TileGrid made;
    try {
        made = PlanGrid(mode, m.cut, m.sourceWidth, m.sourceHeight, m.sourcePath);
    } catch (const Error& e) {
        f.Raise(e.what());
    }
    if (made.TileWidth != m.grid.TileWidth || made.TileHeight != m.grid.TileHeight ||
        made.ColumnCount != m.grid.ColumnCount || made.RowCount != m.grid.RowCount)
        f.Raise("the grid is not the one its cut makes of the source");
}

void ReadGrid(const ManifestFields& f, const json& doc, Manifest& m, int version) {
    const json& grid = f.Member(doc, "grid", "the manifest");
    m.grid.TileWidth = int32_t(f.Whole(grid, "tile_width", 1, INT32_MAX, "the grid"));
    m.grid.TileHeight = int32_t(f.Whole(grid, "tile_height", 1, INT32_MAX, "the grid"));
    m.grid.ColumnCount = int32_t(f.Whole(grid, "columns", 1, m.sourceWidth, "the grid"));
    m.grid.RowCount = int32_t(f.Whole(grid, "rows", 1, m.sourceHeight, "the grid"));
    if (version >= 2) return ReadCut(f, doc, m);
    if (!GridCovers(m.sourceWidth, m.grid.TileWidth, m.grid.ColumnCount))
        f.Raise("the grid's " + std::to_string(m.grid.ColumnCount) + " columns of " +
                std::to_string(m.grid.TileWidth) + " pixels do not cover a source " +
                std::to_string(m.sourceWidth) + " pixels wide");
    if (!GridCovers(m.sourceHeight, m.grid.TileHeight, m.grid.RowCount))
        f.Raise("the grid's " + std::to_string(m.grid.RowCount) + " rows of " +
                std::to_string(m.grid.TileHeight) + " pixels do not cover a source " +
                std::to_string(m.sourceHeight) + " pixels high");
}

TileRect ReadRect(const ManifestFields& f, const json& t, const std::string& where) {
    return {int(f.Whole(t, "x", 0, INT32_MAX, where)), int(f.Whole(t, "y", 0, INT32_MAX, where)),
            int(f.Whole(t, "width", 1, INT32_MAX, where)),
            int(f.Whole(t, "height", 1, INT32_MAX, where))};
}

ManifestTile ReadTile(const ManifestFields& f, const json& t, const Manifest& m,
                      const TilePlan& plan, int version, const std::string& where) {
    ManifestTile tile;
    tile.name = f.Text(t, "name", where);
    if (tile.name.empty() || tile.name == "." || tile.name == ".." ||
        tile.name.find_first_of(std::string("/\0", 2)) != std::string::npos)
        f.Raise("the tile name \"" + tile.name + "\" is not a file name");
    tile.row = int(f.Whole(t, "row", 1, m.grid.RowCount, where));
    tile.column = int(f.Whole(t, "column", 1, m.grid.ColumnCount, where));
    const TileRect file = ReadRect(f, t, where);
    tile.x = file.x;
    tile.y = file.y;
    tile.width = file.width;
    tile.height = file.height;
    const PlannedTile& planned = plan.Row(tile.row)[size_t(tile.column - 1)];
    // A padded file reaches past the source; the plan says by how much.
    if (version < 2 &&
        (tile.x > m.sourceWidth - tile.width || tile.y > m.sourceHeight - tile.height))
        f.Raise("the rectangle of " + tile.name + " lies outside the source");
    tile.core = version < 2 ? file : ReadRect(f, f.Member(t, "core", where), where + "'s core");
    if (file != planned.file || tile.core != planned.core)
        f.Raise("the rectangle of " + tile.name + " is not its cell of the grid (row " +
                std::to_string(tile.row) + ", column " + std::to_string(tile.column) + ")");
    // A tile left out as blank has no file: the colour it was blank in stands for it.
    if (version >= 2 && t.contains("blank")) {
        tile.blank = ReadColour(f, t["blank"], where + "'s \"blank\"");
        return tile;
    }
    tile.format = f.Text(t, "format", where);
    tile.sha256 = f.Sha256(t, "sha256", where);
    return tile;
}

// One tile on every cell of the grid, each with that cell's rectangle: so the tiles cover
// the grid's area without a gap or an overlap.
void ReadTiles(const ManifestFields& f, const json& doc, Manifest& m, int version) {
    const json& tiles = f.Member(doc, "tiles", "the manifest");
    if (!tiles.is_array()) f.Raise("\"tiles\" is not a list");
    const uint64_t cells = uint64_t(m.grid.ColumnCount) * uint64_t(m.grid.RowCount);
    if (tiles.size() != cells)
        f.Raise("tiles listed: " + std::to_string(tiles.size()) + "; cells of the grid (" +
                std::to_string(m.grid.ColumnCount) + " x " + std::to_string(m.grid.RowCount) +
                "): " + std::to_string(cells));
    // The rectangles a split along this grid gives its tiles; the list's length bounds it.
    const TilePlan plan = PlanOfManifest(m);
    std::vector<bool> taken(cells, false);
    m.tiles.reserve(tiles.size());
    for (size_t i = 0; i < tiles.size(); ++i) {
        ManifestTile tile =
            ReadTile(f, tiles[i], m, plan, version, "tile " + std::to_string(i + 1));
        const uint64_t cell =
            uint64_t(tile.row - 1) * uint64_t(m.grid.ColumnCount) + uint64_t(tile.column - 1);
        if (taken[cell])
            f.Raise("two tiles lie on row " + std::to_string(tile.row) + ", column " +
                    std::to_string(tile.column));
        taken[cell] = true;
        m.tiles.push_back(std::move(tile));
    }
}

}  // namespace

Manifest ReadManifest(const std::string& manifestPath) {
    std::string text;
    const bool whole =
        ReadRegularFile(manifestPath, kMaxManifestBytes, [&](const uint8_t* bytes, size_t size) {
            text.append(reinterpret_cast<const char*>(bytes), size);
        });
    if (!whole)
        RaiseBadManifest(manifestPath, "it is larger than a manifest can be (" +
                                           std::to_string(kMaxManifestBytes >> 20) + " MB)");
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::exception& e) {
        RaiseBadManifest(manifestPath, e.what());
    }
    const ManifestFields f(manifestPath);
    if (!doc.is_object() || !doc.contains("manifest") || doc.at("manifest") != kManifestKind)
        f.Raise("it is not a sliceva tile manifest");
    const json& version = f.Member(doc, "version", "the manifest");
    if (!version.is_number_integer() || version < 1 || version > kManifestVersion)
        f.Raise("version " +
                version.dump(-1, ' ', false, json::error_handler_t::replace).substr(0, 40) +
                " is not known");
    Manifest m;
    ReadSource(f, doc, m);
    ReadGrid(f, doc, m, version.get<int>());
    m.tileDirectory = f.Text(doc, "tile_directory", "the manifest");
    if (doc.contains("lossless")) {
        if (!doc.at("lossless").is_boolean()) f.Raise("\"lossless\" is neither true nor false");
        m.lossless = doc.at("lossless").get<bool>();
    }
    ReadTiles(f, doc, m, version.get<int>());
    return m;
}

}  // namespace sliceva
