#include "prep/ink.h"

#include <algorithm>
#include <array>
#include <vector>

namespace sheetcut {
namespace {

std::uint32_t pack(Rgba c) {
    return c.r | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 | std::uint32_t{c.a} << 24;
}

Rgba unpack(std::uint32_t v) {
    return Rgba{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                static_cast<std::uint8_t>(v >> 24)};
}

std::uint32_t load(const std::uint8_t* p) {
    return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Every pixel less than half opaque is one colour, "transparent", whatever
// it hides: the RGBA value 0. Without branches: the top bit of alpha keeps
// or clears all the bits.
std::uint32_t fold_transparent(std::uint32_t rgba) {
    return rgba & (0u - (rgba >> 31));
}

// What one pass over the colours finds: the count of each colour (RGB) of
// the pixels at least half opaque, each channel's range among them, and
// the count of transparent pixels. The colours are counted in a fixed
// table: a drawing has few, and a photograph's millions need not all be
// counted to find the most common one, which comes early; colours that
// find the table full still count towards the ranges.
class ColourStats {
public:
    std::int64_t transparent = 0;
    std::array<int, 3> lo{255, 255, 255};
    std::array<int, 3> hi{0, 0, 0};

    // rgba already folded.
    void add(std::uint32_t rgba, std::int64_t n) {
        if (rgba == 0) {
            transparent += n;
            return;
        }
        std::size_t slot = hash(rgba, kBits);
        for (;; slot = (slot + 1) & (kSlots - 1)) {
            if (keys_[slot] == rgba) {
                counts_[slot] += n;
                return;
            }
            if (keys_[slot] == kEmpty) break;
        }
        note(unpack(rgba));
        if (used_ * 4 >= kSlots * 3) return;
        keys_[slot] = rgba;
        counts_[slot] = n;
        ++used_;
    }

    // The opaque colours counted, by RGB, with their counts.
    std::vector<std::pair<std::uint32_t, std::int64_t>> by_rgb() const {
        std::vector<std::pair<std::uint32_t, std::int64_t>> all;
        for (std::size_t i = 0; i < kSlots; ++i)
            if (keys_[i] != kEmpty) all.emplace_back(static_cast<std::uint32_t>(keys_[i]) & 0xffffff, counts_[i]);
        std::sort(all.begin(), all.end());
        std::vector<std::pair<std::uint32_t, std::int64_t>> merged;
        for (const auto& [rgb, n] : all) {
            if (!merged.empty() && merged.back().first == rgb) {
                merged.back().second += n;
            } else {
                merged.emplace_back(rgb, n);
            }
        }
        return merged;
    }

    // The most common opaque colour and its count; ties go to the lowest
    // value, so the choice does not depend on the table's order.
    std::pair<Rgba, std::int64_t> most_common() const {
        std::pair<std::uint32_t, std::int64_t> best{0, 0};
        for (const auto& c : by_rgb())
            if (c.second > best.second) best = c;
        return {unpack(best.first | 0xff000000), best.second};
    }

    bool any_opaque() const { return used_ != 0 || lo[0] <= hi[0]; }

    static std::size_t hash(std::uint64_t v, int bits) {
        return static_cast<std::size_t>((v * 0x9e3779b97f4a7c15ull) >> (64 - bits));
    }

private:
    void note(Rgba c) {
        const int v[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], v[k]);
            hi[k] = std::max(hi[k], v[k]);
        }
    }

    static constexpr int kBits = 14;
    static constexpr std::size_t kSlots = std::size_t{1} << kBits;
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};  // no RGBA value
    std::vector<std::uint64_t> keys_ = std::vector<std::uint64_t>(kSlots, kEmpty);
    std::vector<std::int64_t> counts_ = std::vector<std::int64_t>(kSlots, 0);
    std::size_t used_ = 0;
};

// Counts the pixels of an RGBA picture. A small cache in front of the table
// takes almost every pixel of a drawing in one compare.
void gather_rgba(const Picture& pic, ColourStats& stats) {
    constexpr int kBits = 10;
    constexpr std::size_t kSlots = std::size_t{1} << kBits;
    const std::uint32_t first = fold_transparent(load(pic.pixels.data()));
    std::array<std::uint32_t, kSlots> keys;
    keys.fill(first);  // slots other than first's own never match: their counts stay 0
    std::array<std::uint32_t, kSlots> counts{};
    const std::uint8_t* end = pic.pixels.data() + pic.pixels.size();
    for (const std::uint8_t* p = pic.pixels.data(); p != end; p += 4) {
        const std::uint32_t v = fold_transparent(load(p));
        const std::size_t slot = ColourStats::hash(v, kBits);
        if (keys[slot] == v) {
            ++counts[slot];
            continue;
        }
        if (counts[slot] != 0) stats.add(keys[slot], counts[slot]);
        keys[slot] = v;
        counts[slot] = 1;
    }
    for (std::size_t i = 0; i < kSlots; ++i)
        if (counts[i] != 0) stats.add(keys[i], counts[i]);
}

