// fontdump's pictures as PNG, through libspng.
#pragma once

#include <cstdint>
#include <vector>

#include "dump/canvas.h"

namespace sheetcut {

// The most pixels of a PNG fontdump writes, once scaled: 1 Gi.
inline constexpr std::int64_t kMaxPngPixels = std::int64_t{1} << 30;

// canvas as a 4-bit palette PNG of kPalette, each of its pixels a square
// of scale x scale; nothing but the picture (no time, no text chunks), so
// the same canvas always gives the same bytes. Fails through fatal for an
// empty canvas or one that would pass kMaxPngPixels.
std::vector<std::uint8_t> encode_png(const Canvas& canvas, int scale);

}  // namespace sheetcut
