// The sheetprep binary as a user meets it: the report, the sheet's bytes,
// the printed command, each refusal, and an output path left alone.
#include <gtest/gtest.h>
#include <zlib.h>

#include "cases.h"
#include "pictures.h"
#include "support.h"

using test::Bytes;
using test::RunResult;

namespace {

test::RunResult run_sheetprep(const std::vector<std::string>& args, const std::filesystem::path& dir) {
    return test::run_program(SHEETPREP_BIN, args, dir);
}

// A drawing of two 4 x 3 cells, black ink on white: an L and a dot.
const char* const kDrawing[] = {
    "x.......",
    "x....x..",
    "xxx.....",
};

// The drawing as a PNG palette picture with black at index 0, as most
// writers order it.
Bytes drawing_png(bool interlaced) {
    test::PngForm f;
    f.colour_type = 3, f.depth = 1, f.interlaced = interlaced;
    f.palette = {{0, 0, 0, 255}, {255, 255, 255, 255}};
    std::vector<std::uint16_t> samples;
    for (const char* row : kDrawing)
        for (const char* p = row; *p; ++p) samples.push_back(*p == 'x' ? 0 : 1);
    return test::write_png(8, 3, samples, f);
}

class PrepCli : public testing::Test {
protected:
    RunResult prep(const std::vector<std::string>& args) { return run_sheetprep(args, dir_.path("")); }
    // Fonts written here: latin2.bdf (ISO8859-2, proportional), marks.bdf
    // (marks far left of the origin), specific.bdf (a charset iconv does
    // not know), sizes.fon (three sizes), big.woff, font.Z.
    void write_test_fonts() {
        test::BdfForm latin2;
        latin2.ascent = 3, latin2.descent = 1, latin2.registry = "ISO8859", latin2.encoding = "2";
        latin2.glyphs = {{0x20, 2, 0, 0, {".."}}, {0xa1, 3, 0, -1, {"##.", "#.#", "###", "..#"}},
                         {0xb1, 4, 0, 0, {"###.", "#.#."}}};
        dir_.write("latin2.bdf", test::write_bdf(latin2));
        test::BdfForm marks;
        marks.ascent = 3, marks.descent = 1;
        marks.glyphs = {{0x41, 3, 0, 0, {"##", "#.", "##"}}, {0x42, 3, 0, -1, {"###", "..#", "..#", "###"}},
                        {0x43, 3, 0, 1, {"####"}}, {0x44, 0, -6, 3, {"##"}}};
        dir_.write("marks.bdf", test::write_bdf(marks));
        test::BdfForm specific;
        specific.ascent = 2, specific.registry = "FontSpecific", specific.encoding = "0";
        specific.glyphs = {{0x41, 2, 0, 0, {"#.", ".#"}}, {0x42, 2, 0, 0, {"##", "##"}}};
        dir_.write("specific.bdf", test::write_bdf(specific));
        std::vector<Bytes> sizes;
        for (const int height : {5, 6, 8}) {
            test::FntForm form;
            form.height = height, form.ascent = height - 1, form.first = 0x41;
            form.glyphs = {test::DrawnGlyph{0, 0, 0, 0, std::vector<std::string>(static_cast<std::size_t>(height), "#.")}};
            sizes.push_back(test::write_fnt(form));
        }
        dir_.write("sizes.fon", test::write_fon(sizes));
        Bytes woff = {'w', 'O', 'F', 'F', 0, 1, 0, 0};
        woff.resize(44, 0);
        woff[16] = 0x40;  // 1 GiB of font, unpacked
        dir_.write("big.woff", woff);
        dir_.write("font.Z", {0x1f, 0x9d, 0x90, 0x53, 0x54});
    }
    test::ScratchDir dir_;
};

TEST_F(PrepCli, ReportsWhatItDecidedAndPrintsTheCommand) {
    dir_.write("in.png", drawing_png(true));
    const RunResult r = prep({"-v", "-s4,3", "in.png", "sheet.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "read: PNG, 1-bit palette, interlaced\n"
              "size: 8 x 3 pixels\n"
              "background: ffffff, the most common colour (18 pixels)\n"
              "largest difference: 255; ink: pixels that differ by at least 50% of it\n"
              "ink: 6 pixels\n"
              "in between: 0 pixels, 0 made ink, 0 background\n"
              "sheet.bmp: 2 x 1 cells of 4 x 3 pixels\n"
              "sheetcut -s4,3 -o0,1 sheet.bmp FONT\n");
    // The sheet: 1078 bytes of headers and palette, rows of 8 bytes
    // bottom-up, index 1 for ink.
    const Bytes sheet = test::read_file(dir_.path("sheet.bmp"));
    ASSERT_EQ(sheet.size(), 1078u + 3 * 8);
    EXPECT_EQ(test::hex(Bytes(sheet.begin(), sheet.begin() + 62)),
              "42 4D 4E 04 00 00 00 00 00 00 36 04 00 00 28 00 00 00 08 00 00 00 03 00 00 00 01 00 08 00 "
              "00 00 00 00 18 00 00 00 13 0B 00 00 13 0B 00 00 00 01 00 00 00 00 00 00 FF FF FF 00 00 00 00 00");
    EXPECT_EQ(test::hex(Bytes(sheet.begin() + 1078, sheet.end())),
              "01 01 01 00 00 00 00 00 01 00 00 00 00 01 00 00 01 00 00 00 00 00 00 00");
    // And sheetcut cuts the drawing from it.
    const RunResult cut = test::run_sheetcut({"-s4,3", "-o0,1", "sheet.bmp", "f.fnt"}, dir_.path(""));
    ASSERT_EQ(cut.status, 0) << cut.err;
    // L: 1000 1000 1110, dot: 0000 0100 0000, one bit stream.
    EXPECT_EQ(test::hex(test::read_file(dir_.path("f.fnt"))).substr(96), "88 E0 40");
}

TEST_F(PrepCli, ReadsStandardInputAndQuotesTheOutputPath) {
    dir_.write("in.png", drawing_png(false));
    const RunResult r = test::run_shell("\"$SHEETPREP\" -s4,3 - 'my sheet.bmp' < in.png", dir_.path(""));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "my sheet.bmp: 2 x 1 cells of 4 x 3 pixels\nsheetcut -s4,3 -o0,1 'my sheet.bmp' FONT\n");
    EXPECT_EQ(test::read_file(dir_.path("my sheet.bmp")).size(), 1078u + 24);
    // The sheet to standard output: the words go to standard error.
    const RunResult piped = test::run_shell("\"$SHEETPREP\" -s4,3 in.png - > piped.bmp", dir_.path(""));
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "standard output: 2 x 1 cells of 4 x 3 pixels\nsheetcut -s4,3 -o0,1 SHEET FONT\n");
    EXPECT_EQ(test::read_file(dir_.path("piped.bmp")), test::read_file(dir_.path("my sheet.bmp")));
}