// Where ink begins: the smallest measure (the largest channel difference
// from the page, or the alpha) that is ink, 256 when none is.
int ink_threshold(int largest, int percent) {
    if (largest == 0) return 256;
    for (int d = 1; d <= largest; ++d)
        if (d * 100 >= percent * largest) return d;
    return 256;
}

struct Counts {
    std::int64_t ink = 0, between = 0, between_ink = 0, marked = 0;
};

std::uint8_t difference(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>(a > b ? a - b : b - a);
}

// How a pixel is judged: its measure (alpha on a transparent page, else
// the difference from the page colour, 0 for a transparent pixel), the
// measure from which it is ink, and the largest measure.
struct Judge {
    bool by_alpha = false;
    Rgba page;
    int threshold = 256;
    int largest = 0;
    bool invert = false;
};

std::uint8_t measure(Rgba c, const Judge& j) {
    if (j.by_alpha) return c.a;
    if (c.a < 128) return 0;
    return std::max({difference(c.r, j.page.r), difference(c.g, j.page.g), difference(c.b, j.page.b)});
}

// One row of an RGBA picture, in a loop without branches that the compiler
// turns into vector code.
template <bool kByAlpha>
void classify_row(const std::uint8_t* in, std::size_t width, const Judge& j, std::uint8_t* out, Counts& total) {
    std::uint32_t ink = 0, between = 0, between_ink = 0, marked = 0;
    const Rgba bg = j.page;
    const int threshold = j.threshold, largest = j.largest;
    const bool invert = j.invert;
    for (std::size_t x = 0; x < width; ++x) {
        const std::uint8_t* p = in + 4 * x;
        std::uint8_t d;
        if constexpr (kByAlpha) {
            d = p[3];
        } else {
            // A transparent pixel is the page: its difference is 0.
            const std::uint8_t opaque = static_cast<std::uint8_t>(0u - (p[3] >> 7));
            d = std::max(difference(p[0], bg.r), std::max(difference(p[1], bg.g), difference(p[2], bg.b))) & opaque;
        }
        const std::uint8_t is_ink = static_cast<std::uint8_t>((d >= threshold) != invert);
        const std::uint8_t is_between = static_cast<std::uint8_t>((d != 0) & (d < largest));
        out[x] = is_ink;
        ink += is_ink;
        between += is_between;
        between_ink += is_between & is_ink;
        marked += d != 0;
    }
    total.ink += ink, total.between += between, total.between_ink += between_ink, total.marked += marked;
}

void draw_rgba(const Picture& pic, const Judge& j, SheetBmp& sheet, Counts& counts) {
    const auto width = static_cast<std::size_t>(pic.width);
    for (std::int64_t y = 0; y < pic.height; ++y) {
        const std::uint8_t* in = pic.pixels.data() + static_cast<std::size_t>(y) * width * 4;
        if (j.by_alpha) {
            classify_row<true>(in, width, j, sheet.row(y), counts);
        } else {
            classify_row<false>(in, width, j, sheet.row(y), counts);
        }
    }
}

// An indexed picture: the decision for each palette entry, and the counts
// from how often each is used.
void draw_indexed(const Picture& pic, const std::array<std::int64_t, 256>& uses, const Judge& j, SheetBmp& sheet,
                  Counts& counts) {
    std::array<std::uint8_t, 256> ink{};
    for (std::size_t i = 0; i < pic.palette.size(); ++i) {
        const int d = measure(pic.palette[i], j);
        ink[i] = static_cast<std::uint8_t>((d >= j.threshold) != j.invert);
        const bool between = d != 0 && d < j.largest;
        counts.ink += ink[i] * uses[i];
        counts.between += between * uses[i];
        counts.between_ink += (between && ink[i]) * uses[i];
        counts.marked += (d != 0) * uses[i];
    }
    const auto width = static_cast<std::size_t>(pic.width);
    for (std::int64_t y = 0; y < pic.height; ++y) {
        const std::uint8_t* in = pic.pixels.data() + static_cast<std::size_t>(y) * width;
        std::uint8_t* out = sheet.row(y);
        for (std::size_t x = 0; x < width; ++x) out[x] = ink[in[x]];
    }
}

// How often each palette entry is used, in four tallies so that runs of
// one index do not wait on each other's increments.
std::array<std::int64_t, 256> index_uses(const Picture& pic) {
    std::array<std::array<std::uint32_t, 256>, 4> tally{};
    std::array<std::int64_t, 256> uses{};
    const std::uint8_t* p = pic.pixels.data();
    const std::size_t n = pic.pixels.size();
    for (std::size_t done = 0; done < n;) {
        // Flush before a 32-bit tally could fill.
        const std::size_t stop = std::min(n, done + (std::size_t{1} << 30));
        std::size_t i = done;
        for (; i + 4 <= stop; i += 4) ++tally[0][p[i]], ++tally[1][p[i + 1]], ++tally[2][p[i + 2]], ++tally[3][p[i + 3]];
        for (; i < stop; ++i) ++tally[0][p[i]];
        for (auto& t : tally)
            for (std::size_t k = 0; k < 256; ++k) uses[k] += t[k], t[k] = 0;
        done = stop;
    }
    return uses;
}

