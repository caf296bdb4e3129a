/*
 * Finds iconv charsets for fonts without a Unicode map and converts single code points between
 * them and Unicode. The three lookups build a FontCharset from a BDF or PCF registry and encoding,
 * a Windows FNT charset byte, or Mac Roman, and return it only when iconv can convert to it.
 * CharsetConverter holds two iconv descriptors, one for each direction. Each call encodes one
 * value to bytes, runs convert, and reads the resulting bytes according to the charset's Form.
 */
#include "prep/charset.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "bytes/bytes.h"
#include "diag/diag.h"

namespace sheetcut {
namespace {

// Unicode passes as four little-endian bytes a code point: to_font builds them and to_unicode
// reads them back with le32.
constexpr const char* kUnicodeBytes = "UTF-32LE";
const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Whether iconv converts from Unicode to the name.
bool iconv_knows(const std::string& name) {
    // Only the direction from Unicode to the name is tested, and the descriptor is closed straight
    // away.
    const iconv_t cd = iconv_open(name.c_str(), kUnicodeBytes);
    if (cd == kNotOpen) return false;
    iconv_close(cd);
    return true;
}

std::optional<FontCharset> known(FontCharset charset) {
    if (!iconv_knows(charset.iconv)) return std::nullopt;
    return charset;
}

// One conversion of in_size bytes; the bytes written, or nothing when
// iconv cannot convert them.
std::optional<std::size_t> convert(iconv_t cd, const std::uint8_t* in, std::size_t in_size, std::uint8_t* out,
                                   std::size_t out_size) {
    // The descriptors are reused across calls, so resetting them keeps one code's shift state from
    // carrying into the next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // the initial state
    char* in_at = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in));
    char* out_at = reinterpret_cast<char*>(out);
    std::size_t in_left = in_size, out_left = out_size;
    // A call that leaves input unconverted counts as a failure.
    if (iconv(cd, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1) || in_left != 0)
        return std::nullopt;
    // A stateful charset may end with bytes that return to its initial state.
    if (iconv(cd, nullptr, nullptr, &out_at, &out_left) == static_cast<std::size_t>(-1)) return std::nullopt;
    // The count includes any bytes that return the charset to its initial state.
    return out_size - out_left;
}

}  // namespace

