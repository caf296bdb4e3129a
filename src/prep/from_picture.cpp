/*
 * Turns a decoded picture into an ink sheet. prepare_picture rejects font options, then decodes
 * the file and, with -s, checks the cell grid before ink_sheet splits ink from background. It then
 * gathers a report with -v and warnings for a blank sheet or many anti-aliased pixels. The summary
 * gives the grid and the sheetcut command when -s is given, and only the pixel size otherwise.
 */
#include <cinttypes>
#include <optional>

#include "cmdline/cmdline.h"
#include "diag/diag.h"
#include "prep/ink.h"
#include "prep/sheetprep.h"

namespace sheetcut {
namespace {

std::string colour_hex(Rgba c) {
    // Only red, green and blue are shown; alpha is left out.
    return strprintf("%02x%02x%02x", c.r, c.g, c.b);
}

std::string report(const Picture& pic, const InkReport& r) {
    std::string text = strprintf("read: %s\n", pic.format.c_str());
    text += strprintf("size: %" PRId64 " x %" PRId64 " pixels\n", pic.width, pic.height);
    // A transparent page splits by opacity alone, so there is no background colour or difference
    // to report.
    if (r.transparent_page) {
        text += strprintf("background: transparent, the most common colour (%" PRId64
                          " pixels less than half opaque)\n",
                          r.page_pixels);
        text += strprintf("ink: pixels at least %d%% opaque, whatever their colour\n", r.split);
    } else {
        text += strprintf("background: %s, %s (%" PRId64 " pixels)", colour_hex(r.background).c_str(),
                          r.named ? "given with -b" : "the most common colour", r.page_pixels);
        if (r.transparent > 0)
            text += strprintf("; %" PRId64 " pixels less than half opaque are background too", r.transparent);
        text += strprintf("\nlargest difference: %d; ink: pixels that differ by at least %d%% of it%s\n",
                          r.largest_difference, r.split,
                          r.split_chosen ? ", the split that best separates the differences (Otsu's method)" : "");
    }
    text += strprintf("ink: %" PRId64 " pixels%s\n", r.ink, r.inverted ? " (inverted)" : "");
    text += strprintf("in between: %" PRId64 " pixels, %" PRId64 " made ink, %" PRId64 " background\n", r.between,
                      r.between_ink, r.between - r.between_ink);
    return text;
}

// Why a picture gave no ink, as far as the counts tell.
std::string no_ink(const InkReport& r) {
    std::string cause;
    // The checks run from the most specific cause to the least. A picture that is all transparent
    // is told so before inversion or colour is considered.
    if (r.transparent == r.pixels) {
        cause = "every pixel is less than half opaque";
    } else if (r.inverted) {
        cause = "every pixel is ink, and -i made it background";
    } else if (r.marked == 0 && r.transparent == 0) {
        cause = r.named ? "every pixel is the background colour " + colour_hex(r.background) + ", given with -b"
                        : "the picture is all one colour, " + colour_hex(r.background) +
                              " (a transparent page whose alpha was dropped looks so)";
    } else if (r.marked == 0) {
        cause = "every pixel is the background colour " + colour_hex(r.background) + " or transparent";
    } else {
        cause = "no pixel differs enough from the background";
    }
    return "no ink: " + cause + "; the sheet is blank";
}

// Anti-aliased text: many pixels between the page and the ink, split at a
// point the user did not choose.
std::optional<std::string> many_between(const InkReport& r, const InkOptions& o) {
    // Gives no hint when the split came from -t, when there is no ink at all, or when
    // many_in_between finds the in-between pixels too few.
    if (o.split || r.ink == 0 || !many_in_between(r.between, r.marked)) return std::nullopt;
    return strprintf("%" PRId64 " of the %" PRId64 " pixels that are not the background lie between it and the "
                     "ink, as anti-aliasing leaves them; %" PRId64 " were made ink at a split of %d%%%s. If strokes "
                     "break, a lower -t makes more of them ink; if they smear, a higher one fewer",
                     r.between, r.marked, r.between_ink, r.split,
                     r.split_chosen ? ", chosen from the picture" : "");
}

void check_cells(const Picture& pic, const std::pair<int, int>& cell) {
    // Both sides must divide exactly: 128 x 96 with 8 x 16 cells passes, and 128 x 90 does not.
    if (pic.width % cell.first != 0 || pic.height % cell.second != 0)
        fatalf("%" PRId64 " x %" PRId64 " pixels do not divide into %d x %d cells", pic.width, pic.height, cell.first,
               cell.second);
}

// The grid and the sheetcut command that cuts every cell.
std::string grid(const SheetBmp& sheet, const std::pair<int, int>& cell, const SheetName& name) {
    // The last cell is columns x rows - 1, in hex: 16 x 6 cells give -o0,5f.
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
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
        std::vector<std::uint8_t>().swap(bytes);
        // The grid is checked before the ink work, so a wrong -s fails early.
        if (o.cell) check_cells(pic, *o.cell);
        InkSheet inked = ink_sheet(pic, o.ink);
        made.sheet = std::move(inked.sheet);
        if (o.verbose) made.report = report(pic, inked.report);
        if (inked.report.ink == 0) made.warnings.push_back(no_ink(inked.report));
        if (const auto hint = many_between(inked.report, o.ink)) made.warnings.push_back(*hint);
    }
    made.summary = o.cell ? grid(made.sheet, *o.cell, name)
                          : strprintf("%s: %" PRId64 " x %" PRId64 " pixels; -s W,H checks that they divide into "
                                      "cells of W x H and prints the sheetcut command\n",
                                      name.in_words.c_str(), made.sheet.width, made.sheet.height);
    return made;
}

}  // namespace sheetcut
