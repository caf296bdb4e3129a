// GIF, read through giflib.
#pragma once

#include <cstdint>
#include <span>

#include "picture/picture.h"

namespace sheetcut {

bool is_gif(std::span<const std::uint8_t> bytes);

// Decodes the first frame, interlaced or not, through its local colour
// table or the global one, its transparency index (from the graphic
// control extension before it) making that entry transparent. The picture
// is the logical screen (grown to hold the frame where the frame reaches
// past it); pixels the frame leaves uncovered are transparent. Stays
// indexed unless a full 256-colour table leaves no entry for them. Ends
// the run through fatal on a damaged file or one over limits, before the
// picture is allocated where the size tells.
Picture decode_gif(std::span<const std::uint8_t> file, const PictureLimits& limits);

}  // namespace sheetcut
