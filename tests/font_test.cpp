// sheetprep's font input in-process: every glyph in its cell exactly as the
// font draws it, all on one origin, for PSF, BDF, PCF and outline fonts.
// Fonts from Debian's packages are used where installed (make test installs
// them); a test without its font says so and is skipped.
#include <gtest/gtest.h>
#include <zlib.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <map>
#include <stdexcept>

#include "bytes/bytes.h"
#include "diag/diag.h"
#include "prep/freetype.h"
#include "prep/gzip.h"
#include "prep/psf.h"
#include "prep/sheetprep.h"
#include "pictures.h"
#include "support.h"

using sheetcut::FontLayout;
using sheetcut::FontRequest;
using sheetcut::GlyphImage;
using sheetcut::strprintf;
using test::Bytes;

namespace {

const char* const kTerminus16 = "/usr/share/consolefonts/Uni2-Terminus16.psf.gz";           // PSF 1
const char* const kTerminus32 = "/usr/share/consolefonts/Uni2-TerminusBold32x16.psf.gz";    // PSF 2
const char* const kFixed6x13 = "/usr/share/fonts/X11/misc/6x13.pcf.gz";
const char* const kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

Bytes unpacked(const char* path) {
    const Bytes packed = test::read_file(path);
    return sheetcut::gunzip(packed, std::size_t{64} << 20);
}

// What a glyph should look like: its bitmap about the origin, as in the
// font itself.
using Expected = std::map<std::uint32_t, GlyphImage>;

// Checks that each cell of the sheet holds exactly its glyph's bitmap about
// the common origin, and nothing else.
void expect_cells(const sheetcut::SheetBmp& sheet_in, const FontLayout& layout, std::uint32_t first,
                  std::uint32_t last, const Expected& expected, const std::string& what) {
    const sheetcut::SheetBmp& sheet = sheet_in;
    for (std::uint32_t code = first; code <= last; ++code) {
        const std::int64_t k = code - first;
        const std::int64_t cx = k % layout.per_row * layout.cell_width, cy = k / layout.per_row * layout.cell_height;
        std::vector<std::uint8_t> want(static_cast<std::size_t>(layout.cell_width * layout.cell_height), 0);
        if (const auto e = expected.find(code); e != expected.end()) {
            const GlyphImage& g = e->second;
            for (int y = 0; y < g.rows; ++y)
                for (int x = 0; x < g.width; ++x) {
                    if (!g.ink[static_cast<std::size_t>(y * g.width + x)]) continue;
                    const int px = layout.origin_x + g.left + x, py = layout.baseline - g.top + y;
                    ASSERT_TRUE(px >= 0 && py >= 0 && px < layout.cell_width && py < layout.cell_height)
                        << what << ": code " << code << " ink outside its cell";
                    want[static_cast<std::size_t>(py * layout.cell_width + px)] = 1;
                }
        }
        for (int y = 0; y < layout.cell_height; ++y)
            for (int x = 0; x < layout.cell_width; ++x)
                ASSERT_EQ(sheet.row(cy + y)[cx + x], want[static_cast<std::size_t>(y * layout.cell_width + x)])
                    << what << ": code " << std::hex << code << std::dec << " at (" << x << ", " << y << ")";
    }
}

// A PSF font's own bitmaps, read here without sheetprep's reader: code
// point -> glyph through the Unicode table (sequences skipped).
Expected psf_bitmaps(const Bytes& f) {
    const bool v1 = f[0] == 0x36;
    const std::uint32_t header = v1 ? 4 : sheetcut::le32(&f[8]);
    const std::uint32_t count = v1 ? (f[2] & 1 ? 512 : 256) : sheetcut::le32(&f[16]);
    const std::uint32_t size = v1 ? f[3] : sheetcut::le32(&f[20]);
    const int height = v1 ? f[3] : static_cast<int>(sheetcut::le32(&f[24]));
    const int width = v1 ? 8 : static_cast<int>(sheetcut::le32(&f[28]));
    std::map<std::uint32_t, std::uint32_t> glyph_of;
    std::size_t p = header + std::size_t{count} * size;
    for (std::uint32_t glyph = 0; glyph < count; ++glyph) {
        bool sequence = false;
        if (v1) {
            for (; sheetcut::le16(&f[p]) != 0xffff; p += 2) {
                const std::uint16_t v = sheetcut::le16(&f[p]);
                sequence = sequence || v == 0xfffe;
                if (!sequence) glyph_of.emplace(v, glyph);
            }
            p += 2;
            continue;
        }
        for (; f[p] != 0xff; ++p) {
            if (f[p] == 0xfe) sequence = true;
            if (sequence || (f[p] & 0xc0) == 0x80) continue;
            std::uint32_t code = f[p];
            const int extra = code >= 0xf0 ? 3 : code >= 0xe0 ? 2 : code >= 0xc0 ? 1 : 0;
            code &= 0x7fu >> extra;
            for (int i = 1; i <= extra; ++i) code = code << 6 | (f[p + static_cast<std::size_t>(i)] & 0x3f);
            glyph_of.emplace(code, glyph);
        }
        ++p;
    }
    Expected out;
    const int row_bytes = (width + 7) / 8;
    for (const auto& [code, glyph] : glyph_of) {
        GlyphImage g;
        g.top = height, g.width = width, g.rows = height, g.advance = width;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                g.ink.push_back((f[header + std::size_t{glyph} * size + static_cast<std::size_t>(y * row_bytes + x / 8)] >>
                                 (7 - x % 8)) & 1);
        out.emplace(code, std::move(g));
    }
    return out;
}

// FreeType's own monochrome rendering of each code, through FT_Load_Char.
Expected freetype_bitmaps(const Bytes& file, std::uint32_t first, std::uint32_t last, int size) {
    FT_Library lib;
    EXPECT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    EXPECT_EQ(FT_New_Memory_Face(lib, file.data(), static_cast<FT_Long>(file.size()), 0, &face), 0);
    if (FT_IS_SCALABLE(face)) {
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
    } else {
        FT_Select_Size(face, 0);
    }
    Expected out;
    for (std::uint32_t code = first; code <= last; ++code) {
        if (FT_Get_Char_Index(face, code) == 0) continue;
        EXPECT_EQ(FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME), 0);
        const FT_Bitmap& b = face->glyph->bitmap;
        GlyphImage g;
        g.left = face->glyph->bitmap_left, g.top = face->glyph->bitmap_top;
        g.width = static_cast<int>(b.width), g.rows = static_cast<int>(b.rows);
        for (unsigned y = 0; y < b.rows; ++y)
            for (unsigned x = 0; x < b.width; ++x) g.ink.push_back((b.buffer[y * b.pitch + x / 8] >> (7 - x % 8)) & 1);
        out.emplace(code, std::move(g));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return out;
}

sheetcut::FontSheet sheet_of(sheetcut::FontSource& font, std::uint32_t first, std::uint32_t last, int per_row = 16) {
    return sheetcut::font_sheet(font, {first, last, std::nullopt, per_row}, sheetcut::kPrepLimits);
}

sheetcut::FontSheet forced_sheet(sheetcut::FontSource& font, std::uint32_t first, std::uint32_t last,
                                 std::pair<int, int> cell) {
    return sheetcut::font_sheet(font, {first, last, cell, std::nullopt}, sheetcut::kPrepLimits);
}

constexpr std::size_t kUnpackedLimit = std::size_t{64} << 20;

// A font FreeType must take; the bytes must outlive it.
std::unique_ptr<sheetcut::FontSource> freetype_font(const Bytes& f, const FontRequest& request = {}) {
    auto font = sheetcut::open_with_freetype(f, request, kUnpackedLimit);
    if (!font) throw std::runtime_error("FreeType does not take the font");
    return font;
}

// The sheet as text, "o" for ink and "." for background, a line a row.
std::string picture(const sheetcut::SheetBmp& sheet) {
    std::string rows;
    for (std::int64_t y = 0; y < sheet.height; ++y) {
        for (std::int64_t x = 0; x < sheet.width; ++x) rows += sheet.row(y)[x] ? 'o' : '.';
        rows += '\n';
    }
    return rows;
}

#define NEED(path) \
    if (!std::filesystem::exists(path)) GTEST_SKIP() << test::font_not_installed(path)

TEST(FontInput, ConsoleFontsGiveTheirOwnBitmaps) {
    NEED(kTerminus16);
    NEED(kTerminus32);
    // 0xa0 to 0xff: the glyphs of Latin-1 lie elsewhere in these fonts.
    for (const char* path : {kTerminus16, kTerminus32})
        for (const auto& [first, last] : {std::pair{0x20u, 0x7eu}, std::pair{0xa0u, 0xffu}, std::pair{0x400u, 0x45fu}}) {
            const Bytes f = unpacked(path);
            const auto font = sheetcut::open_psf(f, first, last);
            const auto [sheet, layout] = sheet_of(*font, first, last);
            EXPECT_EQ(layout.cell_width, path == kTerminus16 ? 8 : 16);
            EXPECT_EQ(layout.cell_height, path == kTerminus16 ? 16 : 32);
            expect_cells(sheet, layout, first, last, psf_bitmaps(f), path);
        }
}

// A PSF 2 font written here: two glyphs, a Unicode table in UTF-8 with a
// second code for the first glyph and a sequence that must not count.
TEST(FontInput, PsfTwoTableAndItsSequences) {
    Bytes f = {0x72, 0xb5, 0x4a, 0x86};
    for (const std::uint32_t v : {0u, 32u, 1u, 2u, 6u, 3u, 10u})  // version, header, flags, glyphs, bytes, height, width
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    f.insert(f.end(), {0xff, 0xc0, 0x80, 0x40, 0x00, 0x00});  // glyph 0: 10 x 3, rows of 2 bytes
    f.insert(f.end(), {0x00, 0x00, 0x00, 0x00, 0x00, 0x40});  // glyph 1
    f.insert(f.end(), {'A', 0xc3, 0x85, 0xff});               // glyph 0: A and U+00C5
    f.insert(f.end(), {'B', 0xfe, 'C', 0xcc, 0x8a, 0xff});     // glyph 1: B; C + U+030A is a sequence
    const auto font = sheetcut::open_psf(f, 0x41, 0x43);
    EXPECT_EQ(font->glyph_of(0x41), 0u);
    EXPECT_EQ(font->glyph_of(0x42), 1u);
    EXPECT_EQ(font->glyph_of(0x43), std::nullopt);  // C only in a sequence
    EXPECT_EQ(font->code_range(), (sheetcut::CodeRange{0x41, 0xc5}));
    const auto [sheet, layout] = sheet_of(*font, 0x41, 0x43);
    EXPECT_EQ(layout.missing, 1);
    EXPECT_EQ(picture(sheet),
              "oooooooooo....................\n"
              "o........o....................\n"
              "...................o..........\n");
    EXPECT_EQ(sheetcut::open_psf(f, 0xc5, 0xc5)->glyph_of(0xc5), 0u);
    f.resize(40);
    EXPECT_EQ(test::failure_text([&] { sheetcut::open_psf(f, 0x41, 0x43); }), "sheetcut: PSF: truncated glyphs\n");
}

// A PSF 1 font written here, so that the reader of PSF 1 and its 16-bit
// table is tested on any machine.
TEST(FontInput, PsfOneTableWithoutTheSystemsFonts) {
    const Bytes f = test::small_psf1();
    for (const auto& [first, last] : {std::pair{0x100u, 0x1ffu}, std::pair{0x40u, 0x43u}}) {
        const auto font = sheetcut::open_psf(f, first, last);
        const auto [sheet, layout] = sheet_of(*font, first, last);
        EXPECT_EQ(layout.cell_width, 8);
        EXPECT_EQ(layout.cell_height, 4);
        expect_cells(sheet, layout, first, last, psf_bitmaps(f), "small PSF 1");
    }
    const auto font = sheetcut::open_psf(f, 0x41, 0x42);
    EXPECT_EQ(font->glyph_of(0x41), 0x41u);
    EXPECT_EQ(font->glyph_of(0x42), std::nullopt);  // only in a sequence
    GlyphImage image;
    ASSERT_TRUE(font->draw(0x41, image));
    EXPECT_EQ(image.ink[7], 1);  // row 0 of glyph 0x41: 01000001
    // Without its table, codes are glyph positions, and the font says so.
    Bytes bare = f;
    bare[2] = 0;
    const auto positions = sheetcut::open_psf(bare, 0x41, 0x42);
    EXPECT_FALSE(positions->map.unicode);
    EXPECT_EQ(positions->map.lacking, "no Unicode table");
    EXPECT_EQ(positions->glyph_of(0x42), 0x42u);
    EXPECT_EQ(positions->code_range(), (sheetcut::CodeRange{0, 0xff}));
}

// The BDF of pictures.h: a descender, a glyph that starts left of its
// origin, one taller than the ascent, and a missing code.
TEST(FontInput, BdfBearingsTallGlyphsAndMissingCodes) {
    const Bytes f(test::kSmallBdf, test::kSmallBdf + sizeof test::kSmallBdf - 1);
    const auto font = freetype_font(f);
    const auto [sheet, layout] = sheet_of(*font, 0x41, 0x44);
    // Left edge one column in (B starts at -1); five rows above the
    // baseline (D), one below (A); three wide (the advances, B's right end).
    EXPECT_EQ(layout.origin_x, 1);
    EXPECT_EQ(layout.baseline, 5);
    EXPECT_EQ(layout.cell_width, 4);
    EXPECT_EQ(layout.cell_height, 6);
    EXPECT_EQ(layout.missing, 1);
    EXPECT_EQ(layout.missing_codes, (std::vector<sheetcut::CodeRange>{{0x43, 0x43}}));
    EXPECT_EQ(picture(sheet),
              "...............o\n"
              "................\n"
              "...............o\n"
              ".o..............\n"
              ".oo.ooo........o\n"
              "..o.............\n");
    // Forced to the font's nominal 4 x 4: A and B fit with the descent
    // below the baseline; D, five rows high, cannot, and is counted.
    const FontLayout forced = forced_sheet(*font, 0x41, 0x44, {4, 4}).layout;
    EXPECT_EQ(forced.clipped, 1);
    EXPECT_EQ(forced.clipped_codes, (std::vector<sheetcut::CodeRange>{{0x44, 0x44}}));
    EXPECT_EQ(forced.origin_x, 1);
    EXPECT_EQ(forced.baseline, 3);
}

// Blank rows and columns in a glyph's bitmap box are not ink: the cell is
// sized from the ink and the advances, and a glyph that reaches past its
// advance or above the ascent widens or heightens it.
TEST(FontInput, CellsHoldInkNotBitmapBoxes) {
    test::BdfForm form;
    form.ascent = 4, form.descent = 1;
    // A: a 6 x 7 box from (-1, -2) with ink only in columns 0 to 2 and
    // rows 1 to 4 above the baseline; f: ink to column 3, past its
    // advance of 3, and up to row 5, above the ascent.
    form.glyphs = {{0x41, 4, -1, -2, {"......", ".###..", ".#.#..", ".###..", ".#.#..", "......", "......"}},
                   {0x66, 3, 2, 0, {"##", "#.", "#.", "#.", "#."}}};
    form.glyphs[1].code = 0x42;
    const Bytes f = test::write_bdf(form);
    const auto font = freetype_font(f);
    const auto [sheet2, layout2] = sheet_of(*font, 0x41, 0x42);
    // Bitmap boxes would give 6 x 7: columns -1 to 4, rows -2 to 4.
    EXPECT_EQ(layout2.cell_width, 4);   // the advance of A, and f's ink to column 3
    EXPECT_EQ(layout2.cell_height, 6);  // f's top row 5 above the baseline, and the descent
    EXPECT_EQ(layout2.origin_x, 0);
    EXPECT_EQ(layout2.baseline, 5);
    EXPECT_EQ(picture(sheet2),
              "......oo\n"
              "ooo...o.\n"
              "o.o...o.\n"
              "ooo...o.\n"
              "o.o...o.\n"
              "........\n");
}

// What the cell of an outline font must be, from FreeType's own bitmaps:
// their ink, the advances, the ascent and descent, about one origin.
std::pair<int, int> cell_from_ink(const Bytes& file, std::uint32_t first, std::uint32_t last, int size,
                                  bool& blank_columns) {
    FT_Library lib;
    EXPECT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    EXPECT_EQ(FT_New_Memory_Face(lib, file.data(), static_cast<FT_Long>(file.size()), 0, &face), 0);
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
    long left = 0, right = 0, top = (face->size->metrics.ascender + 63) >> 6,
         bottom = -((-face->size->metrics.descender + 63) >> 6);
    blank_columns = false;
    for (std::uint32_t code = first; code <= last; ++code) {
        if (FT_Get_Char_Index(face, code) == 0) continue;
        EXPECT_EQ(FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME), 0);
        const FT_GlyphSlot g = face->glyph;
        right = std::max(right, (g->advance.x + 32) >> 6);
        std::vector<bool> column_ink(g->bitmap.width, false);
        for (unsigned y = 0; y < g->bitmap.rows; ++y)
            for (unsigned x = 0; x < g->bitmap.width; ++x)
                if ((g->bitmap.buffer[y * static_cast<unsigned>(g->bitmap.pitch) + x / 8] >> (7 - x % 8)) & 1) {
                    column_ink[x] = true;
                    left = std::min(left, static_cast<long>(g->bitmap_left + static_cast<int>(x)));
                    right = std::max(right, static_cast<long>(g->bitmap_left + static_cast<int>(x)) + 1);
                    top = std::max(top, static_cast<long>(g->bitmap_top - static_cast<int>(y)));
                    bottom = std::min(bottom, static_cast<long>(g->bitmap_top - static_cast<int>(y)) - 1);
                }
        if (!column_ink.empty() && (!column_ink.front() || !column_ink.back())) blank_columns = true;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return {static_cast<int>(right - left), static_cast<int>(top - bottom)};
}

TEST(FontInput, PcfGivesItsOwnBitmaps) {
    NEED(kFixed6x13);
    const Bytes f = unpacked(kFixed6x13);
    const auto font = freetype_font(f);
    const auto [sheet, layout] = sheet_of(*font, 0x20, 0xff);
    EXPECT_EQ(layout.cell_width, 6);
    EXPECT_EQ(layout.cell_height, 13);
    EXPECT_EQ(layout.clipped, 0);
    expect_cells(sheet, layout, 0x20, 0xff, freetype_bitmaps(f, 0x20, 0xff, 13), kFixed6x13);
}

// Outline fonts: every glyph is FreeType's monochrome rendering, about one
// origin, none clipped; the cell is what the ink and advances need, though
// FreeType's bitmaps carry blank columns (DejaVu Sans Mono at 14 pixels:
// 9 columns, not the 10 its bitmaps span).
TEST(FontInput, OutlineFontsGiveFreeTypesMonochromeRendering) {
    NEED(kDejaVuMono);
    NEED(kDejaVuSans);
    bool any_blank = false;
    for (const char* path : {kDejaVuMono, kDejaVuSans})
        for (const int size : {11, 14, 20}) {
            const Bytes f = test::read_file(path);
            const auto font = freetype_font(f, FontRequest{0x20, 0x17e, size});
            const auto [sheet, layout] = sheet_of(*font, 0x20, 0x17e, 32);
            const std::string what = std::string(path) + " at " + std::to_string(size);
            EXPECT_EQ(layout.clipped, 0) << what;
            EXPECT_EQ(layout.missing, 33) << what;  // the controls 7f to 9f
            expect_cells(sheet, layout, 0x20, 0x17e, freetype_bitmaps(f, 0x20, 0x17e, size), what);
            bool blank = false;
            EXPECT_EQ(std::pair(layout.cell_width, layout.cell_height), cell_from_ink(f, 0x20, 0x17e, size, blank)) << what;
            any_blank = any_blank || blank;
        }
    EXPECT_TRUE(any_blank) << "no bitmap with a blank column: the cells were not tested against padding";
    const Bytes mono = test::read_file(kDejaVuMono);
    EXPECT_EQ(sheet_of(*freetype_font(mono, FontRequest{0x20, 0x7e, 14}), 0x20, 0x7e).layout.cell_width, 9);
}

// A font like unifont: ordinary glyphs from the origin, and marks far to
// the left of it (advance 0). A forced cell keeps the ordinary glyphs whole
// and clips the marks, counting them; where most would be clipped it is
// refused, with the cell the ink needs.
TEST(FontInput, ForcedCellsClipTheFewestGlyphs) {
    test::BdfForm form;
    form.ascent = 3, form.descent = 1;
    form.glyphs = {{0x41, 3, 0, 0, {"##", "#.", "##"}},
                   {0x42, 3, 0, -1, {"###", "..#", "..#", "###"}},
                   {0x43, 3, 0, 1, {"####"}},           // wider than its advance
                   {0x44, 0, -6, 3, {"##"}}};            // a mark far left, above the ascent
    const Bytes f = test::write_bdf(form);
    const auto font = freetype_font(f);
    const auto natural = sheet_of(*font, 0x41, 0x44).layout;
    EXPECT_EQ(std::pair(natural.cell_width, natural.cell_height), std::pair(10, 5));
    const auto [sheet, layout] = forced_sheet(*font, 0x41, 0x44, {3, 4});
    EXPECT_EQ(layout.origin_x, 0);
    EXPECT_EQ(layout.baseline, 3);
    EXPECT_EQ(layout.clipped, 2);
    EXPECT_EQ(layout.clipped_codes, (std::vector<sheetcut::CodeRange>{{0x43, 0x44}}));
    EXPECT_EQ(picture(sheet),
              "oo.ooo......\n"
              "o....oooo...\n"
              "oo...o......\n"
              "...ooo......\n");
    EXPECT_EQ(test::failure_text([&] { forced_sheet(*font, 0x43, 0x44, {3, 4}); }),
              "sheetcut: a 3 x 4 cell (-s) would clip 2 of the 2 glyphs with ink, more than half; their ink needs "
              "10 x 4\n");
    // A cell that holds everything keeps the automatic placement.
    const FontLayout roomy = forced_sheet(*font, 0x41, 0x44, {12, 6}).layout;
    EXPECT_EQ(std::pair(roomy.origin_x, roomy.baseline), std::pair(natural.origin_x, natural.baseline));
    EXPECT_EQ(roomy.clipped, 0);
}

// Windows FON with three sizes and a bare FNT, written here: -z takes the
// pixel height; a glyph of no columns is in the font, blank.
TEST(FontInput, WindowsFontsOfSeveralSizes) {
    std::vector<test::FntForm> sizes;
    std::vector<Bytes> fnts;
    for (const int height : {5, 6, 8}) {
        test::FntForm form;
        form.height = height, form.ascent = height - 1, form.first = 0x41;
        test::DrawnGlyph a, b, c;
        for (int y = 0; y < height; ++y) {
            a.rows.push_back(y % 2 ? "#.#" : "###");
            b.rows.push_back("");
            c.rows.push_back(y == height - 2 ? "##" : "..");
        }
        form.glyphs = {a, b, c};
        sizes.push_back(form);
        fnts.push_back(test::write_fnt(form));
    }
    // A damaged header whose ascent is past the height: the cell still
    // holds the origin, on its bottom edge (found by the fuzzer).
    test::FntForm high = sizes[0];
    high.ascent = 9;
    const Bytes high_fnt = test::write_fnt(high);
    const FontLayout over = sheet_of(*freetype_font(high_fnt), 0x41, 0x43).layout;
    EXPECT_EQ(std::pair(over.cell_height, over.baseline), std::pair(9, 9));
    const Bytes fon = test::write_fon(fnts);
    EXPECT_EQ(test::failure_text([&] { freetype_font(fon, FontRequest{0x41, 0x43, std::nullopt}); }),
              "sheetcut: a bitmap font of several sizes: give -z with one of 5, 6, 8\n");
    EXPECT_EQ(test::failure_text([&] { freetype_font(fon, FontRequest{0x41, 0x43, 7}); }),
              "sheetcut: no 7-pixel strike; the font has 5, 6, 8\n");
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const test::FntForm& form = sizes[i];
        for (const Bytes& file : {fon, fnts[i]}) {
            const auto font = freetype_font(file, FontRequest{0x41, 0x43, form.height});
            const auto [sheet, layout] = sheet_of(*font, 0x41, 0x43);
            EXPECT_EQ(layout.missing, 0);  // B, of no columns, is there
            EXPECT_EQ(std::pair(layout.cell_width, layout.cell_height), std::pair(3, form.height));
            Expected expected;
            for (std::size_t k = 0; k < form.glyphs.size(); ++k) {
                GlyphImage g;
                g.top = form.ascent, g.rows = form.height;
                g.width = static_cast<int>(form.glyphs[k].rows[0].size());
                for (const std::string& row : form.glyphs[k].rows)
                    for (const char p : row) g.ink.push_back(p == '#');
                expected.emplace(0x41 + k, g);
            }
            expect_cells(sheet, layout, 0x41, 0x43, expected, "FNT of height " + std::to_string(form.height));
        }
    }
}

