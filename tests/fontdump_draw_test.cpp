// fontdump's drawings in-process: text laid out as a device lays it out,
// checked against the tests' own reading of the font bytes; the characters
// a font cannot draw; the chart; the PNG encoder; the C source.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "convert/font_file.h"
#include "dump/c_source.h"
#include "dump/canvas.h"
#include "dump/chart.h"
#include "dump/png_write.h"
#include "dump/text_layout.h"
#include "pictures.h"
#include "support.h"

using test::Bytes;
using test::GlyphFont;

namespace {

// ---- An independent reading of a font file and of its layout

// What the tests read from a font file's bytes, by the format's layout
// alone: the header fields the layout needs and each glyph as rows of "o"
// and spaces.
struct ReadFont {
    int width = 0, height = 0, gap_x = 0, gap_y = 0, start = 0;
    std::vector<std::vector<std::string>> glyphs;
};

ReadFont read_independently(const Bytes& f, int count) {
    ReadFont r;
    r.width = f[10], r.height = f[11], r.gap_x = f[12], r.gap_y = f[13];
    r.start = f[16] | f[17] << 8;
    const bool proportional = f[8] & 1;
    const int record = (r.width * r.height + 7) / 8 + 1;
    auto bit = [&](long index) { return (f[static_cast<std::size_t>(32 + index / 8)] >> (7 - index % 8)) & 1; };
    for (int g = 0; g < count; ++g) {
        const int w = proportional ? f[static_cast<std::size_t>(32 + g * record)] : r.width;
        const long first = proportional ? (g * record + 1) * 8L : long{g} * r.width * r.height;
        std::vector<std::string> rows;
        for (int y = 0; y < r.height; ++y) {
            std::string row;
            for (int x = 0; x < w; ++x) row += bit(first + y * w + x) ? 'o' : ' ';
            rows.push_back(row);
        }
        r.glyphs.push_back(rows);
    }
    return r;
}

// The picture of text (code points the font has, and line feeds): glyphs
// side by side with gap_x blank columns between them, lines gap_y blank
// rows apart, a final line feed ending the last line, every row as wide as
// the widest.
std::string expected_picture(const ReadFont& f, const std::u32string& text) {
    std::vector<std::u32string> lines;
    std::u32string line;
    for (const char32_t c : text) {
        if (c == U'\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!text.empty() && text.back() != U'\n') lines.push_back(line);
    std::vector<std::string> rows;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        if (l > 0) rows.insert(rows.end(), static_cast<std::size_t>(f.gap_y), "");
        for (int y = 0; y < f.height; ++y) {
            std::string row;
            for (std::size_t k = 0; k < lines[l].size(); ++k) {
                if (k > 0) row += std::string(static_cast<std::size_t>(f.gap_x), ' ');
                row += f.glyphs[lines[l][k] - static_cast<char32_t>(f.start)][static_cast<std::size_t>(y)];
            }
            rows.push_back(row);
        }
    }
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.size());
    std::string picture;
    for (auto& r : rows) picture += r + std::string(width - r.size(), ' ') + "\n";
    return picture;
}

std::string utf8(const std::u32string& text) {
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | c >> 6), out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xe0 | c >> 12), out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | c >> 18), out += static_cast<char>(0x80 | (c >> 12 & 0x3f));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3f)), out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

std::string message_of(const std::function<void()>& body) {
    const auto failure = test::failure_of(body);
    return failure ? failure->message : "accepted";
}

sheetcut::TextLayout lay_out(const Bytes& font, const std::string& text) {
    return sheetcut::lay_out_text(sheetcut::parse_font(font), text);
}

std::string drawn(const Bytes& font, const std::string& text) {
    return sheetcut::terminal_text(lay_out(font, text).picture);
}

// ---- Text

TEST(TextLayout, DrawsAsTheDeviceLaysOut) {
    // Three 3 x 3 glyphs for A, B and C, one pixel of gap each way.
    const GlyphFont fixed{
        3, 3, 1, 1, 0x41, -1, false, "", {{"o  ", " o ", "  o"}, {"ooo", "   ", "ooo"}, {"   ", " o ", "   "}}};
    const Bytes f = test::write_font(fixed);
    EXPECT_EQ(drawn(f, "AB\n\nBA\n"),
              "o   ooo\n"
              " o     \n"
              "  o ooo\n"
              "       \n"
              "       \n"
              "       \n"
              "       \n"
              "       \n"
              "ooo o  \n"
              "     o \n"
              "ooo   o\n");
    EXPECT_EQ(drawn(f, "C"), "   \n o \n   \n");
    EXPECT_EQ(drawn(f, ""), "");
    EXPECT_EQ(drawn(f, "\n"), "\n\n\n");  // one empty line: no columns
    EXPECT_EQ(drawn(f, "A\n"), drawn(f, "A"));

    // Widths 1 and 2, two columns of gap, no gap below lines.
    const GlyphFont prop{4, 2, 2, 0, 0x41, -1, true, "", {{"o", "o"}, {"oo", " o"}}};
    EXPECT_EQ(drawn(test::write_font(prop), "ABA\nB"),
              "o  oo  o\n"
              "o   o  o\n"
              "oo      \n"
              " o      \n");
}

