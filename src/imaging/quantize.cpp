#include "imaging/quantize.h"

#include <gif_lib.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "imaging/pixel_rules.h"
#include "support/error.h"

namespace sliceva {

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

// A small open-addressing table from packed colours to a value, sized for a few hundred
// colours: a tile with few colours is common, and a 2^24 lookup table per tile is not cheap.
class ColourTable {
public:
    explicit ColourTable(size_t maxEntries) {
        int bits = 4;
        while ((size_t(1) << bits) < 2 * (maxEntries + 1)) ++bits;
        keys_.assign(size_t(1) << bits, kEmpty);
        values_.assign(size_t(1) << bits, 0);
        mask_ = (size_t(1) << bits) - 1;
        shift_ = 32 - bits;
    }
    // The slot of `key`, inserting it when absent.
    size_t slot(uint32_t key, bool& inserted) {
        // Fibonacci hashing: the top bits of the product mix all bits of the colour.
        size_t i = uint32_t(key * 2654435761u) >> shift_;
        while (keys_[i] != kEmpty && keys_[i] != key) i = (i + 1) & mask_;
        inserted = keys_[i] == kEmpty;
        if (inserted) keys_[i] = key;
        return i;
    }
    int& value(size_t slot) { return values_[slot]; }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // no 24-bit colour has this value
    std::vector<uint32_t> keys_;
    std::vector<int> values_;
    size_t mask_ = 0;
    int shift_ = 0;
};

// Collects the distinct colours into `table` and `colours`; false as soon as there are
// more than `limit`.
bool CollectColours(const Bitmap& image, size_t limit, ColourTable& table,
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

// The lossless case: every distinct colour gets its own entry.
bool QuantizeExact(const Bitmap& image, int maxColours, IndexedImage& out) {
    ColourTable table(size_t(maxColours) + 1);
    std::vector<uint32_t> colours;
    if (!CollectColours(image, size_t(maxColours), table, colours)) return false;
    std::sort(colours.begin(), colours.end());
    for (size_t i = 0; i < colours.size(); ++i) {
        bool inserted;
        table.value(table.slot(colours[i], inserted)) = int(i);
        out.palette.push_back(Unpack(colours[i]));
    }
    out.indices.resize(size_t(image.width()) * size_t(image.height()));
    uint32_t last = 0xFFFFFFFFu;
    uint8_t lastIndex = 0;
    ForEachRgbRow(image, [&](const uint8_t* row, int y) {
        uint8_t* dst = out.indices.data() + size_t(y) * size_t(image.width());
        for (int x = 0; x < image.width(); ++x, row += 3) {
            const uint32_t key = Pack(row);
            if (key != last) {
                bool inserted;
                lastIndex = uint8_t(table.value(table.slot(key, inserted)));
                last = key;
            }
            dst[x] = lastIndex;
        }
    });
    return true;
}

// giflib's quantiser keeps its sort axis in a static variable, so two calls must never
// overlap.
std::mutex gGifQuantizerLock;

void QuantizeMedianCut(const Bitmap& image, int maxColours, IndexedImage& out) {
    const size_t count = size_t(image.width()) * size_t(image.height());
    // The quantiser counts pixels in an int.
    if (count > size_t(INT_MAX)) throw Error("image too large to reduce to a palette");
    std::vector<GifByteType> red(count), green(count), blue(count);
    ForEachRgbRow(image, [&](const uint8_t* row, int y) {
        const size_t base = size_t(y) * size_t(image.width());
        for (int x = 0; x < image.width(); ++x, row += 3) {
            red[base + x] = row[0];
            green[base + x] = row[1];
            blue[base + x] = row[2];
        }
    });
    out.indices.resize(count);
    GifColorType map[kMaxPaletteColours] = {};
    int size = maxColours;
    {
        std::lock_guard<std::mutex> lock(gGifQuantizerLock);
        if (GifQuantizeBuffer(unsigned(image.width()), unsigned(image.height()), &size, red.data(),
                              green.data(), blue.data(), out.indices.data(), map) != GIF_OK)
            throw Error("colour quantisation failed");
    }
    // giflib assigns pixels by 5-bit colour cells and reports each group's colour from the
    // cell corners, which darkens it (white comes out as 248). The mean of the group's
    // actual pixels is the better colour for the same grouping.
    std::vector<uint64_t> sums(size_t(size) * 3, 0);
    std::vector<uint64_t> counts(size_t(size), 0);
    for (size_t i = 0; i < count; ++i) {
        const size_t k = out.indices[i];
        sums[k * 3] += red[i];
        sums[k * 3 + 1] += green[i];
        sums[k * 3 + 2] += blue[i];
        ++counts[k];
    }
    out.palette.resize(size_t(size));
    for (size_t k = 0; k < size_t(size); ++k) {
        if (counts[k] == 0) {
            out.palette[k] = {map[k].Red, map[k].Green, map[k].Blue};
            continue;
        }
        const uint64_t n = counts[k];
        out.palette[k] = {uint8_t((sums[k * 3] + n / 2) / n),
                          uint8_t((sums[k * 3 + 1] + n / 2) / n),
                          uint8_t((sums[k * 3 + 2] + n / 2) / n)};
    }
}

}  // namespace

IndexedImage Quantize(const Bitmap& image, int maxColours) {
    maxColours = std::clamp(maxColours, kMinPaletteColours, kMaxPaletteColours);
    IndexedImage out;
    out.width = image.width();
    out.height = image.height();
    if (!QuantizeExact(image, maxColours, out)) QuantizeMedianCut(image, maxColours, out);
    return out;
}

IndexedImage QuantizeToTwoColours(const Bitmap& image) {
    IndexedImage out;
    out.width = image.width();
    out.height = image.height();
    out.indices.resize(size_t(out.width) * size_t(out.height));
    const std::optional<std::vector<Rgb>> colours = DistinctColours(image, 2);
    out.palette = colours ? *colours : std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}};
    for (int y = 0; y < out.height; ++y) {
        uint8_t* row = out.indices.data() + size_t(y) * size_t(out.width);
        for (int x = 0; x < out.width; ++x) {
            const Rgb c = image.pixel(x, y);
            row[x] = colours ? uint8_t(c == out.palette[0] ? 0 : 1) : uint8_t(IsLight(c));
        }
    }
    return out;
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
    ColourTable table(cap + 1);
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