// Each refusal: its message, status 1, and the output path as it was.
TEST_F(PrepCli, RefusesWhatItCannotReadAndLeavesTheOutputAlone) {
    const Bytes png = drawing_png(false);
    Bytes bad_crc = png;
    bad_crc[29] ^= 1;  // the IHDR checksum
    // The size is refused before the pixels are read: only IHDR changes.
    auto png_of_size = [&](std::uint32_t w, std::uint32_t h) {
        Bytes b = png;
        for (int i = 0; i < 4; ++i) {
            b[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
            b[20 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
        }
        const auto crc = static_cast<std::uint32_t>(crc32(0, b.data() + 12, 17));
        for (int i = 0; i < 4; ++i) b[29 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        return b;
    };
    const Bytes bmp = test::write_bmp_picture(4, 2, {0, 1, 1, 0, 1, 0, 0, 1}, [] {
        test::BmpForm f;
        f.palette = {{255, 255, 255, 255}, {0, 0, 0, 255}};
        return f;
    }());
    auto with = [](Bytes b, std::size_t at, std::uint8_t v) { b[at] = v; return b; };
    auto cut = [](const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); };
    Bytes rle = test::write_bmp_picture(4, 2, {0, 1, 1, 0, 1, 0, 0, 1}, [] {
        test::BmpForm f;
        f.compression = 1;
        f.palette = {{255, 255, 255, 255}, {0, 0, 0, 255}};
        return f;
    }());
    const std::size_t rle_start = 14 + 40 + 8;
    Bytes long_run = with(rle, rle_start, 9);  // a first run of 9 in a row of 4
    Bytes high_index = with(bmp, 14 + 40 + 8, 0x07);  // index 7 of a 2-entry palette
    const std::pair<Bytes, std::string> cases[] = {
        {{0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 'J', 'F', 'I', 'F'}, "not a PNG or BMP image, nor a font sheetprep reads (JPEG?)"},
        {Bytes{'G', 'I', 'F', '8', '9', 'a'}, "not a PNG or BMP image, nor a font sheetprep reads (GIF?)"},
        {Bytes{'h', 'e', 'l', 'l', 'o'}, "not a PNG or BMP image, nor a font sheetprep reads"},
        {{}, "empty, not a PNG or BMP image, nor a font"},
        {cut(png, 60), "PNG: end of stream"},
        {bad_crc, "PNG: invalid chunk checksum"},
        {png_of_size(70000, 1), "70000 x 1 pixels is over the limit (65535 pixels a side, 268435456 in all)"},
        {png_of_size(20000, 20000), "20000 x 20000 pixels is over the limit (65535 pixels a side, 268435456 in all)"},
        {cut(bmp, 30), "truncated inside its 40-byte info header"},
        {cut(bmp, bmp.size() - 5), "truncated: the pixel rows need 8 bytes, the file has 3"},
        {with(bmp, 14, 64), "OS/2 2.x bitmaps (64-byte header) are not read"},
        {with(bmp, 28, 2), "2 bits per pixel is not read (1, 4, 8, 16, 24 and 32 are)"},
        {with(with(bmp, 18, 0x80), 20, 0x38), "3670144 x 2 pixels is over the limit (65535 pixels a side, 268435456 in all)"},
        {long_run, "RLE data runs past the end of row 0"},
        {cut(rle, rle.size() - 2), "RLE data ends before its end-of-bitmap mark"},
        {high_index, "pixel (0, 1) has palette index 7, past the 2-entry palette"},
    };
    for (const auto& [bytes, message] : cases) {
        dir_.write("in", bytes);
        dir_.write("out.bmp", {'o', 'l', 'd'});
        const RunResult r = prep({"in", "out.bmp"});
        EXPECT_EQ(r.status, 1) << message;
        EXPECT_EQ(r.out, "") << message;
        EXPECT_EQ(r.err, "sheetprep: in: " + message + "\n");
        EXPECT_EQ(test::read_file(dir_.path("out.bmp")), (Bytes{'o', 'l', 'd'})) << message;
        EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"in", "out.bmp"})) << message;
    }
}

