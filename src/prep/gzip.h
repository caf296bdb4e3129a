// gzip-compressed input, unpacked before it is recognised.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sheetcut {

bool is_gzip(std::span<const std::uint8_t> bytes);

// The bytes of a gzip stream, unpacked; at most limit bytes. Ends the run
// through fatal when damaged or larger.
std::vector<std::uint8_t> gunzip(std::span<const std::uint8_t> bytes, std::size_t limit);

}  // namespace sheetcut
