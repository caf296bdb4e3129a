// Fuzz target: arbitrary bytes as a font file through the font reader and
// fontdump's printing; a font that reads is drawn into a sheet, the sheet
// cut back with the sheetcut options fontdump prints, and the new font
// compared with the first, glyph by glyph. Its C source must hold its
// bytes, and its chart its glyphs at their places.
//
// The input's last byte N says how many bytes before it are text: that
// text is laid out in the font and compared, pixel by pixel and missing
// character by missing character, with a layout made here from the font's
// reading of Unicode's table of well-formed UTF-8; its picture goes
// through a PNG and back.
#include <spng.h>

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
#include "dump/c_source.h"
#include "dump/chart.h"
#include "dump/fontdump.h"
#include "dump/png_write.h"
#include "dump/text_layout.h"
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

// ---- The layout as this target reads it

// A character of the text: a code point, or a byte outside well-formed
// UTF-8 (Unicode's table 3-7: the second byte's range depends on the lead).
struct Char {
    std::uint32_t value;
    bool bad;
};

std::vector<Char> characters(const std::string& text) {
    std::vector<Char> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
        const std::uint8_t lead = b(i);
        int n = lead < 0x80 ? 1 : lead < 0xc2 ? 0 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : lead < 0xf5 ? 4 : 0;
        const std::uint8_t low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
        const std::uint8_t high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
        if (n > 1 && (i + static_cast<std::size_t>(n) > text.size() || b(i + 1) < low || b(i + 1) > high)) n = 0;
        for (int k = 2; k < n; ++k)
            if (i + static_cast<std::size_t>(k) >= text.size() || (b(i + static_cast<std::size_t>(k)) & 0xc0) != 0x80)
                n = 0;
        if (n == 0) {
            out.push_back({lead, true});
            ++i;
            continue;
        }
        std::uint32_t v = n == 1 ? lead : lead & (0xff >> (n + 1));
        for (int k = 1; k < n; ++k) v = v << 6 | (b(i + static_cast<std::size_t>(k)) & 0x3f);
        out.push_back({v, false});
        i += static_cast<std::size_t>(n);
    }
    return out;
}

struct Expected {
    std::int64_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<sheetcut::MissingCharacter> missing;
};

bool has_ink(const sheetcut::FontFile& f, std::int64_t i) {
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.glyph_width(i); ++x)
            if (f.ink(i, x, y)) return true;
    return false;
}

// The glyph of c, or -1 with why where the font cannot draw it.
std::int64_t glyph_of(const sheetcut::FontFile& f, const Char& c, sheetcut::Unusable& why) {
    const std::int64_t g = std::int64_t{c.value} - f.start_code;
    const std::uint32_t v = c.value;
    const bool space = v == 0x20 || v == 0xa0 || v == 0x1680 || (v >= 0x2000 && v <= 0x200a) || v == 0x202f ||
                       v == 0x205f || v == 0x3000;
    if (c.bad) return why = sheetcut::Unusable::not_utf8, -1;
    if (c.value < 0x20 || (c.value >= 0x7f && c.value < 0xa0)) return why = sheetcut::Unusable::control, -1;
    if (g < 0 || g >= f.count) return why = sheetcut::Unusable::outside_codes, -1;
    if (!space && !has_ink(f, g)) return why = sheetcut::Unusable::blank_glyph, -1;
    return g;
}

// Lays the text out in two rounds: sizes, then pixels. Returns false when
// the picture would be too large to check here.
bool lay_out(const sheetcut::FontFile& f, const std::string& text, Expected& e, bool& refused) {
    std::vector<std::vector<Char>> lines(1);
    for (const Char& c : characters(text)) {
        if (!c.bad && c.value == '\n') {
            lines.emplace_back();
        } else {
            lines.back().push_back(c);
        }
    }
    if (text.empty() || text.back() == '\n') lines.pop_back();
    auto width_of = [&](const Char& c) {
        sheetcut::Unusable why{};
        const std::int64_t g = glyph_of(f, c, why);
        return g < 0 ? f.width : f.glyph_width(g);
    };
    for (const auto& line : lines) {
        std::int64_t w = 0;
        for (std::size_t k = 0; k < line.size(); ++k) w += (k > 0 ? f.gap_x : 0) + width_of(line[k]);
        e.width = std::max(e.width, w);
    }
    const auto n = static_cast<std::int64_t>(lines.size());
    e.height = n == 0 ? 0 : n * f.height + (n - 1) * f.gap_y;
    refused = e.width > 0 && e.height > sheetcut::kMaxCanvasPixels / e.width;
    if (e.width * e.height > (1 << 20)) return false;
    e.pixels.assign(static_cast<std::size_t>(e.width * e.height), sheetcut::kPaper);
    std::vector<std::uint64_t> listed;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const std::int64_t top = static_cast<std::int64_t>(l) * (f.height + f.gap_y);
        std::int64_t pen = 0;
        for (std::size_t k = 0; k < lines[l].size(); ++k) {
            const Char& c = lines[l][k];
            if (k > 0) pen += f.gap_x;
            sheetcut::Unusable why{};
            const std::int64_t g = glyph_of(f, c, why);
            const int w = g < 0 ? f.width : f.glyph_width(g);
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < w; ++x)
                    e.pixels[static_cast<std::size_t>((top + y) * e.width + pen + x)] =
                        g < 0 ? sheetcut::kMissing : f.ink(g, x, y) ? sheetcut::kInk : sheetcut::kPaper;
            const std::uint64_t key = c.value | (c.bad ? std::uint64_t{1} << 32 : 0);
            if (g < 0 && std::find(listed.begin(), listed.end(), key) == listed.end()) {
                listed.push_back(key);
                e.missing.push_back({c.value, why, static_cast<std::int64_t>(l) + 1, static_cast<std::int64_t>(k) + 1});
            }
            pen += w;
        }
    }
    return true;
}

