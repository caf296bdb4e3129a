// fontdump in-process: which files it refuses, how it counts glyphs, and
// the round trip sheet -> font -> sheet -> font.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "cli/settings.h"
#include "convert/font_file.h"
#include "convert/packer.h"
#include "convert/sheet.h"
#include "diag/diag.h"
#include "dump/fontdump.h"
#include "cases.h"
#include "support.h"

using test::Bytes;
using test::Grid;

namespace {

// The picture lines of each glyph: after the line that starts with `lead`
// (the trace's last line before a picture, or fontdump's code line), the
// next `height` lines.
std::vector<std::string> pictures(const std::string& text, const std::string& lead, int height) {
    // Reads every line up front so that a lead line can be followed by indexing forward `height`
    // lines.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // rfind with position 0 only matches at the start, so this is a prefix test for `lead`.
        if (lines[i].rfind(lead, 0) != 0) continue;
        std::string picture;
        // Joins the `height` lines that follow the lead, each ending in a newline, so that two
        // pictures compare as single strings.
        for (int y = 1; y <= height; ++y) picture += lines[i + static_cast<std::size_t>(y)] + "\n";
        out.push_back(picture);
    }
    return out;
}

// Turns a parse into one string: the failure's message, or "accepted" when parse_font returns
// normally, so one EXPECT_EQ covers both outcomes.
std::string refusal(Bytes bytes) {
    const auto failure = test::failure_of([&] { sheetcut::parse_font(std::move(bytes)); });
    return failure ? failure->message : "accepted";
}

using test::sample_font;

TEST(FontDump, RefusesWhatIsNotAFont) {
    // Each entry of test::kFontDamage carries the exact message parse_font must give for that
    // damaged file.
    for (const test::FontDamage& d : test::kFontDamage) EXPECT_EQ(refusal(test::damaged(d)), d.message);
    const Bytes fixed = sample_font(false), prop = sample_font(true);
    EXPECT_EQ(refusal(fixed), "accepted");
    EXPECT_EQ(refusal(prop), "accepted");
    // The first 32 bytes are the header alone; the glyph area starts at byte 32, the same offset
    // the output tests reach with substr(96) on hex text.
    EXPECT_EQ(refusal(Bytes(fixed.begin(), fixed.begin() + 32)), "accepted");  // no glyphs is still a font
}

// The same command lines as the end-to-end test.
TEST(FontDump, MisuseGivesUsage) {
    // Every misuse line must fail with the usage flag set, and its message must begin with the
    // usage line.
    for (const auto& args : test::kFontdumpMisuse) {
        test::Argv argv("fontdump", args);
        const auto failure = test::failure_of([&] { sheetcut::parse_dump_options(argv.argc(), argv.argv()); });
        ASSERT_TRUE(failure && failure->usage);
        EXPECT_EQ(failure->message.rfind("Usage: fontdump [-H] [-c code] font-file\n", 0), 0u);
    }
    // A valid line: -w sets per_row and -b sets sheet_path, and the last operand is the font.
    test::Argv good("fontdump", {"-w", "3", "-b", "s.bmp", "f.fnt"});
    const sheetcut::DumpOptions o = sheetcut::parse_dump_options(good.argc(), good.argv());
    EXPECT_EQ(o.per_row, 3);
    EXPECT_EQ(o.sheet_path, "s.bmp");
    EXPECT_EQ(o.font_path, "f.fnt");
    // The runs and what each takes.
    const struct {
        std::vector<std::string> args;
        const char* what;
    } runs[] = {
        {{"-o", "c.png", "-w", "3", "-x", "5", "f.fnt"}, "png c.png scale 5 per row 3"},
        {{"-o", "c.png", "f.fnt"}, "png c.png scale 3 per row 16"},
        {{"-t", "Hi", "-o", "t.png", "-x", "64", "f.fnt"}, "text Hi png t.png scale 64 per row 16"},
        {{"-T", "-", "f.fnt"}, "file - scale 3 per row 16"},
        {{"-x1", "-oa.png", "-T", "t.txt", "f.fnt"}, "file t.txt png a.png scale 1 per row 16"},
        {{"-C", "font_8x16", "f.fnt"}, "C font_8x16 scale 3 per row 16"},
        {{"-H", "-c", "41", "f.fnt"}, "header code 65 scale 3 per row 16"},
    };
    for (const auto& run : runs) {
        test::Argv argv("fontdump", run.args);
        const sheetcut::DumpOptions d = sheetcut::parse_dump_options(argv.argc(), argv.argv());
        // Builds one description from the optional fields in a fixed order, with absent fields
        // adding nothing, so a single string compares all parsed options. "-c 41" reads as 65
        // because the code is taken in hex (0x41) and printed in decimal; attached forms such as
        // "-x1" and "-oa.png" parse like the separated ones.
        std::string what = (d.text ? "text " + *d.text + " " : "") + (d.text_path ? "file " + *d.text_path + " " : "") +
                           (d.png_path ? "png " + *d.png_path + " " : "") + (d.c_name ? "C " + *d.c_name + " " : "") +
                           (d.header_only ? "header " : "") + (d.code ? "code " + std::to_string(*d.code) + " " : "");
        what += "scale " + std::to_string(d.scale) + " per row " + std::to_string(d.per_row);
        EXPECT_EQ(what, run.what);
        EXPECT_EQ(d.font_path, "f.fnt");
    }
}

