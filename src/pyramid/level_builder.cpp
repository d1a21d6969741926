#include "pyramid/level_builder.h"

#include <algorithm>
#include <cstring>

namespace sliceva {

// A plain mean of the stored sRGB values, not of linear light: it is what libvips and the
// viewers' own reductions do, so our levels match theirs, and it needs no conversion of a
// picture whose profile is not sRGB (its values stay in its own space, the profile still
// describing them).
void ReduceRowPair(const uint8_t* upper, const uint8_t* lower, int width, uint8_t* out) {
    const int pairs = width / 2;
    for (int x = 0; x < pairs; ++x) {
        const uint8_t* a = upper + 6 * x;
        const uint8_t* b = lower + 6 * x;
        for (int c = 0; c < 3; ++c)
            out[3 * x + c] = uint8_t((a[c] + a[c + 3] + b[c] + b[c + 3] + 2) >> 2);
    }
    if (width % 2) {
        const uint8_t* a = upper + 3 * (width - 1);
        const uint8_t* b = lower + 3 * (width - 1);
        for (int c = 0; c < 3; ++c) out[3 * pairs + c] = uint8_t((2 * a[c] + 2 * b[c] + 2) >> 2);
    }
}

LevelBuilder::LevelBuilder(const std::vector<LevelSize>& levels, TileCut cut,
                           std::function<bool(int level)> keeps, TileOut out)
    : cut_(cut), out_(std::move(out)) {
    for (size_t i = 0; i < levels.size(); ++i) {
        Level level;
        level.size = levels[i];
        level.kept = keeps(int(i));
        if (level.kept)
            level.rows =
                Bitmap(level.size.width, std::min(level.size.height, cut_.tile + 2 * cut_.overlap));
        level.waiting.resize(size_t(level.size.width) * 3);
        levels_.push_back(std::move(level));
        reduced_.emplace_back(size_t((levels[i].width + 1) / 2) * 3);
    }
}

void LevelBuilder::AddRows(const Bitmap& band) {
    for (int y = 0; y < band.height(); ++y) Push(0, band.row(y));
}

void LevelBuilder::Finish() {
    // A level of odd height has its last row still waiting: it pairs with itself.
    for (size_t i = 0; i + 1 < levels_.size(); ++i) {
        Level& level = levels_[i];
        if (level.received % 2 == 0) continue;
        ReduceRowPair(level.waiting.data(), level.waiting.data(), level.size.width,
                      reduced_[i].data());
        Push(i + 1, reduced_[i].data());
    }
}

void LevelBuilder::Push(size_t index, const uint8_t* row) {
    Level& level = levels_[index];
    const size_t rowBytes = size_t(level.size.width) * 3;
    const int y = level.received++;
    if (level.kept) {
        std::memcpy(level.rows.row(level.held++), row, rowBytes);
        // The last rows can complete two rows of tiles at once: a row of tiles that is
        // only the overlap of the one above.
        while (level.tileRow < cut_.Count(level.size.height) &&
               level.top + level.held == cut_.End(level.tileRow, level.size.height))
            CutRow(level, index);
    }
    if (index + 1 == levels_.size()) return;
    if (y % 2 == 0) {
        std::memcpy(level.waiting.data(), row, rowBytes);
        // The last row of an odd height waits for Finish.
        return;
    }
    ReduceRowPair(level.waiting.data(), row, level.size.width, reduced_[index].data());
    Push(index + 1, reduced_[index].data());
}

void LevelBuilder::CutRow(Level& level, size_t index) {
    const int r = level.tileRow;
    const int y0 = cut_.Start(r);
    const int y1 = cut_.End(r, level.size.height);
    for (int c = 0; c < cut_.Count(level.size.width); ++c) {
        const int x0 = cut_.Start(c);
        const int x1 = cut_.End(c, level.size.width);
        out_(int(index), c, r, level.rows.crop(x0, y0 - level.top, x1 - x0, y1 - y0));
    }
    // Keep the rows the next row of tiles shares with this one (its top overlap).
    ++level.tileRow;
    const int nextTop = cut_.Start(level.tileRow);
    const int drop = std::min(level.held, nextTop - level.top);
    const int keep = level.held - drop;
    for (int i = 0; i < keep; ++i)
        std::memmove(level.rows.row(i), level.rows.row(drop + i), size_t(level.size.width) * 3);
    level.top += drop;
    level.held = keep;
}

}  // namespace sliceva