// Fonts without a Unicode map: -c stays Unicode, through iconv.
TEST(FontInput, CharsetsAreReachedByUnicodeCodes) {
    auto glyph_at = [](std::uint32_t code, const char* row) { return test::DrawnGlyph{code, 3, 0, 0, {row, row}}; };
    struct Case {
        const char* registry;
        const char* encoding;
        std::vector<test::DrawnGlyph> glyphs;
        std::uint32_t unicode;  // drawn by the first glyph
        std::uint32_t other;    // drawn by the second
        const char* map;
        sheetcut::CodeRange range;
    };
    const Case cases[] = {
        {"ISO8859", "2", {glyph_at(0xa1, "#.."), glyph_at(0xb1, ".#.")}, 0x104, 0x105, "ISO8859-2 map (through iconv)",
         {0x104, 0x105}},
        {"KOI8", "R", {glyph_at(0xe1, "#.."), glyph_at(0xc1, ".#.")}, 0x410, 0x430, "KOI8-R map (through iconv)",
         {0x410, 0x430}},
        {"JISX0208.1983", "0", {glyph_at(0x2422, "#.."), glyph_at(0x3021, ".#.")}, 0x3042, 0x4e9c,
         "JISX0208.1983-0 map (through iconv)", {0x3042, 0x4e9c}},
        {"Microsoft", "CP1251", {glyph_at(0xc0, "#.."), glyph_at(0xe0, ".#.")}, 0x410, 0x430, "Microsoft-CP1251 map (through iconv)",
         {0x410, 0x430}},
    };
    for (const Case& c : cases) {
        test::BdfForm form;
        form.ascent = 2, form.registry = c.registry, form.encoding = c.encoding, form.glyphs = c.glyphs;
        const Bytes f = test::write_bdf(form);
        const auto font = freetype_font(f);
        EXPECT_TRUE(font->map.unicode) << c.registry;
        EXPECT_EQ(font->map.text, c.map);
        EXPECT_EQ(font->code_range(), c.range) << c.registry;
        for (const auto& [code, row] : {std::pair{c.unicode, "o.."}, std::pair{c.other, ".o."}}) {
            const auto [sheet, layout] = sheet_of(*font, code, code);
            EXPECT_EQ(layout.missing, 0) << c.registry;
            EXPECT_EQ(picture(sheet), std::string(row) + "\n" + row + "\n") << c.registry << " " << std::hex << code;
        }
        // The font's own code of the first glyph is not Unicode's.
        const auto own = c.glyphs[0].code;
        if (own != c.unicode && own != c.other) {
            EXPECT_EQ(test::failure_text([&] { sheet_of(*font, own, own); }),
                      strprintf("sheetcut: the font draws nothing for codes %x-%x; by its %s it has codes %x-%x\n", own,
                                own, c.map, c.range.first, c.range.last))
                << c.registry;
        }
    }
    // A charset iconv does not know: the font's own positions.
    test::BdfForm form;
    form.ascent = 2, form.registry = "FontSpecific", form.encoding = "0", form.glyphs = {glyph_at(0x41, "##.")};
    const Bytes f = test::write_bdf(form);
    const auto font = freetype_font(f);
    EXPECT_FALSE(font->map.unicode);
    EXPECT_EQ(font->map.lacking, "no Unicode map (charset FontSpecific-0, which iconv does not convert)");
    EXPECT_EQ(picture(sheet_of(*font, 0x41, 0x41).sheet), "oo.\noo.\n");
}

