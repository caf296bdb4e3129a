// A font file as C source, for building into a device's firmware.
#pragma once

#include <string>
#include <string_view>

#include "convert/font_file.h"

namespace sheetcut {

// Whether name can name the array in C and C++: letters, digits and
// underscores, not starting with a digit, no keyword of either language,
// not "main".
bool is_c_identifier(std::string_view name);

// The font file's bytes as
//     const unsigned char NAME[N] = { 0x46, 0x46, ... };
//     const unsigned long NAME_size = N;
// each declared extern first, so that both have external linkage in C and
// C++ alike, after a comment with the header's fields. The header's bytes
// come under a comment of their own, and each glyph's under its code and
// picture ("o" ink, "." background); a fixed-width glyph that does not
// start on a byte boundary comes under its code, its picture and the bit
// of the byte it starts in. Compiles without warnings as C99 and C++.
std::string c_source(const FontFile& font, const std::string& name);

}  // namespace sheetcut
