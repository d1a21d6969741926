#include "imaging/codecs/jp2_container.h"

#include <cstring>

namespace sliceva {
namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

void PutBox(std::vector<uint8_t>& out, const char (&type)[5], const std::vector<uint8_t>& body) {
    Put32(out, uint32_t(8 + body.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
}

constexpr uint32_t kEnumeratedSrgb = 16, kEnumeratedGrey = 17;

std::vector<uint8_t> HeaderBox(const Jp2Header& h) {
    const uint32_t colours = h.grey ? 1 : 3;
    const uint32_t components = colours + (h.alpha ? 1 : 0);
    std::vector<uint8_t> image;
    Put32(image, h.height);
    Put32(image, h.width);
    Put16(image, components);
    image.push_back(7);  // 8 bits, unsigned, in every component
    image.push_back(7);  // wavelet compression
    image.push_back(0);  // the colour space is known
    image.push_back(0);  // no intellectual property box

    std::vector<uint8_t> colour;
    if (h.profile) {
        colour = {2, 0, 0};  // a restricted ICC profile, precedence, approximation
        colour.insert(colour.end(), h.profile->begin(), h.profile->end());
    } else {
        colour = {1, 0, 0};  // an enumerated colour space
        Put32(colour, h.grey ? kEnumeratedGrey : kEnumeratedSrgb);
    }

    std::vector<uint8_t> header;
    PutBox(header, "ihdr", image);
    PutBox(header, "colr", colour);
    if (h.alpha) {
        // Each colour component is its colour, the last is the alpha of the whole image.
        std::vector<uint8_t> channels;
        Put16(channels, components);
        for (uint32_t c = 0; c < components; ++c) {
            const bool alpha = c == colours;
            Put16(channels, c);
            Put16(channels, alpha ? 1 : 0);
            Put16(channels, alpha ? 0 : c + 1);
        }
        PutBox(header, "cdef", channels);
    }
    return header;
}

}  // namespace

std::vector<uint8_t> Jp2BoxesBefore(const Jp2Header& header, uint64_t codeStreamSize) {
    std::vector<uint8_t> out;
    PutBox(out, "jP  ", {0x0D, 0x0A, 0x87, 0x0A});
    PutBox(out, "ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '});
    PutBox(out, "jp2h", HeaderBox(header));
    // The code stream box: a 64-bit length when the 32-bit field cannot hold it.
    if (codeStreamSize + 8 <= UINT32_MAX) {
        Put32(out, uint32_t(codeStreamSize + 8));
        out.insert(out.end(), {'j', 'p', '2', 'c'});
    } else {
        Put32(out, 1);
        out.insert(out.end(), {'j', 'p', '2', 'c'});
        const uint64_t size = codeStreamSize + 16;
        Put32(out, uint32_t(size >> 32));
        Put32(out, uint32_t(size));
    }
    return out;
}

}  // namespace sliceva
