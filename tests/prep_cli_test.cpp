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

// Runs the built binary with dir as its working directory, so the relative paths in args, and
// every file the program writes, stay in the test's scratch directory.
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
    // Colour type 3 at depth 1 packs the eight samples of a row into one byte. Each 'x' becomes
    // index 0 (black) and each '.' index 1 (white).
    test::PngForm f;
    f.colour_type = 3, f.depth = 1, f.interlaced = interlaced;
    f.palette = {{0, 0, 0, 255}, {255, 255, 255, 255}};
    std::vector<std::uint16_t> samples;
    for (const char* row : kDrawing)
        for (const char* p = row; *p; ++p) samples.push_back(*p == 'x' ? 0 : 1);
    // 8 x 3 is kDrawing's size: three strings of eight characters each.
    return test::write_png(8, 3, samples, f);
}

// Each test gets a fresh scratch directory in dir_, and prep runs sheetprep inside it, so the file
// names the tests check are plain names in that directory.
class PrepCli : public testing::Test {
protected:
    // dir_.path("") is the scratch directory itself, used as the working directory.
    RunResult prep(const std::vector<std::string>& args) { return run_sheetprep(args, dir_.path("")); }
    // Fonts written here: latin2.bdf (ISO8859-2, proportional), marks.bdf
    // (marks far left of the origin), specific.bdf (a charset iconv does
    // not know), sizes.fon (three sizes), big.woff, font.Z.
    void write_test_fonts() {
        // Glyphs are {code, advance, left, bottom, rows}. In ISO8859-2, a1 and b1 are U+0104 and
        // U+0105, so a Unicode range of 100-10f finds just those two glyphs. Their advances are 3
        // and 4, and the space's is 2.
        test::BdfForm latin2;
        latin2.ascent = 3, latin2.descent = 1, latin2.registry = "ISO8859", latin2.encoding = "2";
        latin2.glyphs = {{0x20, 2, 0, 0, {".."}}, {0xa1, 3, 0, -1, {"##.", "#.#", "###", "..#"}},
                         {0xb1, 4, 0, 0, {"###.", "#.#."}}};
        dir_.write("latin2.bdf", test::write_bdf(latin2));
        // 0x43 is four columns wide with an advance of 3, and 0x44 starts six columns left of its
        // origin with no advance. These are the two glyphs that a 3-wide cell clips.
        test::BdfForm marks;
        marks.ascent = 3, marks.descent = 1;
        marks.glyphs = {{0x41, 3, 0, 0, {"##", "#.", "##"}}, {0x42, 3, 0, -1, {"###", "..#", "..#", "###"}},
                        {0x43, 3, 0, 1, {"####"}}, {0x44, 0, -6, 3, {"##"}}};
        dir_.write("marks.bdf", test::write_bdf(marks));
        // FontSpecific-0 names no charset iconv converts, so sheetprep reads codes as the font's
        // own positions, here 41-42.
        test::BdfForm specific;
        specific.ascent = 2, specific.registry = "FontSpecific", specific.encoding = "0";
        specific.glyphs = {{0x41, 2, 0, 0, {"#.", ".#"}}, {0x42, 2, 0, 0, {"##", "##"}}};
        dir_.write("specific.bdf", test::write_bdf(specific));
        // Three FNT strikes of heights 5, 6 and 8. Each has one glyph for code 0x41, two columns
        // wide with ink in the first, and an ascent one less than its height.
        std::vector<Bytes> sizes;
        for (const int height : {5, 6, 8}) {
            test::FntForm form;
            form.height = height, form.ascent = height - 1, form.first = 0x41;
            form.glyphs = {test::DrawnGlyph{0, 0, 0, 0, std::vector<std::string>(static_cast<std::size_t>(height), "#.")}};
            sizes.push_back(test::write_fnt(form));
        }
        dir_.write("sizes.fon", test::write_fon(sizes));
        // A 44-byte WOFF header with nothing after it. totalSfntSize is the big-endian field at
        // offset 16, so 0x40 in its first byte declares 0x40000000 = 1073741824 bytes unpacked.
        Bytes woff = {'w', 'O', 'F', 'F', 0, 1, 0, 0};
        woff.resize(44, 0);
        woff[16] = 0x40;  // 1 GiB of font, unpacked
        dir_.write("big.woff", woff);
        // Starts with 1f 9d, the magic of compress's .Z format, followed by a few bytes of data.
        dir_.write("font.Z", {0x1f, 0x9d, 0x90, 0x53, 0x54});
    }
    test::ScratchDir dir_;
};

