/*
 * Runs fontdump. parse_dump_options reads the arguments into DumpOptions and refuses letters that
 * do not go together. dump then reads the font file and hands it to one of the C source, sheet,
 * text, chart or plain listing paths, and run_fontdump returns the status run_reported gives for
 * all of it. The sheet helpers work together: draw_sheet prints the command built by
 * sheetcut_options and uses blank_width and untrimmed_glyphs to warn where that command cannot
 * rebuild the font as it is.
 */
#include "dump/fontdump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "cmdline/cmdline.h"
#include "diag/diag.h"
#include "dump/c_source.h"
#include "dump/chart.h"
#include "dump/png_write.h"
#include "dump/text_layout.h"
#include "output/output.h"

namespace sheetcut {
namespace {

const OptionTable kOptions{
    "Usage: fontdump [-H] [-c code] font-file\n"
    "       fontdump -b sheet.bmp [-w cells] font-file\n"
    "       fontdump -o chart.png [-w cells] [-x scale] font-file\n"
    "       fontdump -t text [-o text.png [-x scale]] font-file\n"
    "       fontdump -T file [-o text.png [-x scale]] font-file\n"
    "       fontdump -C name font-file\n",
    {
        {'H', nullptr, "show the header alone"},
        {'c', "code", "show the glyph of one code (in hex)"},
        {'b', "file", "write the glyphs into an 8-bit BMP sheet"},
        {'w', "n", "cells per row of the sheet or chart (default " + std::to_string(kSheetCellsPerRow) + ")"},
        {'o', "file", "write a PNG: the text's picture, or a chart of the glyphs"},
        {'x', "n", "pixels a side for each font pixel of the PNG (1 to " + std::to_string(kMaxScale) +
                       ", default " + std::to_string(kDefaultScale) + ")"},
        {'t', "text", "draw the text as a device lays it out"},
        {'T', "file", "draw the text of a file (- for standard input)"},
        {'C', "name", "print the font file as C source, an array called name"},
    },
    16,
    "",
};

// The kinds of run, each chosen by a letter (the first of the table that
// is given; none for the last), and the letters each takes.
constexpr struct {
    char chooser;
    std::string_view takes;
} kRuns[] = {{'C', "C"}, {'b', "bw"}, {'t', "tox"}, {'T', "Tox"}, {'o', "owx"}, {0, "Hc"}};

// Text longer than this is refused: a page is a few kilobytes.
constexpr std::int64_t kMaxTextBytes = std::int64_t{16} << 20;

// The font's name, its control bytes as \xhh.
std::string shown_name(const FontFile& f) {
    std::string name;
    // char may be signed, so a byte of 0x80 or more tests below 0x20 and is escaped. The & 0xff
    // keeps %02x from printing it sign-extended.
    for (const char c : f.name) name += c >= 0x20 && c < 0x7f ? std::string(1, c) : strprintf("\\x%02x", c & 0xff);
    return name;
}

[[noreturn]] void usage() {
    fail_usage(kOptions.usage_text());
}

void write_stdout(const std::string& text) {
    // Write errors are not checked here; flush_stdout's ferror test catches them at the end.
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void flush_stdout() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) fatal_io("standard output");
}

// The text of a file, or of standard input for "-", named name.
std::string read_text(const std::string& path, const std::string& name) {
    // "-" reads a duplicate of standard input's descriptor, so both cases go through one
    // Descriptor.
    const Descriptor file(path == "-" ? ::dup(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) fatal_io(name);
    // read_whole gets the size limit together with the message to give for text past it.
    const std::vector<std::uint8_t> text =
        read_whole(file.get(), name, {kMaxTextBytes, strprintf("more than the %" PRId64 " bytes of text fontdump draws", kMaxTextBytes)});
    return {text.begin(), text.end()};
}

// Draws the font back into a sheet at sheet_path and prints the sheetcut
// command that turns the sheet into the same font.
void draw_sheet(const FontFile& font, const std::string& path, const std::string& sheet_path, int per_row) {
    std::vector<std::uint8_t> sheet;
    // The whole sheet is built before the file is written.
    about(path, [&] { sheet = sheet_bmp(font, per_row); });
    about(named(sheet_path), [&] { write_output_file(sheet_path, sheet.data(), static_cast<std::int64_t>(sheet.size())); });
    write_stdout(strprintf("%s: %" PRId64 " glyphs, %" PRId64 " to a row\n", sheet_path.c_str(), font.count,
                           std::min<std::int64_t>(per_row, font.count)));
    write_stdout("sheetcut " + sheetcut_options(font) + " " + shell_quote(sheet_path) + " FONT\n");
    // Only a 3-byte name reaches the command (see sheetcut_options), so any other non-empty name
    // is warned about as left out.
    if (!font.name.empty() && font.name.size() != 3)
        warn(path, strprintf("the name %s is not 3 bytes, as sheetcut's -n takes it; the command leaves it out",
                             shown_name(font).c_str()));
    // blank_width is empty only when blank glyphs disagree; sheetcut_options then passes -p0.
    if (font.proportional && !blank_width(font))
        warn(path, "blank glyphs have different widths; sheetcut gives them all the -p width");
    if (const std::int64_t n = untrimmed_glyphs(font))
        warn(path, strprintf("%" PRId64 " glyph%s blank columns at the edge of %s width; sheetcut trims them", n,
                             n == 1 ? " has" : "s have", n == 1 ? "its" : "their"));
}

void show(const FontFile& font, const DumpOptions& o) {
    if (o.code) {
        // For example, start code 0x20 and -c 41 give index 0x21. Codes below the start give a
        // negative index and fail.
        const std::int64_t index = *o.code - font.start_code;
        if (index < 0 || index >= font.count) fatalf("no glyph for code %llx", *o.code);
        // With -c, -H puts the header and a blank line before the one glyph. Without -c, -H stops
        // after the header.
        if (o.header_only) write_stdout(header_text(font) + "\n");
        write_stdout(glyph_text(font, index));
        return;
    }
    write_stdout(header_text(font));
    if (o.header_only) return;
    write_stdout("\n");
    for (std::int64_t i = 0; i < font.count; ++i) write_stdout(glyph_text(font, i));
}

// Writes canvas to path as a PNG, whole or not at all. Nothing else goes to
// standard output, so that path may be /dev/stdout.
void write_png(const std::string& path, const Canvas& canvas, int scale) {
    std::vector<std::uint8_t> png;
    about(named(path), [&] {
        png = encode_png(canvas, scale);
        write_output_file(path, png.data(), static_cast<std::int64_t>(png.size()));
    });
}

// Draws the text on standard output, or into a PNG; lists the characters
// the font cannot draw, and then fails.
void draw_text(const FontFile& font, const DumpOptions& o) {
    // name stays empty for -t text, which has no file to name in the warnings.
    const std::string name = !o.text_path ? "" : *o.text_path == "-" ? "standard input" : named(*o.text_path);
    const TextLayout layout = lay_out_text(font, o.text ? *o.text : read_text(*o.text_path, name));
    if (o.png_path) {
        write_png(*o.png_path, layout.picture, o.scale);
    } else {
        write_stdout(terminal_text(layout.picture));
    }
    // The picture, then what is wrong with it.
    flush_stdout();
    // Each distinct undrawable character is listed once, at its first line and column.
    for (const MissingCharacter& m : layout.missing) warn(name, missing_text(font, m));
    // Any missing character makes the run fail, after the picture has been shown or written.
    if (const std::size_t n = layout.missing.size())
        fatalf("%zu character%s of the text cannot be drawn", n, n == 1 ? "" : "s");
}

void dump(int argc, char** argv) {
    const DumpOptions o = parse_dump_options(argc, argv);
    const std::string name = named(o.font_path);
    FontFile font;
    about(name, [&] { font = read_font_file(o.font_path); });
    about(name, [&] {
        // The branches follow kRuns' order, so -o given with -t or -T names the text's PNG, and
        // only -o alone draws a chart.
        if (o.c_name) {
            write_stdout(c_source(font, *o.c_name));
        } else if (o.sheet_path) {
            draw_sheet(font, name, *o.sheet_path, o.per_row);
        } else if (o.text || o.text_path) {
            draw_text(font, o);
        } else if (o.png_path) {
            write_png(*o.png_path, draw_chart(font, o.per_row), o.scale);
        } else {
            show(font, o);
        }
    });
    // A final check that everything written to standard output got there.
    flush_stdout();
}

}  // namespace

DumpOptions parse_dump_options(int argc, char** argv) {
    const Arguments args = scan_arguments(kOptions, argc, argv);
    DumpOptions o;
    std::string given;
    std::optional<std::string> code_text;
    // Decimal only, from 1 to high; anything else, 0 included, is a usage error.
    auto number = [](const std::string& text, long long high) {
        const auto n = parse_number(text, 10, 1, high);
        if (!n) usage();
        return static_cast<int>(*n);
    };
    for (const GivenOption& option : args.options) {
        // Letters are collected in the order given, repeats included, for the kRuns check below.
        given += option.letter;
        switch (option.letter) {
        case 'H': o.header_only = true; break;
        case 'c': code_text = option.value; break;
        case 'b': o.sheet_path = option.value; break;
        case 'w': o.per_row = number(option.value, 65536); break;
        case 'o': o.png_path = option.value; break;
        case 'x': o.scale = number(option.value, kMaxScale); break;
        case 't': o.text = option.value; break;
        case 'T': o.text_path = option.value; break;
        case 'C':
            // Checked here, so a bad array name fails as usage before the font is read.
            if (!is_c_identifier(option.value)) usage();
            o.c_name = option.value;
            break;
        }
    }
    // Exactly one operand, the font file.
    if (args.operands.size() != 1) usage();
    // Picks the first run whose chooser letter was given, or the last run when none was, and
    // refuses any given letter outside its takes. For example, -t hi -w 8 picks 't' and fails on
    // 'w'.
    for (const auto& run : kRuns) {
        if (run.chooser != 0 && given.find(run.chooser) == std::string::npos) continue;
        if (given.find_first_not_of(run.takes) != std::string::npos) usage();
        break;
    }
    // kRuns lets -t and -T take x, so this catches -x with no PNG to scale, as in -t text -x 2.
    if (given.find('x') != std::string::npos && !o.png_path) usage();
    if (code_text) {
        // Parsed only after the combination checks: hex, 0 to 2^62. For example, "41" is code
        // 0x41.
        o.code = parse_number(*code_text, 16, 0, std::int64_t{1} << 62);
        if (!o.code) usage();
    }
    o.font_path = args.operands[0];
    return o;
}

std::string header_text(const FontFile& f) {
    // Codes print in bare hex, the form -c reads back.
    return strprintf("name: %s\n", f.name.empty() ? "(none)" : shown_name(f).c_str()) +
           strprintf("kind: %s\n", f.proportional ? "proportional" : "fixed-width") +
           strprintf("width: %d\nheight: %d\ngap: %d,%d\n", f.width, f.height, f.gap_x, f.gap_y) +
           strprintf("glyph size: %d %s\n", f.glyph_size, f.proportional ? "bytes" : "bits") +
           strprintf("codes: %x-%x\ncct index: %d\nglyphs: %" PRId64 "\n", f.start_code, f.end_code, f.cct_index,
                  f.count);
}

std::string glyph_text(const FontFile& f, std::int64_t i) {
    const int w = f.glyph_width(i);
    std::string text = strprintf("code %" PRIx64, f.start_code + i);
    if (f.proportional) text += strprintf(" width %d", w);
    text += '\n';
    for (int y = 0; y < f.height; ++y) {
        // Each line is exactly as long as glyph_width gives, trailing background included.
        for (int x = 0; x < w; ++x) text += f.ink(i, x, y) ? 'o' : ' ';
        text += '\n';
    }
    return text + '\n';
}

std::vector<std::uint8_t> sheet_bmp(const FontFile& f, int per_row) {
    if (f.count == 0) fatal("no glyphs to draw");
    // For example, 95 glyphs at 16 to a row with 8 x 16 cells give 16 columns, 6 rows and a 128 x
    // 96 sheet.
    const std::int64_t columns = std::min<std::int64_t>(per_row, f.count);
    const std::int64_t rows = (f.count + columns - 1) / columns;
    const std::int64_t sheet_w = columns * f.width, sheet_h = rows * f.height;
    // Checked before make_sheet allocates: the sheet's pixel bytes must fit in a signed 32-bit
    // size.
    if (sheet_pixel_bytes(sheet_w, sheet_h) > INT32_MAX) fatal("too many glyphs for one sheet");
    SheetBmp sheet = make_sheet(sheet_w, sheet_h);
    for (std::int64_t i = 0; i < f.count; ++i) {
        // Every cell is f.width wide whatever the glyph's own width. In the sheet above, glyph 17
        // starts at (8, 16).
        const std::int64_t left = i % columns * f.width, top = i / columns * f.height;
        const int w = f.glyph_width(i);
        for (int y = 0; y < f.height; ++y) {
            std::uint8_t* row = sheet.row(top + y) + left;
            // Index 1 is ink and 0 background, matching the sheet's palette.
            for (int x = 0; x < w; ++x) row[x] = f.ink(i, x, y) ? 1 : 0;
        }
    }
    return std::move(sheet.bytes);
}

std::optional<int> blank_width(const FontFile& f) {
    std::optional<int> found;
    for (std::int64_t i = 0; i < f.count; ++i) {
        const int w = f.glyph_width(i);
        // Blank as sheetcut sees the cell: no ink in the glyph's own pixels,
        // whatever bits the rest of its record holds.
        bool blank = true;
        for (int y = 0; y < f.height && blank; ++y)
            for (int x = 0; x < w && blank; ++x) blank = !f.ink(i, x, y);
        if (!blank) continue;
        // For example, blank glyphs of widths 4 and 4 give 4, while widths 4 and 5 give nothing.
        if (found && w != *found) return std::nullopt;
        found = w;
    }
    // A font without blank glyphs gives 0.
    return found.value_or(0);
}

std::int64_t untrimmed_glyphs(const FontFile& f) {
    if (!f.proportional) return 0;
    std::int64_t n = 0;
    for (std::int64_t i = 0; i < f.count; ++i) {
        const int w = f.glyph_width(i);
        bool first = false, last = false, any = false;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < w; ++x)
                if (f.ink(i, x, y)) any = true, first = first || x == 0, last = last || x == w - 1;
        n += any && !(first && last);
    }
    return n;
}

