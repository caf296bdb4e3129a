#include "prep/sheetprep.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cmdline/cmdline.h"
#include "diag/diag.h"
#include "output/output.h"
#include "prep/freetype.h"
#include "prep/gzip.h"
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

bool is_picture(std::span<const std::uint8_t> bytes) {
    return is_png(bytes) || starts_with(bytes, "BM");
}

std::string guess_suffix(std::span<const std::uint8_t> bytes) {
    const std::string guess = guess_format(bytes);
    return guess.empty() ? "" : " (" + guess + "?)";
}

// Reads the whole input, up to the limit.
std::vector<std::uint8_t> read_input(const std::string& path, const std::string& name) {
    const bool standard = path == "-";
    // Standard input is read, not owned: it stays open.
    const Descriptor file(standard ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const int fd = standard ? 0 : file.get();
    if (fd < 0) fatal_io(name);
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fatal_io(name);
        if (n == 0) return bytes;
        if (static_cast<std::int64_t>(bytes.size()) + n > kMaxInputBytes)
            fatal("%s: larger than 2147483647 bytes, more than any picture read here", name);
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

// The sheet the input makes, by what the input is.
Prepared prepare(std::vector<std::uint8_t> bytes, const PrepOptions& o, const SheetName& name) {
    if (bytes.empty()) fatal("empty, not a PNG or BMP image, nor a font");
    bytes = unpack_layers(std::move(bytes), kMaxUnpackedBytes);
    if (is_picture(bytes)) return prepare_picture(std::move(bytes), o, name);
    if (o.ink_options_given) fatal("-b, -i and -t are for pictures, and this is a font");
    const FontRequest request = o.font_request.value_or(FontRequest{});
    check_code_range(request.first, request.last);
    const std::unique_ptr<FontSource> font = is_psf(bytes) ? open_psf(bytes, request.first, request.last)
                                                           : open_with_freetype(bytes, request, kMaxUnpackedBytes);
    if (!font) fatal("not a PNG or BMP image, nor a font sheetprep reads" + guess_suffix(bytes));
    return prepare_font(*font, request, o, name);
}

void prep(int argc, char** argv) {
    const PrepOptions o = parse_prep_options(argc, argv);
    const std::string name = o.input == "-" ? "standard input" : o.input;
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
    write_output_file(output, made.sheet.bytes.data(), static_cast<std::int64_t>(made.sheet.bytes.size()));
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
        {"\xff\xd8\xff"sv, 0, "JPEG"},        {"GIF8"sv, 0, "GIF"},           {"II*\0"sv, 0, "TIFF"},
        {"MM\0*"sv, 0, "TIFF"},               {"WEBP"sv, 8, "WebP"},          {"\0\0\1\0"sv, 0, "Windows icon"},
        {"%PDF"sv, 0, "PDF"},                 {"8BPS"sv, 0, "Photoshop"},     {"gimp xcf"sv, 0, "GIMP XCF"},
        {"qoif"sv, 0, "QOI"},                 {"farbfeld"sv, 0, "farbfeld"},  {"\x1f\x8b"sv, 0, "gzip"},
        {"<?xml"sv, 0, "XML or SVG"},         {"<svg"sv, 0, "SVG"},           {"\x36\x04"sv, 0, "PSF font"},
        {"\x72\xb5\x4a\x86"sv, 0, "PSF font"}, {"STARTFONT"sv, 0, "BDF font"}, {"\1fcp"sv, 0, "PCF font"},
        {"\0\1\0\0"sv, 0, "TrueType font"},   {"OTTO"sv, 0, "OpenType font"}, {"FF\1\x20"sv, 0, "sheetcut font"},
    };
    for (const auto& k : kKnown)
        if (starts_with(b, k.magic, k.at)) return k.name;
    if (b.size() >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7' && std::isspace(b[2])) return "PNM";
    return "";
}

Picture decode_picture(std::span<const std::uint8_t> bytes, const PictureLimits& limits) {
    if (is_png(bytes)) return decode_png(bytes, limits);
    if (starts_with(bytes, "BM")) return decode_bmp(bytes, limits);
    if (bytes.empty()) fatal("empty, not a PNG or BMP image");
    fatal("not a PNG or BMP image" + guess_suffix(bytes));
}

int run_sheetprep(int argc, char** argv) {
    set_program_name("sheetprep");
    const bool help = asks_for("--help", argc, argv);
    if (help || asks_for("--version", argc, argv)) {
        std::fputs(help ? prep_usage_text().c_str() : "sheetprep " SHEETCUT_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    return run_reported([&] { prep(argc, argv); });
}

}  // namespace sheetcut
