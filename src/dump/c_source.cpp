/*
 * Renders a checked font file as C source: a comment with the header fields, extern declarations,
 * a size constant, and one array holding every byte of the file. Bytes are emitted in file order.
 * At each glyph's starting byte, a comment drawing that glyph in 'o' and '.' is inserted. For
 * fixed-width fonts, that comment also gives the bit of the next byte where the glyph begins.
 * is_c_identifier is a separate check of a candidate array name; c_source uses the name it is
 * given as it stands.
 */
#include "dump/c_source.h"

#include <algorithm>
#include <iterator>
#include <cinttypes>

#include "diag/diag.h"

namespace sheetcut {
namespace {

// Keywords of C (to C23) and C++ (to C++20), and main, which a compiler
// expects to be a function.
constexpr std::string_view kReserved[] = {
    "_Alignas", "_Alignof", "_Atomic", "_BitInt", "_Bool", "_Complex", "_Decimal128", "_Decimal32", "_Decimal64",
    "_Generic", "_Imaginary", "_Noreturn", "_Static_assert", "_Thread_local", "alignas", "alignof", "and",
    "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch", "char", "char16_t", "char32_t",
    "char8_t", "class", "co_await", "co_return", "co_yield", "compl", "concept", "const", "const_cast",
    "consteval", "constexpr", "constinit", "continue", "decltype", "default", "delete", "do", "double",
    "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto",
    "if", "inline", "int", "long", "main", "mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr",
    "operator", "or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast", "requires",
    "restrict", "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct",
    "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
    "typeof", "typeof_unqual", "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t",
};

bool letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Text of the font's name that is safe in a C comment: no "*/", no
// trigraph, no control byte.
std::string comment_safe(const std::string& text) {
    std::string out;
    for (const char c : text)
        out += letter(c) || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '.'
                   ? std::string(1, c)
                   : strprintf("\\x%02x", c & 0xff);
    return out;
}

// Where glyph i starts: its byte, and the mask of its first bit there.
struct Start {
    std::int64_t byte;
    int mask;
};

Start glyph_start(const FontFile& f, std::int64_t i) {
    // Proportional records start on whole bytes, so their first bit is always 0x80. A fixed-width
    // glyph starts i x width x height bits in: with 5 x 7 glyphs, glyph 1 starts at bit 35, which
    // is byte 32 + 4 = 36 with mask 0x80 >> 3 = 0x10.
    if (f.proportional) return {kHeaderSize + i * f.record_length, 0x80};
    const std::int64_t bit = i * f.width * f.height;
    return {kHeaderSize + bit / 8, 0x80 >> (bit % 8)};
}

std::string glyph_comment(const FontFile& f, std::int64_t i, int mask) {
    // Draws height rows, each as long as the glyph's own width, so a proportional glyph shows only
    // its ink width. The code is start_code + i in hex.
    const int w = f.glyph_width(i);
    std::string text = strprintf("    /* code %" PRIx64, f.start_code + i);
    if (f.proportional) text += strprintf(", width %d", w);
    if (mask != 0x80) text += strprintf(", from bit mask 0x%02x of the next byte", mask);
    text += '\n';
    for (int y = 0; y < f.height; ++y) {
        text += "     * ";
        for (int x = 0; x < w; ++x) text += f.ink(i, x, y) ? 'o' : '.';
        text += '\n';
    }
    return text + "     */\n";
}

// The bytes from first to end, sixteen to a line.
void append_bytes(std::string& text, const std::vector<std::uint8_t>& bytes, std::int64_t first, std::int64_t end) {
    // Nothing is written when first is at or past end; the last line may hold fewer than sixteen
    // bytes.
    for (std::int64_t at = first; at < end; at += 16) {
        text += "   ";
        for (std::int64_t k = at; k < std::min(end, at + 16); ++k) {
            const std::uint8_t b = bytes[static_cast<std::size_t>(k)];
            // The array has no terminating zero, so sizeof item is exactly the six characters of
            // an entry such as " 0xab,".
            const char item[] = {' ', '0', 'x', "0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 15], ','};
            text.append(item, sizeof item);
        }
        text += '\n';
    }
}

}  // namespace

bool is_c_identifier(std::string_view name) {
    // Refuses an empty name, a leading digit, any byte other than ASCII letters, digits and
    // underscore, and an exact match in kReserved.
    if (name.empty() || !letter(name[0])) return false;
    for (const char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return std::find(std::begin(kReserved), std::end(kReserved), name) == std::end(kReserved);
}

std::string c_source(const FontFile& f, const std::string& name) {
    const auto size = static_cast<std::int64_t>(f.bytes.size());
    std::string text = strprintf("/* A font file as C source, made by fontdump: name \"%s\", %s, %d x %d pixels,\n",
                                 comment_safe(f.name).c_str(), f.proportional ? "proportional" : "fixed-width",
                                 f.width, f.height);
    text += strprintf(" * gap %d,%d, codes %x-%x, cct index %d, %" PRId64 " glyphs, %" PRId64 " bytes. */\n",
                      f.gap_x, f.gap_y, f.start_code, f.end_code, f.cct_index, f.count, size);
    text += strprintf("extern const unsigned char %s[%" PRId64 "];\n", name.c_str(), size);
    text += strprintf("extern const unsigned long %s_size;\n\n", name.c_str());
    text += strprintf("const unsigned long %s_size = %" PRId64 ";\n", name.c_str(), size);
    text += strprintf("const unsigned char %s[%" PRId64 "] = {\n    /* header */\n", name.c_str(), size);
    append_bytes(text, f.bytes, 0, kHeaderSize);
    // done counts the bytes already written. Small fixed-width glyphs can share a byte: with 2 x 3
    // glyphs, glyph 1 starts at bit 6, still byte 32, so no bytes come before its comment, which
    // names mask 0x02. std::max keeps done from moving back.
    std::int64_t done = kHeaderSize;
    for (std::int64_t i = 0; i < f.count; ++i) {
        const Start start = glyph_start(f, i);
        append_bytes(text, f.bytes, done, start.byte);
        done = std::max(done, start.byte);
        text += glyph_comment(f, i, start.mask);
    }
    // The last glyph's bytes, and anything after them, follow the final glyph comment.
    append_bytes(text, f.bytes, done, size);
    return text + "};\n";
}

}  // namespace sheetcut
