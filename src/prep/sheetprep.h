// sheetprep: turns a picture (PNG, BMP, GIF or netpbm of any common form)
// or a font into the sheet sheetcut reads: a picture's ink decided from its
// colours, a font's glyphs drawn for a range of codes on one baseline. This
// file recognises the input and hands it on; each kind of input has its own
// reader (png.h, bmp/bmp.h, gif.h, netpbm.h, psf.h, freetype.h).
#pragma once

#include <climits>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "picture/picture.h"
#include "prep/font_sheet.h"
#include "prep/options.h"

namespace sheetcut {

// The limits on what is read.
inline constexpr std::int64_t kMaxInputBytes = INT32_MAX;
inline constexpr std::size_t kMaxUnpackedBytes = std::size_t{64} << 20;  // a gzip-compressed font
inline constexpr PictureLimits kPrepLimits{};

// How the lines printed after the sheet is written name it: a sheet sent
// to standard output is "standard output" in words and SHEET in the
// sheetcut command, as the user saves it.
struct SheetName {
    std::string in_words;
    std::string in_command;  // quoted for a POSIX shell
};

// A sheet made from the input, and what to say about it.
struct Prepared {
    SheetBmp sheet;
    std::string report;                 // under -v, before the sheet is written
    std::vector<std::string> warnings;  // about the input, before the sheet is written
    std::string summary;                // after the sheet is written
};

// A picture's sheet, its ink decided from its colours.
Prepared prepare_picture(std::vector<std::uint8_t> bytes, const PrepOptions& options, const SheetName& name);
// A font's sheet, for the codes the request asked for.
Prepared prepare_font(FontSource& font, const FontRequest& request, const PrepOptions& options, const SheetName& name);

// Decodes a picture by its content: PNG, BMP, GIF or netpbm. Ends the run
// through fatal for anything else, naming what it seems to be.
Picture decode_picture(std::span<const std::uint8_t> bytes, const PictureLimits& limits);

// What a file that is no picture or font read here seems to be, from its
// first bytes: "JPEG", "TGA", ..., or empty when nothing is recognised.
std::string guess_format(std::span<const std::uint8_t> bytes);

// The program behind main: returns the process status.
int run_sheetprep(int argc, char** argv);

}  // namespace sheetcut