// A TrueType font with only a symbol map, as Wine ships: -c20,ff reaches
// its glyphs at f020 to f0ff, as Windows reads it.
TEST(FontInput, SymbolMapsAreReadAtF000) {
    const char* const path = "/usr/share/wine/fonts/wingding.ttf";
    NEED(path);
    const Bytes f = test::read_file(path);
    const auto font = freetype_font(f, FontRequest{0x20, 0xff, 16});
    EXPECT_EQ(font->map.text, "symbol map (f000 + code)");
    const auto [sheet, layout] = sheet_of(*font, 0x20, 0xff);
    EXPECT_EQ(layout.clipped, 0);
    // FreeType's own rendering of f000 + code, through the symbol map.
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Memory_Face(lib, f.data(), static_cast<FT_Long>(f.size()), 0, &face), 0);
    ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL), 0);
    FT_Set_Pixel_Sizes(face, 0, 16);
    Expected expected;
    for (std::uint32_t code = 0x20; code <= 0xff; ++code) {
        if (FT_Get_Char_Index(face, 0xf000 + code) == 0) continue;
        ASSERT_EQ(FT_Load_Char(face, 0xf000 + code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME), 0);
        const FT_Bitmap& b = face->glyph->bitmap;
        GlyphImage g;
        g.left = face->glyph->bitmap_left, g.top = face->glyph->bitmap_top;
        g.width = static_cast<int>(b.width), g.rows = static_cast<int>(b.rows);
        for (unsigned y = 0; y < b.rows; ++y)
            for (unsigned x = 0; x < b.width; ++x) g.ink.push_back((b.buffer[y * b.pitch + x / 8] >> (7 - x % 8)) & 1);
        expected.emplace(code, std::move(g));
    }
    EXPECT_EQ(expected.size(), 49u);  // Wine's Wingdings has few
    EXPECT_EQ(layout.missing, 0xe0 - static_cast<std::int64_t>(expected.size()));
    expect_cells(sheet, layout, 0x20, 0xff, expected, path);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