// Random fonts, fixed and proportional, with random gaps, against the
// tests' own reading of their bytes, on texts with spaces, several lines,
// empty ones, and a final line feed or none.
TEST(TextLayout, MatchesAnIndependentReadingOfTheFont) {
    std::mt19937 rng(16);
    auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    for (int round = 0; round < 300; ++round) {
        GlyphFont shape;
        shape.proportional = rng() % 2;
        shape.width = pick(1, 12), shape.height = pick(1, 10);
        shape.gap_x = pick(0, 3) == 0 ? pick(0, 255) : pick(0, 3);
        shape.gap_y = pick(0, 3);
        shape.start_code = pick(0, 1) ? 0x20 : 0x4e00 - pick(0, 3);  // a space, or CJK around U+4E00
        const int count = pick(1, 20);
        for (int g = 0; g < count; ++g) {
            const int w = shape.proportional ? pick(0, shape.width) : shape.width;
            std::vector<std::string> rows;
            for (int y = 0; y < shape.height; ++y) {
                std::string row;
                for (int x = 0; x < w; ++x) row += rng() % 3 == 0 ? 'o' : ' ';
                rows.push_back(row);
            }
            if (w > 0) rows[0][0] = 'o';  // ink in every glyph but a space
            if (g == 0 && shape.start_code == 0x20)
                for (auto& r : rows) r.assign(r.size(), ' ');
            shape.glyphs.push_back(rows);
        }
        // Glyphs of no width must be blank: only a space may have none.
        bool drawable = true;
        for (std::size_t g = 0; g < shape.glyphs.size(); ++g)
            drawable = drawable && (shape.glyphs[g][0].size() > 0 || (g == 0 && shape.start_code == 0x20));
        if (!drawable) continue;
        const Bytes bytes = test::write_font(shape);
        std::u32string text;
        for (int n = pick(0, 40); n > 0; --n)
            text += rng() % 6 == 0 ? U'\n' : static_cast<char32_t>(shape.start_code + pick(0, count - 1));
        const sheetcut::TextLayout layout = lay_out(bytes, utf8(text));
        ASSERT_EQ(sheetcut::terminal_text(layout.picture), expected_picture(read_independently(bytes, count), text))
            << "round " << round;
        ASSERT_TRUE(layout.missing.empty()) << "round " << round;
    }
}

// ---- Characters the font cannot draw

// 3 x 2 glyphs for U+0020 (blank), U+0021 (blank), U+0022 and U+0023.
const GlyphFont kFourGlyphs{
    3, 2, 1, 0, 0x20, -1, false, "", {{"   ", "   "}, {"   ", "   "}, {"o o", "   "}, {"ooo", "ooo"}}};

