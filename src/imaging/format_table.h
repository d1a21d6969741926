#pragma once
// The format table: one row per image format (FormatRow, imaging/codecs/codec.h).
#include <vector>

#include "imaging/codecs/codec.h"

namespace sliceva {

// Every row, in rising priority. No extension is in two rows.
const std::vector<FormatRow>& FormatTable();

}  // namespace sliceva
