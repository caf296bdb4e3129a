#include "convert/font_file.h"

#include <fcntl.h>

#include <cinttypes>
#include <cstring>

#include "bytes/bytes.h"
#include "diag/diag.h"
#include "output/output.h"

namespace sheetcut {
namespace {

std::int64_t cell_bits(const FontSettings& s) {
    return std::int64_t{s.FontWidth} * s.FontHeight;
}

bool bit(const std::vector<std::uint8_t>& b, std::uint64_t index) {
    return (b[static_cast<std::size_t>(index / 8)] >> (7 - index % 8)) & 1;
}

// Whether the fixed-width area holds ink after its first count glyphs: if it
// does, count cannot be the number sheetcut packed.
bool ink_after(const FontFile& f, std::int64_t count) {
    const auto first = static_cast<std::uint64_t>(count * f.width * f.height);
    const std::uint64_t end = (f.bytes.size() - kHeaderSize) * 8;
    for (std::uint64_t bit_index = first; bit_index < end; ++bit_index)
        if (bit(f.bytes, kHeaderSize * 8 + bit_index)) return true;
    return false;
}

// A fixed-width font does not record its glyph count, and its last byte
// may hold room for more glyphs smaller than 8 bits. The code range settles
// it when its count fills exactly the bytes the file holds and leaves no ink
// after its last glyph; else the count is the most glyphs the bytes hold.
// Either way, sheetcut packs that many glyphs back into the same bytes.
std::int64_t fixed_count(const FontFile& f, std::int64_t area) {
    const std::int64_t cell = std::int64_t{f.width} * f.height;
    const std::int64_t by_codes = std::int64_t{f.end_code} - f.start_code + 1;
    if (by_codes > 0 && (by_codes * cell + 7) / 8 == area && !ink_after(f, by_codes)) return by_codes;
    return area * 8 / cell;
}

void check_records(const FontFile& f) {
    for (std::int64_t i = 0; i < f.count; ++i) {
        const int w = f.glyph_width(i);
        if (w > f.width)
            fatalf("glyph %" PRId64 " (code %" PRIx64 "): width %d exceeds the font width %d", i, f.start_code + i, w,
                   f.width);
    }
}

}  // namespace

std::int64_t record_length(std::int64_t width, std::int64_t height) {
    return (width * height + 7) / 8 + 1;
}

std::int64_t record_length(const FontSettings& s) {
    return record_length(s.FontWidth, s.FontHeight);
}

std::int64_t font_size(const FontSettings& s, std::int32_t count) {
    if (s.proportional()) return kHeaderSize + record_length(s) * count;
    return kHeaderSize + (cell_bits(s) * count + 7) / 8;
}

FontImage make_font_image(const FontSettings& s, std::int32_t count) {
    FontImage font;
    font.fntsize = font_size(s, count);
    if (font.fntsize > kMaxFontSize) fatal("font is too large.");
    font.bytes = map_zeroed(static_cast<std::size_t>(font.fntsize));
    if (!font.bytes) fatal_io("");
    if (s.Verbose) trace("fntsize = %d\n", static_cast<int>(font.fntsize));
    fill_header(s, font.bytes.get());
    return font;
}

void fill_header(const FontSettings& s, std::uint8_t* image) {
    image[FontHeader::magic] = 'F';
    image[FontHeader::magic + 1] = 'F';
    image[FontHeader::version] = 1;
    image[FontHeader::header_size] = static_cast<std::uint8_t>(kHeaderSize);
    // The name up to and including its zero; an empty name is one zero byte.
    const std::size_t name_length = strnlen(s.FontName, sizeof s.FontName - 1);
    std::memcpy(image + FontHeader::name, s.FontName, name_length);
    image[FontHeader::name + name_length] = 0;
    put_le16(image + FontHeader::flags, static_cast<std::uint32_t>(s.Flags));
    const auto glyph_size = s.proportional() ? record_length(s) : cell_bits(s);
    put_le16(image + FontHeader::glyph_size, static_cast<std::uint32_t>(glyph_size));
    image[FontHeader::width] = static_cast<std::uint8_t>(s.FontWidth);
    image[FontHeader::height] = static_cast<std::uint8_t>(s.FontHeight);
    image[FontHeader::gap_x] = static_cast<std::uint8_t>(s.GapX);
    image[FontHeader::gap_y] = static_cast<std::uint8_t>(s.GapY);
    put_le16(image + FontHeader::start_code, static_cast<std::uint32_t>(s.StartCode));
    put_le16(image + FontHeader::end_code, static_cast<std::uint32_t>(s.EndCode));
    image[FontHeader::cct_index] = static_cast<std::uint8_t>(s.CctIndex);
    std::memset(image + FontHeader::reserved, 0, kHeaderSize - FontHeader::reserved);
}

void write_font_file(const std::string& path, const FontImage& font) {
    // The trace comes first when both go to standard output, and a trace
    // that could not be written fails the run before the font is touched.
    trace_out().flush();
    trace_out().check();
    write_output_file(path, font.bytes.get(), font.fntsize);
}

int FontFile::glyph_width(std::int64_t i) const {
    if (!proportional) return width;
    return bytes[static_cast<std::size_t>(kHeaderSize + i * record_length)];
}

bool FontFile::ink(std::int64_t i, int x, int y) const {
    if (!proportional) {
        const std::int64_t cell = std::int64_t{width} * height;
        return bit(bytes, kHeaderSize * 8 + static_cast<std::uint64_t>(i * cell + std::int64_t{y} * width + x));
    }
    const std::uint64_t bitmap = static_cast<std::uint64_t>(kHeaderSize + i * record_length) + 1;
    return bit(bytes, bitmap * 8 + static_cast<std::uint64_t>(y * glyph_width(i) + x));
}

void check_font_header(std::span<const std::uint8_t> b) {
    if (b.size() < kHeaderSize) fatalf("truncated header: %zu bytes of 32", b.size());
    if (b[0] != 'F' || b[1] != 'F') fatal("not a font file: no \"FF\" magic");
    if (b[FontHeader::version] != 1) fatalf("unsupported version %d", b[FontHeader::version]);
    if (b[FontHeader::header_size] != kHeaderSize) fatalf("unsupported header size %d", b[FontHeader::header_size]);
    const int flags = le16(&b[FontHeader::flags]);
    if ((flags & ~FLAG_PROPORTIONAL) != 0) fatalf("unknown flags 0x%04x", flags);
    if (b[FontHeader::width] == 0) fatal("font width is 0");
    if (b[FontHeader::height] == 0) fatal("font height is 0");
}

FontFile parse_font(std::vector<std::uint8_t> bytes) {
    check_font_header(bytes);
    FontFile f;
    f.bytes = std::move(bytes);
    const auto& b = f.bytes;
    for (int i = 0; i < 3 && b[static_cast<std::size_t>(FontHeader::name + i)] != 0; ++i)
        f.name.push_back(static_cast<char>(b[static_cast<std::size_t>(FontHeader::name + i)]));
    f.proportional = (le16(&b[FontHeader::flags]) & FLAG_PROPORTIONAL) != 0;
    f.width = b[FontHeader::width];
    f.height = b[FontHeader::height];
    f.gap_x = b[FontHeader::gap_x];
    f.gap_y = b[FontHeader::gap_y];
    f.glyph_size = le16(&b[FontHeader::glyph_size]);
    f.start_code = le16(&b[FontHeader::start_code]);
    f.end_code = le16(&b[FontHeader::end_code]);
    f.cct_index = b[FontHeader::cct_index];

    const std::int64_t cell = std::int64_t{f.width} * f.height;
    const auto area = static_cast<std::int64_t>(b.size()) - kHeaderSize;
    if (f.proportional) {
        f.record_length = record_length(f.width, f.height);
        if (f.glyph_size != (f.record_length & 0xffff))
            fatalf("glyph size %d is not the %" PRId64 "-byte record of %d x %d glyphs", f.glyph_size,
                   f.record_length, f.width, f.height);
        if (area % f.record_length != 0)
            fatalf("glyph area of %" PRId64 " bytes is not a whole number of %" PRId64 "-byte records", area,
                   f.record_length);
        f.count = area / f.record_length;
        check_records(f);
    } else {
        if (f.glyph_size != (cell & 0xffff))
            fatalf("glyph size %d is not the %" PRId64 " bits of %d x %d glyphs", f.glyph_size, cell, f.width,
                   f.height);
        f.count = fixed_count(f, area);
    }
    return f;
}

FontFile read_font_file(const std::string& path) {
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) fatal_io(path);
    FontFile font;
    about(path, [&] {
        // The header is checked before more is read: a file that is no font,
        // or a stream without end, costs 32 bytes or stops at the limit.
        font = parse_font(read_whole(file.get(), path,
                                     {kMaxFontSize, "too large for a font file", kHeaderSize,
                                      check_font_header}));
    });
    return font;
}

}  // namespace sheetcut
