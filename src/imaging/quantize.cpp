#include "imaging/quantize.h"

#include <gif_lib.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "imaging/pixel_rules.h"
#include "support/error.h"

namespace sliceva {

// A small open-addressing table from packed colours to a value, sized for a few hundred
// colours: a tile with few colours is common, and a 2^24 lookup table per tile is not cheap.
class ColourIndexTable {
public:
    explicit ColourIndexTable(size_t maxEntries) {
        int bits = 4;
        while ((size_t(1) << bits) < 2 * (maxEntries + 1)) ++bits;
        keys_.assign(size_t(1) << bits, kEmpty);
        values_.assign(size_t(1) << bits, 0);
        mask_ = (size_t(1) << bits) - 1;
        shift_ = 32 - bits;
    }
    // The slot of `key`, inserting it when absent.
    size_t slot(uint32_t key, bool& inserted) {
        size_t i = find(key);
        inserted = keys_[i] == kEmpty;
        if (inserted) keys_[i] = key;
        return i;
    }
    int& value(size_t slot) { return values_[slot]; }
    // The value of a key that is in the table.
    int valueOf(uint32_t key) const { return values_[find(key)]; }

private:
    size_t find(uint32_t key) const {
        // Fibonacci hashing: the top bits of the product mix all bits of the colour.
        size_t i = uint32_t(key * 2654435761u) >> shift_;
        while (keys_[i] != kEmpty && keys_[i] != key) i = (i + 1) & mask_;
        return i;
    }
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // no 24-bit colour has this value
    std::vector<uint32_t> keys_;
    std::vector<int> values_;
    size_t mask_ = 0;
    int shift_ = 0;
};

namespace {

uint32_t Pack(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
Rgb Unpack(uint32_t v) { return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// Calls `visit(rgbRow, y)` for every row as packed R G B bytes; bilevel rows are expanded
// into one scratch row so that every caller has a single path.
template <typename Visit>
void ForEachRgbRow(const Bitmap& image, Visit&& visit) {
    if (image.format() == PixelFormat::Rgb24) {
        for (int y = 0; y < image.height(); ++y) visit(image.row(y), y);
        return;
    }
    std::vector<uint8_t> row(size_t(image.width()) * 3);
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* bits = image.row(y);
        for (int x = 0; x < image.width(); ++x) {
            const uint8_t v = BitAt(bits, x) ? 255 : 0;
            row[size_t(x) * 3] = row[size_t(x) * 3 + 1] = row[size_t(x) * 3 + 2] = v;
        }
        visit(row.data(), y);
    }
}

// Collects the distinct colours into `table` and `colours`; false as soon as there are
// more than `limit`.
bool CollectColours(const Bitmap& image, size_t limit, ColourIndexTable& table,
                    std::vector<uint32_t>& colours) {
    bool overflow = false;
    uint32_t last = 0xFFFFFFFFu;
    ForEachRgbRow(image, [&](const uint8_t* row, int) {
        if (overflow) return;
        for (int x = 0; x < image.width(); ++x, row += 3) {
            const uint32_t key = Pack(row);
            if (key == last) continue;
            last = key;
            bool inserted;
            table.slot(key, inserted);
            if (!inserted) continue;
            if (colours.size() == limit) {
                overflow = true;
                return;
            }
            colours.push_back(key);
        }
    });
    return !overflow;
}

constexpr int kCellBits = 5;
constexpr size_t kCells = size_t(1) << (3 * kCellBits);
size_t CellOf(const uint8_t* p) {
    constexpr int kDrop = 8 - kCellBits;
    return size_t(p[0] >> kDrop) << (2 * kCellBits) | size_t(p[1] >> kDrop) << kCellBits |
           size_t(p[2] >> kDrop);
}

// How many pixels of each 5-bit colour cell the image has, and the sums of their colours.
struct CellHistogram {
    std::vector<uint64_t> count = std::vector<uint64_t>(kCells, 0);
    std::vector<uint64_t> sum = std::vector<uint64_t>(kCells * 3, 0);
};

// The most pixels giflib's quantiser is given at once: it only ever sees a pixel's cell,
// so the histogram stands in for the image, and a larger one is fed in proportion.
constexpr uint64_t kMaxFedPixels = uint64_t(1) << 22;

// giflib's quantiser keeps its sort axis in a static variable, so two calls must never
// overlap.
std::mutex gGifQuantizerLock;

// giflib's median cut over the cells; gives the index of every cell (0 for empty cells) and
// the palette.
std::vector<uint8_t> GroupCells(const CellHistogram& h, uint64_t pixels, int maxColours,
                                std::vector<Rgb>& palette) {
    // Each cell that occurs once at least, as often as the image has it, or in proportion
    // (never less than once) when the image is larger than the quantiser is fed. For an
    // image up to that size the groups are the same as for the image itself.
    std::vector<uint32_t> fed(kCells, 0);
    uint64_t total = 0;
    for (size_t c = 0; c < kCells; ++c) {
        if (h.count[c] == 0) continue;
        fed[c] = uint32_t(pixels <= kMaxFedPixels
                              ? h.count[c]
                              : std::max<uint64_t>(1, h.count[c] * kMaxFedPixels / pixels));
        total += fed[c];
    }
    std::vector<GifByteType> red(total), green(total), blue(total), indices(total);
    std::vector<size_t> firstOf(kCells, 0);
    size_t at = 0;
    for (size_t c = 0; c < kCells; ++c) {
        firstOf[c] = at;
        constexpr size_t kMask = (size_t(1) << kCellBits) - 1;
        const auto r = GifByteType((c >> (2 * kCellBits)) << (8 - kCellBits));
        const auto g = GifByteType(((c >> kCellBits) & kMask) << (8 - kCellBits));
        const auto b = GifByteType((c & kMask) << (8 - kCellBits));
        for (uint32_t i = 0; i < fed[c]; ++i, ++at) red[at] = r, green[at] = g, blue[at] = b;
    }
    GifColorType map[kMaxPaletteColours] = {};
    int size = maxColours;
    {
        std::lock_guard<std::mutex> lock(gGifQuantizerLock);
        if (GifQuantizeBuffer(unsigned(total), 1, &size, red.data(), green.data(), blue.data(),
                              indices.data(), map) != GIF_OK)
            throw Error("colour quantisation failed");
    }
    std::vector<uint8_t> cellIndex(kCells, 0);
    for (size_t c = 0; c < kCells; ++c)
        if (fed[c] > 0) cellIndex[c] = indices[firstOf[c]];

    // giflib reports each group's colour from the cell corners, which darkens it (white
    // comes out as 248). The mean of the group's actual pixels is the better colour.
    std::vector<uint64_t> sums(size_t(size) * 3, 0), counts(size_t(size), 0);
    for (size_t c = 0; c < kCells; ++c) {
        if (h.count[c] == 0) continue;
        const size_t k = cellIndex[c];
        for (int i = 0; i < 3; ++i) sums[k * 3 + i] += h.sum[c * 3 + i];
        counts[k] += h.count[c];
    }
    palette.resize(size_t(size));
    for (size_t k = 0; k < size_t(size); ++k) {
        const uint64_t n = counts[k];
        palette[k] =
            n == 0 ? Rgb{map[k].Red, map[k].Green, map[k].Blue}
                   : Rgb{uint8_t((sums[k * 3] + n / 2) / n), uint8_t((sums[k * 3 + 1] + n / 2) / n),
                         uint8_t((sums[k * 3 + 2] + n / 2) / n)};
    }
    return cellIndex;
}

// Calls `pixel(x, rgb)` for every pixel of row `y` as R G B bytes.
template <typename Pixel>
void ForEachPixel(const Bitmap& image, int y, Pixel&& pixel) {
    const uint8_t* row = image.row(y);
    if (image.format() == PixelFormat::Rgb24) {
        for (int x = 0; x < image.width(); ++x, row += 3) pixel(x, row);
        return;
    }
    static constexpr uint8_t kBlack[3] = {0, 0, 0}, kWhite[3] = {255, 255, 255};
    for (int x = 0; x < image.width(); ++x) pixel(x, BitAt(row, x) ? kWhite : kBlack);
}

IndexedImage MapWhole(const Bitmap& image, const PaletteMap& map) {
    IndexedImage out;
    out.width = image.width();
    out.height = image.height();
    out.palette = map.palette();
    out.indices.resize(size_t(out.width) * size_t(out.height));
    for (int y = 0; y < out.height; ++y)
        map.mapRow(image, y, out.indices.data() + size_t(y) * size_t(out.width));
    return out;
}

}  // namespace

void PaletteMap::mapRow(const Bitmap& image, int y, uint8_t* indices) const {
    switch (rule_) {
        case Rule::Exact: {
            uint32_t last = 0xFFFFFFFFu;
            uint8_t lastIndex = 0;
            ForEachPixel(image, y, [&](int x, const uint8_t* p) {
                const uint32_t key = Pack(p);
                if (key != last) {
                    lastIndex = uint8_t(exact_->valueOf(key));
                    last = key;
                }
                indices[x] = lastIndex;
            });
            break;
        }
        case Rule::Cells:
            ForEachPixel(image, y,
                         [&](int x, const uint8_t* p) { indices[x] = (*cells_)[CellOf(p)]; });
            break;
        case Rule::Light:
            ForEachPixel(image, y, [&](int x, const uint8_t* p) {
                indices[x] = uint8_t(IsLight(Rgb{p[0], p[1], p[2]}));
            });
            break;
    }
}

PaletteMap ChoosePalette(const Bitmap& image, int maxColours) {
    maxColours = std::clamp(maxColours, kMinPaletteColours, kMaxPaletteColours);
    PaletteMap map;
    auto table = std::make_shared<ColourIndexTable>(size_t(maxColours) + 1);
    std::vector<uint32_t> colours;
    if (CollectColours(image, size_t(maxColours), *table, colours)) {
        // Few enough colours: each keeps an entry of its own.
        std::sort(colours.begin(), colours.end());
        for (size_t i = 0; i < colours.size(); ++i) {
            bool inserted;
            table->value(table->slot(colours[i], inserted)) = int(i);
            map.palette_.push_back(Unpack(colours[i]));
        }
        map.rule_ = PaletteMap::Rule::Exact;
        map.exact_ = std::move(table);
        return map;
    }
    CellHistogram histogram;
    ForEachRgbRow(image, [&](const uint8_t* row, int) {
        for (int x = 0; x < image.width(); ++x, row += 3) {
            const size_t c = CellOf(row);
            ++histogram.count[c];
            for (int i = 0; i < 3; ++i) histogram.sum[c * 3 + i] += row[i];
        }
    });
    const uint64_t pixels = uint64_t(image.width()) * uint64_t(image.height());
    map.rule_ = PaletteMap::Rule::Cells;
    map.cells_ = std::make_shared<const std::vector<uint8_t>>(
        GroupCells(histogram, pixels, maxColours, map.palette_));
    return map;
}

PaletteMap ChooseTwoColours(const Bitmap& image) {
    PaletteMap map;
    const std::optional<std::vector<Rgb>> colours = DistinctColours(image, 2);
    if (!colours) {
        map.palette_ = {{0, 0, 0}, {255, 255, 255}};
        return map;  // the light rule
    }
    map.palette_ = *colours;
    auto table = std::make_shared<ColourIndexTable>(2);
    for (size_t i = 0; i < colours->size(); ++i) {
        bool inserted;
        const uint8_t rgb[3] = {(*colours)[i].r, (*colours)[i].g, (*colours)[i].b};
        table->value(table->slot(Pack(rgb), inserted)) = int(i);
    }
    map.rule_ = PaletteMap::Rule::Exact;
    map.exact_ = std::move(table);
    return map;
}

IndexedImage Quantize(const Bitmap& image, int maxColours) {
    return MapWhole(image, ChoosePalette(image, maxColours));
}

IndexedImage QuantizeToTwoColours(const Bitmap& image) {
    return MapWhole(image, ChooseTwoColours(image));
}

std::optional<std::vector<Rgb>> OneBitPalette(const Bitmap& image) {
    if (image.format() == PixelFormat::Bilevel) return std::nullopt;
    std::optional<std::vector<Rgb>> colours = DistinctColours(image, 2);
    if (!colours) return std::nullopt;
    for (Rgb c : *colours)
        if (c != Rgb{0, 0, 0} && c != Rgb{255, 255, 255}) return colours;
    return std::nullopt;
}

std::optional<std::vector<Rgb>> DistinctColours(const Bitmap& image, int limit) {
    if (limit < 0) return std::nullopt;
    const size_t pixels = size_t(image.width()) * size_t(image.height());
    const size_t cap = std::min(size_t(limit), std::min(pixels, size_t(1) << 24));
    ColourIndexTable table(cap + 1);
    std::vector<uint32_t> colours;
    if (!CollectColours(image, size_t(limit), table, colours)) return std::nullopt;
    std::sort(colours.begin(), colours.end());
    std::vector<Rgb> result;
    result.reserve(colours.size());
    for (uint32_t c : colours) result.push_back(Unpack(c));
    return result;
}

bool IsAllGrey(const Bitmap& image) {
    if (image.format() == PixelFormat::Bilevel) return true;
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* p = image.row(y);
        for (int x = 0; x < image.width(); ++x, p += 3)
            if (p[0] != p[1] || p[1] != p[2]) return false;
    }
    return true;
}

int NearestPaletteIndex(const std::vector<Rgb>& palette, Rgb colour) {
    int best = -1;
    int bestDistance = INT_MAX;
    for (size_t i = 0; i < palette.size(); ++i) {
        const int dr = int(palette[i].r) - colour.r;
        const int dg = int(palette[i].g) - colour.g;
        const int db = int(palette[i].b) - colour.b;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = int(i);
            if (distance == 0) break;
        }
    }
    return best;
}

}  // namespace sliceva
