#pragma once
// Tile grid geometry: the four numbers every split and every grid drawing starts from.
#include <cstdint>
#include <string>

namespace sliceva {

// The split-mode options of the option bar, as the texts the user typed.
struct SplitModeOptions {
    int page = 0;                    // 0 even split ("平均分割"), any other split by size
    std::string columns = "2";       // SpinEdit1 "横向块数"
    std::string rows = "2";          // SpinEdit2 "纵向块数"
    std::string tileWidth = "300";   // SpinEdit4 "宽度"
    std::string tileHeight = "300";  // SpinEdit5 "高度"
};

// The result of the last computation; owned by the caller (the main window holds one).
struct TileGrid {
    int32_t TileWidth = 0;
    int32_t TileHeight = 0;
    int32_t ColumnCount = 0;
    int32_t RowCount = 0;
};

// Reads a spin-edit text as the integer it spells; a text that is no integer reads as
// the field's minimum, 1.
int32_t SpinEditValue(const std::string& text);
// The same for a field whose minimum is `minimum`.
int32_t SpinEditValue(const std::string& text, int32_t minimum);

// Fills `grid` for an image of the given size, or raises Error. `path` only names the
// image in the messages. On an error the fields keep what they held before the check.
void ComputeGrid(const SplitModeOptions& options, int32_t imageWidth, int32_t imageHeight,
                 const std::string& path, TileGrid& grid);

}  // namespace sliceva
