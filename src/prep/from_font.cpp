#include <cinttypes>

#include "diag/diag.h"
#include "prep/sheetprep.h"

namespace sheetcut {
namespace {

std::string report(const RenderedFont& font, const FontLayout& layout) {
    return strprintf("read: %s\n", font.format.c_str()) +
           strprintf("cell: %d x %d, left edge at column %d, baseline under row %d\n", layout.cell_width,
                     layout.cell_height, layout.origin_x, layout.baseline - 1) +
           strprintf("glyphs: %zu, %" PRId64 " missing, %" PRId64 " clipped\n", font.glyphs.size(), layout.missing,
                     layout.clipped);
}

std::vector<std::string> warnings(const RenderedFont& font, const FontLayout& layout) {
    std::vector<std::string> said;
    if (layout.missing != 0) {
        std::string codes;
        for (const std::uint32_t c : layout.missing_codes) codes += (codes.empty() ? "" : " ") + strprintf("%x", c);
        if (layout.missing > static_cast<std::int64_t>(layout.missing_codes.size())) codes += " ...";
        said.push_back(strprintf("%" PRId64 " of %zu codes are not in the font; their cells are blank: %s",
                                 layout.missing, font.glyphs.size(), codes.c_str()));
    }
    if (layout.clipped != 0)
        said.push_back(strprintf("%" PRId64 " glyphs clipped to the %d x %d cell", layout.clipped, layout.cell_width,
                                 layout.cell_height));
    return said;
}

}  // namespace

Prepared prepare_font(const RenderedFont& font, const FontRequest& request, const PrepOptions& o,
                      const SheetName& name) {
    FontSheet placed = font_sheet(font, o.cell, o.per_row.value_or(kSheetCellsPerRow), kPrepLimits);
    const FontLayout& layout = placed.layout;
    Prepared made;
    made.sheet = std::move(placed.sheet);
    if (o.verbose) made.report = report(font, layout);
    made.warnings = warnings(font, layout);
    const std::int64_t count = std::int64_t{request.last} - request.first + 1;
    made.summary = strprintf("%s: %" PRId64 " glyphs, %d x %d cells, %d to a row\n", name.in_words.c_str(), count,
                             layout.cell_width, layout.cell_height, layout.per_row) +
                   strprintf("sheetcut -s%d,%d -c%x,%x -o0,%" PRIx64 " %s FONT\n", layout.cell_width,
                             layout.cell_height, request.first, request.last, count - 1, name.in_command.c_str());
    return made;
}

}  // namespace sheetcut