// A whole plane of a font 16 pixels high: 16 cells to a row would make a
// sheet 65536 rows high, so the rows hold 32 unless -w says 16.
TEST(FontInput, WholePlaneSheetsFitTheLimits) {
    test::BdfForm form;
    form.ascent = 14, form.descent = 2;
    form.glyphs = {{0x41, 8, 0, 0, {"########"}}};
    const Bytes f = test::write_bdf(form);
    const auto font = freetype_font(f);
    const sheetcut::FontSheet plane = sheetcut::font_sheet(*font, {0, 0xffff, std::nullopt, std::nullopt}, sheetcut::kPrepLimits);
    EXPECT_EQ(plane.layout.per_row, 32);
    EXPECT_EQ(plane.sheet.width, 32 * 8);
    EXPECT_EQ(plane.sheet.height, 2048 * 16);
    EXPECT_EQ(plane.layout.missing_codes, (std::vector<sheetcut::CodeRange>{{0, 0x40}, {0x42, 0xffff}}));
    EXPECT_EQ(test::failure_text([&] { sheetcut::font_sheet(*font, {0, 0xffff, std::nullopt, 16}, sheetcut::kPrepLimits); }),
              "sheetcut: the sheet of 128 x 65536 pixels is over the limit (65535 pixels a side, 268435456 in all); "
              "another -w may fit it\n");
    EXPECT_EQ(sheetcut::font_sheet(*font, {0x41, 0x41, std::nullopt, std::nullopt}, sheetcut::kPrepLimits).layout.per_row, 1);
}

