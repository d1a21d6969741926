#include "imaging/image_stream.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include "imaging/codecs/codec.h"
#include "support/user_texts.h"

namespace sliceva {

bool ImageReader::readRows(int rows, Bitmap& band) {
    if (failed_ || rows <= 0 || rows > height() - rowsRead_) return false;
    try {
        failed_ = !decodeRows(rows, band);
    } catch (const std::bad_alloc&) {  // no memory for a band
        failed_ = true;
        reason_ = std::strerror(ENOMEM);
    } catch (const MemoryShortfall& e) {  // the codec knows it cannot have what it needs
        failed_ = true;
        reason_ = e.what();
    } catch (const std::exception& e) {
        failed_ = true;
        reason_ = e.what();
    }
    if (failed_) return false;
    rowsRead_ += rows;
    return true;
}

std::string ReadFailure(const ImageReader& reader, const std::string& path) {
    const std::string failure = texts::ImageLoadFailed(path);
    return reader.reason().empty() ? failure : texts::WithReason(failure, reader.reason());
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
