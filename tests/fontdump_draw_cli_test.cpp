// fontdump's drawings as a user meets them: text on the terminal and in a
// PNG, the characters a font cannot draw, the chart, and the C source
// compiled by the tests' own compiler.
#include <gtest/gtest.h>

#include <sstream>

#include "dump/chart.h"
#include "pictures.h"
#include "support.h"

using test::Bytes;
using test::GlyphFont;
using test::RunResult;

namespace {

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// A, B and C of 3 x 3 pixels, one pixel of gap each way; the space blank.
const GlyphFont kAbc{3, 3, 1, 1, 0x40, -1, false, "ABC",
                    {{"   ", "   ", "   "}, {"o  ", " o ", "  o"}, {"ooo", "   ", "ooo"}, {"   ", " o ", "   "}}};

class FontDumpDraws : public testing::Test {
protected:
    void SetUp() override { dir_.write("abc.fnt", test::write_font(kAbc)); }
    RunResult dump(const std::vector<std::string>& args) { return test::run_fontdump(args, dir_.path("")); }
    RunResult shell(const std::string& script) { return test::run_shell(script, dir_.path("")); }
    test::ScratchDir dir_;
};

const std::string kAbPicture =
    "o   ooo\n"
    " o     \n"
    "  o ooo\n"
    "       \n"
    "ooo o  \n"
    "     o \n"
    "ooo   o\n";

TEST_F(FontDumpDraws, TextOnTheTerminal) {
    dir_.write("t.txt", bytes_of("AB\nBA\n"));
    for (const RunResult& r : {dump({"-t", "AB\nBA", "abc.fnt"}), dump({"-T", "t.txt", "abc.fnt"}),
                               shell("printf 'AB\\nBA\\n' | \"$FONTDUMP\" -T - abc.fnt")}) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, kAbPicture);
    }
    // Every line is a picture line, as wide as the picture.
    const RunResult r = shell("\"$FONTDUMP\" -t 'C\nABC' abc.fnt | grep -cx '[o ]\\{11\\}'");
    EXPECT_EQ(r.out, "7\n");
    EXPECT_EQ(dump({"-t", "", "abc.fnt"}).out, "");
}

