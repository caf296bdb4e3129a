/*
 * Lays text out as a device would, in two walks over the same text. The first walk sums each
 * line's width and counts lines to size the canvas. The second paints glyphs or kMissing boxes at
 * the same pen positions. Both walks share one Placer, which decides once for each distinct
 * character whether the font can draw it. So the second walk reuses the first walk's answers, and
 * each undrawable character is recorded once, at its first line and column.
 */
#include "dump/text_layout.h"

#include <algorithm>
#include <cinttypes>
#include <unordered_map>

#include "diag/diag.h"

namespace sheetcut {
namespace {

// A character of the text: a code point, or a byte that does not begin
// valid UTF-8.
struct Character {
    std::uint32_t value;
    bool invalid_byte;
    int length;  // bytes it takes
};

bool continuation(std::uint8_t b) {
    return (b & 0xc0) == 0x80;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
Character decode(std::string_view text, std::size_t at) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    const Character invalid{lead, true, 1};
    // ASCII is one byte and its own value.
    if (lead < 0x80) return {lead, false, 1};
    int length = 0;
    std::uint32_t value = 0, least = 0;
    // 0xc0 and 0xc1 could only start overlong two-byte forms, and 0xf5 and up only values past
    // U+10FFFF, so those leads are refused at once. least is the smallest value each length may
    // encode.
    if (lead >= 0xc2 && lead <= 0xdf) length = 2, value = lead & 0x1f, least = 0x80;
    else if (lead >= 0xe0 && lead <= 0xef) length = 3, value = lead & 0x0f, least = 0x800;
    else if (lead >= 0xf0 && lead <= 0xf4) length = 4, value = lead & 0x07, least = 0x10000;
    else return invalid;
    // A sequence cut off by the end of the text is refused rather than read past.
    if (text.size() - at < static_cast<std::size_t>(length)) return invalid;
    for (int k = 1; k < length; ++k) {
        const auto b = static_cast<std::uint8_t>(text[at + static_cast<std::size_t>(k)]);
        // Only the lead byte is consumed on failure, so each stray byte after it is decoded afresh
        // as a character of its own.
        if (!continuation(b)) return invalid;
        // For example, C3 A9 gives 3 << 6 | 0x29 = 0xe9.
        value = value << 6 | (b & 0x3f);
    }
    // For example, E0 80 80 decodes to 0, below least 0x800, so it is refused as overlong; ED A0
    // 80 gives 0xd800, a surrogate.
    if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return invalid;
    return {value, false, length};
}

bool is_control(std::uint32_t c) {
    // C0 controls, DEL and the C1 range. A newline never reaches this in practice, since walk ends
    // the line on it.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

// The Unicode space separators: characters a font may leave blank.
bool is_space(std::uint32_t c) {
    return c == 0x20 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}

bool has_ink(const FontFile& f, std::int64_t glyph) {
    const int w = f.glyph_width(glyph);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < w; ++x)
            if (f.ink(glyph, x, y)) return true;
    return false;
}

// What a character puts on the line: a glyph, or a missing box.
struct Placement {
    std::int64_t glyph;  // -1 for a missing box
    int width;
};

// Decides each character once, noting the first place of those the font
// cannot draw.
class Placer {
public:
    explicit Placer(const FontFile& font) : font_(font) {}

    Placement place(const Character& c, std::int64_t line, std::int64_t column) {
        // Bit 32 keeps an invalid byte apart from the code point of the same value, such as byte
        // 0xe9 from U+00E9.
        const std::uint64_t key = c.value | (c.invalid_byte ? std::uint64_t{1} << 32 : 0);
        const auto found = known_.find(key);
        // Cached answers return without touching missing_, so the second walk adds nothing to it.
        if (found != known_.end()) return found->second;
        Unusable why{};
        const Placement p = decide(c, why);
        if (p.glyph < 0) missing_.push_back(MissingCharacter{c.value, why, line, column});
        return known_.emplace(key, p).first->second;
    }

