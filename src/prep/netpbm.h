// netpbm, the Unix tools' picture interchange formats, read by the
// project's own reader: PBM (P1 plain, P4 raw), PGM (P2, P5), PPM (P3, P6)
// and PAM (P7, tuple types BLACKANDWHITE, GRAYSCALE and RGB, each also with
// _ALPHA). A header of ASCII fields (comments from '#' to the end of a line
// in PBM, PGM and PPM), then the samples: raw ones one or two bytes each,
// most significant first, as maxval (1 to 65535) needs; plain ones decimal
// numbers, PBM's digits needing no space between them. In PBM 1 is black;
// in PAM's BLACKANDWHITE 1 is white.
#pragma once

#include <cstdint>
#include <span>

#include "picture/picture.h"

namespace sheetcut {

bool is_netpbm(std::span<const std::uint8_t> bytes);

// Decodes the first picture of the file. PBM and grey pictures of maxval up
// to 255 stay indexed (their levels as the palette); the rest become RGBA,
// samples scaled to 8 bits. Ends the run through fatal on a damaged file or
// one over limits, before the picture is allocated where the size tells.
Picture decode_netpbm(std::span<const std::uint8_t> file, const PictureLimits& limits);

}  // namespace sheetcut