// Follows one picture all the way: the report under -v, the exact sheet bytes, and a sheetcut run
// of the printed command.
TEST_F(PrepCli, ReportsWhatItDecidedAndPrintsTheCommand) {
    // interlaced = true, so the first report line ends in ", interlaced".
    dir_.write("in.png", drawing_png(true));
    // -s4,3 divides the 8 x 3 drawing into 2 x 1 cells.
    const RunResult r = prep({"-v", "-s4,3", "in.png", "sheet.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Worked counts: the drawing has 24 pixels. The x's number 1 + 2 + 3 = 6, which is the ink,
    // and the other 18 are white, the most common colour. With only black and white, no pixel lies
    // in between.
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
    // 1078 = 14 (file header) + 40 (info header) + 256 palette entries × 4 bytes. A row of 8
    // one-byte indices is already a multiple of 4, so rows carry no padding.
    ASSERT_EQ(sheet.size(), 1078u + 3 * 8);
    EXPECT_EQ(test::hex(Bytes(sheet.begin(), sheet.begin() + 62)),
              "42 4D 4E 04 00 00 00 00 00 00 36 04 00 00 28 00 00 00 08 00 00 00 03 00 00 00 01 00 08 00 "
              "00 00 00 00 18 00 00 00 13 0B 00 00 13 0B 00 00 00 01 00 00 00 00 00 00 FF FF FF 00 00 00 00 00");
    // Rows are stored bottom-up: "xxx....." comes first, then "x....x..", then "x.......". Ink is
    // 01 and background 00.
    EXPECT_EQ(test::hex(Bytes(sheet.begin() + 1078, sheet.end())),
              "01 01 01 00 00 00 00 00 01 00 00 00 00 01 00 00 01 00 00 00 00 00 00 00");
    // And sheetcut cuts the drawing from it.
    const RunResult cut = test::run_sheetcut({"-s4,3", "-o0,1", "sheet.bmp", "f.fnt"}, dir_.path(""));
    // The hex form takes three characters a byte, so substr(96) skips the first 32 bytes of f.fnt.
    // What remains is the two 4 x 3 glyphs as one bit stream: 1000 1000 1110 0000 0100 0000 = 88
    // E0 40.
    ASSERT_EQ(cut.status, 0) << cut.err;
    // L: 1000 1000 1110, dot: 0000 0100 0000, one bit stream.
    EXPECT_EQ(test::hex(test::read_file(dir_.path("f.fnt"))).substr(96), "88 E0 40");
}

TEST_F(PrepCli, ReadsStandardInputAndQuotesTheOutputPath) {
    dir_.write("in.png", drawing_png(false));
    // "-" as the input reads standard input. The output name holds a space, so the printed command
    // must quote it for the shell.
    const RunResult r = test::run_shell("\"$SHEETPREP\" -s4,3 - 'my sheet.bmp' < in.png", dir_.path(""));
    ASSERT_EQ(r.status, 0) << r.err;
    // Without -v only the last two report lines are printed.
    EXPECT_EQ(r.out, "my sheet.bmp: 2 x 1 cells of 4 x 3 pixels\nsheetcut -s4,3 -o0,1 'my sheet.bmp' FONT\n");
    EXPECT_EQ(test::read_file(dir_.path("my sheet.bmp")).size(), 1078u + 24);
    // The sheet to standard output: the words go to standard error.
    const RunResult piped = test::run_shell("\"$SHEETPREP\" -s4,3 in.png - > piped.bmp", dir_.path(""));
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "standard output: 2 x 1 cells of 4 x 3 pixels\nsheetcut -s4,3 -o0,1 SHEET FONT\n");
    // The sheet is the same whether it was written to a file or piped.
    EXPECT_EQ(test::read_file(dir_.path("piped.bmp")), test::read_file(dir_.path("my sheet.bmp")));
}

// Each refusal: its message, status 1, and the output path as it was.
TEST_F(PrepCli, RefusesWhatItCannotReadAndLeavesTheOutputAlone) {
    // An uninterlaced copy, so every case below starts from the same plain stream.
    const Bytes png = drawing_png(false);
    Bytes bad_crc = png;
    // The IHDR CRC sits at 8 (signature) + 4 (length) + 4 (type) + 13 (data) = 29.
    bad_crc[29] ^= 1;  // the IHDR checksum
    // The size is refused before the pixels are read: only IHDR changes.
    auto png_of_size = [&](std::uint32_t w, std::uint32_t h) {
        // Each call changes a copy, so png itself stays whole for the other cases.
        Bytes b = png;
        // IHDR data begins at 16, after the signature, length and type. Width is big-endian at
        // 16..19 and height at 20..23.
        for (int i = 0; i < 4; ++i) {
            b[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
            b[20 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
        }
        // The CRC covers the chunk type and its 13 data bytes: 17 bytes from offset 12. Rewriting
        // it at 29 keeps the checksum right, so the only fault left is the size.
        const auto crc = static_cast<std::uint32_t>(crc32(0, b.data() + 12, 17));
        for (int i = 0; i < 4; ++i) b[29 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        return b;
    };
    // 4 x 2 at the default 8 bits with a 40-byte header and a 2-entry palette. That is 14 + 40 + 8
    // bytes of headers and palette, then two rows of 4 bytes: 70 bytes in all.
    const Bytes bmp = test::write_bmp_picture(4, 2, {0, 1, 1, 0, 1, 0, 0, 1}, [] {
        test::BmpForm f;
        f.palette = {{255, 255, 255, 255}, {0, 0, 0, 255}};
        return f;
    }());
    // Takes b by value, so each call returns a changed copy and the original stays as it was.
    auto with = [](Bytes b, std::size_t at, std::uint8_t v) { b[at] = v; return b; };
    // Keeps only the first n bytes.
    auto cut = [](const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); };
    // compression 1 is RLE8, the form the two RLE cases change.
    Bytes rle = test::write_bmp_picture(4, 2, {0, 1, 1, 0, 1, 0, 0, 1}, [] {
        test::BmpForm f;
        f.compression = 1;
        f.palette = {{255, 255, 255, 255}, {0, 0, 0, 255}};
        return f;
    }());
    const std::size_t rle_start = 14 + 40 + 8;
    (void)rle_start;
    // Inserted just before the final two bytes, the end-of-bitmap mark, so the run {2, 1} (two
    // pixels of index 1) comes after the last row has ended.
    Bytes past_last_row = rle;  // a run after the last row's end of line
    past_last_row.insert(past_last_row.end() - 2, {2, 1});
    // The first pixel byte belongs to the bottom row, since rows are stored bottom-up. In a 2-row
    // picture that is row 1, hence pixel (0, 1).
    Bytes high_index = with(bmp, 14 + 40 + 8, 0x07);  // index 7 of a 2-entry palette
    // Worked numbers: 70000 is over 65535 a side. 20000 × 20000 = 400000000 is over 268435456 in
    // all. Bytes 0x80 at 18 and 0x38 at 20 make the little-endian width 0x00380080 = 3670144.
    // Cutting 5 bytes from the 70-byte file leaves 3 of the 8 pixel bytes.
    const std::pair<Bytes, std::string> cases[] = {
        {Bytes{'G', 'I', 'F', '8', '9', 'a'}, "GIF: No screen descriptor detected"},
        {{}, "empty, not a picture or a font"},
        {cut(png, 60), "PNG: end of stream"},
        {bad_crc, "PNG: invalid chunk checksum"},
        {png_of_size(70000, 1), "70000 x 1 pixels is over the limit (65535 pixels a side, 268435456 in all)"},
        {png_of_size(20000, 20000), "20000 x 20000 pixels is over the limit (65535 pixels a side, 268435456 in all)"},
        {cut(bmp, 30), "truncated inside its 40-byte info header"},
        {cut(bmp, bmp.size() - 5), "truncated: the pixel rows need 8 bytes, the file has 3"},
        {with(bmp, 14, 64), "OS/2 2.x bitmaps (64-byte header) are not read"},
        {with(bmp, 28, 2), "2 bits per pixel is not read (1, 4, 8, 16, 24 and 32 are)"},
        {with(with(bmp, 18, 0x80), 20, 0x38), "3670144 x 2 pixels is over the limit (65535 pixels a side, 268435456 in all)"},
        {past_last_row, "RLE data runs past the image"},
        {cut(rle, rle.size() - 2), "RLE data ends before its end-of-bitmap mark"},
        {high_index, "pixel (0, 1) has palette index 7, past the 2-entry palette"},
    };
    // out.bmp holds "old" before each run. It must still hold it afterwards, and no other file may
    // appear beside it, so a refusal never touches an existing output.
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

// Turns text into bytes, without any terminating NUL.
Bytes text_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// What is no picture or font read here: the guess from its first bytes,
// the formats that are read and a conversion that works.
std::string not_read(const std::string& guess, const std::string& input) {
    // An empty guess drops the parenthesis entirely. input is put into the suggested convert
    // command as given, so callers quote it themselves.
    return "not a picture or font sheetprep reads" + (guess.empty() ? "" : " (" + guess + "?)") +
           "; it reads PNG, BMP, GIF and netpbm pictures and PSF, BDF, PCF, TrueType, OpenType and Windows FNT "
           "fonts. Convert a picture first, for example to PNG with ImageMagick: convert " + input + " picture.png";
}

TEST_F(PrepCli, OtherFormatsAreRefusedWithAGuessAndAWayOn) {
    // resize fills with zeros, so with_size({}, 40) is 40 zero bytes.
    auto with_size = [](Bytes b, std::size_t size) { b.resize(size); return b; };
    // The TGA header is 18 bytes. Byte 2 is the image type, 12 and 14 are the low bytes of width
    // and height, and 16 is bits per pixel.
    Bytes tga(18, 0);
    tga[2] = 2, tga[12] = 8, tga[14] = 8, tga[16] = 24;  // uncompressed true colour, 8 x 8
    // The last two cases, plain text and 40 zero bytes, match no known format, so their message
    // carries no guess.
    const std::pair<Bytes, std::string> cases[] = {
        {{0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 'J', 'F', 'I', 'F'}, "JPEG"},
        {{'I', 'I', '*', 0, 8, 0, 0, 0}, "TIFF"},
        {{'M', 'M', 0, '*', 0, 0, 0, 8}, "TIFF"},
        {{'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '}, "WebP"},
        {{0, 0, 1, 0, 1, 0, 16, 16}, "Windows icon"},
        {{'8', 'B', 'P', 'S', 0, 1}, "Photoshop"},
        {{0x0a, 5, 1, 8, 0, 0, 0, 0}, "PCX"},
        {tga, "TGA"},
        {text_bytes("#define glyph_width 8\n#define glyph_height 8\n"), "XBM"},
        {text_bytes("/* XPM */\nstatic char *glyph[] = {\n"), "XPM"},
        {text_bytes("hello, world\n"), ""},
        {with_size({}, 40), ""},
    };
    // Refused before any output is opened: out.bmp must not exist afterwards.
    for (const auto& [bytes, guess] : cases) {
        dir_.write("in", bytes);
        const RunResult r = prep({"in", "out.bmp"});
        EXPECT_EQ(r.status, 1) << guess;
        EXPECT_EQ(r.out, "") << guess;
        EXPECT_EQ(r.err, "sheetprep: in: " + not_read(guess, "in") + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir_.path("out.bmp"))) << guess;
    }
    // The command quotes the path; from standard input it names none.
    dir_.write("my photo.jpg", cases[0].first);
    // The path holds a space, so the convert suggestion quotes it. Read from standard input, the
    // message names "standard input" and suggests FILE instead.
    EXPECT_EQ(prep({"my photo.jpg", "out.bmp"}).err,
              "sheetprep: my photo.jpg: " + not_read("JPEG", "'my photo.jpg'") + "\n");
    const RunResult piped = test::run_shell("\"$SHEETPREP\" - out.bmp < 'my photo.jpg'", dir_.path(""));
    EXPECT_EQ(piped.err, "sheetprep: standard input: " + not_read("JPEG", "FILE") + "\n");
}

// A stream of no known format is refused after its first bytes, not read
// to its end: /dev/zero at once, and in little memory. (Sanitizers reserve
// more address space than the limit allows, so they run it unlimited.)
TEST_F(PrepCli, EndlessStreamsAreRefusedAtTheirStart) {
#ifdef SHEETCUT_SANITIZED
    // Empty under sanitizers, so the shell line runs without a limit.
    const std::string limit;
#else
    // ulimit -v counts KiB: 200000 KiB, about 195 MiB of address space.
    const std::string limit = "ulimit -v 200000 && ";
#endif
    // exec replaces the shell, so the status is sheetprep's own. /dev/zero never ends, so the test
    // only finishes if sheetprep stops reading early.
    RunResult r = test::run_shell(limit + "exec \"$SHEETPREP\" /dev/zero out.bmp", dir_.path(""));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sheetprep: /dev/zero: " + not_read("", "/dev/zero") + "\n");
    // yes writes "y" lines forever. The pipeline's status is that of its last command, sheetprep.
    r = test::run_shell(limit + "yes | \"$SHEETPREP\" - out.bmp", dir_.path(""));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sheetprep: standard input: " + not_read("", "FILE") + "\n");
    // Not even out.bmp is left behind.
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{});
}

// A few bytes that claim a picture of 16384 x 16384 pixels are refused for
// what is wrong with them before any pixel memory is taken, even where
// memory is short.
TEST_F(PrepCli, TinyFilesThatClaimHugePicturesAreRefusedForWhatTheyLack) {
#ifdef SHEETCUT_SANITIZED
    const std::string limit;
#else
    const std::string limit = "ulimit -v 200000 && ";
#endif
    // A BMP of headers alone: 24 bits, no pixels.
    Bytes bmp = test::write_bmp_picture(1, 1, {0}, [] {
        // A 1 x 1 picture at 24 bits carries no palette, so after resize(54) only the two headers
        // remain.
        test::BmpForm f;
        f.bpp = 24;
        return f;
    }());
    bmp.resize(54);
    // Width (bytes 18..19) and height (22..23) become 0x4000 = 16384, little-endian. A row takes
    // 16384 × 3 = 49152 bytes, already a multiple of 4, and 49152 × 16384 = 805306368.
    for (const std::size_t at : {18u, 22u}) bmp[at] = 0, bmp[at + 1] = 0x40;
    // A PNG whose IDAT holds 11 bytes: 68 bytes in all.
    auto be32 = [](Bytes& b, std::uint32_t v) {
        // Appends v big-endian, as PNG stores its numbers.
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    auto chunk = [&](Bytes& png, const char* type, const Bytes& data) {
        // A chunk is its data length, then type and data, then the CRC of type and data.
        be32(png, static_cast<std::uint32_t>(data.size()));
        Bytes body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        png.insert(png.end(), body.begin(), body.end());
        be32(png, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    };
    // The 8-byte PNG signature.
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Width and height 0x4000 = 16384 each, depth 8, colour type 6 (RGBA), no interlacing.
    chunk(png, "IHDR", {0, 0, 0x40, 0, 0, 0, 0x40, 0, 8, 6, 0, 0, 0});
    Bytes idat = {0x78, 0x9c, 0x63, 0x60, 0x18, 0x05, 0xa3, 0x60, 0x14, 0x0c, 0x00};
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", {});
    // 68 = 8 + (12 + 13) + (12 + 11) + 12: a chunk takes 12 bytes beyond its data.
    ASSERT_EQ(png.size(), 68u);
    // A GIF whose one frame has one code.
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0, 0x40, 0, 0x40, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                       ',', 0, 0, 0, 0, 0, 0x40, 0, 0x40, 0, 2, 2, 0x4c, 0x01, 0, ';'};
    // Worked numbers. PNG: each row takes a filter byte plus 16384 × 4 = 65537 bytes, and × 16384
    // rows = 1073758208. P5: one byte a sample, 16384² = 268435456. P2: at least a digit per
    // sample with a separator between, 2 × 268435456 − 1 = 536870911. P7: 4 channels of 2 bytes
    // (maxval 65535), 16384² × 8 = 2147483648.
    const std::pair<Bytes, std::string> cases[] = {
        {bmp, "truncated: the pixel rows need 805306368 bytes, the file has 0"},
        {png, "truncated: 11 bytes of image data cannot hold the 1073758208 bytes that 16384 x 16384 pixels need"},
        {gif, "truncated: 16384 x 16384 pixels need more than its 5 bytes of image data can hold"},
        {text_bytes("P5\n16384 16384\n255\n"), "truncated: the samples need 268435456 bytes, the file has 0"},
        {text_bytes("P2 16384 16384 255 0 0 0"),
         "truncated: 16384 x 16384 pixels need at least 536870911 bytes of samples, the file has 6"},
        {text_bytes("P7\nWIDTH 16384\nHEIGHT 16384\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n"),
         "truncated: the samples need 2147483648 bytes, the file has 0"},
    };
    for (const auto& [bytes, message] : cases) {
        dir_.write("in", bytes);
        // Each case runs under the same memory limit; exec keeps the status sheetprep's.
        const RunResult r = test::run_shell(limit + "exec \"$SHEETPREP\" in out.bmp", dir_.path(""));
        EXPECT_EQ(r.status, 1) << message;
        EXPECT_EQ(r.err, "sheetprep: in: " + message + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir_.path("out.bmp"))) << message;
    }
}

// The drawing in every new form: the same sheet as from the PNG, and -v
// says what was read.
TEST_F(PrepCli, GifAndNetpbmGiveTheSameSheet) {
    // The sheet from the PNG is the reference that every other form must match byte for byte.
    dir_.write("in.png", drawing_png(false));
    ASSERT_EQ(prep({"in.png", "png.bmp"}).status, 0);
    const Bytes expected = test::read_file(dir_.path("png.bmp"));
    std::vector<std::uint8_t> indices;
    std::vector<std::uint32_t> bits;
    // The GIF palette puts white at 0, so ink is index 1, the reverse of drawing_png. PBM also
    // takes 1 for black.
    for (const char* row : kDrawing)
        for (const char* p = row; *p; ++p) indices.push_back(*p == 'x' ? 1 : 0), bits.push_back(*p == 'x' ? 1 : 0);
    test::GifForm gif;
    gif.palette = {{255, 255, 255, 255}, {0, 0, 0, 255}};
    gif.interlaced = true, gif.more_frames = 2;
    // Uninterlaced, a single frame, and an 8 x 3 screen: only the frame's 6 x 3 pixels are drawn.
    test::GifForm framed = gif;  // a frame on a wider screen: the rest is transparent
    framed.interlaced = false, framed.more_frames = 0, framed.screen_width = 8, framed.screen_height = 3;
    // Every x of kDrawing lies in columns 0 to 5, so the screen's columns 6 and 7, outside the
    // frame, lose no ink.
    std::vector<std::uint8_t> left;  // columns 0 to 5, all the ink
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) left.push_back(indices[static_cast<std::size_t>(y * 8 + x)]);
    test::NetpbmForm pbm;
    pbm.kind = '1', pbm.comments = true;
    test::NetpbmForm pam;
    // A BLACKANDWHITE tuple takes 1 for white, so its samples are the bits inverted in
    // white_is_one.
    pam.kind = '7', pam.tuple = "BLACKANDWHITE", pam.depth = 1, pam.maxval = 1;
    std::vector<std::uint32_t> white_is_one;
    for (const std::uint32_t b : bits) white_is_one.push_back(1 - b);
    // more_frames = 2 adds two frames after the first, hence "the first of 3 frames".
    const std::pair<Bytes, std::string> cases[] = {
        {test::write_gif(8, 3, indices, gif), "GIF, 2 colours, interlaced; the first of 3 frames"},
        {test::write_gif(6, 3, left, framed), "GIF, 2 colours, a 6 x 3 frame at (0, 0)"},
        {test::write_netpbm(8, 3, bits, pbm), "PBM, plain"},
        {test::write_netpbm(8, 3, white_is_one, pam), "PAM, raw, BLACKANDWHITE, maxval 1"},
    };
    for (const auto& [bytes, format] : cases) {
        dir_.write("in", bytes);
        const RunResult r = prep({"-v", "in", "out.bmp"});
        ASSERT_EQ(r.status, 0) << r.err;
        // Only the first report line, which names the format, is compared.
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "read: " + format);
        EXPECT_EQ(test::read_file(dir_.path("out.bmp")), expected) << format;
    }
}

