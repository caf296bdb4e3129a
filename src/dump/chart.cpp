/*
 * Lays out and draws the glyph chart. chart_geometry works out the grid from the glyph count, the
 * highest code and the cell size. draw_chart then paints a kGrid canvas, a kSurround cell for
 * every slot of the grid, and each glyph's hex label, white box and ink, at positions taken from
 * the geometry's methods.
 */
#include "dump/chart.h"

#include <algorithm>

#include "diag/diag.h"

namespace sheetcut {
namespace {

// 0 to F, five rows of three pixels each, the leftmost the highest bit.
constexpr std::uint8_t kDigits[16][kDigitHeight] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {7, 5, 7, 5, 5}, {6, 5, 6, 5, 6},
    {7, 4, 4, 4, 7}, {6, 5, 5, 5, 6}, {7, 4, 7, 4, 7}, {7, 4, 7, 4, 4},
};

// Counts hex digits by shifting one nibble out at a time. 0 still takes one digit, and 0x1ff gives
// 3.
int hex_digits(std::int64_t value) {
    int n = 1;
    while (value >>= 4) ++n;
    return n;
}

void draw_label(Canvas& canvas, std::int64_t code, int digits, std::int64_t left, std::int64_t top) {
    for (int k = 0; k < digits; ++k) {
        // Digit k is the k-th nibble from the top, so code 0x4a with 2 digits draws 4 then a, each
        // kDigitWidth + 1 pixels right of the one before.
        const int d = static_cast<int>(code >> (4 * (digits - 1 - k)) & 0xf);
        for (int y = 0; y < kDigitHeight; ++y)
            for (int x = 0; x < kDigitWidth; ++x)
                if (digit_pixel(d, x, y)) canvas.at(left + k * (kDigitWidth + 1) + x, top + y) = kLabel;
    }
}

}  // namespace

bool digit_pixel(int d, int x, int y) {
    // Column x = 0 reads the row's highest bit, so digits read left to right.
    return (kDigits[d][y] >> (kDigitWidth - 1 - x)) & 1;
}

std::int64_t ChartGeometry::label_left(std::int64_t i) const {
    // Each cell takes cell_width plus its one grid line. The + 2 steps over the left grid line and
    // the pixel of margin.
    return i % columns * (cell_width + 1) + 2;
}

std::int64_t ChartGeometry::label_top(std::int64_t i) const {
    return i / columns * (cell_height + 1) + 2;
}

ChartGeometry chart_geometry(const FontFile& f, int per_row) {
    ChartGeometry g;
    // Clamped to at least 1 so the division below never divides by zero. For example, 95 glyphs at
    // 16 to a row give 16 columns and 6 rows.
    g.columns = static_cast<int>(std::clamp<std::int64_t>(f.count, 1, per_row));
    g.rows = (f.count + g.columns - 1) / g.columns;
    // For example, start code 0x20 with 95 glyphs has highest code 0x7e, which needs 2 digits.
    g.digits = std::max(2, hex_digits(f.start_code + std::max<std::int64_t>(f.count, 1) - 1));
    const int label_width = g.digits * (kDigitWidth + 1) - 1;
    g.cell_width = 1 + std::max(f.width, label_width) + 1;
    g.cell_height = 1 + kDigitHeight + 1 + f.height + 1;
    // One grid line left of each cell, plus the closing line on the right.
    g.width = std::int64_t{g.columns} * (g.cell_width + 1) + 1;
    g.height = g.rows * (g.cell_height + 1) + 1;
    return g;
}

Canvas draw_chart(const FontFile& f, int per_row) {
    if (f.count == 0) fatal("no glyphs to draw");
    const ChartGeometry g = chart_geometry(f, per_row);
    Canvas canvas = make_canvas(g.width, g.height, kGrid);
    // Slots past the last glyph in the final row are filled too, so they show as empty cells
    // rather than solid grid colour.
    for (std::int64_t slot = 0; slot < g.rows * g.columns; ++slot)
        canvas.fill(g.label_left(slot) - 1, g.label_top(slot) - 1, g.cell_width, g.cell_height, kSurround);
    for (std::int64_t i = 0; i < f.count; ++i) {
        draw_label(canvas, f.start_code + i, g.digits, g.label_left(i), g.label_top(i));
        const std::int64_t left = g.glyph_left(i), top = g.glyph_top(i);
        canvas.fill(left, top, f.glyph_width(i), f.height, kPaper);
        draw_glyph(canvas, f, i, left, top);
    }
    return canvas;
}

}  // namespace sheetcut