// A console font whose table maps every code of a plane to one glyph of
// 255 x 255 pixels: refused from its one glyph's size, before any sheet.
Bytes psf_of_one_big_glyph() {
    Bytes f = {0x72, 0xb5, 0x4a, 0x86};
    for (const std::uint32_t v : {0u, 32u, 1u, 1u, 255u * 32u, 255u, 255u})
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    f.resize(f.size() + 255 * 32, 0xff);
    for (std::uint32_t code = 0; code <= 0xffff; ++code) {
        if (code >= 0xd800 && code <= 0xdfff) continue;  // no UTF-8 for these
        if (code < 0x80) {
            f.push_back(static_cast<std::uint8_t>(code));
        } else if (code < 0x800) {
            f.insert(f.end(), {static_cast<std::uint8_t>(0xc0 | code >> 6), static_cast<std::uint8_t>(0x80 | (code & 0x3f))});
        } else {
            f.insert(f.end(), {static_cast<std::uint8_t>(0xe0 | code >> 12), static_cast<std::uint8_t>(0x80 | (code >> 6 & 0x3f)),
                               static_cast<std::uint8_t>(0x80 | (code & 0x3f))});
        }
    }
    f.push_back(0xff);
    return f;
}

TEST(FontInput, SheetsOverTheLimitsAreRefusedFromOneGlyph) {
    const Bytes f = psf_of_one_big_glyph();
    const auto font = sheetcut::open_psf(f, 0, 0xffff);
    EXPECT_EQ(test::failure_text([&] { sheet_of(*font, 0, 0xffff); }),
              "sheetcut: the sheet of 4080 x 1044480 pixels is over the limit (65535 pixels a side, 268435456 in all); "
              "another -w may fit it\n");
    EXPECT_EQ(test::failure_text([&] {
                  sheetcut::font_sheet(*font, {0, 0xffff, std::nullopt, std::nullopt}, sheetcut::kPrepLimits);
              }),
              "sheetcut: the sheet of 65536 cells of 255 x 255 pixels is over the limit (65535 pixels a side, "
              "268435456 in all) at any -w\n");
}

