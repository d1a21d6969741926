#pragma once
// Shards of a batch: the input's file list cut into N disjoint, deterministic parts, so
// that N machines or jobs can run one batch into one shared output tree.
#include <cstdint>
#include <string>

namespace sliceva {

struct BatchShard {
    int index = 1;  // 1..count
    int count = 1;
};

// Parses "K/N" (1 <= K <= N, N >= 1). False, leaving `shard` alone, for anything else.
[[nodiscard]] bool ParseShard(const std::string& text, BatchShard& shard);

// The shard (1..count) that handles a file, from its path relative to the input directory.
// The key is that path without its last extension, so that files whose results share
// names (pic.jpg and pic.png both split into pic_1_1.jpg ...) land in one shard and are
// handled in list order there, as in a single run. The hash is the first eight bytes of
// the key's SHA-256, big-endian, modulo the count: the same on every machine.
int ShardOf(const std::string& relativePath, int count);

}  // namespace sliceva
