// The chart: every glyph of a font in a grid, for a person to look at.
//
// Each cell of the grid is boxed by lines of kGrid one pixel wide (the
// cells share them) and holds, on kSurround with a pixel of margin all
// round, the glyph's code in hexadecimal (kLabel, in a 3 x 5 digit font of
// fontdump's own, a pixel between digits) and a pixel lower the glyph as
// the device paints it: its width (the cell width, or a proportional
// glyph's stored width) by the cell height in kPaper, its ink in kInk. So a
// proportional glyph's stored width is the width of its white box, and a
// blank glyph shows as its white box alone. Every label has as many digits
// as the highest code needs, at least two. Sizes are in font pixels.
#pragma once

#include <cstdint>

#include "convert/font_file.h"
#include "dump/canvas.h"

namespace sheetcut {

inline constexpr int kDigitWidth = 3;
inline constexpr int kDigitHeight = 5;

struct ChartGeometry {
    int columns = 0;       // cells to a row
    std::int64_t rows = 0;
    int digits = 0;        // of each label
    int cell_width = 0;    // inside the grid lines
    int cell_height = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;

    // The top-left pixel of glyph i's label, and of its glyph.
    std::int64_t label_left(std::int64_t i) const;
    std::int64_t label_top(std::int64_t i) const;
    std::int64_t glyph_left(std::int64_t i) const { return label_left(i); }
    std::int64_t glyph_top(std::int64_t i) const { return label_top(i) + kDigitHeight + 1; }
};

// The grid for the font's glyphs, per_row to a row (fewer when the font
// has fewer glyphs).
ChartGeometry chart_geometry(const FontFile& font, int per_row);

// The chart; fails through fatal for a font without glyphs, or a chart
// larger than fontdump draws.
Canvas draw_chart(const FontFile& font, int per_row);

// Whether pixel (x, y) of hex digit d (0 to 15) is drawn.
bool digit_pixel(int d, int x, int y);

}  // namespace sheetcut
