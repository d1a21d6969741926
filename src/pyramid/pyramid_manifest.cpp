/*
 * Writes a run's manifest as indented JSON: the source's absolute path and full size, the layout's
 * name, the cut and the tile format, one entry per level with its grid, one entry per tile in the
 * order cut, and the skipped paths.
 */
#include "pyramid/pyramid_manifest.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/files.h"

namespace sliceva {
namespace {

const char* LayoutName(PyramidLayoutKind kind) {
    for (const PyramidLayoutNameEntry& entry : kPyramidLayoutNames)
        if (entry.kind == kind) return entry.name;
    // A kind missing from the name table is written as an empty name.
    return "";
}

}  // namespace

void WritePyramidManifest(const PyramidOptions& options, const std::string& sourcePath,
                          const PyramidResult& result, const std::string& manifestPath) {
    using nlohmann::json;
    json levels = json::array();
    const std::vector<LevelSize>& sizes = result.levels;
    // Each level's columns and rows come from the options' cut, the same cut BuildPyramid copies
    // into the shape, so they agree with the tiles listed.
    for (size_t level = 0; level < sizes.size(); ++level)
        levels.push_back({{"level", level},
                          {"width", sizes[level].width},
                          {"height", sizes[level].height},
                          {"columns", options.cut.Count(sizes[level].width)},
                          {"rows", options.cut.Count(sizes[level].height)}});
    json tiles = json::array();
    for (const PyramidTile& tile : result.cut)
        tiles.push_back({{"path", tile.path},
                         {"level", tile.level},
                         {"column", tile.column},
                         {"row", tile.row},
                         {"x", tile.x},
                         {"y", tile.y},
                         {"width", tile.width},
                         {"height", tile.height}});
    // "archive" is JSON null for a tree; the source size falls back to 0 when no levels were
    // recorded.
    const json manifest = {
        {"pyramid", 1},
        {"source",
         {{"path", std::filesystem::absolute(sourcePath).lexically_normal().string()},
          {"width", sizes.empty() ? 0 : sizes.front().width},
          {"height", sizes.empty() ? 0 : sizes.front().height}}},
        {"layout", LayoutName(options.layout)},
        {"tile", options.cut.tile},
        {"overlap", options.cut.overlap},
        {"format", options.extension.substr(1)},
        {"archive", result.archive.empty() ? json() : json(result.archive)},
        {"levels", levels},
        {"tiles", tiles},
        {"skipped", result.skipped}};
    WriteTextFile(manifestPath, manifest.dump(2) + "\n");
}

}  // namespace sliceva
