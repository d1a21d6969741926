#pragma once
// Loading and saving image files through the format registry. Failure is reported by the
// result (the error flag); a file that cannot be opened or written, and memory running
// out, raise Error.
#include <string>

#include "imaging/bitmap.h"
#include "imaging/codecs/codec.h"
#include "imaging/image_stream.h"
#include "imaging/io_params.h"

namespace sliceva {

// Loads the first page of `path`. The reader follows the extension, except that the
// leading bytes of JPEG, TIFF, BMP and PNG files choose their reader whatever the name
// says; a name without extension is read by its content, an unknown extension fails.
// On failure `image` and `params` are left as they were, false is returned and `reason`
// (when given) says why: the codec's own reason, or which choice found no reader.
// Raises "Cannot open file \"<path>\". <reason>" when the file cannot be opened or is no
// regular file, and "图像加载失败!<path>\r\n<reason>" when memory runs out.
bool LoadImage(const std::string& path, Bitmap& image, IOParams& params,
               std::string* reason = nullptr);

// The format that writes files named like `path` (by its extension), or nullptr when none
// does.
const FormatRow* WriterFor(const std::string& path);

// Writes `image` in the format of the extension of `path`, applying `params`; afterwards
// the record's file name and type name the written file. The file is written under a
// temporary name and renamed into place when complete (PendingFile), so a link at `path`
// is replaced and a failure leaves whatever was there before. Returns false, writing
// nothing, for an extension without a writer and when the writer refuses the image; then
// `reason` (when given) says why.
// Raises "Cannot create file \"<path>\". <reason>" when the system fails a write, and
// "图像保存失败!<path>\r\n<reason>" when memory runs out.
bool SaveImage(const std::string& path, const Bitmap& image, IOParams& params,
               std::string* reason = nullptr);
// SaveImage in a format chosen already (WriterFor, or a split's tile format).
bool SaveImageAs(const FormatRow& writer, const std::string& path, const Bitmap& image,
                 IOParams& params, std::string* reason = nullptr);

// The file type name of the format that the content of `path` shows, or "" when the
// content matches no known format. Raises "Cannot open file \"<path>\". <reason>" when it
// cannot be read or is no regular file (a pipe, a device, a directory).
std::string DetectFormat(const std::string& path);

}  // namespace sliceva
