#pragma once
// Tile grid geometry: the four numbers every split and every grid drawing starts from.
#include <cstddef>
#include <cstdint>
#include <string>

namespace sliceva {

enum class SplitMode {
    Even,    // "平均分割": a number of columns and rows
    BySize,  // "按尺寸分割": tiles of a size in pixels
};

// What the option bar's number fields hold at first: the window's fields start with these,
// the command line's flags default to them.
inline constexpr int32_t kDefaultCount = 2;       // "横向块数", "纵向块数"
inline constexpr int32_t kDefaultTileSide = 300;  // "宽度", "高度" in pixels
// The largest number those fields take: the window's fields stop there, the command
// line's flags refuse more.
inline constexpr int32_t kNumberFieldMax = 99999;

// What happens to a tile-size split's last column and row when the picture is not a whole
// number of tiles wide or high.
enum class EdgeRule {
    Keep,   // the narrower last column and row
    Shift,  // the last tile moves inward to full size, overlapping its neighbour
    Pad,    // the last tile is filled out to full size with the padding colour
    Drop,   // partial tiles are left out
};

// What an even split does with the pixels that the columns or rows do not divide evenly.
enum class RemainderRule {
    Drop,    // the last pixels stay out of every tile
    Spread,  // the first `width mod columns` columns (and rows) are one pixel wider
};

// How far every tile reaches into its neighbours, in pixels or in percent of the tile side.
struct Overlap {
    int x = 0, y = 0;
    bool percent = false;
    bool operator==(const Overlap&) const = default;
};

// The colour that fills a padded tile out to full size.
struct PadColour {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const PadColour&) const = default;
};

// The rules that turn the grid's cells into the rectangles the tile files hold. The
// defaults cut each file as its cell.
struct CutRules {
    Overlap overlap;
    EdgeRule edge = EdgeRule::Keep;
    PadColour pad;
    RemainderRule remainder = RemainderRule::Drop;
    bool operator==(const CutRules&) const = default;
};

// The split-mode options of the option bar, as the texts the user typed; the numbers they
// spell are read by NumberFieldValue when a grid is computed.
struct SplitModeOptions {
    SplitMode kind = SplitMode::Even;
    // Columns and rows of an even split ("横向块数", "纵向块数"). Their lengths also set the
    // width to which tile names pad the row and column numbers with zeros, in both modes:
    // "02" columns name the tiles pic_1_01, pic_1_02 ... (see RowNumberWidth below).
    std::string columnsText = std::to_string(kDefaultCount);
    std::string rowsText = std::to_string(kDefaultCount);
    // Tile size of a split by size ("宽度", "高度").
    std::string tileWidthText = std::to_string(kDefaultTileSide);
    std::string tileHeightText = std::to_string(kDefaultTileSide);
};

// The digits a tile name gives its row and column numbers, at the least: the lengths of
// the typed count texts.
inline size_t RowNumberWidth(const SplitModeOptions& options) { return options.rowsText.size(); }
inline size_t ColumnNumberWidth(const SplitModeOptions& options) {
    return options.columnsText.size();
}

// The result of the last computation; owned by the caller (the main window holds one).
struct TileGrid {
    int32_t TileWidth = 0;
    int32_t TileHeight = 0;
    int32_t ColumnCount = 0;
    int32_t RowCount = 0;
};

// Reads the text typed into a count or size field as the integer it spells, leniently: a
// text that is no integer reads as the field's minimum, 1.
int32_t NumberFieldValue(const std::string& text);
// The same for a field whose minimum is `minimum`.
int32_t NumberFieldValue(const std::string& text, int32_t minimum);

// Fills `grid` for an image of the given size, or raises Error. `path` only names the
// image in the messages. On an error the fields keep what they held before the check.
void ComputeGrid(const SplitModeOptions& options, int32_t imageWidth, int32_t imageHeight,
                 const std::string& path, TileGrid& grid);

}  // namespace sliceva