std::optional<FontCharset> registry_charset(std::string_view registry_in, std::string_view encoding_in) {
    using Form = FontCharset::Form;
    // Matching uses the upper-cased names, while the name in words keeps the font's own spelling.
    const std::string registry = upper(registry_in), encoding = upper(encoding_in);
    const std::string both = std::string(registry_in) + "-" + std::string(encoding_in);
    // The 94 x 94 sets, as their EUC forms give them.
    static constexpr struct {
        std::string_view prefix;
        const char* euc;
    } kSets[] = {{"JISX0208", "EUC-JP"}, {"GB2312", "EUC-CN"}, {"KSC5601", "EUC-KR"}};
    // Example: "jisx0208.1983" with "0" starts with JISX0208, so it gives EUC-JP as kEucLow.
    // Encodings other than 0 or 1 fall through to the tests below.
    for (const auto& set : kSets)
        if (registry.starts_with(set.prefix) && (encoding == "0" || encoding == "1"))
            return known({both, set.euc, encoding == "0" ? Form::kEucLow : Form::kEucHigh});
    // JIS X 0201: Roman and half-width katakana, as Shift JIS's single bytes.
    if (registry.starts_with("JISX0201")) return known({both, "SJIS", Form::kSingleByte});
    // Example: ISO8859 with encoding 2 gives "ISO-8859-2".
    if (registry == "ISO8859") return known({both, "ISO-8859-" + encoding, Form::kBytes});
    // Tries the registry and encoding joined with a dash as an iconv name, such as KOI8-R.
    if (const auto charset = known({both, registry + "-" + encoding, Form::kBytes})) return charset;
    // A vendor's registry, its charset in the encoding: Microsoft-CP1251.
    const bool named = std::any_of(encoding.begin(), encoding.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
    // For Microsoft-CP1251, "MICROSOFT-CP1251" failed above, so this tries "CP1251" alone. An
    // encoding made only of digits gives nothing.
    if (named) return known({both, encoding, Form::kBytes});
    return std::nullopt;
}

std::optional<FontCharset> windows_charset(int charset) {
    static constexpr struct {
        int id;
        const char* iconv;
    } kCharsets[] = {
        {0, "CP1252"},   {77, "MACINTOSH"}, {128, "CP932"},  {129, "CP949"},  {130, "JOHAB"},  {134, "CP936"},
        {136, "BIG5"},   {161, "CP1253"},   {162, "CP1254"}, {163, "CP1258"}, {177, "CP1255"}, {178, "CP1256"},
        {186, "CP1257"}, {204, "CP1251"},   {222, "CP874"},  {238, "CP1250"}, {255, "CP437"},
    };
    // A charset byte that is not in the table gives nothing.
    for (const auto& c : kCharsets)
        if (c.id == charset) return known({c.iconv, c.iconv, FontCharset::Form::kSingleByte});
    return std::nullopt;
}

std::optional<FontCharset> mac_roman_charset() {
    return known({"Mac Roman", "MACINTOSH", FontCharset::Form::kSingleByte});
}

CharsetConverter::CharsetConverter(const FontCharset& charset)
    : charset_(charset),
      to_font_(iconv_open(charset.iconv.c_str(), kUnicodeBytes)),
      to_unicode_(iconv_open(kUnicodeBytes, charset.iconv.c_str())) {
    if (to_font_ == kNotOpen || to_unicode_ == kNotOpen) {
        // errno is saved before iconv_close can change it. The descriptor that did open is closed
        // before fatal ends the run.
        const int error = errno;
        if (to_font_ != kNotOpen) iconv_close(to_font_);
        if (to_unicode_ != kNotOpen) iconv_close(to_unicode_);
        fatal("iconv cannot convert to " + charset.iconv + ": " + std::strerror(error));
    }
}

CharsetConverter::~CharsetConverter() {
    iconv_close(to_font_);
    iconv_close(to_unicode_);
}

std::optional<std::uint32_t> CharsetConverter::to_font(std::uint32_t unicode) {
    using Form = FontCharset::Form;
    // Example: U+00E9 becomes e9 00 00 00.
    const std::uint8_t in[4] = {static_cast<std::uint8_t>(unicode), static_cast<std::uint8_t>(unicode >> 8),
                                static_cast<std::uint8_t>(unicode >> 16), static_cast<std::uint8_t>(unicode >> 24)};
    std::uint8_t out[8];
    const auto n = convert(to_font_, in, sizeof in, out, sizeof out);
    if (!n) return std::nullopt;
    switch (charset_.form) {
    case Form::kSingleByte:
        if (*n != 1) return std::nullopt;
        return out[0];
    case Form::kEucLow:
    case Form::kEucHigh:
        // Example: EUC-JP a4 a2 gives a4a2 for kEucHigh, and a4a2 & 7f7f = 2422 for kEucLow.
        if (*n != 2 || out[0] < 0xa1 || out[1] < 0xa1) return std::nullopt;
        return static_cast<std::uint32_t>(out[0] << 8 | out[1]) & (charset_.form == Form::kEucLow ? 0x7f7fu : 0xffffu);
    case Form::kBytes:
        if (*n == 1) return out[0];
        // Two bytes read as one big-endian number: BIG5 a1 40 gives a140.
        if (*n == 2) return static_cast<std::uint32_t>(out[0] << 8 | out[1]);
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> CharsetConverter::to_unicode(std::uint32_t font_code) {
    using Form = FontCharset::Form;
    std::uint8_t in[2];
    std::size_t size = 0;
    if (charset_.form == Form::kEucLow || charset_.form == Form::kEucHigh) {
        if (font_code > 0xffff) return std::nullopt;
        // Setting the high bits turns both 2422 and a4a2 into a4 a2.
        in[0] = static_cast<std::uint8_t>(font_code >> 8 | 0x80), in[1] = static_cast<std::uint8_t>(font_code | 0x80);
        size = 2;
    } else if (font_code <= 0xff) {
        // One byte holds codes up to ff. Larger codes are accepted only in the kBytes form.
        in[0] = static_cast<std::uint8_t>(font_code), size = 1;
    } else if (font_code <= 0xffff && charset_.form == Form::kBytes) {
        in[0] = static_cast<std::uint8_t>(font_code >> 8), in[1] = static_cast<std::uint8_t>(font_code), size = 2;
    } else {
        return std::nullopt;
    }
    std::uint8_t out[16];
    const auto n = convert(to_unicode_, in, size, out, sizeof out);
    // Exactly four bytes are required, so a code that converts to several code points gives
    // nothing.
    if (!n || *n != 4) return std::nullopt;
    return le32(out);
}

}  // namespace sheetcut