// What the font cannot draw is drawn as a box of "#", listed once with its
// first place, and the run fails: a build can check its strings.
TEST_F(FontDumpDraws, ListsWhatTheFontCannotDraw) {
    dir_.write("strings.txt", bytes_of("A\tB\n@\nxA\t\xff\n"));
    const std::string picture =
        "o   ### ooo    \n"
        " o  ###        \n"
        "  o ### ooo    \n"
        "               \n"
        "###            \n"
        "###            \n"
        "###            \n"
        "               \n"
        "### o   ### ###\n"
        "###  o  ### ###\n"
        "###   o ### ###\n";
    const std::string said =
        "line 1, column 2: U+0009 is a control character\n"
        "fontdump: strings.txt: line 2, column 1: U+0040 has a glyph without ink\n"
        "fontdump: strings.txt: line 3, column 1: U+0078 is not among the font's codes 40-43\n"
        "fontdump: strings.txt: line 3, column 4: byte 0xff is not UTF-8\n"
        "fontdump: abc.fnt: 4 characters of the text cannot be drawn\n";
    RunResult r = dump({"-T", "strings.txt", "abc.fnt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, picture);
    EXPECT_EQ(r.err, "fontdump: strings.txt: " + said);
    r = shell("\"$FONTDUMP\" -T - abc.fnt < strings.txt > /dev/null");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, 58), "fontdump: standard input: line 1, column 2: U+0009 is a co");
    r = dump({"-t", "A\xc3\xa9", "abc.fnt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "fontdump: line 1, column 2: U+00E9 is not among the font's codes 40-43\n"
              "fontdump: abc.fnt: 1 character of the text cannot be drawn\n");
    // The space may be blank.
    EXPECT_EQ(dump({"-t", "A A", "abc.fnt"}).status, 1);  // no space in this font
    dir_.write("spaced.fnt", test::write_font(GlyphFont{1, 1, 0, 0, 0x20, -1, false, "", {{" "}, {"o"}}}));
    r = dump({"-t", "! !", "spaced.fnt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "o o\n");
}

// The PNG is the terminal picture, each pixel a square of -x pixels: ink
// black, background white, what the font cannot draw red.
TEST_F(FontDumpDraws, TextPngIsTheTerminalPicture) {
    const std::string text = "AB\n\nCxA\nBBB";
    const RunResult terminal = dump({"-t", text, "abc.fnt"});
    ASSERT_EQ(terminal.status, 1);
    std::vector<std::string> rows;
    std::istringstream in(terminal.out);
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    for (const int scale : {1, 5}) {
        const RunResult r = dump({"-t", text, "-o", "t.png", "-x", std::to_string(scale), "abc.fnt"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, terminal.err);
        const int width = static_cast<int>(rows[0].size()), height = static_cast<int>(rows.size());
        EXPECT_EQ(r.out, "");
        const test::RgbPicture png = test::read_png_rgb(test::read_file(dir_.path("t.png")));
        ASSERT_EQ(png.width, width * scale);
        ASSERT_EQ(png.height, height * scale);
        for (int y = 0; y < png.height; ++y)
            for (int x = 0; x < png.width; ++x) {
                const char c = rows[static_cast<std::size_t>(y / scale)][static_cast<std::size_t>(x / scale)];
                const std::array<std::uint8_t, 3> want = c == 'o'   ? std::array<std::uint8_t, 3>{0, 0, 0}
                                                         : c == '#' ? std::array<std::uint8_t, 3>{220, 30, 30}
                                                                    : std::array<std::uint8_t, 3>{255, 255, 255};
                ASSERT_EQ(png.at(x, y), want) << scale << ": " << x << "," << y;
            }
    }
    // The default scale is 3; standard output takes the PNG alone.
    const RunResult piped = shell("\"$FONTDUMP\" -t AB -o /dev/stdout abc.fnt | cat > piped.png");
    ASSERT_EQ(piped.status, 0) << piped.err;
    const test::RgbPicture png = test::read_png_rgb(test::read_file(dir_.path("piped.png")));
    EXPECT_EQ(png.width, 21);
    EXPECT_EQ(png.height, 9);
}

TEST_F(FontDumpDraws, FailedTextRunsLeaveTheirOutputAlone) {
    dir_.write("t.png", Bytes{'o', 'l', 'd'});
    RunResult r = dump({"-t", "\n", "-o", "t.png", "abc.fnt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "fontdump: t.png: a PNG of 0 x 9 pixels: nothing to draw\n");
    r = dump({"-T", "none.txt", "-o", "t.png", "abc.fnt"});
    EXPECT_EQ(r.err, "fontdump: none.txt: No such file or directory\n");
    r = dump({"-T", ".", "abc.fnt"});
    EXPECT_EQ(r.err, "fontdump: .: Is a directory\n");
    r = shell("head -c 16777217 /dev/zero | \"$FONTDUMP\" -T - -o t.png abc.fnt");
    EXPECT_EQ(r.err, "fontdump: standard input: more than the 16777216 bytes of text fontdump draws\n");
    r = dump({"-t", "A", "-o", "t.png", "none.fnt"});
    EXPECT_EQ(r.err, "fontdump: none.fnt: No such file or directory\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test::read_file(dir_.path("t.png")), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"abc.fnt", "t.png"}));
}

// The chart's glyphs at their places, the white box of each as wide as the
// glyph, in the PNG as written.
TEST_F(FontDumpDraws, ChartShowsEveryGlyphInItsBox) {
    for (const bool proportional : {false, true}) {
        GlyphFont shape = kAbc;
        shape.proportional = proportional;
        if (proportional) shape.glyphs[3] = {" ", "o", " "};
        dir_.write("f.fnt", test::write_font(shape));
        const RunResult r = dump({"-o", "chart.png", "-w", "3", "-x", "2", "f.fnt"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        // Cells of 9 x 11 between lines: 3 x 2 of them.
        const test::RgbPicture png = test::read_png_rgb(test::read_file(dir_.path("chart.png")));
        EXPECT_EQ(png.width, 62);
        EXPECT_EQ(png.height, 50);
        for (int i = 0; i < 4; ++i) {
            const int left = i % 3 * 10 + 2, top = i / 3 * 12 + 8;
            const auto& glyph = shape.glyphs[static_cast<std::size_t>(i)];
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x) {
                    const std::size_t w = glyph[0].size();
                    const std::array<std::uint8_t, 3> want =
                        static_cast<std::size_t>(x) >= w ? std::array<std::uint8_t, 3>{222, 222, 222}
                        : glyph[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == 'o'
                            ? std::array<std::uint8_t, 3>{0, 0, 0}
                            : std::array<std::uint8_t, 3>{255, 255, 255};
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ(png.at((left + x) * 2 + k % 2, (top + y) * 2 + k / 2), want)
                            << i << " " << x << "," << y;
                }
        }
    }
    // A failed chart leaves the file as it was.
    const Bytes before = test::read_file(dir_.path("chart.png"));
    const Bytes abc = test::write_font(kAbc);
    dir_.write("empty.fnt", Bytes(abc.begin(), abc.begin() + 32));
    const RunResult r = dump({"-o", "chart.png", "empty.fnt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fontdump: empty.fnt: no glyphs to draw\n");
    EXPECT_EQ(test::read_file(dir_.path("chart.png")), before);
}

// The chart in examples/, which the README shows, is the one fontdump
// draws of the sample font today, as `make run` makes it.
TEST_F(FontDumpDraws, SampleChartIsUpToDate) {
    const std::string sample = std::string(SOURCE_DIR) + "/examples/terminus-8x16.bmp";
    ASSERT_EQ(test::run_sheetcut({"-s8,16", "-c20,7e", "-o0,5e", "-nTER", sample, "t.fnt"}, dir_.path("")).status, 0);
    ASSERT_EQ(dump({"-o", "chart.png", "t.fnt"}).status, 0);
    const test::RgbPicture made = test::read_png_rgb(test::read_file(dir_.path("chart.png")));
    const test::RgbPicture kept =
        test::read_png_rgb(test::read_file(std::string(SOURCE_DIR) + "/examples/terminus-8x16-chart.png"));
    EXPECT_EQ(made.width, kept.width);
    EXPECT_EQ(made.height, kept.height);
    EXPECT_TRUE(made.rgb == kept.rgb) << "examples/terminus-8x16-chart.png is out of date: make run remakes it";
}

// The C source, compiled as C99 and as C++ by the tests' compiler with
// warnings as errors, gives back the font file's bytes.
TEST_F(FontDumpDraws, CSourceCompilesToTheFontsBytes) {
    const std::string sample = std::string(SOURCE_DIR) + "/examples/terminus-8x16.bmp";
    const std::filesystem::path dir = dir_.path("");
    ASSERT_EQ(test::run_sheetcut({"-s8,16", "-c20,7e", "-o0,5e", "-nTER", sample, "fixed.fnt"}, dir).status, 0);
    ASSERT_EQ(test::run_sheetcut({"-s8,16", "-c20,7e", "-o0,5e", "-p4", sample, "prop.fnt"}, dir).status, 0);
    // 4 x 3 glyphs: every other one starts in the middle of a byte.
    ASSERT_EQ(test::run_sheetcut({"-s4,3", "-c21,7e", "-o0,5d", sample, "odd.fnt"}, dir).status, 0);
    dir_.write("main.c", bytes_of("#include <stdio.h>\n"
                                  "extern const unsigned char font_data[];\n"
                                  "extern const unsigned long font_data_size;\n"
                                  "int main(void) {\n"
                                  "    return fwrite(font_data, 1, font_data_size, stdout) == font_data_size ? 0 : 1;\n"
                                  "}\n"));
    for (const char* font : {"fixed.fnt", "prop.fnt", "odd.fnt", "abc.fnt"}) {
        const RunResult source = dump({"-C", "font_data", font});
        ASSERT_EQ(source.status, 0) << source.err;
        dir_.write("font.c", Bytes(source.out.begin(), source.out.end()));
        for (const auto& [language, standard] : {std::pair{"c", "-std=c99"}, std::pair{"c++", "-std=c++17"}}) {
            for (const char* file : {"font", "main"}) {
                const RunResult built = test::run_program(TEST_CXX,
                                                          {"-x", language, standard, "-Wall", "-Wextra", "-pedantic",
                                                           "-Werror", "-c", std::string(file) + ".c"},
                                                          dir_.path(""));
                ASSERT_EQ(built.status, 0) << font << " as " << language << ":\n" << built.err;
                EXPECT_EQ(built.err, "");
            }
            ASSERT_EQ(test::run_program(TEST_CXX, {"font.o", "main.o", "-o", "font"}, dir_.path("")).status, 0);
            const RunResult run = test::run_program(dir_.path("font").c_str(), {}, dir_.path(""));
            ASSERT_EQ(run.status, 0);
            EXPECT_TRUE(Bytes(run.out.begin(), run.out.end()) == test::read_file(dir_.path(font))) << font;
        }
    }
    // Deterministic, and the glyphs are there to see.
    const RunResult a = dump({"-C", "f", "fixed.fnt"}), b = dump({"-C", "f", "fixed.fnt"});
    EXPECT_EQ(a.out, b.out);
    EXPECT_NE(a.out.find("    /* code 41\n     * ........\n     * ........\n     * ..oooo..\n"), std::string::npos);
    EXPECT_NE(dump({"-C", "f", "odd.fnt"}).out.find("/* code 22, from bit mask 0x08 of the next byte\n"),
              std::string::npos);
}

}  // namespace