TEST(TextLayout, ListsWhatTheFontCannotDraw) {
    const struct {
        const char* text;
        std::vector<std::string> said;
    } cases[] = {
        {"\"# #", {}},
        {"!", {"line 1, column 1: U+0021 has a glyph without ink"}},
        {"A", {"line 1, column 1: U+0041 is not among the font's codes 20-23"}},
        {"\xc2\xa0", {"line 1, column 1: U+00A0 is not among the font's codes 20-23"}},  // a space, outside
        {"#\t#", {"line 1, column 2: U+0009 is a control character"}},
        {"#\r\n", {"line 1, column 2: U+000D is a control character"}},
        {"\x7f\xc2\x85", {"line 1, column 1: U+007F is a control character",
                          "line 1, column 2: U+0085 is a control character"}},
        {"\"\xc3\xa9#A", {"line 1, column 2: U+00E9 is not among the font's codes 20-23",
                          "line 1, column 4: U+0041 is not among the font's codes 20-23"}},
        {"\xf0\x9f\x98\x80", {"line 1, column 1: U+1F600 is not among the font's codes 20-23"}},
        {"A\"A\n#\n x A!", {"line 1, column 1: U+0041 is not among the font's codes 20-23",
                            "line 3, column 2: U+0078 is not among the font's codes 20-23",
                            "line 3, column 5: U+0021 has a glyph without ink"}},
        // Bytes that do not begin UTF-8, each a character of its own.
        {"#\xff", {"line 1, column 2: byte 0xff is not UTF-8"}},
        {"\xc0\x80", {"line 1, column 1: byte 0xc0 is not UTF-8", "line 1, column 2: byte 0x80 is not UTF-8"}},
        {"\xed\xa0\x80#", {"line 1, column 1: byte 0xed is not UTF-8", "line 1, column 2: byte 0xa0 is not UTF-8",
                           "line 1, column 3: byte 0x80 is not UTF-8"}},
        {"\xe2\x82", {"line 1, column 1: byte 0xe2 is not UTF-8", "line 1, column 2: byte 0x82 is not UTF-8"}},
        {"\xf4\x90\x80\x80", {"line 1, column 1: byte 0xf4 is not UTF-8", "line 1, column 2: byte 0x90 is not UTF-8",
                              "line 1, column 3: byte 0x80 is not UTF-8"}},
    };
    const Bytes bytes = test::write_font(kFourGlyphs);
    const sheetcut::FontFile font = sheetcut::parse_font(bytes);
    for (const auto& c : cases) {
        const sheetcut::TextLayout layout = sheetcut::lay_out_text(font, c.text);
        std::vector<std::string> said;
        for (const auto& m : layout.missing) said.push_back(sheetcut::missing_text(font, m));
        EXPECT_EQ(said, c.said) << c.text;
    }
    // A font without glyphs.
    const Bytes empty(bytes.begin(), bytes.begin() + 32);
    const sheetcut::FontFile none = sheetcut::parse_font(empty);
    const auto layout = sheetcut::lay_out_text(none, " ");
    ASSERT_EQ(layout.missing.size(), 1u);
    EXPECT_EQ(sheetcut::missing_text(none, layout.missing[0]),
              "line 1, column 1: U+0020 is not in the font, which has no glyphs");
}

// A character the font cannot draw takes a box of the cell's size, and
// the gaps, as a glyph would.
TEST(TextLayout, DrawsBoxesForWhatItCannotDraw) {
    const Bytes bytes = test::write_font(kFourGlyphs);
    EXPECT_EQ(drawn(bytes, "#A\"\n\xff"),
              "ooo ### o o\n"
              "ooo ###    \n"
              "###        \n"
              "###        \n");
    GlyphFont prop = kFourGlyphs;
    prop.proportional = true;
    prop.glyphs[1] = {"", ""};  // a blank glyph of no width: a box as wide as the cell
    EXPECT_EQ(drawn(test::write_font(prop), "!#"), "### ooo\n### ooo\n");
}

// ---- The chart