// Without -s: what was written, and how to go on.
TEST_F(PrepCli, WithoutCellsItSaysWhatItWroteAndHowToCheckTheGrid) {
    // No -s, so the sheet is the whole 8 x 3 picture and no sheetcut command is printed.
    dir_.write("in.png", drawing_png(false));
    const RunResult r = prep({"in.png", "sheet.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "sheet.bmp: 8 x 3 pixels; -s W,H checks that they divide into cells of W x H and prints the "
                     "sheetcut command\n");
}

// -v tells which page was decided, with the counts: a white page with a
// transparent strip, and a transparent page whose ink has any colour.
TEST_F(PrepCli, ReportsThePageItDecided) {
    // PngForm{} is 8-bit RGBA, so each pixel gives four samples; every picture here is 8 x 3.
    auto rgba_png = [](const std::function<std::array<std::uint16_t, 4>(int, int)>& pixel) {
        std::vector<std::uint16_t> samples;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 8; ++x) {
                const auto p = pixel(x, y);
                samples.insert(samples.end(), p.begin(), p.end());
            }
        return test::write_png(8, 3, samples, test::PngForm{});
    };
    using Px = std::array<std::uint16_t, 4>;
    // Columns 6 and 7 are transparent (6 pixels) and (1, 1) is black. The other 24 − 6 − 1 = 17
    // are white.
    dir_.write("strip.png", rgba_png([](int x, int y) {
        return x >= 6 ? Px{0, 0, 0, 0} : x == 1 && y == 1 ? Px{0, 0, 0, 255} : Px{255, 255, 255, 255};
    }));
    // Rows 0 and 2 have alpha 0 (16 pixels). In row 1, x = 1 is opaque red, x = 2 has alpha 100,
    // under half of 255, and the other six have alpha 3. That makes 16 + 1 + 6 = 23 less than half
    // opaque. The 7 partly opaque ones in row 1 are in between and become background.
    dir_.write("clear.png", rgba_png([](int x, int y) {
        return y != 1 ? Px{255, 255, 255, 0} : x == 1 ? Px{255, 0, 0, 255} : x == 2 ? Px{0, 0, 255, 100} : Px{9, 9, 9, 3};
    }));
    const std::pair<std::string, std::string> cases[] = {
        {"strip.png",
         "background: ffffff, the most common colour (17 pixels); 6 pixels less than half opaque are background too\n"
         "largest difference: 255; ink: pixels that differ by at least 50% of it\n"
         "ink: 1 pixels\n"
         "in between: 0 pixels, 0 made ink, 0 background\n"},
        {"clear.png",
         "background: transparent, the most common colour (23 pixels less than half opaque)\n"
         "ink: pixels at least 50% opaque, whatever their colour\n"
         "ink: 1 pixels\n"
         "in between: 7 pixels, 0 made ink, 7 background\n"},
    };
    for (const auto& [name, decided] : cases) {
        const RunResult r = prep({"-v", name, "sheet.bmp"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "read: PNG, 8-bit RGBA\nsize: 8 x 3 pixels\n" + decided +
                             "sheet.bmp: 8 x 3 pixels; -s W,H checks that they divide into cells of W x H and prints "
                             "the sheetcut command\n");
        // Both pages give the same sheet: one ink pixel at (1, 1), in the middle row of the
        // bottom-up order.
        const Bytes sheet = test::read_file(dir_.path("sheet.bmp"));
        ASSERT_EQ(sheet.size(), 1078u + 3 * 8);
        EXPECT_EQ(test::hex(Bytes(sheet.begin() + 1078, sheet.end())),
                  "00 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    }
}

// Doubtful pictures are written, status 0, with a word on standard error.
TEST_F(PrepCli, NoInkAndAntiAliasingAreSaid) {
    // Like the one above, but with the size given, for the 32 x 4 picture.
    auto rgba_png = [](int w, int h, const std::function<std::array<std::uint16_t, 4>(int, int)>& pixel) {
        test::PngForm f;
        std::vector<std::uint16_t> samples;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto p = pixel(x, y);
                samples.insert(samples.end(), p.begin(), p.end());
            }
        return test::write_png(w, h, samples, f);
    };
    dir_.write("white.png", rgba_png(8, 3, [](int, int) { return std::array<std::uint16_t, 4>{255, 255, 255, 255}; }));
    // Alpha x × 9 runs 0 to 63, every pixel under half opaque.
    dir_.write("clear.png", rgba_png(8, 3, [](int x, int) { return std::array<std::uint16_t, 4>{0, 0, 0, std::uint16_t(x * 9)}; }));
    // Columns 0 to 5 are opaque white, and 6 and 7 fully transparent.
    dir_.write("page.png", rgba_png(8, 3, [](int x, int) {
        return x < 6 ? std::array<std::uint16_t, 4>{255, 255, 255, 255} : std::array<std::uint16_t, 4>{0, 0, 0, 0};
    }));
    // Anti-aliased strokes: 32 x 4, a stroke of grey levels in every row.
    dir_.write("grey.png", rgba_png(32, 4, [](int x, int) {
        // Each row repeats black, 150, white, white. A row has 8 black, 8 grey and 16 white, so 4
        // rows give 64 pixels that are not background, of which 32 are grey.
        const auto v = static_cast<std::uint16_t>(x % 4 == 0 ? 0 : x % 4 == 1 ? 150 : 255);
        return std::array<std::uint16_t, 4>{v, v, v, 255};
    }));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // With -i -b 000000, black is named as the background of an all-white page, so every pixel is
    // ink, and -i turns it all into background.
    const Case cases[] = {
        {{"white.png"},
         "sheetprep: white.png: no ink: the picture is all one colour, ffffff (a transparent page whose alpha was "
         "dropped looks so); the sheet is blank\n"},
        {{"clear.png"}, "sheetprep: clear.png: no ink: every pixel is less than half opaque; the sheet is blank\n"},
        {{"page.png"},
         "sheetprep: page.png: no ink: every pixel is the background colour ffffff or transparent; the sheet is "
         "blank\n"},
        {{"-b", "ffffff", "white.png"},
         "sheetprep: white.png: no ink: every pixel is the background colour ffffff, given with -b; the sheet is "
         "blank\n"},
        {{"-i", "-b", "000000", "white.png"},
         "sheetprep: white.png: no ink: every pixel is ink, and -i made it background; the sheet is blank\n"},
        {{"grey.png"},
         "sheetprep: grey.png: 32 of the 64 pixels that are not the background lie between it and the ink, as "
         "anti-aliasing leaves them; 0 were made ink at a split of 42%, chosen from the picture. If strokes break, "
         "a lower -t makes more of them ink; if they smear, a higher one fewer\n"},
        {{"-t", "50", "grey.png"}, ""},
    };
    // Each case must still write the sheet with status 0. Removing it afterwards keeps the next
    // case's existence check from passing on a leftover file.
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("sheet.bmp");
        const RunResult r = prep(args);
        EXPECT_EQ(r.status, 0) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(std::filesystem::exists(dir_.path("sheet.bmp"))) << c.err;
        std::filesystem::remove(dir_.path("sheet.bmp"));
    }
}

TEST_F(PrepCli, CellsThatDoNotDivideAreRefused) {
    dir_.write("in.png", drawing_png(false));
    // 8 does not divide by 3, so 3 x 3 cells are refused and no sheet is written.
    const RunResult r = prep({"-s3,3", "in.png", "out.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sheetprep: in.png: 8 x 3 pixels do not divide into 3 x 3 cells\n");
    EXPECT_FALSE(std::filesystem::exists(dir_.path("out.bmp")));
}

TEST_F(PrepCli, HelpVersionAndUsage) {
    // --help goes to standard output with status 0.
    RunResult r = prep({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 16), "Usage: sheetprep");
    EXPECT_EQ(r.err, "");
    r = prep({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 10), "sheetprep ");
    // Every misuse must print this same usage text, on standard error, with status 1.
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
    // The directory does not exist: the open fails, and nothing is created beside in.png.
    const RunResult r = prep({"in.png", "no/such/dir/out.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sheetprep: no/such/dir/out.bmp: No such file or directory\n");
    EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"in.png"}));
}