// Codes past ffff are drawn; one sheet's codes share their upper 16 bits,
// which the font file does not keep.
TEST(FontInput, CodesPastFfffStayInOneBlock) {
    test::BdfForm form;
    form.ascent = 1;
    form.glyphs = {{0x1f600, 2, 0, 0, {"#."}}, {0x1f601, 2, 0, 0, {".#"}}};
    const Bytes f = test::write_bdf(form);
    const auto font = freetype_font(f);
    EXPECT_EQ(picture(sheet_of(*font, 0x1f600, 0x1f601).sheet), "o..o\n");
    EXPECT_EQ(test::failure_text([] { sheetcut::check_code_range(0xfff0, 0x1000f); }),
              "sheetcut: -c fff0,1000f runs across 10000; the font file stores 16-bit codes, so one sheet's codes "
              "must lie within one block of 10000 (hex)\n");
    EXPECT_EQ(test::failure_text([] { sheetcut::check_code_range(0x10000, 0x1ffff); }), "accepted");
    EXPECT_EQ(test::failure_text([] { sheetcut::check_code_range(0, 0x10000); }),
              "sheetcut: -c asks for 65537 codes; one sheet holds at most 65536\n");
}

// gzip within gzip, and files of several members, are unpacked whole,
// each layer within the limit; what FreeType would unpack by itself
// without one is refused.
TEST(FontInput, GzipLayersAndMembers) {
    const Bytes text(test::kSmallBdf, test::kSmallBdf + sizeof test::kSmallBdf - 1);
    EXPECT_EQ(sheetcut::unpack_layers(test::gzip(test::gzip(test::gzip(text))), kUnpackedLimit), text);
    const std::size_t half = text.size() / 2;
    Bytes two = test::gzip(Bytes(text.begin(), text.begin() + static_cast<long>(half)));
    const Bytes second = test::gzip(Bytes(text.begin() + static_cast<long>(half), text.end()));
    two.insert(two.end(), second.begin(), second.end());
    EXPECT_EQ(sheetcut::gunzip(two, kUnpackedLimit), text);
    EXPECT_EQ(test::failure_text([&] { sheetcut::gunzip(two, text.size() - 1); }),
              strprintf("sheetcut: gzip: unpacks to more than %zu bytes\n", text.size() - 1));
    Bytes deep = text;
    for (int i = 0; i < 9; ++i) deep = test::gzip(deep);
    EXPECT_EQ(test::failure_text([&] { sheetcut::unpack_layers(deep, kUnpackedLimit); }),
              "sheetcut: gzip: more than 8 layers of gzip within gzip\n");
    EXPECT_EQ(test::failure_text([&] { sheetcut::unpack_layers(test::gzip({0x1f, 0x9d, 0x90, 0x01}), kUnpackedLimit); }),
              "sheetcut: compressed with compress (.Z); sheetprep unpacks only gzip: uncompress it first\n");
}

