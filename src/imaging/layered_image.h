#pragma once
// An image with layers, as the views hold it: layer 0 is the image itself, further layers
// (the grid) are drawn over it. Also carries the view source path and the load record.
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/io_params.h"

namespace sliceva {

struct Layer {
    Bitmap bitmap;
    int x = 0, y = 0;            // position in image pixels
    int width = 0, height = 0;   // explicit size; 0 = the bitmap's own
    uint8_t transparency = 255;  // 255 = drawn as the pixels' alpha says
    bool visible = true;
    std::string name;

    int drawnWidth() const { return width > 0 ? width : bitmap.width(); }
    int drawnHeight() const { return height > 0 ? height : bitmap.height(); }
};

// The button-face grey that new views are filled with.
inline constexpr Rgb kButtonFace{0xF0, 0xF0, 0xF0};

class LayeredImage {
public:
    LayeredImage() { layers.emplace_back(); }

    std::vector<Layer> layers;  // never empty
    Rgb background = kButtonFace;
    std::string sourcePath;  // the file the image came from; empty while loading or after a failure
    IOParams params;         // the record of the last load

    Layer& image() { return layers.front(); }
    const Layer& image() const { return layers.front(); }

    // Drops every layer but the image layer and empties the image.
    void clear();
    // Composites every visible layer in order onto a new image filled with the background
    // colour, covering the union of the layers' rectangles (extended left and up by the
    // largest negative position); the result becomes the only layer, without alpha.
    void mergeLayers();
    // Keeps the rectangle with inclusive corners of the image layer, alpha included.
    void crop(int left, int top, int right, int bottom);
};

}  // namespace sliceva
