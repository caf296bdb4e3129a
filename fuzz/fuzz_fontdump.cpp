// Fuzz target: arbitrary bytes as a font file through fontdump's reader,
// the header and glyph printing, and drawing the glyphs into a sheet.
#include <cstddef>
#include <cstdint>

#include "diag/diag.h"
#include "dump/fontdump.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const sheetcut::FontFile font = sheetcut::parse_font(std::vector<std::uint8_t>(data, data + size));
        std::size_t total = sheetcut::header_text(font).size() + sheetcut::sheetcut_options(font).size();
        for (std::int64_t i = 0; i < font.count; ++i) total += sheetcut::glyph_text(font, i).size();
        if (font.count > 0) total += sheetcut::sheet_bmp(font, 1 + static_cast<int>(size % 20)).size();
        return total == 0 ? 1 : 0;  // never: the header text is never empty
    } catch (const sheetcut::Failure&) {
        return 0;
    }
}
