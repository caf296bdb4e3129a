// Fonts read through FreeType: TrueType, OpenType, WOFF, BDF, PCF, Windows
// FNT and FON.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "prep/font_sheet.h"

namespace sheetcut {

// Opens the bytes as a font at the size the request asks for, or nothing
// when FreeType does not take them for a font. The bytes must outlive the
// font. A WOFF or WOFF2 whose header declares more than unpacked_limit
// bytes of font is refused before FreeType unpacks it. Ends the run
// through fatal when the bytes are a font but the request does not fit it.
std::unique_ptr<FontSource> open_with_freetype(std::span<const std::uint8_t> bytes, const FontRequest& request,
                                               std::size_t unpacked_limit);

}  // namespace sheetcut