    // Callable only on an rvalue Placer, as lay_out_text does with std::move, since it hands the
    // list over.
    std::vector<MissingCharacter> missing() && { return std::move(missing_); }

private:
    Placement decide(const Character& c, Unusable& why) const {
        // A missing box is as wide as the font's cell, font_.width.
        const Placement box{-1, font_.width};
        // The checks run in this order, so a C1 control outside the font's codes is reported as a
        // control character.
        if (c.invalid_byte) return why = Unusable::not_utf8, box;
        if (is_control(c.value)) return why = Unusable::control, box;
        const std::int64_t glyph = std::int64_t{c.value} - font_.start_code;
        if (glyph < 0 || glyph >= font_.count) return why = Unusable::outside_codes, box;
        // Space separators may be blank glyphs; any other blank glyph counts as missing.
        if (!is_space(c.value) && !has_ink(font_, glyph)) return why = Unusable::blank_glyph, box;
        return {glyph, font_.glyph_width(glyph)};
    }

    const FontFile& font_;
    std::unordered_map<std::uint64_t, Placement> known_;
    std::vector<MissingCharacter> missing_;
};

// Walks the text's lines and characters: at_character(character, line,
// column) for each, end_line() after each line.
template <typename AtCharacter, typename EndLine>
void walk(std::string_view text, AtCharacter at_character, EndLine end_line) {
    // Lines and columns both count from 1, columns in characters, with each invalid byte one
    // column.
    std::int64_t line = 1, column = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Character c = decode(text, at);
        at += static_cast<std::size_t>(c.length);
        if (!c.invalid_byte && c.value == '\n') {
            end_line();
            ++line, column = 0;
            continue;
        }
        at_character(c, line, ++column);
    }
    // A last line without a newline still ends. So "a" and "a\n" are one line each, "\n" is one
    // empty line, and "" is none.
    if (!text.empty() && text.back() != '\n') end_line();
}

}  // namespace

TextLayout lay_out_text(const FontFile& font, std::string_view text) {
    Placer placer(font);
    std::int64_t lines = 0, widest = 0, pen = 0;
    bool first = true;
    walk(
        text,
        [&](const Character& c, std::int64_t line, std::int64_t column) {
            // gap_x goes between characters, never before a line's first.
            pen += (first ? 0 : font.gap_x) + placer.place(c, line, column).width;
            first = false;
        },
        [&] {
            widest = std::max(widest, pen);
            ++lines, pen = 0, first = true;
        });
    // Gaps come only between lines: 3 lines of height 8 with gap_y 2 give 28. Empty text makes a 0
    // x 0 canvas.
    const std::int64_t height = lines == 0 ? 0 : lines * font.height + (lines - 1) * font.gap_y;
    // Starting as kPaper means gaps and glyph backgrounds need no painting.
    TextLayout layout{make_canvas(widest, height, kPaper), {}};

    std::int64_t top = 0;
    pen = 0;
    first = true;
    walk(
        text,
        [&](const Character& c, std::int64_t line, std::int64_t column) {
            if (!first) pen += font.gap_x;
            first = false;
            const Placement p = placer.place(c, line, column);
            if (p.glyph < 0) {
                layout.picture.fill(pen, top, p.width, font.height, kMissing);
            } else {
                // draw_glyph sets only ink; the background here is already kPaper.
                draw_glyph(layout.picture, font, p.glyph, pen, top);
            }
            pen += p.width;
        },
        [&] {
            // Moves down by height plus gap_y per line, matching the height sum above.
            top += font.height + font.gap_y;
            pen = 0, first = true;
        });
    layout.missing = std::move(placer).missing();
    return layout;
}

std::string missing_text(const FontFile& font, const MissingCharacter& m) {
    const std::string where = strprintf("line %" PRId64 ", column %" PRId64 ": ", m.line, m.column);
    // For an invalid byte, value is the byte itself.
    if (m.why == Unusable::not_utf8) return where + strprintf("byte 0x%02x is not UTF-8", m.value);
    const std::string name = strprintf("U+%04" PRIX32, m.value);
    switch (m.why) {
    case Unusable::control: return where + name + " is a control character";
    case Unusable::blank_glyph: return where + name + " has a glyph without ink";
    // Every other reason is outside_codes.
    default: break;
    }
    // With no glyphs, start_code + count - 1 would fall below start_code, so this case has its own
    // message. Otherwise the range reads like 20-7e.
    if (font.count == 0) return where + name + " is not in the font, which has no glyphs";
    return where + name +
           strprintf(" is not among the font's codes %x-%" PRIx64, font.start_code, font.start_code + font.count - 1);
}

}  // namespace sheetcut
