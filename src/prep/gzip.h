// gzip-compressed input, unpacked before it is recognised.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sheetcut {

bool is_gzip(std::span<const std::uint8_t> bytes);
// compress(1)'s .Z, which is refused by name.
bool is_compress(std::span<const std::uint8_t> bytes);

// The bytes of a gzip file, every member of it (as `cat a.gz b.gz` makes)
// one after another; at most limit bytes. Ends the run through fatal when
// damaged or larger.
std::vector<std::uint8_t> gunzip(std::span<const std::uint8_t> bytes, std::size_t limit);

// The input with every layer of gzip unpacked (gzip within gzip), each
// within limit, so that no reader after it meets a compressed stream. Ends
// the run through fatal for one compressed some other way that a font
// reader would unpack by itself, without a limit.
std::vector<std::uint8_t> unpack_layers(std::vector<std::uint8_t> bytes, std::size_t limit);

}  // namespace sheetcut
