// Fonts as sheetprep's input: a font opened for drawing (by psf.h or
// freetype.h), and the sheet that holds its glyphs for a range of codes on
// one baseline and one left edge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bmp/bmp.h"
#include "picture/picture.h"

namespace sheetcut {

// One glyph as its font draws it, relative to its origin on the baseline:
// its bitmap spans columns left .. left + width - 1 and rows from top
// pixels above the baseline downwards.
struct GlyphImage {
    int left = 0;
    int top = 0;
    int width = 0;
    int rows = 0;
    int advance = 0;
    std::vector<std::uint8_t> ink;  // rows x width, 1 for ink
};

// A first and last code, inclusive.
struct CodeRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    bool operator==(const CodeRange&) const = default;
};

// How -c's codes reach a font's glyphs.
struct CodeMap {
    // True when -c's codes are Unicode code points (through a Unicode map,
    // a charset converted by iconv, or a symbol map); false when they are
    // the font's own code positions, for want of a map.
    bool unicode = true;
    std::string text;     // the map in words: "Unicode map", "KOI8-R map (through iconv)", "own code positions"
    std::string lacking;  // where not Unicode, what the font lacks: "no Unicode table"
};

// A font opened for drawing. The sheet asks each code's glyph first, then
// draws each glyph it needs, twice at most (once to measure its ink, once
// into the sheet), so that no more than one glyph is held at a time.
class FontSource {
public:
    virtual ~FontSource() = default;
    // The glyph that draws code, or nothing when the font lacks it.
    virtual std::optional<std::uint32_t> glyph_of(std::uint32_t code) = 0;
    // Draws a glyph of glyph_of into image; false when the font cannot.
    virtual bool draw(std::uint32_t glyph, GlyphImage& image) = 0;
    // The lowest and highest code that -c reaches in the font, or nothing
    // when it reaches none; for the messages.
    virtual std::optional<CodeRange> code_range() = 0;

    int ascent = 0;                    // of the size, above the baseline
    int descent = 0;                   // below it, positive
    std::string format;                // what was read, for -v
    std::vector<std::string> details;  // more for -v: a variable font's instance, colour glyphs
    CodeMap map;
};

inline constexpr std::uint32_t kDefaultFirstCode = 0x20;
inline constexpr std::uint32_t kDefaultLastCode = 0x7e;

struct FontRequest {
    std::uint32_t first = kDefaultFirstCode;
    std::uint32_t last = kDefaultLastCode;
    std::optional<int> pixel_size;  // -z: an outline font's size, or a bitmap font's height
};

// The most codes one sheet holds.
inline constexpr std::int64_t kMaxCodes = 65536;

// What the sheet is to hold and how.
struct SheetRequest {
    std::uint32_t first = kDefaultFirstCode;
    std::uint32_t last = kDefaultLastCode;
    std::optional<std::pair<int, int>> forced_cell;  // -s W,H
    std::optional<int> per_row;                      // -w N
};

// How the glyphs were placed, for the report and the sheetcut command.
struct FontLayout {
    int cell_width = 0;
    int cell_height = 0;
    int origin_x = 0;   // the left edge's column in the cell
    int baseline = 0;   // the baseline's row in the cell: rows above it are above
    int per_row = 0;
    std::int64_t drawn = 0;      // cells of a glyph the font has
    std::int64_t with_ink = 0;   // of them, cells with ink
    std::int64_t missing = 0;
    std::int64_t clipped = 0;
    std::vector<CodeRange> missing_codes;  // all of them
    std::vector<CodeRange> clipped_codes;
    int narrowest = 0;  // the least and greatest advance of the drawn glyphs, zero advances aside
    int widest = 0;
    std::optional<int> space_advance;  // of the font's space, U+0020 (or its own code 20)
};

struct FontSheet {
    SheetBmp sheet;
    FontLayout layout;
};

// Ends the run through fatal when one sheet cannot hold codes first ..
// last: more than kMaxCodes, or codes whose upper 16 bits differ (the font
// file stores 16-bit codes).
void check_code_range(std::uint32_t first, std::uint32_t last);

// The sheet of codes first .. last of the font, per_row cells to a row
// (fewer when there are fewer glyphs; without -w, 16, or the fewest power
// of two above that fits the limits). The cell is the smallest box that
// holds the ascent and descent, every advance and all ink about the common
// origin; or the forced size, the origin where it clips the fewest glyphs.
// The cell and the sheet are checked against the limits before any glyph
// is drawn into the sheet. Ends the run through fatal when the cell or the
// sheet is too big, a forced cell clips more than half the glyphs, or the
// font draws nothing for the codes.
FontSheet font_sheet(FontSource& font, const SheetRequest& request, const PictureLimits& limits);

// Codes as ranges, in order, for the messages: "7f-9f ad".
std::string ranges_text(const std::vector<CodeRange>& ranges, std::size_t at_most = SIZE_MAX);

}  // namespace sheetcut