// The page, and the largest difference from it among the pixels at least
// half opaque.
void decide_page(const ColourStats& stats, const InkOptions& options, InkReport& report, Judge& judge) {
    report.named = options.background.has_value();
    const auto [common, common_count] = stats.most_common();
    report.transparent_page = !report.named && stats.transparent > 0 && stats.transparent >= common_count;
    judge.by_alpha = report.transparent_page;
    if (report.transparent_page) {
        report.page_pixels = stats.transparent;
        judge.largest = 255;
        return;
    }
    report.background = judge.page = report.named ? *options.background : common;
    const int page[3] = {judge.page.r, judge.page.g, judge.page.b};
    judge.largest = 0;
    if (stats.any_opaque())
        for (int k = 0; k < 3; ++k)
            judge.largest = std::max({judge.largest, stats.hi[k] - page[k], page[k] - stats.lo[k]});
}

// How many pixels have each difference from the page, from the colours
// counted (a photograph's colours past the table's room are not).
std::array<std::int64_t, 256> difference_histogram(const ColourStats& stats, Rgba page) {
    std::array<std::int64_t, 256> histogram{};
    histogram[0] = stats.transparent;
    for (const auto& [rgb, n] : stats.by_rgb()) {
        const Rgba c = unpack(rgb | 0xff000000);
        histogram[std::max({difference(c.r, page.r), difference(c.g, page.g), difference(c.b, page.b)})] += n;
    }
    return histogram;
}

// Otsu's method: the threshold t (ink from t up) that makes the variance
// between the two classes largest; the lowest such t.
int otsu_threshold(const std::array<std::int64_t, 256>& histogram, int largest) {
    double total = 0, sum = 0;
    for (int d = 0; d <= largest; ++d) total += static_cast<double>(histogram[d]), sum += static_cast<double>(histogram[d]) * d;
    double below = 0, below_sum = 0, best = -1;
    int best_t = 1;
    for (int t = 1; t <= largest; ++t) {
        below += static_cast<double>(histogram[t - 1]);
        below_sum += static_cast<double>(histogram[t - 1]) * (t - 1);
        const double above = total - below;
        if (below == 0 || above == 0) continue;
        const double gap = below_sum / below - (sum - below_sum) / above;
        const double variance = below * above * gap * gap;
        if (variance > best) best = variance, best_t = t;
    }
    return best_t;
}

// The threshold: from the split given, chosen by Otsu's method for an
// anti-aliased picture on a page of a colour, or the default.
int decide_threshold(const ColourStats& stats, const InkOptions& options, InkReport& report, const Judge& judge) {
    if (options.split) {
        report.split = *options.split;
        return ink_threshold(judge.largest, report.split);
    }
    if (!report.transparent_page && judge.largest > 1) {
        const auto histogram = difference_histogram(stats, judge.page);
        std::int64_t between = 0, marked = 0;
        for (int d = 1; d < 256; ++d) marked += histogram[d], between += d < judge.largest ? histogram[d] : 0;
        if (many_in_between(between, marked)) {
            const int t = otsu_threshold(histogram, judge.largest);
            report.split_chosen = true;
            report.split = (200 * t + judge.largest) / (2 * judge.largest);  // rounded
            return t;
        }
    }
    return ink_threshold(judge.largest, report.split);
}

}  // namespace

InkSheet ink_sheet(const Picture& pic, const InkOptions& options) {
    ColourStats stats;
    std::array<std::int64_t, 256> uses{};
    if (pic.indexed) {
        uses = index_uses(pic);
        for (std::size_t i = 0; i < pic.palette.size(); ++i)
            if (uses[i] != 0) stats.add(fold_transparent(pack(pic.palette[i])), uses[i]);
    } else {
        gather_rgba(pic, stats);
    }
    InkSheet result;
    InkReport& report = result.report;
    Judge judge;
    decide_page(stats, options, report, judge);
    report.pixels = pic.width * pic.height;
    report.transparent = stats.transparent;
    report.largest_difference = judge.largest;
    judge.threshold = decide_threshold(stats, options, report, judge);
    judge.invert = report.inverted = options.invert;
    result.sheet = make_sheet(pic.width, pic.height);
    Counts counts;
    if (pic.indexed) {
        draw_indexed(pic, uses, judge, result.sheet, counts);
    } else {
        draw_rgba(pic, judge, result.sheet, counts);
    }
    report.ink = counts.ink;
    report.between = counts.between;
    report.between_ink = counts.between_ink;
    report.marked = counts.marked;
    if (!report.transparent_page) report.page_pixels = report.pixels - counts.marked - report.transparent;
    return result;
}

}  // namespace sheetcut
