// PSF, the Linux console font format.
//
// PSF 1: magic 36 04, a mode byte (bit 0: 512 glyphs instead of 256; bits
// 1 and 2: a Unicode table follows) and the glyph height; glyphs are 8
// pixels wide, one byte a row. Its table gives each glyph its code points as
// 16-bit little-endian values ended by FFFF; FFFE starts sequences of
// combining characters, which are skipped.
// PSF 2: magic 72 B5 4A 86 and a 32-byte little-endian header (version,
// header size, flags with bit 0 for a Unicode table, glyph count, bytes per
// glyph, height, width); rows are padded to whole bytes. Its table is UTF-8,
// each glyph's entry ended by FF, FE starting sequences.
#include "prep/psf.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bytes/bytes.h"
#include "diag/diag.h"

namespace sheetcut {
namespace {

[[noreturn]] void refuse(const std::string& what) {
    fatal("PSF: " + what);
}

struct PsfLayout {
    int version = 0;
    std::uint64_t header = 0;
    std::uint64_t count = 0;
    std::uint64_t bytes_per_glyph = 0;
    int width = 0;
    int height = 0;
    bool has_table = false;
};

PsfLayout read_layout(std::span<const std::uint8_t> f) {
    PsfLayout l;
    if (f.size() >= 4 && f[0] == 0x36 && f[1] == 0x04) {
        l.version = 1;
        l.header = 4;
        l.count = (f[2] & 1) ? 512 : 256;
        l.has_table = (f[2] & 6) != 0;
        l.height = f[3];
        l.width = 8;
        l.bytes_per_glyph = l.height;
    } else {
        if (f.size() < 32) refuse("truncated header");
        l.version = 2;
        l.header = le32(f.data() + 8);
        l.has_table = (le32(f.data() + 12) & 1) != 0;
        l.count = le32(f.data() + 16);
        l.bytes_per_glyph = le32(f.data() + 20);
        const std::uint32_t height = le32(f.data() + 24), width = le32(f.data() + 28);
        // sheetcut takes cells of at most 255 pixels a side.
        if (width == 0 || height == 0 || width > 255 || height > 255)
            refuse("glyphs of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
        l.width = static_cast<int>(width);
        l.height = static_cast<int>(height);
        if (l.header < 32) refuse("header size " + std::to_string(l.header));
        if (l.bytes_per_glyph != std::uint64_t{height} * ((width + 7) / 8))
            refuse("glyph size " + std::to_string(l.bytes_per_glyph) + " does not fit " + std::to_string(width) +
                   " x " + std::to_string(height));
    }
    if (l.height == 0) refuse("glyph height 0");
    if (l.header > f.size() || l.count > (f.size() - l.header) / l.bytes_per_glyph) refuse("truncated glyphs");
    return l;
}

constexpr std::uint32_t kNone = UINT32_MAX;
constexpr std::uint32_t kSpace = 0x20;

class PsfFont final : public FontSource {
public:
    PsfFont(std::span<const std::uint8_t> f, std::uint32_t first, std::uint32_t last)
        : f_(f), l_(read_layout(f)), first_(first) {
        ascent = l_.height;
        descent = 0;
        format = strprintf("PSF %d font, %llu glyphs of %d x %d%s", l_.version, static_cast<unsigned long long>(l_.count),
                           l_.width, l_.height, l_.has_table ? ", with a Unicode table" : "");
        map = l_.has_table ? CodeMap{true, "Unicode table", ""} : CodeMap{false, "own glyph positions", "no Unicode table"};
        if (l_.has_table) read_table(last);
    }

    std::optional<std::uint32_t> glyph_of(std::uint32_t code) override {
        std::uint64_t glyph = code;
        if (l_.has_table) {
            glyph = code >= first_ && code - first_ < in_range_.size() ? in_range_[code - first_]
                    : code == kSpace                                   ? space_
                                                                       : kNone;
        }
        if (glyph >= l_.count) return std::nullopt;
        return static_cast<std::uint32_t>(glyph);
    }

    bool draw(std::uint32_t glyph, GlyphImage& g) override {
        g.left = 0;
        g.top = l_.height;
        g.width = l_.width;
        g.rows = l_.height;
        g.advance = l_.width;
        g.ink.resize(static_cast<std::size_t>(l_.width) * static_cast<std::size_t>(l_.height));
        const std::size_t row_bytes = (static_cast<std::size_t>(l_.width) + 7) / 8;
        const std::uint8_t* bits = f_.data() + l_.header + glyph * l_.bytes_per_glyph;
        for (int y = 0; y < l_.height; ++y)
            for (int x = 0; x < l_.width; ++x)
                g.ink[static_cast<std::size_t>(y * l_.width + x)] =
                    (bits[static_cast<std::size_t>(y) * row_bytes + static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
        return true;
    }

    std::optional<CodeRange> code_range() override {
        if (!l_.has_table) return l_.count == 0 ? std::nullopt : std::optional<CodeRange>({0, static_cast<std::uint32_t>(l_.count - 1)});
        return table_range_;
    }

private:
    // The glyphs of the codes asked for and of the space, from the table,
    // the first glyph that lists a code drawing it; and the table's range.
    void read_table(std::uint32_t last) {
        in_range_.assign(std::size_t{last - first_} + 1, kNone);
        const std::span<const std::uint8_t> f = f_;
        std::size_t p = static_cast<std::size_t>(l_.header + l_.count * l_.bytes_per_glyph);
        for (std::uint64_t glyph = 0; glyph < l_.count && p < f.size(); ++glyph) {
            bool in_sequence = false;
            if (l_.version == 1) {
                for (; p + 1 < f.size(); p += 2) {
                    const std::uint16_t v = le16(f.data() + p);
                    if (v == 0xffff) break;
                    if (v == 0xfffe) in_sequence = true;
                    else if (!in_sequence) add(v, glyph);
                }
                p += 2;
                continue;
            }
            while (p < f.size() && f[p] != 0xff) {
                if (f[p] == 0xfe) {
                    in_sequence = true;
                    ++p;
                    continue;
                }
                // One UTF-8 character.
                const std::uint8_t lead = f[p];
                const int extra = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 0;
                std::uint32_t code = extra == 0 ? lead : lead & (0x3f >> extra);
                ++p;
                for (int i = 0; i < extra && p < f.size() && f[p] != 0xff && f[p] != 0xfe; ++i, ++p)
                    code = code << 6 | (f[p] & 0x3f);
                if (!in_sequence) add(code, glyph);
            }
            ++p;  // the FF that ends the entry
        }
    }

    void add(std::uint32_t code, std::uint64_t glyph) {
        const auto g = static_cast<std::uint32_t>(glyph);
        if (code >= first_ && code - first_ < in_range_.size() && in_range_[code - first_] == kNone) in_range_[code - first_] = g;
        if (code == kSpace && space_ == kNone) space_ = g;
        table_range_ = table_range_ ? CodeRange{std::min(table_range_->first, code), std::max(table_range_->last, code)}
                                    : CodeRange{code, code};
    }

    std::span<const std::uint8_t> f_;
    PsfLayout l_;
    std::uint32_t first_;
    std::vector<std::uint32_t> in_range_;  // glyph of code first_ + k
    std::uint32_t space_ = kNone;
    std::optional<CodeRange> table_range_;
};

}  // namespace

bool is_psf(std::span<const std::uint8_t> f) {
    return (f.size() >= 2 && f[0] == 0x36 && f[1] == 0x04) ||
           (f.size() >= 4 && f[0] == 0x72 && f[1] == 0xb5 && f[2] == 0x4a && f[3] == 0x86);
}

std::unique_ptr<FontSource> open_psf(std::span<const std::uint8_t> f, std::uint32_t first, std::uint32_t last) {
    check_code_range(first, last);
    return std::make_unique<PsfFont>(f, first, last);
}

}  // namespace sheetcut
