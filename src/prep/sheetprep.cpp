#include "prep/sheetprep.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cmdline/cmdline.h"
#include "diag/diag.h"
#include "output/output.h"
#include "prep/freetype.h"
#include "prep/gif.h"
#include "prep/gzip.h"
#include "prep/netpbm.h"
#include "prep/png.h"
#include "prep/psf.h"

#ifndef SHEETCUT_VERSION
#define SHEETCUT_VERSION "unknown"
#endif

namespace sheetcut {
namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic, std::size_t at = 0) {
    return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

bool is_bmp(std::span<const std::uint8_t> bytes) {
    return starts_with(bytes, "BM");
}

bool is_picture(std::span<const std::uint8_t> bytes) {
    return is_png(bytes) || is_bmp(bytes) || is_gif(bytes) || is_netpbm(bytes);
}

// How a font of a kind sheetprep reads may begin, and its kind for the
// guess of a file no reader takes (none for Apple's "typ1", which is
// never named).
struct FontStart {
    std::string_view magic;
    const char* name;
};

constexpr FontStart kFontStarts[] = {
    {std::string_view("\x36\x04", 2), "PSF font"},
    {std::string_view("\x72\xb5\x4a\x86", 4), "PSF font"},
    {"STARTFONT", "BDF font"},
    {std::string_view("\1fcp", 4), "PCF font"},
    {std::string_view("\0\1\0\0", 4), "TrueType font"},
    {"true", "TrueType font"},
    {"typ1", nullptr},
    {"OTTO", "OpenType font"},
    {"ttcf", "TrueType collection font"},
    {"wOFF", "WOFF font"},
    {"wOF2", "WOFF2 font"},
    // An executable holding FNT resources, or a bare FNT of version 2 or 3.
    {"MZ", "Windows FON font"},
    {std::string_view("\0\2", 2), "Windows FNT font"},
    {std::string_view("\0\3", 2), "Windows FNT font"},
};

bool is_font_start(std::span<const std::uint8_t> b) {
    return std::any_of(std::begin(kFontStarts), std::end(kFontStarts),
                       [&](const FontStart& f) { return starts_with(b, f.magic); });
}

// The one rule that tells, from its first bytes, whether the input is
// worth reading on: a picture, a font or gzip. Anything else is refused
// there, and a stream is not read to its end for nothing.
bool known_start(std::span<const std::uint8_t> first) {
    // compress(1)'s .Z is read on, to be refused by name once it is whole.
    return is_picture(first) || is_font_start(first) || is_gzip(first) || is_compress(first);
}

// Enough of the start for known_start and guess_format.
constexpr std::size_t kStartBytes = 32;

// Why the input is not read, with the guess at what it is and how to go
// on; input is the path as given, for the command that converts it.
[[noreturn]] void refuse(std::span<const std::uint8_t> bytes, const std::string& input) {
    if (bytes.empty()) fatal("empty, not a picture or a font");
    const std::string guess = guess_format(bytes);
    if (guess.ends_with(" font"))
        fatal("seems to be a " + guess + " by its first bytes, but no font reader takes it: damaged or cut short?");
    fatal("not a picture or font sheetprep reads" + (guess.empty() ? "" : " (" + guess + "?)") +
          "; it reads PNG, BMP, GIF and netpbm pictures and PSF, BDF, PCF, TrueType, OpenType and Windows FNT "
          "fonts. Convert a picture first, for example to PNG with ImageMagick: convert " +
          (input == "-" ? std::string("FILE") : shell_quote(input)) + " picture.png");
}

// Reads the whole input, up to the limit, once its start is known.
std::vector<std::uint8_t> read_input(const std::string& path, const std::string& name) {
    const bool standard = path == "-";
    // Standard input is read, not owned: it stays open.
    const Descriptor file(standard ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const int fd = standard ? 0 : file.get();
    if (fd < 0) fatal_io(name);
    return read_whole(fd, name,
                      {kMaxInputBytes, "larger than 2147483647 bytes, more than any picture read here", kStartBytes,
                       [&](std::span<const std::uint8_t> start) {
                           if (!known_start(start)) refuse(start, path);
                       }});
}

// The sheet the input makes, by what the input is.
Prepared prepare(std::vector<std::uint8_t> bytes, const PrepOptions& o, const SheetName& name) {
    bytes = unpack_layers(std::move(bytes), kMaxUnpackedBytes);
    if (!known_start(bytes)) refuse(bytes, o.input);
    if (is_picture(bytes)) return prepare_picture(std::move(bytes), o, name);
    if (o.ink_options_given) fatal("-b, -i and -t are for pictures, and this is a font");
    const FontRequest request = o.font_request.value_or(FontRequest{});
    check_code_range(request.first, request.last);
    const std::unique_ptr<FontSource> font = is_psf(bytes) ? open_psf(bytes, request.first, request.last)
                                                           : open_with_freetype(bytes, request, kMaxUnpackedBytes);
    if (!font) refuse(bytes, o.input);
    return prepare_font(*font, request, o, name);
}

void prep(int argc, char** argv) {
    const PrepOptions o = parse_prep_options(argc, argv);
    const std::string name = o.input == "-" ? "standard input" : named(o.input);
    // The sheet itself may go to standard output; the words then go to
    // standard error.
    const auto held = held_descriptor(o.output);
    const bool to_stdout = o.output == "-" || (held && *held == 1);
    std::FILE* words = to_stdout ? stderr : stdout;
    const std::string output = o.output == "-" ? "/dev/stdout" : o.output;
    const SheetName sheet_name{to_stdout ? "standard output" : o.output, to_stdout ? "SHEET" : shell_quote(o.output)};

    Prepared made;
    about(name, [&] { made = prepare(read_input(o.input, name), o, sheet_name); });
    std::fputs(made.report.c_str(), words);
    for (const std::string& warning : made.warnings) warn(name, warning);
    about(named(output), [&] {
        write_output_file(output, made.sheet.bytes.data(), static_cast<std::int64_t>(made.sheet.bytes.size()));
    });
    std::fputs(made.summary.c_str(), words);
    if (std::fflush(words) != 0) fatal_io(words == stdout ? "standard output" : "standard error");
}

}  // namespace

std::string guess_format(std::span<const std::uint8_t> b) {
    using namespace std::literals;
    static constexpr struct {
        std::string_view magic;
        std::size_t at;
        const char* name;
    } kKnown[] = {
        {"\xff\xd8\xff"sv, 0, "JPEG"},
        {"GIF8"sv, 0, "GIF"},
        {"II*\0"sv, 0, "TIFF"},
        {"MM\0*"sv, 0, "TIFF"},
        {"WEBP"sv, 8, "WebP"},
        {"\0\0\1\0"sv, 0, "Windows icon"},
        {"\0\0\2\0"sv, 0, "Windows cursor"},
        {"%PDF"sv, 0, "PDF"},
        {"%!PS"sv, 0, "PostScript"},
        {"8BPS"sv, 0, "Photoshop"},
        {"gimp xcf"sv, 0, "GIMP XCF"},
        {"qoif"sv, 0, "QOI"},
        {"farbfeld"sv, 0, "farbfeld"},
        {"\x1f\x8b"sv, 0, "gzip"},
        {"<?xml"sv, 0, "XML or SVG"},
        {"<svg"sv, 0, "SVG"},
        {"/* XPM */"sv, 0, "XPM"},
        {"#define "sv, 0, "XBM"},
        {"ftypavif"sv, 4, "AVIF"},
        {"ftyphei"sv, 4, "HEIF"},
        {"ftypmif1"sv, 4, "HEIF"},
        {"\xff\x0a"sv, 0, "JPEG XL"},
        {"\0\0\0\x0cJXL "sv, 0, "JPEG XL"},
        {"\0\0\0\x0cjP  "sv, 0, "JPEG 2000"},
        {"\x59\xa6\x6a\x95"sv, 0, "Sun raster"},
        {"\x01\xda"sv, 0, "SGI"},
        {"DDS "sv, 0, "DirectDraw surface"},
        {"PF\n"sv, 0, "PFM"},
        {"Pf\n"sv, 0, "PFM"},
        {"FF\1\x20"sv, 0, "sheetcut font"},
    };
    // TGA has no mark at its start: a colour map flag, an image type, a
    // size and a pixel depth that fit (before the icons, whose start a
    // TGA's may share).
    auto one_of = [](std::uint8_t v, std::initializer_list<std::uint8_t> set) {
        return std::find(set.begin(), set.end(), v) != set.end();
    };
    if (b.size() >= 18 && b[1] <= 1 && one_of(b[2], {1, 2, 3, 9, 10, 11}) && one_of(b[16], {8, 15, 16, 24, 32}) &&
        (b[12] | b[13]) != 0 && (b[14] | b[15]) != 0)
        return "TGA";
    for (const auto& k : kKnown)
        if (starts_with(b, k.magic, k.at)) return k.name;
    for (const FontStart& f : kFontStarts)
        if (f.name != nullptr && starts_with(b, f.magic)) return f.name;
    // PCX: a 0x0a mark, a version, RLE encoding 1, and a depth.
    if (b.size() >= 4 && b[0] == 0x0a && b[1] <= 5 && b[1] != 1 && b[2] == 1 &&
        (b[3] == 1 || b[3] == 2 || b[3] == 4 || b[3] == 8))
        return "PCX";
    return "";
}

Picture decode_picture(std::span<const std::uint8_t> bytes, const PictureLimits& limits) {
    if (is_png(bytes)) return decode_png(bytes, limits);
    if (is_bmp(bytes)) return decode_bmp(bytes, limits);
    if (is_gif(bytes)) return decode_gif(bytes, limits);
    if (is_netpbm(bytes)) return decode_netpbm(bytes, limits);
    refuse(bytes, "-");
}

int run_sheetprep(int argc, char** argv) {
    set_program_name("sheetprep");
    if (run_reported(open_standard_descriptors) != 0) return 1;
    const bool help = asks_for("--help", argc, argv);
    if (help || asks_for("--version", argc, argv)) {
        std::fputs(help ? prep_usage_text().c_str() : "sheetprep " SHEETCUT_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    return run_reported([&] { prep(argc, argv); });
}

}  // namespace sheetcut
