// Small writers of PNG and BMP pictures in the forms real writers produce,
// and a small BDF font, for the tests of sheetprep: the writers write what
// they are told, so a test can draw a sheet and save it in any form. Font
// files written from glyph pictures and a PNG reader, for fontdump's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "support.h"

namespace test {

// A PNG: samples are per pixel, channel by channel, top row first, each
// within the bit depth; palette for colour type 3.
struct PngForm {
    int colour_type = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    int depth = 8;
    bool interlaced = false;
    std::vector<sheetcut::Rgba> palette;  // alpha below 255 goes to tRNS
    std::optional<std::array<std::uint16_t, 3>> key;  // tRNS for types 0 (first value) and 2
};
Bytes write_png(int width, int height, const std::vector<std::uint16_t>& samples, const PngForm& form);
int png_channels(int colour_type);

// A BMP: values are palette indices (8 bits or fewer per pixel) or the raw
// pixel values as stored (16, 24, 32), top row first.
struct BmpForm {
    std::uint32_t header_size = 40;  // 12, 40, 52, 56, 108, 124
    int bpp = 8;
    std::uint32_t compression = 0;  // 0, 1 RLE8, 2 RLE4, 3 bit fields
    bool top_down = false;
    bool rle_literals = false;  // RLE: rows as literal runs, not repeats
    bool rle_padded = false;    // RLE: runs reach the padded width, as ImageMagick writes them
    std::vector<sheetcut::Rgba> palette;
    std::array<std::uint32_t, 4> masks{};  // bit fields: red, green, blue, alpha
};
Bytes write_bmp_picture(int width, int height, const std::vector<std::uint32_t>& values, const BmpForm& form);

// A GIF through giflib's encoder: indices top row first, a colour table
// padded to a power of two, global or local; the transparency index in a
// graphic control extension; rows interlaced or not; the frame placed at
// (left, top) on a screen of at least its size; more frames after it.
struct GifForm {
    std::vector<sheetcut::Rgba> palette;
    bool local_table = false;
    int transparent = -1;
    bool interlaced = false;
    int left = 0, top = 0;
    int screen_width = 0, screen_height = 0;  // 0: the frame's
    int more_frames = 0;
};
Bytes write_gif(int width, int height, const std::vector<std::uint8_t>& indices, const GifForm& form);

// A netpbm picture: kind '1' to '7'; samples per pixel, channel by channel,
// top row first, each within maxval (PBM: 1 is black). PAM's tuple type as
// given (empty: none written). Comments in the header where asked.
struct NetpbmForm {
    char kind = '6';
    std::uint32_t maxval = 255;
    std::string tuple;  // PAM only
    int depth = 3;      // PAM only
    bool comments = false;
};
Bytes write_netpbm(int width, int height, const std::vector<std::uint32_t>& samples, const NetpbmForm& form);

// bytes as one gzip member.
Bytes gzip(const Bytes& bytes);

// A PSF 1 console font of 256 glyphs 8 x 4 with a Unicode table: glyph g
// has row 0 = g and row 3 = ~g; it stands for code point g + 0x100 (and
// glyph 0x41 for 0x41 too; glyph 0x42 only in a sequence, for nothing).
Bytes small_psf1();

// A glyph drawn as text: rows top first, '#' for ink and '.' for none.
struct DrawnGlyph {
    std::uint32_t code = 0;
    int advance = 0;
    int left = 0;    // BDF: the bitmap's first column about the origin
    int bottom = 0;  // BDF: its last row's height above the baseline
    std::vector<std::string> rows;
};

// A BDF font of those glyphs, its bitmap boxes as drawn (blank rows and
// columns included), in the charset the registry and encoding name.
struct BdfForm {
    int ascent = 0;
    int descent = 0;
    std::string registry = "ISO10646";
    std::string encoding = "1";
    std::vector<DrawnGlyph> glyphs;
};
Bytes write_bdf(const BdfForm& form);

// A Windows FNT (version 2): glyphs of codes first, first + 1, ..., each
// as wide as its rows (0 for a glyph of no columns) and height high.
struct FntForm {
    int height = 0;
    int ascent = 0;
    int charset = 0;  // 0 ANSI, 177 Hebrew, ...
    int first = 0x20;
    std::vector<DrawnGlyph> glyphs;  // code and advance unused: a glyph's width is its advance
};
Bytes write_fnt(const FntForm& form);
// A Windows FON: an NE executable whose font resources are the FNTs.
Bytes write_fon(const std::vector<Bytes>& fnts);

// A bitmap font of one 4-pixel strike in BDF, ascent 3 and descent 1: A
// with a descender (negative y offset), B starting one column left of its
// origin, D rising five rows, above the ascent, and no C.
inline constexpr char kSmallBdf[] =
    "STARTFONT 2.1\nFONT -test-small\nSIZE 4 75 75\nFONTBOUNDINGBOX 4 4 0 -1\n"
    "STARTPROPERTIES 3\nFONT_ASCENT 3\nFONT_DESCENT 1\nPIXEL_SIZE 4\nENDPROPERTIES\nCHARS 3\n"
    "STARTCHAR A\nENCODING 65\nSWIDTH 750 0\nDWIDTH 3 0\nBBX 2 3 0 -1\nBITMAP\n80\nC0\n40\nENDCHAR\n"
    "STARTCHAR B\nENCODING 66\nSWIDTH 750 0\nDWIDTH 3 0\nBBX 3 1 -1 0\nBITMAP\nE0\nENDCHAR\n"
    "STARTCHAR D\nENCODING 68\nSWIDTH 750 0\nDWIDTH 3 0\nBBX 1 5 2 0\nBITMAP\n80\n00\n80\n00\n80\nENDCHAR\n"
    "ENDFONT\n";

// Why a test of a font that Debian installs skips where it is missing.
inline std::string font_not_installed(const std::string& path) {
    return path + " is not installed (a font of the group fonts of packages.txt, which make test installs unless "
                  "NO_INSTALL is set)";
}

// A font file written from glyph pictures, by the layout of the format and
// nothing of sheetcut's: each glyph is rows of "o" (ink) and anything else
// (background), as wide as the glyph (the cell width in a fixed-width
// font, the stored width in a proportional one).
struct GlyphFont {
    int width = 0;
    int height = 0;
    int gap_x = 0;
    int gap_y = 0;
    int start_code = 0x20;
    int end_code = -1;  // default: start_code + glyphs - 1
    bool proportional = false;
    std::string name;
    std::vector<std::vector<std::string>> glyphs;
};
Bytes write_font(const GlyphFont& glyphs_font);

// A PNG decoded with libspng to 8-bit RGB, row by row.
struct RgbPicture {
    int width = 0;
    int height = 0;
    Bytes rgb;  // three bytes a pixel
    std::array<std::uint8_t, 3> at(int x, int y) const {
        const auto row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        const auto i = (row + static_cast<std::size_t>(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};
RgbPicture read_png_rgb(const Bytes& png);

}  // namespace test
