// The charsets of fonts without a Unicode map, converted through the C
// library's iconv, so that -c's codes stay Unicode for every font.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sheetcut {

// A charset a font's codes are in, and how iconv's bytes give those codes.
struct FontCharset {
    enum class Form {
        kBytes,       // the bytes as one big-endian number: ISO8859-2 a1, BIG5 a140
        kSingleByte,  // one byte only (a Windows FNT holds 256 codes)
        kEucLow,      // a 94 x 94 set in EUC bytes, the font's code without their high bits: JIS X 0208 2422
        kEucHigh,     // the same with the high bits: JIS X 0208 a4a2
    };
    std::string name;   // in words: "ISO8859-2", "CP1255"
    std::string iconv;  // as iconv_open takes it
    Form form = Form::kBytes;
};

// The charset of a BDF or PCF font's CHARSET_REGISTRY and
// CHARSET_ENCODING, when iconv converts to it.
std::optional<FontCharset> registry_charset(std::string_view registry, std::string_view encoding);
// The charset of a Windows FNT's charset byte, when iconv converts to it.
std::optional<FontCharset> windows_charset(int charset);
// Apple's Roman, the map of old Macintosh TrueType fonts.
std::optional<FontCharset> mac_roman_charset();

// Converts single code points both ways.
class CharsetConverter {
public:
    explicit CharsetConverter(const FontCharset& charset);  // the charset iconv opened before
    ~CharsetConverter();
    CharsetConverter(const CharsetConverter&) = delete;
    CharsetConverter& operator=(const CharsetConverter&) = delete;

    const FontCharset& charset() const { return charset_; }
    // The font's code for a Unicode code point, or nothing when the
    // charset has none.
    std::optional<std::uint32_t> to_font(std::uint32_t unicode);
    // The code point of a code of the font, or nothing.
    std::optional<std::uint32_t> to_unicode(std::uint32_t font_code);

private:
    FontCharset charset_;
    iconv_t to_font_;
    iconv_t to_unicode_;
};

}  // namespace sheetcut