// A WOFF whose header declares more font than the limit is refused before
// FreeType unpacks it.
TEST(FontInput, WoffOverTheLimitIsRefusedFromItsHeader) {
    for (const char* signature : {"wOFF", "wOF2"}) {
        Bytes woff(signature, signature + 4);
        woff.insert(woff.end(), {0, 1, 0, 0});  // TrueType outlines
        woff.resize(44, 0);
        woff[16] = 0x40;  // the unpacked font: 40000000 bytes
        EXPECT_EQ(test::failure_text([&] { sheetcut::open_with_freetype(woff, FontRequest{}, kUnpackedLimit); }),
                  std::string("sheetcut: ") + (signature[3] == 'F' ? "WOFF" : "WOFF2") +
                      ": its header declares 1073741824 bytes of font, over the limit of 67108864 unpacked\n");
    }
}

// A damaged BDF (found by the fuzzer) whose second glyph FreeType gives a
// bitmap size without bitmap bytes: drawn without ink, not read from
// nowhere.
TEST(FontInput, BitmapsWithoutBytesHaveNoInk) {
    const std::string text =
        "STARTFONT 2.1\nFONT -t-d\nSIZE 2 75 75\nFONTBOUNDINGBOX 8 8  0\nSTARTPROPERTIES 4\nFONT_ASCENT 2\n"
        "FONT_DESCENT 0\nCHARSET_REGISTRY \"IT 0\nCHARSET_REGISTRY \"ISO8859\"\nCHARSET_ENCODING \"2\"\nENDPROPERTIES\n"
        "CHARS 2\nSTARTCHAR c164\nENCODING 164\nSWIDTH 500 0\nDWIDTH 3 0\nBBX 2 2 0 0\nBITMAP\n80\n40\nENDCHAR\n"
        "STARTCHAR c233\nENCODING 233\nSWIDTH 500 0\nDWIDTH 3 0\nBBX 2 2  2 0 0TARTCHAR c233\nENCODING 233\n"
        "SWIDTH 500 0\nDWIDTH 3 0\nBBX 20 0\nBITMAP\nC0\nC0\nENDCHAR\nENDFONT\n";
    const Bytes f(text.begin(), text.end());
    const auto font = freetype_font(f);
    const FontLayout layout = forced_sheet(*font, 0, 0xff, {8, 8}).layout;
    EXPECT_EQ(layout.drawn, 2);     // U+00A4 and U+00E9, Latin-2 a4 and e9
    EXPECT_EQ(layout.with_ink, 1);  // e9 has none
}

