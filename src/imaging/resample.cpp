/*
 * Resizes a picture with a separable tent filter. ComputeTaps gives each output column and each
 * output row a first source index and normalised weights. ResampleTriangle applies the column taps
 * to every source row into floats, then the row taps across those rows, and rounds the result into
 * bytes.
 */
#include "imaging/resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sliceva {
namespace {

// Filter taps of one output position along one axis.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// Example: 10 source pixels to 5 gives a scale and support of 2. Output 0 centres at 0.5 and takes
// sources 0..2 with weights 0.75, 0.75 and 0.25, normalised to about 0.43, 0.43 and 0.14.
std::vector<Taps> ComputeTaps(int sourceSize, int targetSize) {
    const double scale = double(sourceSize) / targetSize;
    // A support of at least one makes an enlargement a linear interpolation between the two
    // nearest source pixels.
    const double support = std::max(1.0, scale);
    std::vector<Taps> all(static_cast<size_t>(targetSize));
    for (int i = 0; i < targetSize; ++i) {
        const double centre = (i + 0.5) * scale - 0.5;
        const int lo = std::max(0, int(std::floor(centre - support)) + 1);
        const int hi = std::min(sourceSize - 1, int(std::ceil(centre + support)) - 1);
        Taps& t = all[size_t(i)];
        t.first = lo;
        double sum = 0;
        for (int s = lo; s <= hi; ++s) {
            const double w = std::max(0.0, 1.0 - std::abs(s - centre) / support);
            t.weights.push_back(float(w));
            sum += w;
        }
        // When no tap with weight falls inside the picture, the nearest source pixel is taken
        // whole.
        if (t.weights.empty() || sum <= 0) {
            t.first = std::clamp(int(std::lround(centre)), 0, sourceSize - 1);
            t.weights.assign(1, 1.0f);
            sum = 1;
        }
        // Normalising makes the weights sum to one, so edges whose taps were clipped keep their
        // brightness.
        for (float& w : t.weights) w = float(w / sum);
    }
    return all;
}

}  // namespace

Bitmap ResampleTriangle(const Bitmap& source, int width, int height) {
    const Bitmap converted = source.format() == PixelFormat::Rgb24 ? Bitmap() : source.toRgb24();
    const Bitmap& src = source.format() == PixelFormat::Rgb24 ? source : converted;
    Bitmap out(width, height);
    // An empty source or an empty target returns `out` as constructed, before any taps are
    // computed.
    if (src.empty() || out.empty()) return out;

    const std::vector<Taps> xt = ComputeTaps(src.width(), width);
    const std::vector<Taps> yt = ComputeTaps(src.height(), height);
    const size_t lineLength = size_t(width) * 3;
    // Horizontal pass into floats, then a vertical pass that walks whole rows, so that the
    // inner loops run over contiguous memory.
    std::vector<float> horizontal(size_t(src.height()) * lineLength);
    for (int y = 0; y < src.height(); ++y) {
        const uint8_t* row = src.row(y);
        float* dst = horizontal.data() + size_t(y) * lineLength;
        for (int x = 0; x < width; ++x) {
            const Taps& t = xt[size_t(x)];
            const uint8_t* p = row + size_t(t.first) * 3;
            float r = 0, g = 0, b = 0;
            for (const float w : t.weights) {
                r += w * p[0];
                g += w * p[1];
                b += w * p[2];
                p += 3;
            }
            dst[x * 3] = r;
            dst[x * 3 + 1] = g;
            dst[x * 3 + 2] = b;
        }
    }
    std::vector<float> acc(lineLength);
    for (int y = 0; y < height; ++y) {
        const Taps& t = yt[size_t(y)];
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (size_t k = 0; k < t.weights.size(); ++k) {
            const float w = t.weights[k];
            const float* line = horizontal.data() + size_t(t.first + int(k)) * lineLength;
            for (size_t i = 0; i < lineLength; ++i) acc[i] += w * line[i];
        }
        uint8_t* dst = out.row(y);
        // Adding 0.5 rounds to the nearest value, and the clamp keeps float drift within a byte.
        for (size_t i = 0; i < lineLength; ++i)
            dst[i] = uint8_t(std::clamp(acc[i] + 0.5f, 0.0f, 255.0f));
    }
    return out;
}

}  // namespace sliceva
