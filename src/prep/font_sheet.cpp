#include "prep/font_sheet.h"

#include <algorithm>
#include <string>

#include "diag/diag.h"

namespace sheetcut {
namespace {

// The box about the common origin: left and right columns, top and bottom
// rows (y up, the baseline at 0).
struct Box {
    int left = 0, right = 0, top = 0, bottom = 0;
};

Box natural_box(const RenderedFont& font) {
    Box box{0, 0, font.ascent, -font.descent};
    for (const GlyphImage& g : font.glyphs) {
        if (!g.present) continue;
        box.right = std::max(box.right, g.advance);
        if (std::find(g.ink.begin(), g.ink.end(), 1) == g.ink.end()) continue;
        box.left = std::min(box.left, g.left);
        box.right = std::max(box.right, g.left + g.width);
        box.top = std::max(box.top, g.top);
        box.bottom = std::min(box.bottom, g.top - g.rows);
    }
    return box;
}

}  // namespace

FontSheet font_sheet(const RenderedFont& font, std::optional<std::pair<int, int>> forced_cell, int per_row,
                     const PictureLimits& limits) {
    const Box box = natural_box(font);
    FontSheet result;
    FontLayout& layout = result.layout;
    layout.origin_x = -box.left;
    layout.baseline = box.top;
    layout.cell_width = forced_cell ? forced_cell->first : box.right - box.left;
    layout.cell_height = forced_cell ? forced_cell->second : box.top - box.bottom;
    // A forced cell keeps the descent below the baseline where it can, so
    // what does not fit is cut from the top, where glyphs rise above the
    // ascent, and from the right.
    if (forced_cell) layout.baseline = std::max(0, std::min(layout.baseline, layout.cell_height - font.descent));
    if (layout.cell_width < 1 || layout.cell_height < 1) fatal("the font draws nothing for these codes");
    if (layout.cell_width > 255 || layout.cell_height > 255)
        fatal("the glyphs need a " + std::to_string(layout.cell_width) + " x " + std::to_string(layout.cell_height) +
               " cell; sheetcut takes at most 255 a side (use a smaller -z, or -s to clip)");
    const auto count = static_cast<std::int64_t>(font.glyphs.size());
    layout.per_row = static_cast<int>(std::min<std::int64_t>(per_row, count));
    const std::int64_t rows = (count + layout.per_row - 1) / layout.per_row;
    if (const auto wrong = over_limits(std::int64_t{layout.per_row} * layout.cell_width, rows * layout.cell_height, limits))
        fatal("the sheet of " + *wrong + "; another -w may fit it");
    SheetBmp& sheet = result.sheet;
    sheet = make_sheet(std::int64_t{layout.per_row} * layout.cell_width, rows * layout.cell_height);
    for (std::int64_t k = 0; k < count; ++k) {
        const GlyphImage& g = font.glyphs[static_cast<std::size_t>(k)];
        if (!g.present) {
            ++layout.missing;
            if (layout.missing_codes.size() < 8) layout.missing_codes.push_back(font.first + static_cast<std::uint32_t>(k));
            continue;
        }
        const std::int64_t cell_x = k % layout.per_row * layout.cell_width;
        const std::int64_t cell_y = k / layout.per_row * layout.cell_height;
        bool clipped = false;
        for (int y = 0; y < g.rows; ++y)
            for (int x = 0; x < g.width; ++x) {
                if (!g.ink[static_cast<std::size_t>(y * g.width + x)]) continue;
                const int cx = layout.origin_x + g.left + x, cy = layout.baseline - g.top + y;
                if (cx < 0 || cy < 0 || cx >= layout.cell_width || cy >= layout.cell_height) {
                    clipped = true;
                    continue;
                }
                sheet.row(cell_y + cy)[cell_x + cx] = 1;
            }
        layout.clipped += clipped;
    }
    return result;
}

}  // namespace sheetcut
