// Fuzz target: arbitrary bytes as sheetprep's input, through the PNG or BMP
// reader and the ink decision, or the font readers (PSF, FreeType) and the
// glyph placement, to the sheet; every sheet made must load in sheetcut's
// loader with the size sheetprep reports, and hold only 0 and 1.
//
// Input: 4 bytes of options, then the file.
//   0 flags (bit 0 invert, bit 1 name the background, bit 2 read a font;
//     for a font, bit 3 forces a cell, bit 4 sets the cells to a row)
//   1-3 for a picture, the background colour, R G B, where named; byte 1
//   also sets the split point, 1 to 100. For a font, byte 1 is the first
//   code, byte 2 the number of codes less one, byte 3 the pixel size (-z),
//   none when 0; a forced cell is 1 + byte 2 % 8 wide and 1 + byte 2 / 8 %
//   8 high, and the cells to a row 1 + byte 2 % 8.
// A font goes through what the program does to it: its gzip layers
// unpacked, a WOFF's declared size checked, then the glyphs placed.
// The limits are smaller than the program's, so that each input is quick.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "convert/sheet.h"
#include "diag/diag.h"
#include "prep/freetype.h"
#include "prep/gzip.h"
#include "prep/ink.h"
#include "prep/psf.h"
#include "prep/sheetprep.h"
#include "quiet_trace.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Loads the sheet as sheetcut does with cells of cw x ch, checks the grid
// against what was reported, and returns its ink pixel count.
std::int64_t load_as_sheetcut(const sheetcut::SheetBmp& sheet, int cw, int ch, std::int64_t columns,
                              std::int64_t rows) {
    sheetcut::FontSettings s;
    s.FontWidth = cw;
    s.FontHeight = ch;
    sheetcut::MemorySource source(sheet.bytes.data(), sheet.bytes.size());
    const sheetcut::SheetImage image = sheetcut::load_sheet(s, source, "sheet.bmp");
    check(image.ncols == columns && image.nlines == rows);
    std::int64_t ink = 0;
    for (std::int64_t y = 0; y < sheet.height; ++y)
        for (std::int64_t x = 0; x < sheet.width; ++x) {
            const std::uint8_t v = sheet.row(y)[x];
            check(v <= 1);
            ink += v;
        }
    return ink;
}

void font(std::span<const std::uint8_t> file, const std::uint8_t* options, const sheetcut::PictureLimits& limits) {
    constexpr std::size_t kUnpackedLimit = std::size_t{1} << 20;
    const std::vector<std::uint8_t> bytes = sheetcut::unpack_layers({file.begin(), file.end()}, kUnpackedLimit);
    sheetcut::FontRequest request{options[1], std::uint32_t{options[1]} + options[2], std::nullopt};
    if (options[3] != 0) request.pixel_size = options[3] % 64 + 1;
    const std::unique_ptr<sheetcut::FontSource> font =
        sheetcut::is_psf(bytes) ? sheetcut::open_psf(bytes, request.first, request.last)
                                : sheetcut::open_with_freetype(bytes, request, kUnpackedLimit);
    if (!font) return;
    sheetcut::SheetRequest asked{request.first, request.last, std::nullopt, std::nullopt};
    if (options[0] & 8) asked.forced_cell = std::pair{1 + options[2] % 8, 1 + options[2] / 8 % 8};
    if (options[0] & 16) asked.per_row = 1 + options[2] % 8;
    const auto [sheet, layout] = sheetcut::font_sheet(*font, asked, limits);
    const std::int64_t count = std::int64_t{request.last} - request.first + 1;
    // As asked, or 16 or a power of two above where the sheet is tall.
    const std::int64_t per_row = layout.per_row;
    check(asked.per_row ? per_row == std::min<std::int64_t>(*asked.per_row, count)
                        : per_row == count || (per_row >= 16 && (per_row & (per_row - 1)) == 0));
    check(layout.missing + layout.drawn == count && layout.with_ink <= layout.drawn);
    // A cell of its own clips nothing; a forced one at most half.
    check(asked.forced_cell ? layout.clipped * 2 <= layout.with_ink : layout.clipped == 0);
    check(layout.origin_x >= 0 && layout.origin_x <= layout.cell_width && layout.baseline >= 0 &&
          layout.baseline <= layout.cell_height);
    load_as_sheetcut(sheet, layout.cell_width, layout.cell_height, layout.per_row,
                     (count + layout.per_row - 1) / layout.per_row);
}

void picture(std::span<const std::uint8_t> file, const std::uint8_t* options, const sheetcut::PictureLimits& limits) {
    sheetcut::InkOptions ink;
    ink.invert = options[0] & 1;
    if (options[0] & 2) ink.background = sheetcut::Rgba{options[1], options[2], options[3], 255};
    ink.split = 1 + options[1] % 100;
    const sheetcut::Picture pic = sheetcut::decode_picture(file, limits);
    const auto [sheet, report] = sheetcut::ink_sheet(pic, ink);
    // Cells of one pixel: the grid is the picture's size.
    check(load_as_sheetcut(sheet, 1, 1, pic.width, pic.height) == report.ink);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quiet_trace();
    if (size < 4) return 0;
    const sheetcut::PictureLimits limits{.max_side = 4096, .max_pixels = std::int64_t{1} << 20};
    const std::span<const std::uint8_t> file(data + 4, size - 4);
    try {
        if (data[0] & 4) {
            font(file, data, limits);
        } else {
            picture(file, data, limits);
        }
    } catch (const sheetcut::Failure&) {
    }
    return 0;
}