TEST_F(PrepCli, CellsThatDoNotDivideAreRefused) {
    dir_.write("in.png", drawing_png(false));
    const RunResult r = prep({"-s3,3", "in.png", "out.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sheetprep: in.png: 8 x 3 pixels do not divide into 3 x 3 cells\n");
    EXPECT_FALSE(std::filesystem::exists(dir_.path("out.bmp")));
}

TEST_F(PrepCli, HelpVersionAndUsage) {
    RunResult r = prep({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 16), "Usage: sheetprep");
    EXPECT_EQ(r.err, "");
    r = prep({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 10), "sheetprep ");
    const std::string usage = prep({"--help"}).out;
    for (const auto& args : test::kSheetprepMisuse) {
        r = prep(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, usage);
    }
}

TEST_F(PrepCli, UnwritableOutputLeavesNothingBehind) {
    dir_.write("in.png", drawing_png(false));
    const RunResult r = prep({"in.png", "no/such/dir/out.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sheetprep: no/such/dir/out.bmp: No such file or directory\n");
    EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"in.png"}));
}

// A font, then the command sheetprep prints, gives a font of the font's own
// glyphs: here the console font the sample sheet was drawn from, whose font
// must equal the sample's.
TEST_F(PrepCli, FontToSheetToFontInTwoCommands) {
    const char* const psf = "/usr/share/consolefonts/Uni2-Terminus16.psf.gz";
    if (!std::filesystem::exists(psf)) GTEST_SKIP() << psf << " is not installed";
    RunResult r = prep({"-c20,7f", psf, "sheet.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "sheet.bmp: 96 glyphs, 8 x 16 cells, 16 to a row\nsheetcut -s8,16 -c20,7f -o0,5f sheet.bmp FONT\n");
    EXPECT_EQ(r.err, std::string("sheetprep: ") + psf + ": 1 of 96 codes are not in the font; their cells are blank: 7f\n");
    const std::string command = r.out.substr(r.out.find("sheetcut "));
    r = test::run_shell("\"$SHEETCUT\" " + command.substr(9, command.size() - 9 - 6) + " from-font.fnt", dir_.path(""));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string sample = std::string(SOURCE_DIR) + "/examples/terminus-8x16.bmp";
    ASSERT_EQ(test::run_sheetcut({"-s8,16", "-c20,7f", "-o0,5f", sample, "sample.fnt"}, dir_.path("")).status, 0);
    EXPECT_EQ(test::read_file(dir_.path("from-font.fnt")), test::read_file(dir_.path("sample.fnt")));
}

// Each refusal of a font: its message, status 1, nothing written.
TEST_F(PrepCli, FontRefusals) {
    dir_.write("small.bdf", Bytes(test::kSmallBdf, test::kSmallBdf + sizeof test::kSmallBdf - 1));
    dir_.write("picture.png", drawing_png(false));
    Bytes psf = {0x36, 0x04, 0x00, 0x10};
    psf.resize(100);  // 256 glyphs of 16 bytes promised
    dir_.write("short.psf", psf);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    std::vector<Case> cases = {
        {{"-z5", "small.bdf"}, "small.bdf: no 5-pixel strike; the font has 4"},
        {{"-c0,10000", "small.bdf"}, "small.bdf: -c asks for 65537 codes; one sheet holds at most 65536"},
        {{"-c41,41", "-i", "small.bdf"}, "small.bdf: -b, -i and -t are for pictures, and this is a font"},
        {{"-z12", "picture.png"}, "picture.png: -c, -z and -w are for fonts, and this is a picture"},
        {{"short.psf"}, "short.psf: PSF: truncated glyphs"},
        {{"-c41,41", "-s300,4", "small.bdf"}, ""},  // usage: sheetcut's cells are at most 255
        {{"cut.gz"}, "cut.gz: gzip: truncated"},
        {{"bad.gz"}, "bad.gz: gzip: damaged data"},
    };
    write_test_fonts();
    cases.insert(cases.end(), {
        {{"-cfff0,1000f", "small.bdf"},
         "small.bdf: -c fff0,1000f runs across 10000; the font file stores 16-bit codes, so one sheet's codes must "
         "lie within one block of 10000 (hex)"},
        {{"-s3,4", "-c43,44", "marks.bdf"},
         "marks.bdf: a 3 x 4 cell (-s) would clip 2 of the 2 glyphs with ink, more than half; their ink needs 10 x 4"},
        {{"sizes.fon"}, "sizes.fon: a bitmap font of several sizes: give -z with one of 5, 6, 8"},
        {{"-z7", "sizes.fon"}, "sizes.fon: no 7-pixel strike; the font has 5, 6, 8"},
        {{"-c104,104", "specific.bdf"},
         "specific.bdf: the font draws nothing for codes 104-104; by its own code positions it has codes 41-42"},
        {{"-c41,41", "latin2.bdf"},
         "latin2.bdf: the font draws nothing for codes 41-41; by its ISO8859-2 map (through iconv) it has codes 20-105"},
        {{"big.woff"}, "big.woff: WOFF: its header declares 1073741824 bytes of font, over the limit of 67108864 unpacked"},
        {{"font.Z"}, "font.Z: compressed with compress (.Z); sheetprep unpacks only gzip: uncompress it first"},
    });
    const Bytes packed = test::gzip(Bytes(test::kSmallBdf, test::kSmallBdf + sizeof test::kSmallBdf - 1));
    dir_.write("cut.gz", Bytes(packed.begin(), packed.end() - 10));
    Bytes bad = packed;
    bad[10] = 0xff;  // the first deflate block: a block type that does not exist
    dir_.write("bad.gz", bad);
    const char* const dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (std::filesystem::exists(dejavu)) {
        const Bytes ttf = test::read_file(dejavu);
        dir_.write("sans.ttf", ttf);
        dir_.write("cut.ttf", Bytes(ttf.begin(), ttf.begin() + 2000));
        cases.push_back({{"sans.ttf"}, "sans.ttf: an outline font needs a size: give -z PX, the em height in pixels"});
        cases.push_back({{"-z12", "cut.ttf"}, "cut.ttf: not a PNG or BMP image, nor a font sheetprep reads (TrueType font?)"});
        cases.push_back({{"-z400", "-c57,57", "sans.ttf"},
                         "sans.ttf: the glyphs need a 396 x 467 cell; sheetcut takes at most 255 a side (use a smaller -z, "
                         "or -s to clip)"});
    }
    const std::string usage = prep({"--help"}).out;
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("out.bmp");
        const RunResult r = prep(args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_EQ(r.err, c.message.empty() ? usage : "sheetprep: " + c.message + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir_.path("out.bmp"))) << c.message;
    }
}

// The report names how codes reach the font and lists every missing code
// as ranges; a proportional font's command keeps the space's advance.
TEST_F(PrepCli, FontReportAndCommand) {
    write_test_fonts();
    RunResult r = prep({"-v", "-c100,10f", "latin2.bdf", "sheet.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "read: BDF font \"unnamed Regular\", bitmap, 4-pixel strike\n"
              "codes: Unicode, by its ISO8859-2 map (through iconv)\n"
              "cell: 4 x 4, left edge at column 0, baseline under row 2\n"
              "glyphs: 16, 14 missing, 0 clipped\n"
              "missing: 100-103 106-10f\n"
              "advances: 3 to 4 pixels\n"
              "sheet.bmp: 16 glyphs, 4 x 4 cells, 16 to a row\n"
              "a proportional font (advances 3 to 4 pixels): -p2 keeps the space's advance\n"
              "sheetcut -s4,4 -c100,10f -o0,f -p2 sheet.bmp FONT\n");
    EXPECT_EQ(r.err, "sheetprep: latin2.bdf: 14 of 16 codes are not in the font; their cells are blank: 100-103 106-10f\n");
    r = test::run_shell("\"$SHEETCUT\" -s4,4 -c100,10f -o0,f -p2 sheet.bmp font.fnt", dir_.path(""));
    EXPECT_EQ(r.status, 0) << r.err;
    // A forced cell: the clipped glyphs counted, and named under -v.
    r = prep({"-v", "-s3,4", "-c41,44", "marks.bdf", "sheet.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("cell: 3 x 4, left edge at column 0, baseline under row 2\nglyphs: 4, 0 missing, 2 clipped\n"
                         "clipped: 43-44\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "sheetprep: marks.bdf: 2 glyphs clipped to the 3 x 4 cell\n");
}

// A font without a map iconv knows is read by its own positions, and says
// so without -v; codes past ffff are printed as the font file keeps them.
TEST_F(PrepCli, FontCodesThatAreNotUnicodeOrFitNot) {
    write_test_fonts();
    RunResult r = prep({"-c41,42", "specific.bdf", "sheet.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "sheetprep: specific.bdf: the font has no Unicode map (charset FontSpecific-0, which iconv does not "
              "convert): -c names its own code positions, which run 41-42\n");
    test::BdfForm emoji;
    emoji.ascent = 1;
    emoji.glyphs = {{0x1f600, 2, 0, 0, {"#."}}, {0x1f601, 2, 0, 0, {".#"}}};
    dir_.write("emoji.bdf", test::write_bdf(emoji));
    r = prep({"-c1f600,1f601", "emoji.bdf", "sheet.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "sheet.bmp: 2 glyphs, 2 x 1 cells, 2 to a row\nsheetcut -s2,1 -cf600,f601 -o0,1 sheet.bmp FONT\n");
    EXPECT_EQ(r.err,
              "sheetprep: emoji.bdf: codes 1f600-1f601 are past ffff; the font file stores 16-bit codes, so the "
              "device will see them as f600-f601\n");
}

// What is over the limits is refused before it is drawn: a console font
// whose table maps every code to one 255 x 255 glyph, gzip-compressed to a
// few kilobytes, within 64 MiB of memory (drawing each code first took
// gigabytes). Sanitizers reserve more address space than that, so they
// run it unlimited.
TEST_F(PrepCli, FontSheetsOverTheLimitsTakeLittleMemory) {
    Bytes f = {0x72, 0xb5, 0x4a, 0x86};
    for (const std::uint32_t v : {0u, 32u, 1u, 1u, 255u * 32u, 255u, 255u})
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    f.resize(f.size() + 255 * 32, 0xff);
    for (std::uint32_t code = 0x800; code <= 0xffff; ++code)
        if (code < 0xd800 || code > 0xdfff)
            f.insert(f.end(), {static_cast<std::uint8_t>(0xe0 | code >> 12), static_cast<std::uint8_t>(0x80 | (code >> 6 & 0x3f)),
                               static_cast<std::uint8_t>(0x80 | (code & 0x3f))});
    f.push_back(0xff);
    dir_.write("big.psf.gz", test::gzip(f));
#ifdef SHEETCUT_SANITIZED
    const std::string limit;
#else
    const std::string limit = "ulimit -v 65536 && ";
#endif
    const RunResult r = test::run_shell(limit + "exec \"$SHEETPREP\" -c0,ffff big.psf.gz sheet.bmp", dir_.path(""));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "sheetprep: big.psf.gz: the sheet of 65536 cells of 255 x 255 pixels is over the limit (65535 pixels a "
              "side, 268435456 in all) at any -w\n");
    EXPECT_FALSE(std::filesystem::exists(dir_.path("sheet.bmp")));
}

// gzip within gzip and gzip files of two members are unpacked whole by
// sheetprep, never by FreeType (whose PCF reader unpacks an inner layer
// itself, without a limit, again for every glyph it seeks back to).
TEST_F(PrepCli, FontsInLayersAndMembersOfGzip) {
    const Bytes bdf(test::kSmallBdf, test::kSmallBdf + sizeof test::kSmallBdf - 1);
    dir_.write("small.bdf", bdf);
    Bytes two = test::gzip(Bytes(bdf.begin(), bdf.begin() + 100));
    const Bytes rest = test::gzip(Bytes(bdf.begin() + 100, bdf.end()));
    two.insert(two.end(), rest.begin(), rest.end());
    dir_.write("two.bdf.gz", two);
    dir_.write("twice.bdf.gz", test::gzip(test::gzip(bdf)));
    ASSERT_EQ(prep({"-c41,44", "small.bdf", "plain.bmp"}).status, 0);
    for (const char* name : {"two.bdf.gz", "twice.bdf.gz"}) {
        const RunResult r = prep({"-c41,44", name, "sheet.bmp"});
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(test::read_file(dir_.path("sheet.bmp")), test::read_file(dir_.path("plain.bmp"))) << name;
    }
    const char* const pcf = "/usr/share/fonts/X11/misc/6x13.pcf.gz";
    if (!std::filesystem::exists(pcf)) GTEST_SKIP() << pcf << " is not installed";
    dir_.write("twice.pcf.gz", test::gzip(test::read_file(pcf)));
    ASSERT_EQ(prep({"-c20,ff", pcf, "plain.bmp"}).status, 0);
    const RunResult r = prep({"-c20,ff", "twice.pcf.gz", "sheet.bmp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_file(dir_.path("sheet.bmp")), test::read_file(dir_.path("plain.bmp")));
}

}  // namespace
