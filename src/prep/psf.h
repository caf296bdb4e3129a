// PSF, the Linux console font format, read by the project's own reader.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "prep/font_sheet.h"

namespace sheetcut {

bool is_psf(std::span<const std::uint8_t> bytes);

// Opens a console font for codes first .. last (and the space): by the
// font's Unicode table where it has one, else by glyph position. The bytes
// must outlive the font. Ends the run through fatal when the file is
// damaged.
std::unique_ptr<FontSource> open_psf(std::span<const std::uint8_t> bytes, std::uint32_t first, std::uint32_t last);

}  // namespace sheetcut
