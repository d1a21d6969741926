#pragma once
// The one error type the core raises. Its message is the system's own text, UTF-8,
// worded exactly as the user is meant to read it.
//
// How failures travel, everywhere in the core:
// - A step that cannot go on raises Error with the message the user reads: the system's
//   text ("图像保存失败!<path>", "Cannot create file \"<path>\". <reason>"), the path, and the
//   system's reason where there is one (errno text, "out of memory"). Whoever catches it
//   shows the message or records it; it never becomes a plain `false`.
// - `false` (or nullptr) answers only a question about the input: a file that is not of this
//   format, a damaged file, an extension without writer. Where the caller may want to know
//   why, the same call hands back a reason (LoadImage's `reason`, ImageReader::reason()).
// - Memory running out is turned into Error at the one place that knows what was being
//   read or written (LoadImage, SaveImageAs, ImageReader::readRows, TileFileWriter), with
//   the path; nothing above it catches std::bad_alloc again.
// - Calls into a codec are guarded once (format_registry.h): what a codec throws ends there
//   as the codec's failure with its reason. No other code catches every exception to turn
//   it into a result; a catch names the exception it expects.
// - Work that runs on other threads (the tile encoders) keeps the exception as it was
//   raised and raises it again on the caller's thread, first failure in the written order.
#include <stdexcept>
#include <string>

namespace sliceva {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace sliceva
