#include "prep/font_sheet.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <limits>
#include <tuple>

#include "diag/diag.h"

namespace sheetcut {
namespace {

constexpr std::uint32_t kNoGlyph = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kNotCached = std::numeric_limits<std::uint32_t>::max();
// The glyphs' ink is kept, at a bit a pixel, up to this many bytes between
// measuring and drawing; a glyph past it is drawn twice instead.
constexpr std::size_t kInkCacheBytes = std::size_t{4} << 20;

// A box about the common origin: columns left .. right - 1, rows bottom ..
// top - 1 counted upwards from the baseline (row 0 is the one just above
// it). 64 bits, so that no font's offsets overflow it.
struct Box {
    std::int64_t left = 0, right = 0, bottom = 0, top = 0;
};

std::int64_t box_width(const Box& b) {
    return b.right - b.left;
}
std::int64_t box_height(const Box& b) {
    return b.top - b.bottom;
}

std::int32_t narrow(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
}

// What measuring a glyph learnt, kept until it is drawn into the sheet:
// small, as there may be 65536 of them.
struct Measured {
    std::uint32_t glyph = kNoGlyph;
    std::uint32_t cells = 0;            // codes it draws
    std::uint32_t cached = kNotCached;  // where its ink bits start in the cache
    std::int32_t advance = 0;
    std::int32_t left = 0, right = 0, bottom = 0, top = 0;  // its ink
    bool drawn = false;  // the font could draw it
    bool has_ink = false;
    bool clipped = false;  // its ink does not fit the cell as placed

    Box ink() const { return {left, right, bottom, top}; }
    void set_ink(const Box& b) {
        left = narrow(b.left), right = narrow(b.right), bottom = narrow(b.bottom), top = narrow(b.top);
    }
};

// The ink of an image as a box about the origin; false when it has none.
bool ink_box(const GlyphImage& g, Box& box) {
    int x0 = g.width, x1 = -1, y0 = g.rows, y1 = -1;
    for (int y = 0; y < g.rows; ++y) {
        const std::uint8_t* row = g.ink.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width);
        for (int x = 0; x < g.width; ++x)
            if (row[x]) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = y;
            }
    }
    if (x1 < 0) return false;
    box.left = std::int64_t{g.left} + x0;
    box.right = std::int64_t{g.left} + x1 + 1;
    box.top = std::int64_t{g.top} - y0;
    box.bottom = std::int64_t{g.top} - y1 - 1;
    return true;
}