std::string sheetcut_options(const FontFile& f) {
    // Sizes print in decimal; codes and count - 1 print in hex.
    std::string options = strprintf("-s%d,%d -c%x,%x -o0,%" PRIx64, f.width, f.height, f.start_code, f.end_code,
                                 f.count - 1);
    if (f.gap_x != 0 || f.gap_y != 0) options += strprintf(" -g%d,%d", f.gap_x, f.gap_y);
    // shell_quote keeps a name with spaces or quotes as one word.
    if (f.name.size() == 3) options += " -n" + shell_quote(f.name);
    if (f.cct_index != 0) options += strprintf(" -t%d", f.cct_index);
    // -p0 when blank glyphs disagree; draw_sheet warns of that case.
    if (f.proportional) options += strprintf(" -p%d", blank_width(f).value_or(0));
    return options;
}

int run_fontdump(int argc, char** argv) {
    set_program_name("fontdump");
    // The standard descriptors are opened before anything writes to them; a failure there gives
    // status 1.
    if (run_reported(open_standard_descriptors) != 0) return 1;
    // --help is answered before any parsing: the usage on standard output, with status 0 when the
    // flush succeeds.
    if (asks_for("--help", argc, argv)) {
        write_stdout(kOptions.usage_text());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    return run_reported([&] { dump(argc, argv); });
}

}  // namespace sheetcut