TEST(FontDump, CountsGlyphsFromTheFileLength) {
    // 1 x 1 glyphs: three of them fill one byte, as would eight.
    Grid g(3, 1);
    // The only ink is in column 1, which is the second of the three 1 x 1 cells.
    g.at(1, 0) = 1;
    // Codes 10 to 12 name exactly 3 glyphs, so the count follows the codes rather than the 8 bits
    // of the single glyph byte.
    const Bytes three = test::convert(test::settings_from("-s1,1 -c10,12 -o0,2"), test::make_bmp(g)).font;
    EXPECT_EQ(sheetcut::parse_font(three).count, 3);
    // The range 10 to 1f names 16 codes, more than one byte of 1-bit glyphs can hold, so the
    // expected count is the 8 that the byte's bits give.
    const Bytes unknown = test::convert(test::settings_from("-s1,1 -c10,1f -o0,2"), test::make_bmp(g)).font;
    EXPECT_EQ(sheetcut::parse_font(unknown).count, 8);
    EXPECT_EQ(sheetcut::parse_font(sample_font(true)).count, 2);
}

TEST(FontDump, PrintsHeaderAndGlyphs) {
    const sheetcut::FontFile f = sheetcut::parse_font(sample_font(true));
    EXPECT_EQ(sheetcut::header_text(f),
              "name: ABC\nkind: proportional\nwidth: 8\nheight: 8\ngap: 0,0\nglyph size: 9 bytes\n"
              "codes: 41-42\ncct index: 0\nglyphs: 2\n");
    // The picture is only as wide as the glyph's own width (3), not the font width of 8; 'o' marks
    // a set pixel, and a blank line follows the 8 rows.
    EXPECT_EQ(sheetcut::glyph_text(f, 0), "code 41 width 3\n   \no  \n   \n   \n   \n   \n  o\n   \n\n");
    // These are options that rebuild this font: cell size, codes 41 to 42, offsets 0 to 1 for the
    // two glyphs, the name, and proportional with default width 0.
    EXPECT_EQ(sheetcut::sheetcut_options(f), "-s8,8 -c41,42 -o0,1 -nABC -p0");
}

TEST(FontDump, RoundTripsThroughASheet) {
    // The fixed seed makes each of the 300 random cases repeat exactly.
    std::mt19937 rng(5);
    // Returns a value in the inclusive range lo to hi.
    auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    for (int i = 0; i < 300; ++i) {
        const int cw = pick(1, 24), ch = pick(1, 24), ncols = pick(1, 6), nrows = pick(1, 4);
        const int inks[] = {0, 4, 30, 90};
        const Grid g = test::random_sheet(static_cast<std::uint32_t>(rng()), cw, ch, ncols, nrows, inks[rng() % 4]);
        // a and b may come out in either order, so min and max give the offset range.
        const int a = pick(0, ncols * nrows - 1), b = pick(0, ncols * nrows - 1);
        // Glyphs of fewer than 8 bits need the code range to tell how many
        // the last byte holds; larger ones may have any. The range is also
        // left at its default, which leaves the count open.
        const int count = std::max(a, b) - std::min(a, b) + 1;
        // For example, a 2 x 3 cell has 6 bits, so it is tiny. Larger glyphs always state a code
        // range, while tiny ones state one only half the time.
        const bool tiny = cw * ch < 8, codes_tell = !tiny || rng() % 2;
        // Keeps start + count - 1 within 0xffff.
        const int start = codes_tell ? pick(0, 0xffff - count) : 0;
        // A tiny glyph's end must name exactly `count` codes; a larger glyph may take any end;
        // with no codes stated, start and end both stay 0, the default.
        const int end = !codes_tell ? 0 : tiny ? start + count - 1 : pick(0, 0xffff);
        std::ostringstream opts;
        // Offsets and codes are written in hex, which is how the parser reads them, and std::dec
        // is restored after each so the other numbers stay decimal.
        opts << "-v -s" << cw << "," << ch << " -o" << std::hex << std::min(a, b) << "," << std::max(a, b) << std::dec
             << " -c" << std::hex << start << "," << end << std::dec << " -g" << pick(0, 255) << ","
             << pick(0, 255) << " -t" << pick(0, 255) << (rng() % 2 ? " -nXyZ" : "");
        if (rng() % 2) opts << " -p" << pick(0, cw);
        const sheetcut::FontSettings first = test::settings_from(opts.str());
        const test::Converted one = test::convert(first, test::make_bmp(g));

        const sheetcut::FontFile f = sheetcut::parse_font(one.font);
        // Verbose is cleared so that only the first run's trace is compared below.
        sheetcut::FontSettings again = test::settings_from(sheetcut::sheetcut_options(f));
        again.Verbose = 0;
        // The font is redrawn as a sheet with 1 to 20 glyphs a row; a different layout must still
        // pack to the same bytes.
        const test::Converted two = test::convert(again, sheetcut::sheet_bmp(f, pick(1, 20)));
        ASSERT_EQ(test::hex(two.font), test::hex(one.font)) << opts.str();

        // Where the count is open, fontdump may see blank glyphs beyond the
        // packed ones, never fewer.
        ASSERT_EQ(codes_tell ? f.count == count : f.count >= count, true) << opts.str() << " " << f.count;
        std::string dumped;
        // Only the packed glyphs are dumped, so any blank extras beyond `count` do not enter the
        // comparison.
        for (std::int64_t k = 0; k < count; ++k) dumped += sheetcut::glyph_text(f, k);
        // In the -v trace, the line just before each picture is "w = " for proportional runs and
        // "font off = " for fixed-width ones.
        const std::string lead = first.proportional() ? "w = " : "font off = ";
        ASSERT_EQ(pictures(dumped, "code ", ch), pictures(one.trace, lead, ch)) << opts.str();
    }
}

}  // namespace
