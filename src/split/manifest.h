#pragma once
// The manifest of a split: a JSON file that names the source (path, size, SHA-256), the
// grid and every tile (file name, rectangle, format, SHA-256), and the join that puts the
// tiles of a manifest back into one image.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/georeference.h"
#include "split/grid.h"
#include "split/tile_export.h"
#include "split/tile_plan.h"

namespace sliceva {

struct ManifestTile {
    std::string name;  // file name inside the tile directory
    int row = 0, column = 0;
    int x = 0, y = 0, width = 0, height = 0;  // the rectangle its file holds (see PlannedTile)
    TileRect core;                            // the cell of the grid it stands for
    std::string format;                       // file type of its content ("JPEG", "PNG", ...)
    std::string sha256;                       // lower-case hexadecimal
    // Set for a tile left out as blank: no file, no format and no hash; the join fills its
    // core with this colour.
    std::optional<Rgb> blank;
};

struct Manifest {
    std::string sourcePath;  // absolute
    uint64_t sourceSize = 0;
    std::string sourceSha256;
    int sourceWidth = 0, sourceHeight = 0;
    TileGrid grid;
    // How the cells were cut into files; a version 1 manifest knows the defaults only. The
    // overlap is in pixels.
    SplitMode mode = SplitMode::Even;
    CutRules cut;
    // Where the tiles are: relative to the manifest's own directory where that is
    // possible, so that a tree moved as a whole still joins; otherwise absolute.
    std::string tileDirectory;
    bool lossless = false;
    std::vector<ManifestTile> tiles;
    Georeference georeference;  // the source's place on the map, where it has one
};

// The SHA-256 of a regular file's bytes in lower-case hexadecimal, or "" when it holds more
// than `maxBytes`. Raises "Cannot open file ..." when it cannot be read or is no regular
// file (a pipe, a device, a directory).
std::string Sha256OfFile(const std::string& path, uint64_t maxBytes = UINT64_MAX);

// The manifest of a finished split: the result's tiles, listed in the written order as
// SplitImageToFiles lists them, are one for each of the plan's tiles from the first; the blank
// ones are described by their colour. Hashes the source and every tile written; the manifest
// will be written to `manifestPath`, against which the tile directory is made relative.
Manifest BuildManifest(const std::string& sourcePath, const SplitResult& result, bool lossless,
                       const std::string& manifestPath);

// The plan a manifest's grid and cut rules make: every tile's core and file rectangle.
TilePlan PlanOfManifest(const Manifest& manifest);

// Writes the manifest as JSON under a temporary name and renames it into place. Raises
// "Cannot create file ..." when it cannot be written.
void WriteManifest(const Manifest& manifest, const std::string& manifestPath);

// A manifest is small: a file larger than this is refused unread.
inline constexpr uint64_t kMaxManifestBytes = uint64_t{32} << 20;

// Reads a manifest and checks every value before anything is sized by it: integers that
// fit, a source within the picture limits, a grid that covers it as a split's grid does
// and one tile on each of its cells, with that cell's rectangle. Raises Error naming the
// file and what is wrong with it.
Manifest ReadManifest(const std::string& manifestPath);

// The directory that holds the tiles of a manifest read from `manifestPath` (ends in '/').
std::string TileDirectoryOf(const Manifest& manifest, const std::string& manifestPath);

// Puts the tiles of the manifest at `manifestPath` back together into `outputPath`, in
// the format its extension selects, covering the area of the source the tiles' cores cover.
// Refuses an output that is the manifest, its source or one of its tiles, or a file that
// holds the source's recorded size and SHA-256 (the source of a tree moved elsewhere).
// Checks that every tile is a regular file no larger than its rectangle could need, holds
// the recorded format and has its rectangle's size, and with `verify` that its bytes still
// have the recorded SHA-256 and its padding the recorded colour; raises Error naming the
// first tile that fails, before anything is written. Each tile gives the joined picture its
// core: the overlap and padding of its file are left out.
void JoinTiles(const std::string& manifestPath, const std::string& outputPath, bool verify);

}  // namespace sliceva
