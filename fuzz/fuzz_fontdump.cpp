// Fuzz target: arbitrary bytes as a font file through the font reader and
// fontdump's printing; a font that reads is drawn into a sheet, the sheet
// cut back with the sheetcut options fontdump prints, and the new font
// compared with the first, glyph by glyph.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/settings.h"
#include "convert/font_file.h"
#include "convert/packer.h"
#include "convert/sheet.h"
#include "diag/diag.h"
#include "dump/fontdump.h"
#include "quiet_trace.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// The words a POSIX shell makes of text in the forms shell_quote writes:
// plain characters, single quotes, a backslashed quote, and runs of control
// bytes as "$(printf '\ooo...')".
std::vector<std::string> shell_words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == ' ') {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
            ++i;
            continue;
        }
        in_word = true;
        if (c == '\'') {
            const std::size_t end = text.find('\'', i + 1);
            check(end != std::string::npos);
            word += text.substr(i + 1, end - i - 1);
            i = end + 1;
        } else if (c == '\\') {
            word += text[i + 1];
            i += 2;
        } else if (text.compare(i, 12, "\"$(printf '\\") == 0) {
            i += 11;
            for (; text[i] == '\\'; i += 4) word += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            check(text.compare(i, 3, "')\"") == 0);
            i += 3;
        } else {
            word += c;
            ++i;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

// The settings a command line of sheetcut options gives.
sheetcut::FontSettings settings_from(const std::string& options) {
    const std::vector<std::string> args = shell_words(options);
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    return sheetcut::parse_options(argv).settings;
}

sheetcut::FontFile round_trip(const sheetcut::FontFile& font, int per_row) {
    const std::vector<std::uint8_t> sheet = sheetcut::sheet_bmp(font, per_row);
    const sheetcut::FontSettings s = settings_from(sheetcut::sheetcut_options(font));
    sheetcut::MemorySource source(sheet.data(), sheet.size());
    const sheetcut::SheetImage image = sheetcut::load_sheet(s, source, "sheet.bmp");
    sheetcut::FontImage again = sheetcut::make_font_image(s, sheetcut::glyph_count(s));
    sheetcut::pack_glyphs(s, image, again);
    return sheetcut::parse_font(std::vector<std::uint8_t>(again.bytes.get(), again.bytes.get() + again.fntsize));
}

bool blank(const sheetcut::FontFile& f, std::int64_t i) {
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.glyph_width(i); ++x)
            if (f.ink(i, x, y)) return false;
    return f.proportional;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quiet_trace();
    sheetcut::FontFile font;
    try {
        font = sheetcut::parse_font(std::vector<std::uint8_t>(data, data + size));
    } catch (const sheetcut::Failure&) {
        return 0;
    }
    check(!sheetcut::header_text(font).empty());
    for (std::int64_t i = 0; i < font.count && i < 4096; ++i) check(!sheetcut::glyph_text(font, i).empty());
    if (font.count == 0 || font.count > 4096) return 0;
    sheetcut::FontFile again;
    try {
        again = round_trip(font, 1 + static_cast<int>(size % 20));
    } catch (const sheetcut::Failure&) {
        __builtin_trap();  // a font that reads always draws and cuts back
    }
    // sheetcut stores three-byte names only, as fontdump warns.
    check((font.name.size() == 3 ? again.name == font.name : again.name.empty()) && again.proportional == font.proportional && again.width == font.width &&
          again.height == font.height && again.gap_x == font.gap_x && again.gap_y == font.gap_y &&
          again.start_code == font.start_code && again.end_code == font.end_code &&
          again.cct_index == font.cct_index && again.count == font.count);
    // Blank glyphs all get the one -p width, and glyphs with blank edge
    // columns come back trimmed, as fontdump warns; every other glyph comes
    // back as it was.
    const bool one_blank_width = sheetcut::blank_width(font).has_value();
    for (std::int64_t i = 0; i < font.count; ++i) {
        if (blank(font, i) && !one_blank_width) continue;
        int xstart = 0, xend = font.glyph_width(i);
        if (font.proportional && !blank(font, i)) {
            xstart = xend, xend = 0;
            for (int y = 0; y < font.height; ++y)
                for (int x = 0; x < font.glyph_width(i); ++x)
                    if (font.ink(i, x, y)) xstart = std::min(xstart, x), xend = std::max(xend, x + 1);
        }
        check(again.glyph_width(i) == xend - xstart);
        for (int y = 0; y < font.height; ++y)
            for (int x = xstart; x < xend; ++x) check(again.ink(i, x - xstart, y) == font.ink(i, x, y));
    }
    check(sheetcut::untrimmed_glyphs(again) == 0);  // sheetcut writes none
    sheetcut::trace_out().flush();
    return 0;
}