// The picture through a PNG at scale 2 and back, colour by colour.
void check_png(const sheetcut::Canvas& picture) {
    if (picture.width == 0 || picture.height == 0 || picture.width * picture.height > (1 << 16)) return;
    const std::vector<std::uint8_t> png = sheetcut::encode_png(picture, 2);
    spng_ctx* ctx = spng_ctx_new(0);
    std::size_t size = 0;
    spng_ihdr ihdr{};
    check(spng_set_png_buffer(ctx, png.data(), png.size()) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
          spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size) == 0);
    std::vector<std::uint8_t> rgb(size);
    check(spng_decode_image(ctx, rgb.data(), size, SPNG_FMT_RGB8, 0) == 0);
    spng_ctx_free(ctx);
    check(ihdr.width == picture.width * 2 && ihdr.height == picture.height * 2);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        const std::size_t pixel = i / 3, x = pixel % ihdr.width / 2, y = pixel / ihdr.width / 2;
        const sheetcut::Rgb c =
            sheetcut::kPalette[picture.at(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y))];
        check(rgb[i] == c.r && rgb[i + 1] == c.g && rgb[i + 2] == c.b);
    }
}

void check_text(const sheetcut::FontFile& font, const std::string& text) {
    Expected e;
    bool refused = false;
    const bool checkable = lay_out(font, text, e, refused);
    if (!checkable && !refused) return;
    sheetcut::TextLayout layout;
    try {
        layout = sheetcut::lay_out_text(font, text);
    } catch (const sheetcut::Failure&) {
        check(refused);
        return;
    }
    check(!refused);
    check(layout.picture.width == e.width && layout.picture.height == e.height && layout.picture.pixels == e.pixels);
    check(layout.missing.size() == e.missing.size());
    for (std::size_t i = 0; i < e.missing.size(); ++i) {
        const auto& m = layout.missing[i];
        check(m.value == e.missing[i].value && m.why == e.missing[i].why && m.line == e.missing[i].line &&
              m.column == e.missing[i].column);
        check(!sheetcut::missing_text(font, m).empty());
    }
    const std::string lines = sheetcut::terminal_text(layout.picture);
    check(static_cast<std::int64_t>(lines.size()) == (e.width + 1) * e.height);
    check_png(layout.picture);
}

// ---- The chart and the C source

void check_chart(const sheetcut::FontFile& f, int per_row) {
    const sheetcut::ChartGeometry g = sheetcut::chart_geometry(f, per_row);
    if (g.width * g.height > (1 << 20)) return;
    const sheetcut::Canvas chart = sheetcut::draw_chart(f, per_row);
    for (std::int64_t i = 0; i < f.count; ++i)
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const std::uint8_t want = x >= f.glyph_width(i) ? sheetcut::kSurround
                                          : f.ink(i, x, y)      ? sheetcut::kInk
                                                                : sheetcut::kPaper;
                check(chart.at(g.glyph_left(i) + x, g.glyph_top(i) + y) == want);
            }
}

// The bytes the array's initialiser holds: every " 0xHH," after "= {"
// (comments say "mask 0xHH of").
void check_c_source(const sheetcut::FontFile& f) {
    const std::string source = sheetcut::c_source(f, "font");
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = source.find(" 0x", source.find("= {")); at != std::string::npos;
         at = source.find(" 0x", at + 5))
        if (source[at + 5] == ',')
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(source.substr(at + 3, 2), nullptr, 16)));
    check(bytes == f.bytes);
    check(source.find("*/", source.find("/*") + 2) > source.find('\n'));  // the first comment ends on its lines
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
    if (size == 0) return 0;
    const std::size_t text_size = std::min<std::size_t>(data[size - 1], size - 1);
    const std::size_t font_size = size - 1 - text_size;
    const std::string text(data + font_size, data + size - 1);
    sheetcut::FontFile font;
    try {
        font = sheetcut::parse_font(std::vector<std::uint8_t>(data, data + font_size));
    } catch (const sheetcut::Failure&) {
        return 0;
    }
    check(!sheetcut::header_text(font).empty());
    for (std::int64_t i = 0; i < font.count && i < 4096; ++i) check(!sheetcut::glyph_text(font, i).empty());
    if (font.bytes.size() <= (1 << 16)) check_c_source(font);
    check_text(font, text);
    if (font.count == 0 || font.count > 4096) return 0;
    check_chart(font, 1 + static_cast<int>(size % 20));
    sheetcut::FontFile again;
    try {
        again = round_trip(font, 1 + static_cast<int>(size % 20));
    } catch (const sheetcut::Failure&) {
        __builtin_trap();  // a font that reads always draws and cuts back
    }
    // A name of one or two bytes cannot be given to sheetcut, as fontdump
    // warns; the command leaves it out.
    check(again.name == (font.name.size() == 3 ? font.name : "") && again.proportional == font.proportional &&
          again.width == font.width &&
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
