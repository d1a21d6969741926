#include "imaging/source_reader.h"

namespace sliceva {

std::unique_ptr<ImageReader> OpenSourceReader(const std::string& path, const SourceLook& look,
                                              std::string* reason) {
    static_cast<void>(look);
    return OpenImageReader(path, reason);
}

}  // namespace sliceva
