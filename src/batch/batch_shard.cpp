/*
 * Reads a "K/N" shard spec and assigns each relative path to a shard. ParseShard checks both
 * numbers through ParseCount, and ShardOf keys a path on its name without the last extension, then
 * reduces the key's SHA-256, computed through OpenSSL's EVP interface.
 */
#include "batch/batch_shard.h"

#include <openssl/evp.h>

#include <charconv>

#include "support/error.h"

namespace sliceva {

namespace {

bool ParseCount(const char* first, const char* last, int& value) {
    const auto [end, error] = std::from_chars(first, last, value);
    // Refuses an empty side, trailing characters as in "2x", and a value outside int's range.
    return error == std::errc() && end == last && first != last;
}

}  // namespace

bool ParseShard(const std::string& text, BatchShard& shard) {
    // Splits at the first slash, so "1/2/3" fails because its count side, "2/3", is not wholly a
    // number.
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    int index = 0, count = 0;
    if (!ParseCount(text.data(), text.data() + slash, index) ||
        !ParseCount(text.data() + slash + 1, text.data() + text.size(), count))
        return false;
    if (count < 1 || index < 1 || index > count) return false;
    shard = {index, count};
    return true;
}

int ShardOf(const std::string& relativePath, int count) {
    if (count <= 1) return 1;
    // The last extension belongs to the file name only: a dot in a directory name stays.
    std::string key = relativePath;
    const size_t slash = key.rfind('/');
    const size_t dot = key.rfind('.');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // A dot at or before the name's start is kept: "a.b/pic" and ".hidden" stay whole.
    if (dot != std::string::npos && dot > nameStart) key.erase(dot);

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
        length < 8)
        throw Error("SHA-256 is not available");
    uint64_t hash = 0;
    for (int i = 0; i < 8; ++i) hash = hash << 8 | digest[i];
    // Moves the remainder from 0..count-1 up to 1..count.
    return int(hash % uint64_t(count)) + 1;
}

}  // namespace sliceva
