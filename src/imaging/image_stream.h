#pragma once
// Images that travel in rows: a reader that tells its header before any pixel and then
// gives the rows top to bottom in bands, and a writer that takes a file's rows one band
// after the other. A split holds a few bands instead of the whole picture.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "imaging/bitmap.h"
#include "imaging/io_params.h"

namespace sliceva {

class ImageReader {
public:
    virtual ~ImageReader() = default;

    // The header: the record exactly as a load of the same file fills it (size, file name
    // and type, resolution, metadata, alpha).
    const IOParams& params() const { return params_; }
    int width() const { return params_.width; }
    int height() const { return params_.height; }
    // Sets the record's file name and type, as a load does.
    void nameSource(const std::string& fileName, std::string_view fileType) {
        params_.fileName = fileName;
        params_.fileType = std::string(fileType);
    }
    // Rows handed out so far.
    int rowsRead() const { return rowsRead_; }

    // Decodes the next `rows` rows into `band`, which becomes width x rows: 24-bit RGB or
    // bilevel, with alpha where the file has it. A band handed in again is refilled in the
    // memory it holds. False when the file turns out damaged, or when fewer rows remain;
    // nothing more is read after a failure.
    bool readRows(int rows, Bitmap& band);
    // Why the last readRows failed when the file is not to blame (memory ran out); empty
    // for a damaged file, whose failure is the load failure itself.
    const std::string& reason() const { return reason_; }

protected:
    virtual bool decodeRows(int rows, Bitmap& band) = 0;
    IOParams params_;

private:
    int rowsRead_ = 0;
    bool failed_ = false;
    std::string reason_;
};

// The load failure of a reader whose rows gave out: "图像加载失败!" and the path, with the
// reader's reason where it has one.
std::string ReadFailure(const ImageReader& reader, const std::string& path);

// Serves the rows of an image decoded whole: the readers of formats whose layout does
// not allow rows in order, behind the same interface.
class WholeImageReader final : public ImageReader {
public:
    WholeImageReader(Bitmap image, IOParams params);

private:
    bool decodeRows(int rows, Bitmap& band) override;
    Bitmap image_;
};

// Opens `path` for reading in bands. The reader is chosen exactly as LoadImage chooses it,
// and where LoadImage would fail this gives nullptr. Formats that can be read in order
// give their rows as they decode them; the others are decoded whole first. Raises
// "Cannot open file \"<path>\". <reason>" when the file cannot be opened. On nullptr,
// `reason` (when given) says why, as LoadImage's does.
std::unique_ptr<ImageReader> OpenImageReader(const std::string& path,
                                             std::string* reason = nullptr);

class RowWriter {
public:
    virtual ~RowWriter() = default;
    // Takes the next `count` rows: 24-bit RGB, each as wide as the image, `stride` bytes
    // from one row to the next. False when the writer failed.
    virtual bool writeRows(const uint8_t* rows, size_t stride, int count) = 0;
    // Completes the file after its last row. False when the writer failed.
    virtual bool finish() = 0;
};

}  // namespace sliceva