// The glyphs' ink, each trimmed to its box at a bit a pixel, rows whole
// bytes, while it stays within kInkCacheBytes.
class InkCache {
public:
    std::uint32_t keep(const GlyphImage& g, const Box& box) {
        const auto width = static_cast<std::size_t>(box_width(box)), rows = static_cast<std::size_t>(box_height(box));
        const std::size_t row_bytes = (width + 7) / 8;
        if (row_bytes > kInkCacheBytes || rows > (kInkCacheBytes - bits_.size()) / row_bytes) return kNotCached;
        if (bits_.capacity() == 0) bits_.reserve(kInkCacheBytes);
        const std::size_t at = bits_.size();
        bits_.resize(at + row_bytes * rows, 0);
        const auto x0 = static_cast<std::size_t>(box.left - g.left), y0 = static_cast<std::size_t>(g.top - box.top);
        for (std::size_t y = 0; y < rows; ++y) {
            const std::uint8_t* from = g.ink.data() + (y0 + y) * static_cast<std::size_t>(g.width) + x0;
            std::uint8_t* to = bits_.data() + at + y * row_bytes;
            for (std::size_t x = 0; x < width; ++x)
                if (from[x]) to[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        return static_cast<std::uint32_t>(at);
    }
    // Pixel (x, y) of a kept glyph's box, from its top-left corner.
    bool ink(const Measured& m, std::int64_t x, std::int64_t y) const {
        const auto row_bytes = static_cast<std::size_t>(std::int64_t{m.right} - m.left + 7) / 8;
        return (bits_[m.cached + static_cast<std::size_t>(y) * row_bytes + static_cast<std::size_t>(x / 8)] >>
                (7 - x % 8)) & 1;
    }

private:
    std::vector<std::uint8_t> bits_;
};

void add_code(std::vector<CodeRange>& ranges, std::uint32_t code) {
    if (!ranges.empty() && ranges.back().last + 1 == code) {
        ranges.back().last = code;
    } else {
        ranges.push_back({code, code});
    }
}

// The codes' glyphs, each once, in glyph order; slot_of[k] is code
// first + k's index in it, or kNoGlyph.
std::vector<Measured> glyphs_of_codes(FontSource& font, const SheetRequest& r, std::vector<std::uint32_t>& slot_of) {
    slot_of.clear();
    for (std::uint64_t code = r.first; code <= r.last; ++code)
        slot_of.push_back(font.glyph_of(static_cast<std::uint32_t>(code)).value_or(kNoGlyph));
    std::vector<std::uint32_t> glyphs = slot_of;
    std::sort(glyphs.begin(), glyphs.end());
    glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
    if (!glyphs.empty() && glyphs.back() == kNoGlyph) glyphs.pop_back();
    std::vector<Measured> measured(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) measured[i].glyph = glyphs[i];
    for (std::uint32_t& slot : slot_of) {
        if (slot == kNoGlyph) continue;
        slot = static_cast<std::uint32_t>(std::lower_bound(glyphs.begin(), glyphs.end(), slot) - glyphs.begin());
        ++measured[slot].cells;
    }
    return measured;
}

// Draws each glyph once to learn its advance and ink, keeping the ink in
// the cache where it fits.
void measure(FontSource& font, std::vector<Measured>& glyphs, InkCache& cache) {
    GlyphImage image;
    for (Measured& m : glyphs) {
        m.drawn = font.draw(m.glyph, image);
        if (!m.drawn) continue;
        m.advance = image.advance;
        Box ink;
        m.has_ink = ink_box(image, ink);
        if (!m.has_ink) continue;
        m.set_ink(ink);
        m.cached = cache.keep(image, m.ink());
    }
}

// The box that holds the origin, the ascent and descent, every advance and
// all ink. (A damaged font can give an ascent or descent below zero.)
Box natural_box(const FontSource& font, const std::vector<Measured>& glyphs) {
    Box box{0, 0, std::min<std::int64_t>(0, -std::int64_t{font.descent}), std::max(0, font.ascent)};
    for (const Measured& m : glyphs) {
        if (!m.drawn) continue;
        box.right = std::max<std::int64_t>(box.right, m.advance);
        if (!m.has_ink) continue;
        box.left = std::min<std::int64_t>(box.left, m.left);
        box.right = std::max<std::int64_t>(box.right, m.right);
        box.top = std::max<std::int64_t>(box.top, m.top);
        box.bottom = std::min<std::int64_t>(box.bottom, m.bottom);
    }
    return box;
}

// Whether all of a glyph's ink is in the cell when the origin is at column
// origin_x and `baseline` rows are above the baseline.
bool fits(const Box& ink, std::int64_t origin_x, std::int64_t baseline, int width, int height) {
    return origin_x + ink.left >= 0 && origin_x + ink.right <= width && baseline - ink.top >= 0 &&
           baseline - ink.bottom <= height;
}

// A forced cell: the origin at the column, and the baseline at the row,
// each within the cell, where the most cells' ink fits whole; among those,
// the place nearest the preferred one. Each glyph fits at a rectangle of
// places; the count at every place is summed from the rectangles' corners.
std::pair<int, int> best_place(const std::vector<Measured>& glyphs, int width, int height, int want_x, int want_b) {
    const std::size_t columns = static_cast<std::size_t>(width) + 2;
    std::vector<std::int64_t> count(columns * (static_cast<std::size_t>(height) + 2), 0);
    auto at = [&](std::int64_t x, std::int64_t b) -> std::int64_t& {
        return count[static_cast<std::size_t>(b) * columns + static_cast<std::size_t>(x)];
    };
    for (const Measured& m : glyphs) {
        if (!m.drawn || !m.has_ink) continue;
        const std::int64_t x0 = std::max<std::int64_t>(0, -std::int64_t{m.left});
        const std::int64_t x1 = std::min<std::int64_t>(width, std::int64_t{width} - m.right);
        const std::int64_t b0 = std::max<std::int64_t>(0, m.top);
        const std::int64_t b1 = std::min<std::int64_t>(height, std::int64_t{height} + m.bottom);
        if (x0 > x1 || b0 > b1) continue;
        at(x0, b0) += m.cells;
        at(x1 + 1, b0) -= m.cells;
        at(x0, b1 + 1) -= m.cells;
        at(x1 + 1, b1 + 1) += m.cells;
    }
    std::pair<int, int> best{want_x, want_b};
    std::int64_t best_count = -1, best_distance = 0;
    for (int b = 0; b <= height; ++b)
        for (int x = 0; x <= width; ++x) {
            std::int64_t& here = at(x, b);
            if (x > 0) here += at(x - 1, b);
            if (b > 0) here += at(x, b - 1);
            if (x > 0 && b > 0) here -= at(x - 1, b - 1);
            const std::int64_t distance = std::abs(x - want_x) + std::abs(b - want_b);
            if (here > best_count || (here == best_count && distance < best_distance)) {
                best = {x, b};
                best_count = here, best_distance = distance;
            }
        }
    return best;
}

// Cells to a row: as asked, or 16 and then each power of two until the
// sheet fits the limits.
int choose_per_row(std::int64_t count, int cell_width, int cell_height, std::optional<int> asked,
                   const PictureLimits& limits) {
    auto over = [&](std::int64_t n) {
        return over_limits(n * cell_width, (count + n - 1) / n * cell_height, limits);
    };
    if (asked) {
        const std::int64_t n = std::min<std::int64_t>(*asked, count);
        if (const auto wrong = over(n)) fatal("the sheet of " + *wrong + "; another -w may fit it");
        return static_cast<int>(n);
    }
    for (std::int64_t n = kSheetCellsPerRow;; n *= 2) {
        if (!over(std::min(n, count))) return static_cast<int>(std::min(n, count));
        if (n >= count) break;
    }
    fatalf("the sheet of %" PRId64 " cells of %d x %d pixels is over the limit (%" PRId64 " pixels a side, %" PRId64
           " in all) at any -w",
           count, cell_width, cell_height, limits.max_side, limits.max_pixels);
}

[[noreturn]] void draws_nothing(FontSource& font, const SheetRequest& r) {
    const std::optional<CodeRange> range = font.code_range();
    fatal(strprintf("the font draws nothing for codes %x-%x; by its %s it has ", r.first, r.last,
                    font.map.text.c_str()) +
          (range ? strprintf("codes %x-%x", range->first, range->last) : std::string("no codes")));
}

// Places the origin and sizes the cell, and finds the glyphs it clips.
void lay_out(FontSource& font, const SheetRequest& r, std::vector<Measured>& glyphs, FontLayout& layout) {
    const Box box = natural_box(font, glyphs);
    if (layout.drawn == 0) draws_nothing(font, r);
    if (!r.forced_cell) {
        if (box_width(box) < 1 || box_height(box) < 1)
            fatalf("the font's glyphs for codes %x-%x are blank and of no width; -s gives them a cell", r.first, r.last);
        if (box_width(box) > 255 || box_height(box) > 255)
            fatalf("the glyphs need a %" PRId64 " x %" PRId64
                   " cell; sheetcut takes at most 255 a side (use a smaller -z, or -s to clip)",
                   box_width(box), box_height(box));
        layout.cell_width = static_cast<int>(box_width(box));
        layout.cell_height = static_cast<int>(box_height(box));
        layout.origin_x = static_cast<int>(-box.left);
        layout.baseline = static_cast<int>(box.top);
        return;
    }
    const auto [width, height] = *r.forced_cell;
    layout.cell_width = width;
    layout.cell_height = height;
    // Preferred: the left edge where the leftmost ink begins, and the
    // baseline with the descent below it where there is room.
    const auto want_x = static_cast<int>(std::clamp<std::int64_t>(-box.left, 0, width));
    const auto want_b =
        static_cast<int>(std::clamp<std::int64_t>(std::min<std::int64_t>(box.top, height - font.descent), 0, height));
    std::tie(layout.origin_x, layout.baseline) = best_place(glyphs, width, height, want_x, want_b);
    Box ink;  // all the ink, and the origin: the smallest cell that clips none
    for (Measured& m : glyphs) {
        if (!m.drawn || !m.has_ink) continue;
        m.clipped = !fits(m.ink(), layout.origin_x, layout.baseline, width, height);
        if (m.clipped) layout.clipped += m.cells;
        ink = {std::min<std::int64_t>(ink.left, m.left), std::max<std::int64_t>(ink.right, m.right),
               std::min<std::int64_t>(ink.bottom, m.bottom), std::max<std::int64_t>(ink.top, m.top)};
    }
    if (layout.clipped * 2 > layout.with_ink)
        fatalf("a %d x %d cell (-s) would clip %" PRId64 " of the %" PRId64 " glyphs with ink, more than half; "
               "their ink needs %" PRId64 " x %" PRId64,
               width, height, layout.clipped, layout.with_ink, box_width(ink), box_height(ink));
}

void draw_into_sheet(FontSource& font, const SheetRequest& r, const std::vector<std::uint32_t>& slot_of,
                     const std::vector<Measured>& glyphs, const InkCache& cache, FontSheet& result) {
    FontLayout& layout = result.layout;
    SheetBmp& sheet = result.sheet;
    GlyphImage image;
    for (std::size_t k = 0; k < slot_of.size(); ++k) {
        const std::uint32_t code = r.first + static_cast<std::uint32_t>(k);
        if (slot_of[k] == kNoGlyph || !glyphs[slot_of[k]].drawn) {
            add_code(layout.missing_codes, code);
            continue;
        }
        const Measured& m = glyphs[slot_of[k]];
        if (!m.has_ink) continue;
        if (m.clipped) add_code(layout.clipped_codes, code);
        const bool cached = m.cached != kNotCached;
        if (!cached && !font.draw(m.glyph, image)) continue;
        const std::int64_t cell_x = static_cast<std::int64_t>(k) % layout.per_row * layout.cell_width;
        const std::int64_t cell_y = static_cast<std::int64_t>(k) / layout.per_row * layout.cell_height;
        // Only the part of the ink inside the cell: columns x0 .. x1 - 1
        // about the origin, rows t0 down to t1 + 1 above the baseline.
        const std::int64_t x0 = std::max<std::int64_t>(m.left, -layout.origin_x);
        const std::int64_t x1 = std::min<std::int64_t>(m.right, layout.cell_width - layout.origin_x);
        const std::int64_t t0 = std::min<std::int64_t>(m.top, layout.baseline);
        const std::int64_t t1 = std::max<std::int64_t>(m.bottom, layout.baseline - layout.cell_height);
        for (std::int64_t t = t0; t > t1; --t) {
            std::uint8_t* row = sheet.row(cell_y + layout.baseline - t) + cell_x + layout.origin_x;
            for (std::int64_t x = x0; x < x1; ++x) {
                const bool ink = cached ? cache.ink(m, x - m.left, m.top - t)
                                        : image.ink[static_cast<std::size_t>((image.top - t) * image.width + x - image.left)];
                if (ink) row[x] = 1;
            }
        }
    }
}

// The advance of the font's space, for sheetcut -p.
std::optional<int> space_advance(FontSource& font, const SheetRequest& r, const std::vector<std::uint32_t>& slot_of,
                                 const std::vector<Measured>& glyphs) {
    constexpr std::uint32_t kSpace = 0x20;
    if (r.first <= kSpace && kSpace <= r.last) {
        const std::uint32_t slot = slot_of[kSpace - r.first];
        if (slot == kNoGlyph || !glyphs[slot].drawn) return std::nullopt;
        return glyphs[slot].advance;
    }
    const auto glyph = font.glyph_of(kSpace);
    GlyphImage image;
    if (!glyph || !font.draw(*glyph, image)) return std::nullopt;
    return image.advance;
}

}  // namespace

void check_code_range(std::uint32_t first, std::uint32_t last) {
    const std::int64_t count = std::int64_t{last} - first + 1;
    if (count > kMaxCodes) fatal("-c asks for " + std::to_string(count) + " codes; one sheet holds at most 65536");
    if (first >> 16 != last >> 16)
        fatalf("-c %x,%x runs across %x; the font file stores 16-bit codes, so one sheet's codes must lie within "
               "one block of 10000 (hex)",
               first, last, (last >> 16) << 16);
}

FontSheet font_sheet(FontSource& font, const SheetRequest& r, const PictureLimits& limits) {
    check_code_range(r.first, r.last);
    const std::int64_t count = std::int64_t{r.last} - r.first + 1;
    std::vector<std::uint32_t> slot_of;
    std::vector<Measured> glyphs = glyphs_of_codes(font, r, slot_of);
    InkCache cache;
    measure(font, glyphs, cache);
    FontSheet result;
    FontLayout& layout = result.layout;
    for (const Measured& m : glyphs) {
        if (!m.drawn) continue;
        layout.drawn += m.cells;
        if (m.has_ink) layout.with_ink += m.cells;
        if (m.advance > 0) {
            layout.narrowest = layout.narrowest == 0 ? m.advance : std::min(layout.narrowest, m.advance);
            layout.widest = std::max(layout.widest, m.advance);
        }
    }
    layout.missing = count - layout.drawn;
    lay_out(font, r, glyphs, layout);
    layout.per_row = choose_per_row(count, layout.cell_width, layout.cell_height, r.per_row, limits);
    layout.space_advance = space_advance(font, r, slot_of, glyphs);
    const std::int64_t rows = (count + layout.per_row - 1) / layout.per_row;
    result.sheet = make_sheet(std::int64_t{layout.per_row} * layout.cell_width, rows * layout.cell_height);
    draw_into_sheet(font, r, slot_of, glyphs, cache, result);
    return result;
}

std::string ranges_text(const std::vector<CodeRange>& ranges, std::size_t at_most) {
    std::string text;
    for (std::size_t i = 0; i < ranges.size() && i < at_most; ++i) {
        const CodeRange& c = ranges[i];
        text += (text.empty() ? "" : " ") +
                (c.first == c.last ? strprintf("%x", c.first) : strprintf("%x-%x", c.first, c.last));
    }
    if (ranges.size() > at_most) text += " ...";
    return text;
}

}  // namespace sheetcut
