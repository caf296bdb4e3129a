// Text drawn as a device reading a font file lays it out. Each character
// of the UTF-8 text is glyph (code - start code), drawn at the pen; the pen
// then moves right by the glyph's width (the cell width in a fixed-width
// font, the stored width in a proportional one) plus the font's gap x,
// with no gap after a line's last glyph. A line feed starts a new line,
// cell height plus gap y lower; a line feed at the very end only ends the
// last line. The picture is as wide as its widest line and as tall as its
// lines; gaps are background.
//
// A character the font cannot draw is drawn as a box of kMissing, the
// cell's width and height, and listed: a byte that does not begin valid
// UTF-8 (each such byte is one character), a control character other than
// the line feed (U+0000-U+001F, U+007F-U+009F; so a carriage return too,
// since a device would meet it), a code outside the font's glyphs, and a
// glyph without ink for a character that is not a space (U+0020 and the
// other Unicode space separators).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/font_file.h"
#include "dump/canvas.h"

namespace sheetcut {

enum class Unusable { not_utf8, control, outside_codes, blank_glyph };

struct MissingCharacter {
    std::uint32_t value;  // the code point, or the byte that is not UTF-8
    Unusable why;
    std::int64_t line;    // where it first appears, counted in characters
    std::int64_t column;  // from 1; a byte that is not UTF-8 counts as one
};

struct TextLayout {
    Canvas picture;  // kPaper, kInk and kMissing
    std::vector<MissingCharacter> missing;  // each once, in the order met
};

TextLayout lay_out_text(const FontFile& font, std::string_view text);

// "line L, column C: " and what is wrong, e.g. "U+00E9 is not among the
// font's codes 20-7e".
std::string missing_text(const FontFile& font, const MissingCharacter& missing);

}  // namespace sheetcut
