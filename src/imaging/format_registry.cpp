#include "imaging/format_registry.h"

#include <algorithm>

#include "imaging/codecs/codec_list.h"

namespace sliceva {

const std::vector<const Codec*>& AllCodecs() {
    static const std::vector<const Codec*> codecs = RegisteredCodecs();
    return codecs;
}

const Codec* CodecForExtension(std::string_view extension) {
    for (const Codec* codec : AllCodecs()) {
        if (std::find(codec->extensions.begin(), codec->extensions.end(), extension) !=
            codec->extensions.end())
            return codec;
    }
    return nullptr;
}

const Codec* CodecForContent(ByteSpan head) {
    for (const Codec* codec : AllCodecs()) {
        if (codec->matches && codec->matches(head)) return codec;
    }
    return nullptr;
}

}  // namespace sliceva
