#pragma once
// The one table of formats: extensions and leading bytes mapped to readers and writers.
#include <string_view>
#include <vector>

#include "imaging/codecs/codec.h"

namespace sliceva {

const std::vector<const Codec*>& AllCodecs();
// The codec whose extension list holds `extension` (lower case, with the dot), or nullptr.
const Codec* CodecForExtension(std::string_view extension);
// The codec that recognises these leading bytes, or nullptr.
const Codec* CodecForContent(ByteSpan head);

}  // namespace sliceva
