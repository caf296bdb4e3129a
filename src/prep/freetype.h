// Fonts read through FreeType: TrueType, OpenType, BDF, PCF, Windows FNT.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "prep/font_sheet.h"

namespace sheetcut {

// Renders the requested codes for monochrome, or nothing when FreeType does
// not take the bytes for a font. Ends the run through fatal when it does
// but the request does not fit it.
std::optional<RenderedFont> render_with_freetype(std::span<const std::uint8_t> bytes, const FontRequest& request);

}  // namespace sheetcut
