/*
 * Turns an opened font into a prepared sheet. prepare_font has font_sheet place the requested code
 * range into cells, then gathers a report (only with -v), warnings, and a summary that ends in the
 * sheetcut command for the sheet. Warnings cover a font read without a Unicode map, codes past
 * ffff, missing glyphs and clipped glyphs. A proportional font also gets a -p width for cells
 * without ink.
 */
#include <cinttypes>

#include "diag/diag.h"
#include "prep/sheetprep.h"

namespace sheetcut {
namespace {

// How many ranges of missing codes a warning lists; -v lists all.
constexpr std::size_t kRangesWarned = 8;

bool proportional(const FontLayout& layout) {
    // Any difference between the narrowest and widest advance makes the font proportional.
    return layout.narrowest != layout.widest;
}

std::string codes_text(const FontSource& font) {
    // For example "Unicode, by its Unicode map", or for a font read as it is, "its own code
    // positions, as it has no Unicode map".
    if (font.map.unicode) return "Unicode, by its " + font.map.text;
    return "its " + font.map.text + ", as it has " + font.map.lacking;
}

std::string report(const FontSource& font, const FontLayout& layout, std::int64_t count) {
    std::string text = strprintf("read: %s\n", font.format.c_str());
    for (const std::string& detail : font.details) text += detail + "\n";
    text += "codes: " + codes_text(font) + "\n";
    // The row printed is baseline - 1: a baseline of 12 prints "under row 11".
    text += strprintf("cell: %d x %d, left edge at column %d, baseline under row %d\n", layout.cell_width,
                      layout.cell_height, layout.origin_x, layout.baseline - 1);
    text += strprintf("glyphs: %" PRId64 ", %" PRId64 " missing, %" PRId64 " clipped\n", count, layout.missing,
                      layout.clipped);
    if (!layout.missing_codes.empty()) text += "missing: " + ranges_text(layout.missing_codes) + "\n";
    if (!layout.clipped_codes.empty()) text += "clipped: " + ranges_text(layout.clipped_codes) + "\n";
    // A widest advance of 0 means no advance was measured, so the line is left out.
    if (layout.widest > 0)
        text += proportional(layout) ? strprintf("advances: %d to %d pixels\n", layout.narrowest, layout.widest)
                                     : strprintf("advances: all %d pixels\n", layout.widest);
    return text;
}

std::vector<std::string> warnings(FontSource& font, const FontRequest& request, const FontLayout& layout,
                                  std::int64_t count) {
    std::vector<std::string> said;
    if (!font.map.unicode) {
        // code_range walks the whole charmap, so it runs only for a font without a Unicode map.
        const std::optional<CodeRange> range = font.code_range();
        said.push_back("the font has " + font.map.lacking + ": -c names its " + font.map.text +
                       (range ? strprintf(", which run %x-%x", range->first, range->last) : std::string(", of which it has none")));
    }
    // The codes are masked to their low 16 bits: 10020-1007e are shown as 20-7e.
    if (request.last > 0xffff)
        said.push_back(strprintf("codes %x-%x are past ffff; the font file stores 16-bit codes, so the device will "
                                 "see them as %x-%x",
                                 request.first, request.last, request.first & 0xffff, request.last & 0xffff));
    // Lists at most kRangesWarned ranges of the missing codes.
    if (layout.missing != 0)
        said.push_back(strprintf("%" PRId64 " of %" PRId64 " codes %s not in the font; %s blank: %s", layout.missing,
                                 count, layout.missing == 1 ? "is" : "are",
                                 layout.missing == 1 ? "its cell is" : "their cells are",
                                 ranges_text(layout.missing_codes, kRangesWarned).c_str()));
    if (layout.clipped != 0)
        said.push_back(strprintf("%" PRId64 " glyph%s clipped to the %d x %d cell", layout.clipped,
                                 layout.clipped == 1 ? "" : "s", layout.cell_width, layout.cell_height));
    return said;
}

// sheetcut -p for a proportional font: the width of a cell without ink,
// the space's advance where the font has a space.
struct BlankWidth {
    int width;         // what sheetcut -p gives a cell without ink
    std::string said;  // and why, a line of the summary
};

BlankWidth blank_width(const FontLayout& layout) {
    const bool has_space = layout.space_advance && *layout.space_advance > 0;
    // The space's advance is used when it is above 0, otherwise the narrowest advance; either is
    // cut to the cell width. A space of 6 in a 5-wide cell gives 5 and "cut to the cell".
    const int width = std::min(has_space ? *layout.space_advance : layout.narrowest, layout.cell_width);
    return {width, strprintf("a proportional font (advances %d to %d pixels): -p%d keeps %s\n", layout.narrowest,
                             layout.widest, width,
                             has_space ? (width < *layout.space_advance ? "the space's advance, cut to the cell"
                                                                        : "the space's advance")
                                       : "its narrowest advance, as it has no space")};
}

}  // namespace

Prepared prepare_font(FontSource& font, const FontRequest& request, const PrepOptions& o, const SheetName& name) {
    SheetRequest asked{request.first, request.last, o.cell, o.per_row};
    FontSheet placed = font_sheet(font, asked, kPrepLimits);
    const FontLayout& layout = placed.layout;
    // Computed in 64 bits so the inclusive count fits for any 32-bit range: 20 to 7e gives 95, and
    // -o0,5e in the command.
    const std::int64_t count = std::int64_t{request.last} - request.first + 1;
    Prepared made;
    made.sheet = std::move(placed.sheet);
    if (o.verbose) made.report = report(font, layout, count);
    made.warnings = warnings(font, request, layout, count);
    made.summary = strprintf("%s: %" PRId64 " glyphs, %d x %d cells, %d to a row\n", name.in_words.c_str(), count,
                             layout.cell_width, layout.cell_height, layout.per_row);
    std::string blank;
    if (proportional(layout)) {
        const BlankWidth p = blank_width(layout);
        made.summary += p.said;
        blank = strprintf(" -p%d", p.width);
    }
    // The font file holds codes in 16 bits.
    made.summary += strprintf("sheetcut -s%d,%d -c%x,%x -o0,%" PRIx64 "%s %s FONT\n", layout.cell_width,
                              layout.cell_height, request.first & 0xffff, request.last & 0xffff, count - 1,
                              blank.c_str(), name.in_command.c_str());
    return made;
}

}  // namespace sheetcut
