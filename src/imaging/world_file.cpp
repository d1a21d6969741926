#include "imaging/world_file.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "imaging/file_data.h"
#include "support/error.h"
#include "support/files.h"
#include "support/path_text.h"

namespace sliceva {

namespace {

namespace fs = std::filesystem;

// Both are a few lines; anything larger is not one of them.
constexpr uintmax_t kMaxWorldFileBytes = 4096;
constexpr uintmax_t kMaxPrjBytes = 1 << 20;

// The extension of `path` as written, with its dot; "" when there is none.
std::string ExtensionAsWritten(const std::string& path) {
    return path.substr(path.size() - FileExtOf(path, true).size());
}

// `lower` in the case of `like`: world files of upper-case pictures are upper-case too.
std::string InCaseOf(const std::string& lower, const std::string& like) {
    return like != LowerAscii(like) && like == UpperAscii(like) ? UpperAscii(lower) : lower;
}

// The world file's usual extension beside a picture's: the first and last letters of the
// picture's and "w" (.jgw, .pgw, .tfw, ...), in the picture's case; "" for one too short.
std::string ShortWorldExtension(const std::string& ext) {
    return ext.size() >= 3 ? ext.substr(0, 2) + ext.back() + InCaseOf("w", ext) : std::string();
}

bool IsFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The whole text of a small regular file; raises naming it when it is larger than `limit`.
std::string SmallFileText(const std::string& path, uintmax_t limit, const char* what) {
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    if (!error && size > limit) throw Error("Not a " + std::string(what) + " \"" + path + "\"");
    const FileData data(path);
    return std::string(data.bytes().begin(), data.bytes().end());
}

std::array<double, 6> ParseWorldFile(const std::string& path, const std::string& text) {
    std::array<double, 6> numbers{};
    std::istringstream lines(text);
    std::string token;
    for (double& number : numbers) {
        if (!(lines >> token)) throw Error("Not a world file: \"" + path + "\"");
        const char* end = token.data() + token.size();
        const auto [stop, error] = std::from_chars(token.data(), end, number);
        if (error != std::errc() || stop != end || !std::isfinite(number))
            throw Error("Not a world file: \"" + path + "\"");
    }
    // A, B, D, E must span the plane, or no pixel has a place of its own.
    if (numbers[0] * numbers[3] - numbers[2] * numbers[1] == 0)
        throw Error("Not a world file: \"" + path + "\"");
    return numbers;
}

std::string NumberText(double value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, error == std::errc() ? end : text);
}

}  // namespace

std::string SidecarPath(const std::string& tilePath, const std::string& extension) {
    return tilePath.substr(0, tilePath.size() - FileExtOf(tilePath, true).size()) + extension;
}

void ReadWorldFile(const std::string& sourcePath, IOParams& record) {
    Georeference& geo = record.georeference;
    if (geo.hasTransform()) return;
    const std::string ext = ExtensionAsWritten(sourcePath);
    std::vector<std::string> names;
    if (ext.size() >= 3) names.push_back(ShortWorldExtension(ext));
    if (ext.size() >= 2) names.push_back(ext + InCaseOf("w", ext));
    names.push_back(InCaseOf(".wld", ext));
    for (const std::string& name : names) {
        const std::string path = SidecarPath(sourcePath, name);
        if (!IsFile(path)) continue;
        const std::array<double, 6> numbers =
            ParseWorldFile(path, SmallFileText(path, kMaxWorldFileBytes, "world file"));
        Georeference found = GeoreferenceFromWorldFile(numbers);
        // Keys of a GeoTIFF without a transform still say the coordinate system.
        found.keyDirectory = std::move(geo.keyDirectory);
        found.doubleParams = std::move(geo.doubleParams);
        found.asciiParams = std::move(geo.asciiParams);
        found.wkt = std::move(geo.wkt);
        geo = std::move(found);
        break;
    }
    if (!geo.hasTransform() || !geo.wkt.empty()) return;
    const std::string prj = SidecarPath(sourcePath, InCaseOf(".prj", ext));
    if (IsFile(prj)) geo.wkt = Trim(SmallFileText(prj, kMaxPrjBytes, "coordinate system file"));
}

std::vector<std::string> TileSidecarExtensions(const Georeference& geo,
                                               const std::string& tileExtension,
                                               bool worldFileForTiff) {
    if (!geo.hasTransform()) return {};
    const std::string ext = LowerAscii(tileExtension);
    if ((ext == ".tif" || ext == ".tiff") && !worldFileForTiff) return {};
    std::string world = ShortWorldExtension(ext);  // .tfw for .tif and .tiff alike
    if (world.empty()) world = ".wld";
    std::vector<std::string> extensions{InCaseOf(world, tileExtension)};
    if (!geo.wkt.empty()) extensions.push_back(InCaseOf(".prj", tileExtension));
    return extensions;
}

void WriteTileSidecars(const std::string& tilePath, const std::vector<std::string>& extensions,
                       const Georeference& source, int x, int y) {
    if (extensions.empty()) return;
    const Georeference tile = GeoreferenceForTile(source, x, y);
    for (const std::string& extension : extensions) {
        const std::string path = SidecarPath(tilePath, extension);
        if (LowerAscii(extension) == ".prj") {
            WriteTextFile(path, tile.wkt + "\n");
            continue;
        }
        std::string text;
        for (double number : WorldFileNumbers(tile)) text += NumberText(number) + "\n";
        WriteTextFile(path, text);
    }
}

}  // namespace sliceva
