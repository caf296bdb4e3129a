// PSF, the Linux console font format, read by the project's own reader.
#pragma once

#include <cstdint>
#include <span>

#include "prep/font_sheet.h"

namespace sheetcut {

bool is_psf(std::span<const std::uint8_t> bytes);

// Renders the requested codes: by the font's Unicode table where it has
// one, else by glyph position. Ends the run through fatal when the file is
// damaged.
RenderedFont render_psf(std::span<const std::uint8_t> bytes, const FontRequest& request);

}  // namespace sheetcut
