// fontdump: shows what a font file holds, its header and its glyphs as
// pictures; draws the glyphs back into a sheet; draws text as a device
// lays it out (text_layout.h), a chart of the glyphs (chart.h), either as
// PNG (png_write.h); and prints the font as C source (c_source.h). The font
// file itself is read by convert/font_file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "convert/font_file.h"

namespace sheetcut {

// Each font pixel of a PNG is a square of this many pixels a side, unless
// -x says otherwise.
inline constexpr int kDefaultScale = 3;
inline constexpr int kMaxScale = 64;

struct DumpOptions {
    bool header_only = false;                // -H
    std::optional<long long> code;           // -c
    std::optional<std::string> sheet_path;   // -b
    int per_row = kSheetCellsPerRow;         // -w
    std::optional<std::string> text;         // -t
    std::optional<std::string> text_path;    // -T
    std::optional<std::string> png_path;     // -o
    int scale = kDefaultScale;               // -x
    std::optional<std::string> c_name;       // -C
    std::string font_path;
};

// Parses the arguments; the usage block for anything it cannot accept,
// options that do not go together among them: -b takes -w; -o alone (a
// chart) takes -w and -x; -t or -T (one of them) take -o and with it -x;
// -C takes nothing; -H and -c go with none of these.
DumpOptions parse_dump_options(int argc, char** argv);

// The header, one "field: value" line each.
std::string header_text(const FontFile& font);
// "code HEX" (and " width W" for proportional fonts), the picture with "o"
// for ink and a space for background, one line per row, and an empty line.
std::string glyph_text(const FontFile& font, std::int64_t i);

// The glyphs as an 8-bit BMP sheet, per_row cells to a row (fewer when the
// font has fewer glyphs): pixel data at offset 1078, index 0 white
// background, index 1 black ink. A proportional glyph starts at its cell's
// first column.
std::vector<std::uint8_t> sheet_bmp(const FontFile& font, int per_row);
// The width sheetcut must give blank cells: that of the first glyph without
// ink, or nothing when such glyphs disagree, since one -p value cannot give
// them all.
std::optional<int> blank_width(const FontFile& font);
// Proportional glyphs with ink whose first or last column is blank: sheetcut
// trims such columns, so they do not come back as they were.
std::int64_t untrimmed_glyphs(const FontFile& font);
// The sheetcut options that turn that sheet back into this font, quoted
// for a POSIX shell.
std::string sheetcut_options(const FontFile& font);

// The program behind main: returns the process status.
int run_fontdump(int argc, char** argv);

}  // namespace sheetcut
