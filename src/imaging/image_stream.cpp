#include "imaging/image_stream.h"

#include <cstring>
#include <exception>

namespace sliceva {

bool ImageReader::readRows(int rows, Bitmap& band) {
    if (failed_ || rows <= 0 || rows > height() - rowsRead_) return false;
    try {
        failed_ = !decodeRows(rows, band);
    } catch (const std::exception&) {  // out of memory for a band
        failed_ = true;
    }
    if (failed_) return false;
    rowsRead_ += rows;
    return true;
}

WholeImageReader::WholeImageReader(Bitmap image, IOParams params) : image_(std::move(image)) {
    params_ = std::move(params);
}

bool WholeImageReader::decodeRows(int rows, Bitmap& band) {
    band = image_.crop(0, rowsRead(), image_.width(), rows);
    // The last band frees the image: nothing is read twice.
    if (rowsRead() + rows == image_.height()) image_.clear();
    return true;
}

}  // namespace sliceva
