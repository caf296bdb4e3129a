// Fuzz target: arbitrary bytes as a sheet, with settings drawn from the
// first bytes of the input, through loading, the font image and packing;
// a font that comes out is read back with the font reader and compared,
// glyph by glyph, with the cells of the sheet as the bytes hold them.
//
// Input: 11 bytes of settings, then the sheet file.
//   0-1 FontWidth   2-3 FontHeight   4-5 StartOffset   6-7 EndOffset
//   8 flags (bit 0 proportional, bit 1 verbose, bit 2 read the sheet a row
//   of cells at a time, as a regular file is, instead of loading it whole)
//   9-10 DefaultWidth
// All 16-bit fields are signed little-endian, so sizes and offsets reach
// zero, negative and out-of-range values.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <span>

#include "bmp/bmp.h"
#include "bytes/bytes.h"
#include "convert/font_file.h"
#include "convert/font_settings.h"
#include "convert/packer.h"
#include "convert/sheet.h"
#include "diag/diag.h"
#include "quiet_trace.h"

namespace {

constexpr std::size_t kSettingsBytes = 11;

std::int32_t s16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

sheetcut::FontSettings settings_from(const std::uint8_t* p) {
    sheetcut::FontSettings s;
    s.FontWidth = s16(p);
    s.FontHeight = s16(p + 2);
    s.StartOffset = s16(p + 4);
    s.EndOffset = s16(p + 6);
    s.Flags = p[8] & sheetcut::FLAG_PROPORTIONAL;
    s.Verbose = (p[8] >> 1) & 1;
    s.DefaultWidth = s16(p + 9);
    return s;
}

// Pixel (x, y) of cell off, read straight from the sheet's bytes: the rows
// are bottom-up, padded to 4 bytes, from bfOffBits on.
struct CellReader {
    std::span<const std::uint8_t> file;
    const sheetcut::FontSettings& s;
    std::int64_t stride = (std::int64_t{sheetcut::le32(file.data() + 18)} + 3) & ~std::int64_t{3};
    std::int64_t height = static_cast<std::int32_t>(sheetcut::le32(file.data() + 22));
    std::int64_t ncols = static_cast<std::int32_t>(sheetcut::le32(file.data() + 18)) / s.FontWidth;

    bool ink(std::int64_t off, int x, int y) const {
        const std::int64_t row = off / ncols * s.FontHeight + y;  // from the top
        const std::int64_t at = sheetcut::le32(file.data() + 10) + (height - 1 - row) * stride +
                                off % ncols * s.FontWidth + x;
        return file[static_cast<std::size_t>(at)] != 0;
    }
};

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void compare(const sheetcut::FontSettings& s, const CellReader& sheet, const sheetcut::FontImage& image) {
    const sheetcut::FontFile f =
        sheetcut::parse_font(std::vector<std::uint8_t>(image.bytes.get(), image.bytes.get() + image.fntsize));
    const std::int64_t count = sheetcut::glyph_count(s);
    check(f.width == s.FontWidth && f.height == s.FontHeight && f.proportional == s.proportional());
    // Where fixed-width glyphs are under 8 bits, the file does not tell how
    // many the last byte holds: the reader may see any count that fills the
    // same bytes, and the glyphs past its count must be blank.
    const std::int64_t cell = std::int64_t{s.FontWidth} * s.FontHeight;
    check(s.proportional() ? f.count == count : (f.count * cell + 7) / 8 == (count * cell + 7) / 8);
    for (std::int64_t i = 0; i < count; ++i) {
        if (i >= f.count) {
            for (int y = 0; y < s.FontHeight; ++y)
                for (int x = 0; x < s.FontWidth; ++x) check(!sheet.ink(s.StartOffset + i, x, y));
            continue;
        }
        const std::int64_t off = s.StartOffset + i;
        int xstart = 0, xend = s.FontWidth;
        if (s.proportional()) {
            xstart = s.FontWidth, xend = 0;
            for (int y = 0; y < s.FontHeight; ++y)
                for (int x = 0; x < s.FontWidth; ++x)
                    if (sheet.ink(off, x, y)) xstart = std::min(xstart, x), xend = std::max(xend, x + 1);
            if (xend == 0) xstart = 0, xend = s.DefaultWidth;
        }
        check(f.glyph_width(i) == xend - xstart);
        // A blank cell's stored width spans blank pixels of its cell.
        for (int y = 0; y < s.FontHeight; ++y)
            for (int x = 0; x < xend - xstart; ++x) check(f.ink(i, x, y) == sheet.ink(off, xstart + x, y));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quiet_trace();
    if (size < kSettingsBytes) return 0;
    const sheetcut::FontSettings s = settings_from(data);
    const bool banded = (data[8] >> 2) & 1;
    const std::span<const std::uint8_t> file(data + kSettingsBytes, size - kSettingsBytes);
    try {
        sheetcut::MemorySource source(file.data(), file.size(), banded);
        const sheetcut::SheetImage sheet = sheetcut::load_sheet(s, source, "fuzz.bmp");
        sheetcut::FontImage font = sheetcut::make_font_image(s, sheetcut::glyph_count(s));
        sheetcut::pack_glyphs(s, sheet, font);
        compare(s, CellReader{file, s}, font);
    } catch (const sheetcut::Failure&) {
    }
    sheetcut::trace_out().flush();
    return 0;
}
