/*
 * Shared case tables and their helpers: command lines that sheetcut, fontdump and sheetprep must
 * each refuse, a table of one-byte or truncation damages to a small font file with the reader's
 * expected message, and the builders behind them. Argv turns a list of strings into a main-style
 * argument vector, and damaged() derives each broken font from sample_font() by applying one
 * FontDamage entry.
 */
#include "cases.h"

namespace test {

// Each line must be refused with the usage block. After "-s" the next word is taken as its value,
// so "16,16", "in.bmp" and "out.fnt" are left as three operands.
const std::vector<std::vector<std::string>> kSheetcutMisuse = {
    {},
    {"in.bmp"},
    {"-s", "16,16", "in.bmp", "out.fnt"},  // -s has an empty value: three operands
    {"in.bmp", "-v", "out.fnt"},
    {"-S16,16", "in.bmp", "out.fnt"},
    {"-x", "in.bmp", "out.fnt"},
    {"--", "in.bmp", "out.fnt"},
    {"-", "in.bmp", "out.fnt"},
    {"-n", "in.bmp", "out.fnt"},
    {"-nAB", "in.bmp", "out.fnt"},
    {"-nABCD", "in.bmp", "out.fnt"},
    {"-t", "in.bmp", "out.fnt"},
    {"-t256", "in.bmp", "out.fnt"},
    {"-t-1", "in.bmp", "out.fnt"},
    {"-v", "-x", "in.bmp", "out.fnt"},  // refused before the summary
    {"-v", "-nAB", "in.bmp", "out.fnt"},
};

const std::vector<std::vector<std::string>> kFontdumpMisuse = {
    {}, {"a.fnt", "b.fnt"}, {"-y", "a.fnt"}, {"-x", "a.fnt"}, {"-c"}, {"-c", "zz", "a.fnt"},
    {"-w", "0", "-b", "s.bmp", "a.fnt"},
    {"-b", "s.bmp", "-c", "41", "a.fnt"}, {"a.fnt", "-H"},
    // Options of different runs together, and values out of range.
    {"-w", "3", "a.fnt"}, {"-x", "2", "a.fnt"}, {"-t", "A", "-x", "2", "a.fnt"}, {"-t", "A", "-T", "t.txt", "a.fnt"},
    {"-t", "A", "-w", "2", "a.fnt"}, {"-T", "t.txt", "-H", "a.fnt"}, {"-t", "A", "-c", "41", "a.fnt"},
    {"-o", "c.png", "-H", "a.fnt"}, {"-o", "c.png", "-b", "s.bmp", "a.fnt"}, {"-o", "c.png", "-x", "0", "a.fnt"},
    {"-o", "c.png", "-x", "65", "a.fnt"}, {"-o", "c.png", "-x", "2x", "a.fnt"}, {"-C", "f", "-H", "a.fnt"},
    {"-C", "f", "-o", "c.png", "a.fnt"}, {"-C", "1f", "a.fnt"}, {"-C", "int", "a.fnt"}, {"-C", "", "a.fnt"},
    {"-t"}, {"-t", "A"},
};

const std::vector<std::vector<std::string>> kSheetprepMisuse = {
    {}, {"in.png"}, {"a", "b", "c"}, {"-b", "fff", "a", "b"}, {"-b", "gggggg", "a", "b"}, {"-t", "0", "a", "b"},
    {"-t", "101", "a", "b"}, {"-s", "8", "a", "b"}, {"-s", "0,8", "a", "b"}, {"-s", "256,8", "a", "b"}, {"-x", "a", "b"},
};

// Every string is inserted before any pointer is taken: an insert after that could reallocate
// strings_ and leave earlier data() pointers dangling.
Argv::Argv(const std::string& program, const std::vector<std::string>& args) : strings_{program} {
    strings_.insert(strings_.end(), args.begin(), args.end());
    for (std::string& s : strings_) pointers_.push_back(s.data());
    // The trailing null mirrors argv[argc]; argc() subtracts it from the count.
    pointers_.push_back(nullptr);
}

// Offsets are into the sample font, whose header is 32 bytes. For example, {true, 49, -1} cuts the
// file to 49 bytes, leaving 49 - 32 = 17 glyph bytes, which is not a multiple of 9. 32 + 9 is the
// first byte of the second record, that of code 42.
const std::vector<FontDamage> kFontDamage = {
    {false, 31, -1, "truncated header: 31 bytes of 32"},
    {false, 0, -1, "truncated header: 0 bytes of 32"},
    {false, 0, 'G', "not a font file: no \"FF\" magic"},
    {false, 1, 'X', "not a font file: no \"FF\" magic"},
    {false, 2, 2, "unsupported version 2"},
    {false, 3, 16, "unsupported header size 16"},
    {false, 8, 2, "unknown flags 0x0002"},
    {false, 8, 4, "unknown flags 0x0004"},
    {false, 9, 1, "unknown flags 0x0100"},
    {false, 10, 0, "font width is 0"},
    {false, 11, 0, "font height is 0"},
    {false, 14, 63, "glyph size 63 is not the 64 bits of 8 x 8 glyphs"},
    {true, 14, 8, "glyph size 8 is not the 9-byte record of 8 x 8 glyphs"},
    {true, 49, -1, "glyph area of 17 bytes is not a whole number of 9-byte records"},
    {true, 32 + 9, 9, "glyph 1 (code 42): width 9 exceeds the font width 8"},
};

// Sets three ink pixels on a 16 x 8 sheet of two 8 x 8 cells: (2,1) and (4,6) in the first, (12,3)
// in the second. Codes 41 and 42 take cells 0 and 1.
Bytes sample_font(bool proportional) {
    Grid g(16, 8);
    g.at(2, 1) = g.at(4, 6) = g.at(12, 3) = 1;
    return convert(settings_from(std::string("-s8,8 -c41,42 -o0,1 -nABC") + (proportional ? " -p8" : "")), make_bmp(g))
        .font;
}

Bytes damaged(const FontDamage& damage) {
    Bytes font = sample_font(damage.proportional);
    // A negative value means cut rather than overwrite; `at` is then the new length.
    if (damage.value < 0) {
        font.resize(damage.at);
    } else {
        // `at` must lie inside the font; each entry of the table keeps it there.
        font[damage.at] = static_cast<std::uint8_t>(damage.value);
    }
    return font;
}

}  // namespace test
