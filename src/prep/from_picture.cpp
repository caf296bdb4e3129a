#include <cinttypes>

#include "cmdline/cmdline.h"
#include "diag/diag.h"
#include "prep/ink.h"
#include "prep/sheetprep.h"

namespace sheetcut {
namespace {

std::string report(const Picture& pic, const InkReport& r, const InkOptions& o) {
    std::string text = strprintf("read: %s\n", pic.format.c_str());
    text += strprintf("size: %" PRId64 " x %" PRId64 " pixels\n", pic.width, pic.height);
    if (r.by_transparency) {
        text += strprintf("background: transparent pixels, %" PRId64 " fully so; ink: pixels at least %d%% opaque\n",
                          r.background_pixels, o.split);
    } else {
        text += strprintf("background: %02x%02x%02x, %s (%" PRId64 " pixels)\n", r.background.r, r.background.g,
                          r.background.b, r.named ? "given with -b" : "the most common colour", r.background_pixels);
        text += strprintf("largest difference: %d; ink: pixels that differ by at least %d%% of it\n",
                          r.largest_difference, o.split);
    }
    text += strprintf("ink: %" PRId64 " pixels%s\n", r.ink, o.invert ? " (inverted)" : "");
    text += strprintf("in between: %" PRId64 " pixels, %" PRId64 " made ink, %" PRId64 " background\n", r.between,
                      r.between_ink, r.between - r.between_ink);
    return text;
}

void check_cells(const Picture& pic, const std::pair<int, int>& cell) {
    if (pic.width % cell.first != 0 || pic.height % cell.second != 0)
        fatalf("%" PRId64 " x %" PRId64 " pixels do not divide into %d x %d cells", pic.width, pic.height, cell.first,
               cell.second);
}

// The grid and the sheetcut command that cuts every cell.
std::string grid(const SheetBmp& sheet, const std::pair<int, int>& cell, const SheetName& name) {
    const std::int64_t columns = sheet.width / cell.first, rows = sheet.height / cell.second;
    return strprintf("%s: %" PRId64 " x %" PRId64 " cells of %d x %d pixels\n", name.in_words.c_str(), columns, rows,
                     cell.first, cell.second) +
           strprintf("sheetcut -s%d,%d -o0,%" PRIx64 " %s FONT\n", cell.first, cell.second, columns * rows - 1,
                     name.in_command.c_str());
}

}  // namespace

Prepared prepare_picture(std::vector<std::uint8_t> bytes, const PrepOptions& o, const SheetName& name) {
    if (o.font_request) fatal("-c, -z and -w are for fonts, and this is a picture");
    Prepared made;
    {
        // The file, then the picture, are released as soon as they are
        // used: at most one of them is held beside the sheet.
        const Picture pic = decode_picture(bytes, kPrepLimits);
        std::vector<std::uint8_t>().swap(bytes);
        if (o.cell) check_cells(pic, *o.cell);
        InkSheet inked = ink_sheet(pic, o.ink);
        made.sheet = std::move(inked.sheet);
        if (o.verbose) made.report = report(pic, inked.report, o.ink);
    }
    if (o.cell) made.summary = grid(made.sheet, *o.cell, name);
    return made;
}

}  // namespace sheetcut