TEST(Chart, PlacesEveryGlyphLabelAndBox) {
    // Glyphs of widths 3, 0 and 5 in a 5 x 4 proportional font, and the
    // same as a fixed-width font.
    for (const bool proportional : {true, false}) {
        GlyphFont shape{5, 4, 0, 0, 0x41, -1, proportional, "", {}};
        shape.glyphs = {{"o o", " o ", "o o", "ooo"}, {"", "", "", ""}, {"o   o", "     ", "  o  ", "ooooo"}};
        if (!proportional) {
            for (auto& g : shape.glyphs)
                for (auto& row : g) row.resize(5, ' ');
        }
        const Bytes bytes = test::write_font(shape);
        const sheetcut::FontFile font = sheetcut::parse_font(bytes);
        const ReadFont read = read_independently(bytes, 3);
        const sheetcut::ChartGeometry g = sheetcut::chart_geometry(font, 2);
        // Two-digit labels of 7 pixels, wider than the glyphs.
        EXPECT_EQ(g.columns, 2);
        EXPECT_EQ(g.rows, 2);
        EXPECT_EQ(g.digits, 2);
        EXPECT_EQ(g.cell_width, 9);
        EXPECT_EQ(g.cell_height, 1 + 5 + 1 + 4 + 1);
        EXPECT_EQ(g.width, 2 * 10 + 1);
        EXPECT_EQ(g.height, 2 * 13 + 1);
        const sheetcut::Canvas chart = sheetcut::draw_chart(font, 2);
        ASSERT_EQ(chart.width, g.width);
        ASSERT_EQ(chart.height, g.height);
        for (int i = 0; i < 3; ++i) {
            const std::int64_t left = g.glyph_left(i), top = g.glyph_top(i);
            EXPECT_EQ(left, i % 2 * 10 + 2);
            EXPECT_EQ(top, i / 2 * 13 + 8);
            const int w = static_cast<int>(read.glyphs[static_cast<std::size_t>(i)][0].size());
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 5; ++x) {
                    const std::uint8_t want = x >= w ? sheetcut::kSurround
                                              : read.glyphs[static_cast<std::size_t>(i)][static_cast<std::size_t>(y)]
                                                           [static_cast<std::size_t>(x)] == 'o'
                                                  ? sheetcut::kInk
                                                  : sheetcut::kPaper;
                    ASSERT_EQ(chart.at(left + x, top + y), want)
                        << proportional << " glyph " << i << " " << x << "," << y;
                }
        }
        // The grid lines, shared by the cells.
        for (std::int64_t x = 0; x < chart.width; ++x)
            for (const std::int64_t y : {0, 13, 26}) EXPECT_EQ(chart.at(x, y), sheetcut::kGrid);
        for (std::int64_t y = 0; y < chart.height; ++y)
            for (const std::int64_t x : {0, 10, 20}) EXPECT_EQ(chart.at(x, y), sheetcut::kGrid);
        // The label of 41, and the empty fourth cell.
        const char* const label[] = {"o o  o ", "o o oo ", "ooo  o ", "  o  o ", "  o ooo"};
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(chart.at(2 + x, 2 + y), label[y][x] == 'o' ? sheetcut::kLabel : sheetcut::kSurround);
        for (int y = 14; y < 26; ++y)
            for (int x = 11; x < 20; ++x) EXPECT_EQ(chart.at(x, y), sheetcut::kSurround);
    }
}

TEST(Chart, LabelsHaveTheDigitsOfTheHighestCode) {
    GlyphFont shape{2, 2, 0, 0, 0xff, -1, false, "", {{"oo", "oo"}, {"o ", " o"}}};
    const sheetcut::FontFile font = sheetcut::parse_font(test::write_font(shape));
    const sheetcut::ChartGeometry g = sheetcut::chart_geometry(font, 16);
    EXPECT_EQ(g.digits, 3);  // 0ff and 100
    EXPECT_EQ(g.cell_width, 1 + 11 + 1);
    EXPECT_EQ(g.columns, 2);
    const sheetcut::Canvas chart = sheetcut::draw_chart(font, 16);
    // "100": the first digit's column of 1 is 010, its zeros 111 on top.
    const std::int64_t left = g.label_left(1), top = g.label_top(1);
    EXPECT_EQ(chart.at(left, top), sheetcut::kSurround);
    EXPECT_EQ(chart.at(left + 1, top), sheetcut::kLabel);
    for (int x = 4; x < 7; ++x) EXPECT_EQ(chart.at(left + x, top), sheetcut::kLabel);
    EXPECT_EQ(sheetcut::digit_pixel(8, 1, 1), false);
    EXPECT_EQ(sheetcut::digit_pixel(0xb, 2, 0), false);  // B is not 8
    EXPECT_EQ(sheetcut::digit_pixel(8, 2, 0), true);
}

TEST(Chart, RefusesWhatItCannotDraw) {
    const Bytes bytes = test::write_font(kFourGlyphs);
    const sheetcut::FontFile none = sheetcut::parse_font(Bytes(bytes.begin(), bytes.begin() + 32));
    EXPECT_EQ(message_of([&] { sheetcut::draw_chart(none, 16); }), "no glyphs to draw");
    // 1 x 1 glyphs packed eight to a byte: a font of 2^20 bytes holds 2^23,
    // a chart far past what fontdump draws (16 cells of 25 x 9 pixels to a
    // row, for six-digit labels), refused before it is made.
    Bytes huge = bytes;
    huge[10] = huge[11] = 1;
    huge[14] = 1, huge[15] = 0;
    huge.resize(32 + (1 << 20), 0xff);
    const sheetcut::FontFile many = sheetcut::parse_font(huge);
    EXPECT_EQ(message_of([&] { sheetcut::draw_chart(many, 16); }),
              "a picture of 417 x 5242881 pixels: more than the 268435456 fontdump draws");
}

// ---- PNG