// Every failure names its file: an empty path as '', and running out of
// memory as what was being read. (Sanitizers reserve more address space
// than the limit allows, so they run without it.)
TEST_F(PrepCli, EveryFailureNamesItsFile) {
    dir_.write("in.png", drawing_png(false));
    // An empty output path is shown quoted as '', so the message still names a file.
    RunResult r = prep({"in.png", ""});
    EXPECT_EQ(r.err, "sheetprep: '': No such file or directory\n");
    // The same for an empty input path.
    r = prep({"", "out.bmp"});
    EXPECT_EQ(r.err, "sheetprep: '': No such file or directory\n");
    EXPECT_EQ(r.status, 1);
    // fontdump names an empty path the same way.
    r = test::run_fontdump({""}, dir_.path(""));
    EXPECT_EQ(r.err, "fontdump: '': No such file or directory\n");
#ifndef SHEETCUT_SANITIZED
    // A 16384 x 16384 1-bit BMP of 32 MiB: its pixels take 256 MiB.
    Bytes big(62, 0);
    // {offset, value} pairs, stored little-endian. The file size at 2 is 62 + 2048 × 16384 =
    // 33554494. The pixel offset at 10 is 62, the header size at 14 is 40, and width at 18 and
    // height at 22 are 16384.
    const std::uint32_t fields[][2] = {{2, 62 + (16384u / 8) * 16384}, {10, 62}, {14, 40}, {18, 16384}, {22, 16384}};
    for (const auto& [at, v] : fields)
        for (int i = 0; i < 4; ++i) big[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    // Planes at 26 and bits per pixel at 28 are both 1.
    big[0] = 'B', big[1] = 'M', big[26] = 1, big[28] = 1;        // planes, bits per pixel
    // Palette entry 0 at 54..57 stays zero. Entry 1 at 58 has blue, green and red at ff.
    big[58] = big[59] = big[60] = 0xff;                         // palette: black, white
    // 16384 / 8 = 2048 bytes a row, a multiple of 4, so rows need no padding.
    big.resize(62 + (16384u / 8) * 16384, 0);
    dir_.write("big.bmp", big);
    // The pixels take 256 MiB, over the 200000 KiB limit, so allocating them fails.
    r = test::run_shell("ulimit -v 200000 && exec \"$SHEETPREP\" big.bmp out.bmp", dir_.path(""));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sheetprep: big.bmp: Cannot allocate memory\n");
#endif
    EXPECT_FALSE(std::filesystem::exists(dir_.path("out.bmp")));
}

// A font, then the command sheetprep prints, gives a font of the font's own
// glyphs: here the console font the sample sheet was drawn from, whose font
// must equal the sample's.
TEST_F(PrepCli, FontToSheetToFontInTwoCommands) {
    // A console font that may be absent; the test skips without it.
    const char* const psf = "/usr/share/consolefonts/Uni2-Terminus16.psf.gz";
    if (!std::filesystem::exists(psf)) GTEST_SKIP() << test::font_not_installed(psf);
    // -c20,7f is 96 codes, 16 to a row in 6 rows, so -o0,5f ends at index 95. Code 7f is not in
    // the font and its cell stays blank.
    RunResult r = prep({"-c20,7f", psf, "sheet.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "sheet.bmp: 96 glyphs, 8 x 16 cells, 16 to a row\nsheetcut -s8,16 -c20,7f -o0,5f sheet.bmp FONT\n");
    EXPECT_EQ(r.err, std::string("sheetprep: ") + psf + ": 1 of 96 codes is not in the font; its cell is blank: 7f\n");
    // The printed command starts with "sheetcut " and ends with " FONT\n".
    const std::string command = r.out.substr(r.out.find("sheetcut "));
    // substr(9, size − 15) drops "sheetcut " (9 characters) and " FONT\n" (6). The arguments left
    // run with from-font.fnt as the output.
    r = test::run_shell("\"$SHEETCUT\" " + command.substr(9, command.size() - 9 - 6) + " from-font.fnt", dir_.path(""));
    ASSERT_EQ(r.status, 0) << r.err;
    // The sample sheet drawn from the same font, cut with the same options.
    const std::string sample = std::string(SOURCE_DIR) + "/examples/terminus-8x16.bmp";
    ASSERT_EQ(test::run_sheetcut({"-s8,16", "-c20,7f", "-o0,5f", sample, "sample.fnt"}, dir_.path("")).status, 0);
    // The two font files must be byte for byte equal.
    EXPECT_EQ(test::read_file(dir_.path("from-font.fnt")), test::read_file(dir_.path("sample.fnt")));
}

// Each refusal of a font: its message, status 1, nothing written.
TEST_F(PrepCli, FontRefusals) {
    // sizeof counts the terminating NUL, so −1 leaves it out of the file.
    dir_.write("small.bdf", Bytes(test::kSmallBdf, test::kSmallBdf + sizeof test::kSmallBdf - 1));
    dir_.write("picture.png", drawing_png(false));
    // The PSF 1 magic 36 04, mode 0, and 16 bytes a glyph. The 96 bytes after the header are far
    // short of 256 × 16.
    Bytes psf = {0x36, 0x04, 0x00, 0x10};
    psf.resize(100);  // 256 glyphs of 16 bytes promised
    dir_.write("short.psf", psf);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // -c0,10000 spans 0x10001 = 65537 codes. An empty message stands for the usage text, as with
    // -s300,4.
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
    // These cases read the files that write_test_fonts writes.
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
    // cut.gz and bad.gz are written here, before the loop that reads them.
    const Bytes packed = test::gzip(Bytes(test::kSmallBdf, test::kSmallBdf + sizeof test::kSmallBdf - 1));
    // Dropping 10 bytes removes the 8-byte gzip trailer (CRC32 and size) and 2 bytes of deflate
    // data.
    dir_.write("cut.gz", Bytes(packed.begin(), packed.end() - 10));
    Bytes bad = packed;
    bad[10] = 0xff;  // the first deflate block: a block type that does not exist
    dir_.write("bad.gz", bad);
    // The outline font cases are added only where this font is installed.
    const char* const dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (std::filesystem::exists(dejavu)) {
        const Bytes ttf = test::read_file(dejavu);
        dir_.write("sans.ttf", ttf);
        // The first 2000 bytes keep the TrueType start but are too short for a font reader.
        dir_.write("cut.ttf", Bytes(ttf.begin(), ttf.begin() + 2000));
        cases.push_back({{"sans.ttf"}, "sans.ttf: an outline font needs a size: give -z PX, the em height in pixels"});
        cases.push_back({{"-z12", "cut.ttf"},
                         "cut.ttf: seems to be a TrueType font by its first bytes, but no font reader takes it: damaged "
                         "or cut short?"});
        // At -z400 the glyph for 57 needs a 396 x 467 cell, over 255 a side.
        cases.push_back({{"-z400", "-c57,57", "sans.ttf"},
                         "sans.ttf: the glyphs need a 396 x 467 cell; sheetcut takes at most 255 a side (use a smaller -z, "
                         "or -s to clip)"});
    }
    // Compared where a case's message is empty.
    const std::string usage = prep({"--help"}).out;
    // Every case ends with status 1, nothing on standard output, and no out.bmp.
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("out.bmp");
        const RunResult r = prep(args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_EQ(r.err, c.message.empty() ? usage : "sheetprep: " + c.message + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir_.path("out.bmp"))) << c.message;
    }
    // The skip comes after the loop, so the other cases are still checked when the font is absent.
    if (!std::filesystem::exists(dejavu)) GTEST_SKIP() << "its outline font cases: " << test::font_not_installed(dejavu);
}

// The report names how codes reach the font and lists every missing code
// as ranges; a proportional font's command keeps the space's advance.
TEST_F(PrepCli, FontReportAndCommand) {
    write_test_fonts();
    // 100-10f is 16 codes. Only 104 and 105 (a1 and b1 through ISO8859-2) are present, so 14 are
    // missing.
    RunResult r = prep({"-v", "-c100,10f", "latin2.bdf", "sheet.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Ascent 3 and descent 1 give a 4-high cell with the baseline under row 2. The advances are 3
    // and 4, and the space's 2 becomes -p2.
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
    // sheetcut must accept exactly the printed command.
    r = test::run_shell("\"$SHEETCUT\" -s4,4 -c100,10f -o0,f -p2 sheet.bmp font.fnt", dir_.path(""));
    EXPECT_EQ(r.status, 0) << r.err;
    // A forced cell: the clipped glyphs counted, and named under -v.
    r = prep({"-v", "-s3,4", "-c41,44", "marks.bdf", "sheet.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("cell: 3 x 4, left edge at column 0, baseline under row 2\nglyphs: 4, 0 missing, 2 clipped\n"
                         "clipped: 43-44\n"),
              std::string::npos)
        << r.out;
    // The clipped count is said on standard error even without -v. The codes are named only under
    // -v.
    EXPECT_EQ(r.err, "sheetprep: marks.bdf: 2 glyphs clipped to the 3 x 4 cell\n");
}

// A font without a map iconv knows is read by its own positions, and says
// so without -v; codes past ffff are printed as the font file keeps them.
TEST_F(PrepCli, FontCodesThatAreNotUnicodeOrFitNot) {
    write_test_fonts();
    // No -v, yet standard error says the codes are the font's own positions.
    RunResult r = prep({"-c41,42", "specific.bdf", "sheet.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "sheetprep: specific.bdf: the font has no Unicode map (charset FontSpecific-0, which iconv does not "
              "convert): -c names its own code positions, which run 41-42\n");
    test::BdfForm emoji;
    emoji.ascent = 1;
    // Codes above ffff, past what a 16-bit code can hold.
    emoji.glyphs = {{0x1f600, 2, 0, 0, {"#."}}, {0x1f601, 2, 0, 0, {".#"}}};
    dir_.write("emoji.bdf", test::write_bdf(emoji));
    r = prep({"-c1f600,1f601", "emoji.bdf", "sheet.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    // -c prints the codes' low 16 bits: 1f600 becomes f600.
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
    // The PSF 2 magic. The header fields, little-endian: version 0, header size 32, flags 1 (a
    // Unicode table follows), 1 glyph of 255 × 32 bytes, height 255, width 255. 255 columns round
    // up to 32 bytes a row.
    Bytes f = {0x72, 0xb5, 0x4a, 0x86};
    for (const std::uint32_t v : {0u, 32u, 1u, 1u, 255u * 32u, 255u, 255u})
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    // One glyph, all ink.
    f.resize(f.size() + 255 * 32, 0xff);
    // The Unicode table maps code points 800 to ffff to glyph 0, each in UTF-8's three-byte form.
    // Surrogates d800-dfff are skipped, and 0xff ends the glyph's entry.
    for (std::uint32_t code = 0x800; code <= 0xffff; ++code)
        if (code < 0xd800 || code > 0xdfff)
            f.insert(f.end(), {static_cast<std::uint8_t>(0xe0 | code >> 12), static_cast<std::uint8_t>(0x80 | (code >> 6 & 0x3f)),
                               static_cast<std::uint8_t>(0x80 | (code & 0x3f))});
    f.push_back(0xff);
    // Long runs of equal bytes let gzip pack this to a few kilobytes.
    dir_.write("big.psf.gz", test::gzip(f));
#ifdef SHEETCUT_SANITIZED
    const std::string limit;
#else
    // 65536 KiB is 64 MiB.
    const std::string limit = "ulimit -v 65536 && ";
#endif
    const RunResult r = test::run_shell(limit + "exec \"$SHEETPREP\" -c0,ffff big.psf.gz sheet.bmp", dir_.path(""));
    EXPECT_EQ(r.status, 1);
    // 65536 × 255 × 255 = 4261478400 pixels, far over 268435456 however the cells are laid out in
    // rows.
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
    // Two gzip members back to back, the first holding the first 100 bytes and the second the
    // rest.
    Bytes two = test::gzip(Bytes(bdf.begin(), bdf.begin() + 100));
    const Bytes rest = test::gzip(Bytes(bdf.begin() + 100, bdf.end()));
    two.insert(two.end(), rest.begin(), rest.end());
    dir_.write("two.bdf.gz", two);
    // gzip applied twice: unpacking once leaves a gzip stream.
    dir_.write("twice.bdf.gz", test::gzip(test::gzip(bdf)));
    // The sheet from the plain BDF is the reference for both packed forms.
    ASSERT_EQ(prep({"-c41,44", "small.bdf", "plain.bmp"}).status, 0);
    for (const char* name : {"two.bdf.gz", "twice.bdf.gz"}) {
        const RunResult r = prep({"-c41,44", name, "sheet.bmp"});
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(test::read_file(dir_.path("sheet.bmp")), test::read_file(dir_.path("plain.bmp"))) << name;
    }
    const char* const pcf = "/usr/share/fonts/X11/misc/6x13.pcf.gz";
    if (!std::filesystem::exists(pcf)) GTEST_SKIP() << pcf << " is not installed";
    // The installed file is already gzip, so gzipping it again gives gzip within gzip.
    dir_.write("twice.pcf.gz", test::gzip(test::read_file(pcf)));
    // The reference sheet comes from the installed file, unpacked once.
    ASSERT_EQ(prep({"-c20,ff", pcf, "plain.bmp"}).status, 0);
    const RunResult r = prep({"-c20,ff", "twice.pcf.gz", "sheet.bmp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_file(dir_.path("sheet.bmp")), test::read_file(dir_.path("plain.bmp")));
}

}  // namespace
