#pragma once
// Builds every level of a pyramid from the picture's rows, top to bottom, in memory that
// follows the picture's width: each level holds one row of tiles (with their overlap) and
// one row waiting for its pair, and hands a tile out as soon as its last row arrives.
#include <cstdint>
#include <functional>
#include <vector>

#include "imaging/bitmap.h"
#include "pyramid/pyramid_layout.h"

namespace sliceva {

// Reduces two rows of `width` pixels (24-bit RGB) to one of (width + 1) / 2: each pixel the
// rounded mean of a 2x2 box, the last column of an odd width paired with itself.
void ReduceRowPair(const uint8_t* upper, const uint8_t* lower, int width, uint8_t* out);

class LevelBuilder {
public:
    // Receives a finished tile of a kept level; `tile` is the tile's own copy.
    using TileOut = std::function<void(int level, int column, int row, Bitmap tile)>;

    LevelBuilder(const std::vector<LevelSize>& levels, TileCut cut,
                 std::function<bool(int level)> keeps, TileOut out);

    // Takes the picture's next rows: a 24-bit RGB band as wide as the picture.
    void AddRows(const Bitmap& band);
    // After the picture's last row: the bottom rows of levels with an odd height.
    void Finish();

private:
    struct Level {
        LevelSize size;
        bool kept = false;
        Bitmap rows;                   // the rows of the current row of tiles not yet cut
        int top = 0;                   // the level's row that rows' first row holds
        int held = 0;                  // rows held in `rows`
        int tileRow = 0;               // the next row of tiles to cut
        int received = 0;              // rows received so far
        std::vector<uint8_t> waiting;  // an even row waiting for the odd row below it
    };
    void Push(size_t level, const uint8_t* row);
    void CutRow(Level& level, size_t index);

    std::vector<Level> levels_;
    TileCut cut_;
    TileOut out_;
    std::vector<std::vector<uint8_t>> reduced_;  // one row of scratch per level
};

}  // namespace sliceva