TEST(Png, HoldsTheCanvasPixelForPixelAtEachScale) {
    sheetcut::Canvas canvas = sheetcut::make_canvas(7, 3, sheetcut::kPaper);
    for (int i = 0; i < 21; ++i)
        canvas.pixels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 5 % sheetcut::kColours);
    for (const int scale : {1, 3, 64}) {
        const test::RgbPicture png = test::read_png_rgb(sheetcut::encode_png(canvas, scale));
        ASSERT_EQ(png.width, 7 * scale);
        ASSERT_EQ(png.height, 3 * scale);
        for (int y = 0; y < png.height; ++y)
            for (int x = 0; x < png.width; ++x) {
                const sheetcut::Rgb c = sheetcut::kPalette[canvas.at(x / scale, y / scale)];
                ASSERT_EQ(png.at(x, y), (std::array<std::uint8_t, 3>{c.r, c.g, c.b})) << scale << " " << x << "," << y;
            }
    }
    EXPECT_EQ(sheetcut::encode_png(canvas, 2), sheetcut::encode_png(canvas, 2));
}

TEST(Png, RefusesEmptyAndOversizedPictures) {
    const sheetcut::Canvas empty = sheetcut::make_canvas(0, 16, sheetcut::kPaper);
    EXPECT_EQ(message_of([&] { sheetcut::encode_png(empty, 2); }),
              "a PNG of 0 x 32 pixels: nothing to draw");
    const sheetcut::Canvas wide = sheetcut::make_canvas(1 << 17, 1 << 7, sheetcut::kPaper);
    EXPECT_EQ(message_of([&] { sheetcut::encode_png(wide, 9); }),
              "a PNG of 1179648 x 1152 pixels: more than the 1073741824 fontdump writes");
    const std::int64_t side = std::int64_t{1} << 40;
    EXPECT_EQ(message_of([&] { sheetcut::make_canvas(side, side, sheetcut::kPaper); }),
              "a picture of 1099511627776 x 1099511627776 pixels: more than the 268435456 fontdump draws");
}

// ---- C source

TEST(CSource, NamesOnlyCIdentifiers) {
    for (const char* good : {"font", "_f", "Terminus_8x16", "x1", "integer", "mainly"})
        EXPECT_TRUE(sheetcut::is_c_identifier(good)) << good;
    for (const char* bad : {"", "1x", "a-b", "a b", "int", "class", "main", "_Bool", "\xc3\xa9t\xc3\xa9", "a$"})
        EXPECT_FALSE(sheetcut::is_c_identifier(bad)) << bad;
}

// 2 x 2 glyphs, two to a byte: the second starts in the middle of one.
TEST(CSource, ShowsEachGlyphAboveItsBytes) {
    const GlyphFont shape{2, 2, 1, 0, 0x30, -1, false, "a*/", {{"o ", " o"}, {"oo", "  "}, {"  ", "oo"}}};
    const std::string source = sheetcut::c_source(sheetcut::parse_font(test::write_font(shape)), "tiny");
    EXPECT_EQ(source,
              "/* A font file as C source, made by fontdump: name \"a\\x2a\\x2f\", fixed-width, 2 x 2 pixels,\n"
              " * gap 1,0, codes 30-32, cct index 0, 3 glyphs, 34 bytes. */\n"
              "extern const unsigned char tiny[34];\n"
              "extern const unsigned long tiny_size;\n"
              "\n"
              "const unsigned long tiny_size = 34;\n"
              "const unsigned char tiny[34] = {\n"
              "    /* header */\n"
              "    0x46, 0x46, 0x01, 0x20, 0x61, 0x2a, 0x2f, 0x00, 0x00, 0x00, 0x02, 0x02, 0x01, 0x00, 0x04, 0x00,\n"
              "    0x30, 0x00, 0x32, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,\n"
              "    /* code 30\n"
              "     * o.\n"
              "     * .o\n"
              "     */\n"
              "    /* code 31, from bit mask 0x08 of the next byte\n"
              "     * oo\n"
              "     * ..\n"
              "     */\n"
              "    0x9c,\n"
              "    /* code 32\n"
              "     * ..\n"
              "     * oo\n"
              "     */\n"
              "    0x30,\n"
              "};\n");
    // Proportional records start on bytes.
    const GlyphFont prop{3, 1, 0, 0, 0x41, -1, true, "", {{"o o"}, {"o"}}};
    const std::string p = sheetcut::c_source(sheetcut::parse_font(test::write_font(prop)), "p");
    EXPECT_EQ(p.substr(p.find("    /* code 41")),
              "    /* code 41, width 3\n"
              "     * o.o\n"
              "     */\n"
              "    0x03, 0xa0,\n"
              "    /* code 42, width 1\n"
              "     * o\n"
              "     */\n"
              "    0x01, 0x80,\n"
              "};\n");
}

}  // namespace