// -v says at which instance a variable font is drawn, and how colour
// bitmaps were made 1-bit.
TEST(FontInput, VariableAndColourFontsSayHowTheyAreDrawn) {
    const char* const inter = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
    const char* const emoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
    NEED(inter);
    NEED(emoji);
    const Bytes variable = test::read_file(inter);
    EXPECT_EQ(freetype_font(variable, FontRequest{0x20, 0x7e, 16})->details,
              std::vector<std::string>{"variable font, drawn at its default instance: wght 400, slnt 0"});
    const Bytes colour = test::read_file(emoji);
    const auto font = freetype_font(colour);
    EXPECT_EQ(font->details, std::vector<std::string>{"colour glyphs: made grey by FreeType (darkness times opacity), "
                                                      "ink where that is at least half"});
    EXPECT_EQ(sheet_of(*font, 0x1f600, 0x1f601).layout.missing, 0);
}

// The sample sheet is what sheetprep makes of the console font it came
// from, byte for byte.
TEST(FontInput, SampleSheetIsTheConsoleFont) {
    NEED(kTerminus16);
    const Bytes f = unpacked(kTerminus16);
    const auto font = sheetcut::open_psf(f, 0x20, 0x7f);
    const auto [sheet, layout] = sheet_of(*font, 0x20, 0x7f);
    EXPECT_EQ(sheet.bytes, test::read_file(std::string(SOURCE_DIR) + "/examples/terminus-8x16.bmp"));
}

}  // namespace
