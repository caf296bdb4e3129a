/*
 * Turns sheetprep's arguments into PrepOptions: scan_arguments splits them by the one option
 * table, which also gives the usage block, and each option's value is then parsed and checked. Any
 * value that fails, or a count of operands other than two, ends the run with the usage block.
 */
#include "prep/options.h"

#include <cstring>

#include "cmdline/cmdline.h"
#include "diag/diag.h"

namespace sheetcut {
namespace {

const OptionTable kOptions{
    "Usage: sheetprep [-iv] [-b RRGGBB] [-t percent] [-s W,H] picture out.bmp\n"
    "       sheetprep [-v] [-c S,E] [-z PX] [-s W,H] [-w N] font out.bmp\n",
    {
        {'b', "RRGGBB", "the page colour, in hex (default: the most common colour, or\ntransparent)"},
        {'i', nullptr, "invert: ink becomes background and background ink"},
        {'t', "percent",
         "split point: ink differs from the page by at least this\npercentage of the largest difference "
         "(default " + std::to_string(kDefaultSplit) + ",\nor chosen for anti-aliased text)"},
        {'s', "W,H",
         "check that the picture divides into cells of W x H pixels and\nprint the sheetcut command that cuts "
         "them; for a font, force the cell"},
        {'c', "S,E", strprintf("the codes to draw, in hex (default %x,%x)", kDefaultFirstCode, kDefaultLastCode)},
        {'z', "PX", "an outline font's pixel size, or a bitmap font's strike"},
        {'w', "N",
         "cells to a row of a font's sheet (default " + std::to_string(kSheetCellsPerRow) +
             ", or more where the\nsheet would be too tall)"},
        {'v', nullptr, "report what was read and decided"},
    },
    24,
    "A picture is a PNG, BMP, GIF or netpbm; a font is PSF, TrueType, OpenType,\n"
    "BDF, PCF or Windows FNT, gzip-compressed or not; - reads standard input.\n",
};

// Ends the run through fail_usage with the same text that --help prints.
[[noreturn]] void usage() {
    fail_usage(kOptions.usage_text());
}

// A value of the option, or the usage block.
template <typename T>
T or_usage(std::optional<T> value) {
    if (!value) usage();
    return *value;
}

// Takes an optional leading '#' and exactly six hex digits, and the digit check leaves nothing
// else for parse_number to see. For example, "#ff8000" gives red 255, green 128, blue 0, and alpha
// is always 255.
std::optional<Rgba> parse_colour(std::string_view text) {
    if (!text.empty() && text[0] == '#') text.remove_prefix(1);
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
        return std::nullopt;
    const auto v = parse_number(text, 16, 0, 0xffffff);
    if (!v) return std::nullopt;
    return Rgba{static_cast<std::uint8_t>(*v >> 16), static_cast<std::uint8_t>(*v >> 8),
                static_cast<std::uint8_t>(*v), 255};
}

// "A,B", both numbers within low..high, A not above B when ordered.
std::optional<std::pair<long long, long long>> parse_pair(std::string_view text, int base, long long low,
                                                          long long high, bool ordered) {
    // Splits at the first comma. With ordered set, "7f,20" is refused because 0x7f is above 0x20,
    // while "20,7f" gives the pair {0x20, 0x7f}.
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto a = parse_number(text.substr(0, comma), base, low, high);
    const auto b = parse_number(text.substr(comma + 1), base, low, high);
    if (!a || !b || (ordered && *a > *b)) return std::nullopt;
    return std::pair{*a, *b};
}

}  // namespace

std::string prep_usage_text() {
    return kOptions.usage_text();
}

PrepOptions parse_prep_options(int argc, char** argv) {
    const Arguments args = scan_arguments(kOptions, argc, argv);
    PrepOptions o;
    // Options are applied in the order given, so a repeated option overwrites the earlier value.
    for (const GivenOption& given : args.options) {
        const char letter = given.letter;
        // Marks options that suit only pictures, so prepare can refuse them once the input turns
        // out to be a font.
        if (letter == 'b' || letter == 'i' || letter == 't') o.ink_options_given = true;
        // Creates a default FontRequest before the switch, so the 'c' and 'z' cases can write
        // through font_request. A lone -w also creates it, which marks the run as a font request,
        // though its value goes to per_row.
        if ((letter == 'c' || letter == 'z' || letter == 'w') && !o.font_request) o.font_request = FontRequest{};
        switch (letter) {
        case 'b': o.ink.background = or_usage(parse_colour(given.value)); break;
        case 'c': {
            // The range 0 to 0xffffffff keeps both codes within std::uint32_t, so the casts below
            // lose nothing.
            const auto codes = or_usage(parse_pair(given.value, 16, 0, 0xffffffff, true));
            o.font_request->first = static_cast<std::uint32_t>(codes.first);
            o.font_request->last = static_cast<std::uint32_t>(codes.second);
            break;
        }
        case 'i': o.ink.invert = true; break;
        case 't': o.ink.split = static_cast<int>(or_usage(parse_number(given.value, 10, 1, 100))); break;
        case 'w': o.per_row = static_cast<int>(or_usage(parse_number(given.value, 10, 1, 65535))); break;
        case 'z': o.font_request->pixel_size = static_cast<int>(or_usage(parse_number(given.value, 10, 1, 1000))); break;
        case 's': {
            // sheetcut takes cells of 1 to 255 pixels a side.
            const auto cell = or_usage(parse_pair(given.value, 10, 1, 255, false));
            o.cell = std::pair{static_cast<int>(cell.first), static_cast<int>(cell.second)};
            break;
        }
        case 'v': o.verbose = true; break;
        }
    }
    // Exactly two operands are needed: the input (where "-" means standard input) and the output.
    if (args.operands.size() != 2) usage();
    o.input = args.operands[0];
    o.output = args.operands[1];
    return o;
}

}  // namespace sheetcut
