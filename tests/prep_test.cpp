// sheetprep in-process: random drawings saved in every form real writers
// produce go through the picture readers, the ink decision and sheetcut's
// packer, and the font must hold exactly the drawn ink.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <sstream>

#include "pictures.h"
#include "prep/ink.h"
#include "prep/sheetprep.h"
#include "support.h"

using sheetcut::Rgba;
using test::Bytes;

namespace {

using Rng = std::mt19937;

// Draws uniformly from the closed range [lo, hi] by taking rng() modulo its width. For example,
// pick(rng, 1, 10) maps rng() % 10, which is 0 to 9, onto 1 to 10. It needs hi >= lo.
int pick(Rng& rng, int lo, int hi) {
    return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1));
}

// What each pixel of a drawing is: background, ink, or a blend of the two
// (anti-aliasing) that the split point must put on one side.
enum Kind : std::uint8_t { kBackground, kInk, kLightBlend, kDarkBlend };

// A grid of ncols by nrows cells, each cw by ch pixels. kinds holds one entry per pixel of the
// whole picture, in row-major order over width() by height().
struct Drawing {
    int cw = 0, ch = 0, ncols = 0, nrows = 0;
    std::vector<Kind> kinds;
    int width() const { return cw * ncols; }
    int height() const { return ch * nrows; }
    // A dark blend lies 75 % of the way to the ink, so it counts as ink. A light blend lies only
    // 25 % of the way, so it counts as background.
    bool expected_ink(std::size_t i) const { return kinds[i] == kInk || kinds[i] == kDarkBlend; }
};

// Ink on about a third of the pixels, at least one, the background on more
// than half; blends where asked.
Drawing random_drawing(Rng& rng, bool blends) {
    // Rejection loop: a drawing that fails the ink or background test is discarded whole and
    // redrawn.
    for (;;) {
        Drawing d;
        // Cells are at most 10 by 10, in at most 5 columns and 4 rows, so a picture has at most 50
        // by 40 pixels and 20 cells.
        d.cw = pick(rng, 1, 10), d.ch = pick(rng, 1, 10), d.ncols = pick(rng, 1, 5), d.nrows = pick(rng, 1, 4);
        d.kinds.resize(static_cast<std::size_t>(d.width() * d.height()));
        std::size_t background = 0, ink = 0;
        for (auto& k : d.kinds) {
            const int roll = pick(rng, 0, 99);
            // Rolls 0 to 29 give ink. With blends, 30 to 32 give a light blend and 33 to 35 a dark
            // one. Everything else is background, about 64 % or 70 % of the pixels.
            k = roll < 30 ? kInk : blends && roll < 33 ? kLightBlend : blends && roll < 36 ? kDarkBlend : kBackground;
            background += k == kBackground;
            ink += k == kInk;
        }
        // Background must be strictly more than half. So a picture under 3 pixels can never pass:
        // with 2 pixels, 1 ink and 1 background gives 2 > 2, which is false. With 3 pixels, 1 ink
        // and 2 background gives 4 > 3.
        if (ink > 0 && background * 2 > d.kinds.size()) return d;
    }
}

// Each channel is the low byte of a fresh rng() value. Alpha is always fully opaque.
Rgba random_colour(Rng& rng) {
    return Rgba{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                255};
}

// Channels are promoted to int before subtracting, so the difference cannot wrap. Alpha is
// ignored.
int largest_difference(Rgba a, Rgba b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Two colours at least min apart in some channel.
std::pair<Rgba, Rgba> two_colours(Rng& rng, int min) {
    // Redraws both colours until one channel differs by at least min. With min 1 this only asks
    // that the two colours are not identical in RGB.
    for (;;) {
        const Rgba a = random_colour(rng), b = random_colour(rng);
        if (largest_difference(a, b) >= min) return {a, b};
    }
}

// Moves fraction f of the way from bg to ink, rounding to nearest. For example, bg 0, ink 255 and
// f 0.25 give 0 + lround(63.75) = 64.
Rgba blend(Rgba bg, Rgba ink, double f) {
    auto mix = [f](int a, int b) { return static_cast<std::uint8_t>(a + std::lround(f * (b - a))); };
    return Rgba{mix(bg.r, ink.r), mix(bg.g, ink.g), mix(bg.b, ink.b), 255};
}

// The colour of each pixel of an opaque drawing.
Rgba colour_of(Kind k, Rgba bg, Rgba ink) {
    // Blends use the same two fractions that expected_ink relies on, 0.25 and 0.75.
    switch (k) {
    case kInk: return ink;
    case kLightBlend: return blend(bg, ink, 0.25);
    case kDarkBlend: return blend(bg, ink, 0.75);
    default: return bg;
    }
}

// A transparent page: background pixels less than half opaque, ink at least
// half, each of any colour. Alpha runs to full (255 or 65535).
std::pair<Rgba, int> transparent_page(Rng& rng, Kind k, int full) {
    // half is the first alpha value that counts as ink. For full 255 it is 128, so ink gets 128 to
    // 255 and background 0 to 127. For full 65535 it is 32768. Blended kinds fall on the
    // background side here.
    const int half = (full + 1) / 2;
    return {random_colour(rng), k == kInk ? pick(rng, half, full) : pick(rng, 0, half - 1)};
}

// A palette of n entries with the background and ink at random places; the
// background may take several entries of one colour, as some writers
// leave it, each used less often than the ink.
struct Indexed {
    // Colours indexed by the values; entries not given to ink or background keep random colours
    // and go unused.
    std::vector<Rgba> palette;
    // One palette index per pixel, in the drawing's row-major order.
    std::vector<std::uint32_t> values;
};

Indexed random_indexed(Rng& rng, const Drawing& d, int max_entries, bool transparent) {
    // Between 2 entries and max_entries inclusive. For 1-bit pictures that is always exactly 2.
    const int n = pick(rng, 2, max_entries);
    Indexed out;
    for (int i = 0; i < n; ++i) out.palette.push_back(random_colour(rng));
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
    // After shuffling, order[0] is the ink's index and order[1] to order[spread] are the
    // background's. With n >= 2, order[1] always exists.
    std::shuffle(order.begin(), order.end(), rng);
    const int ink = order[0];
    // Three background entries are only possible when at least five entries exist, and then one
    // time in three.
    const int spread = n >= 5 && rng() % 3 == 0 ? 3 : 1;  // background entries
    // bg and the ink differ in at least one channel, so the ink is never confused with a
    // background entry.
    auto [bg, ink_colour] = two_colours(rng, 1);
    out.palette[static_cast<std::size_t>(ink)] = ink_colour;
    // On transparent palettes the ink's alpha is at least half opaque and the background's below
    // half, matching transparent_page's split.
    if (transparent) out.palette[static_cast<std::size_t>(ink)].a = static_cast<std::uint8_t>(pick(rng, 128, 255));
    if (transparent) bg.a = static_cast<std::uint8_t>(pick(rng, 0, 127));
    // All background entries get the identical colour and alpha; they differ only in index.
    for (int s = 0; s < spread; ++s) out.palette[static_cast<std::size_t>(order[1 + static_cast<std::size_t>(s)])] = bg;
    // Blends are written as background here, which is why indexed forms set blends to false.
    // Background pixels cycle through the background entries by pixel index: with spread 3, pixel
    // i uses entry order[1 + i % 3].
    for (std::size_t i = 0; i < d.kinds.size(); ++i)
        out.values.push_back(static_cast<std::uint32_t>(d.kinds[i] == kInk ? ink : order[1 + i % spread]));
    return out;
}

// One way a writer may store a drawing, with options passed unchanged to ink_sheet. blends marks
// whether write keeps the two blend kinds distinct.
struct Form {
    std::string name;
    bool blends;  // the form can hold blended pixels
    std::function<Bytes(const Drawing&, Rng&)> write;
    sheetcut::InkOptions options = {};
};

// Grey PNG with only two levels, so blends cannot be represented.
Bytes png_grey(const Drawing& d, Rng& rng, int depth, bool keyed) {
    test::PngForm f;
    f.colour_type = 0, f.depth = depth, f.interlaced = rng() % 2;
    // top is the largest level used. At depth 16, levels 0 to 255 are multiplied by 257, so 255
    // becomes 65535.
    const int top = depth == 16 ? 255 : (1 << depth) - 1, scale = depth == 16 ? 257 : 1;
    const int bg = pick(rng, 0, top);
    // Picks from one value fewer and skips over bg, so ink != bg. At depth 1 with bg 0, a pick of
    // 0 is bumped to 1; with bg 1, a pick of 0 stays 0.
    int ink = pick(rng, 0, top - 1);
    if (ink >= bg) ++ink;
    // The transparency key is the background level, so every background pixel turns transparent
    // while the ink stays opaque.
    if (keyed) f.key = std::array<std::uint16_t, 3>{static_cast<std::uint16_t>(bg * scale), 0, 0};
    std::vector<std::uint16_t> samples;
    for (const Kind k : d.kinds) samples.push_back(static_cast<std::uint16_t>((k == kInk ? ink : bg) * scale));
    return test::write_png(d.width(), d.height(), samples, f);
}

// type is the PNG colour type: 2 is RGB, 4 is grey with alpha, 6 is RGB with alpha. Opaque pages
// carry blends through colour_of, and transparent pages through alpha.
Bytes png_colour(const Drawing& d, Rng& rng, int type, int depth, bool transparent) {
    test::PngForm f;
    f.colour_type = type, f.depth = depth, f.interlaced = rng() % 2;
    const int full = depth == 16 ? 65535 : 255, scale = depth == 16 ? 257 : 1;
    const auto [bg, ink] = two_colours(rng, 16);
    const bool grey = type == 0 || type == 4;
    std::vector<std::uint16_t> samples;
    for (const Kind k : d.kinds) {
        auto [c, alpha] = transparent ? transparent_page(rng, k, full) : std::pair{colour_of(k, bg, ink), full};
        // Grey forms keep only red.
        if (grey) c.g = c.b = c.r;
        const std::uint16_t rgb[3] = {static_cast<std::uint16_t>(c.r * scale), static_cast<std::uint16_t>(c.g * scale),
                                      static_cast<std::uint16_t>(c.b * scale)};
        samples.insert(samples.end(), rgb, rgb + (grey ? 1 : 3));
        // Opaque pictures of types 4 and 6 still write an alpha sample, set to full.
        if (type == 4 || type == 6) samples.push_back(static_cast<std::uint16_t>(alpha));
    }
    if (type == 2 && !transparent && rng() % 3 == 0)
        f.key = std::array<std::uint16_t, 3>{0, 0, 0};  // a tRNS colour no pixel has changes nothing
    return test::write_png(d.width(), d.height(), samples, f);
}

// Palette PNG whose palette may fill every index the bit depth allows.
Bytes png_palette(const Drawing& d, Rng& rng, int depth, bool transparent) {
    test::PngForm f;
    f.colour_type = 3, f.depth = depth, f.interlaced = rng() % 2;
    const Indexed indexed = random_indexed(rng, d, 1 << depth, transparent);
    f.palette = indexed.palette;
    return test::write_png(d.width(), d.height(), std::vector<std::uint16_t>(indexed.values.begin(), indexed.values.end()), f);
}

Bytes bmp_indexed(const Drawing& d, Rng& rng, std::uint32_t header, int bpp, std::uint32_t compression,
                  bool padded = false) {
    test::BmpForm f;
    f.header_size = header, f.bpp = bpp, f.compression = compression, f.rle_padded = padded;
    // Top-down rows are used only with a header larger than 12 bytes and no compression.
    f.top_down = header != 12 && compression == 0 && rng() % 2;
    f.rle_literals = rng() % 2;
    const Indexed indexed = random_indexed(rng, d, 1 << bpp, false);
    f.palette = indexed.palette;
    return test::write_bmp_picture(d.width(), d.height(), indexed.values, f);
}

// 16, 24 and 32 bits; masks as given (bit fields) or the defaults.
Bytes bmp_direct(const Drawing& d, Rng& rng, std::uint32_t header, int bpp, std::array<std::uint32_t, 4> masks,
                 bool transparent) {
    test::BmpForm f;
    f.header_size = header, f.bpp = bpp, f.top_down = header != 12 && rng() % 2;
    // A nonzero red mask selects compression 3 (bit fields); otherwise compression 0.
    f.compression = masks[0] != 0 ? 3 : 0;
    f.masks = masks;
    if (f.compression == 0) masks = bpp == 16 ? std::array<std::uint32_t, 4>{0x7c00, 0x3e0, 0x1f, 0}
                                              : std::array<std::uint32_t, 4>{0xff0000, 0xff00, 0xff, 0xff000000};
    // A channel value scaled to its mask.
    auto place = [](std::uint8_t v, std::uint32_t mask) -> std::uint32_t {
        if (mask == 0) return 0;
        int shift = 0;
        while (((mask >> shift) & 1) == 0) ++shift;
        const std::uint32_t max = mask >> shift;
        return (v * max / 255) << shift;
    };
    std::pair<Rgba, Rgba> colours;
    // The two colours must stay apart in the bits the masks keep.
    do colours = two_colours(rng, bpp == 16 ? 1 : 16);
    // Only 16-bit packing keeps 5 or 6 bits per channel, so colours that differ by as little as 1
    // can pack to the same value. Those pairs are redrawn.
    while (bpp == 16 && ((place(colours.first.r, masks[0]) | place(colours.first.g, masks[1]) |
                          place(colours.first.b, masks[2])) == (place(colours.second.r, masks[0]) |
                                                                 place(colours.second.g, masks[1]) |
                                                                 place(colours.second.b, masks[2]))));
    std::vector<std::uint32_t> values;
    for (const Kind k : d.kinds) {
        // Opaque pixels pack alpha 0 into the alpha mask. Transparent ones use transparent_page's
        // alpha split at 128.
        const auto [c, alpha] =
            transparent ? transparent_page(rng, k, 255) : std::pair{colour_of(k, colours.first, colours.second), 0};
        values.push_back(place(c.r, masks[0]) | place(c.g, masks[1]) | place(c.b, masks[2]) |
                         place(static_cast<std::uint8_t>(alpha), masks[3]));
    }
    return test::write_bmp_picture(d.width(), d.height(), values, f);
}

Bytes gif_indexed(const Drawing& d, Rng& rng, bool transparent, bool interlaced, bool local, int more_frames) {
    // Up to 256 entries, as a GIF colour table allows.
    const Indexed indexed = random_indexed(rng, d, 256, false);
    test::GifForm f;
    f.palette = indexed.palette;
    f.interlaced = interlaced, f.local_table = local, f.more_frames = more_frames;
    std::vector<std::uint8_t> indices(indexed.values.begin(), indexed.values.end());
    if (transparent) {
        // The background's entries all become one transparent index, whose
        // colour is any; the ink stays whatever colour it has.
        const auto ink = indices[static_cast<std::size_t>(std::find(d.kinds.begin(), d.kinds.end(), kInk) - d.kinds.begin())];
        const auto last = static_cast<std::uint8_t>(f.palette.size() - 1);
        // The transparent index is the last entry, or the one before it when the ink holds the
        // last. With two entries and the ink at 1, it is 0.
        f.transparent = ink == last ? last - 1 : last;
        for (auto& v : indices)
            if (v != ink) v = static_cast<std::uint8_t>(f.transparent);
    }
    return test::write_gif(d.width(), d.height(), indices, f);
}

// netpbm: PBM ink black; grey and colour pictures of any maxval, colours
// kept apart after scaling; PAM with alpha on a transparent page.
Bytes netpbm(const Drawing& d, Rng& rng, char kind, std::uint32_t maxval, const std::string& tuple) {
    test::NetpbmForm f;
    f.kind = kind, f.maxval = maxval, f.tuple = tuple, f.comments = rng() % 2;
    // Bitmaps are P1, P4, and PAM BLACKANDWHITE with or without alpha; these carry only ink and
    // background.
    const bool bitmap = kind == '1' || kind == '4' || tuple.starts_with("BLACKANDWHITE");
    const bool alpha = tuple.ends_with("_ALPHA");
    const bool grey = kind == '2' || kind == '5' || tuple.starts_with("GRAYSCALE");
    const int channels = bitmap || grey ? 1 : 3;
    f.depth = channels + (alpha ? 1 : 0);
    // Rounds to the nearest level of maxval. For maxval 1000 and v8 128, (128000 + 127) / 255
    // gives 502.
    auto scale = [&](int v8) { return static_cast<std::uint32_t>((v8 * maxval + 127) / 255); };
    auto [bg, ink] = two_colours(rng, 64);
    // Grey ink is set 64 levels from the background, toward the middle. A background red of 200
    // gives ink at 136, and 40 gives 104.
    if (grey) bg.g = bg.b = bg.r, ink.g = ink.b = ink.r = static_cast<std::uint8_t>(bg.r >= 128 ? bg.r - 64 : bg.r + 64);
    std::vector<std::uint32_t> samples;
    for (const Kind k : d.kinds) {
        if (kind == '1' || kind == '4') {
            // In P1 and P4, 1 is black, which is the ink.
            samples.push_back(k == kInk ? 1 : 0);
            continue;
        }
        if (bitmap) {  // PAM BLACKANDWHITE: 0 black
            samples.push_back(k == kInk ? 0 : 1);
        } else {
            // With alpha, colours are random and only alpha separates ink from background; both
            // are scaled to maxval like the colour samples.
            auto [c, a] = alpha ? transparent_page(rng, k, 255) : std::pair{colour_of(k, bg, ink), 255};
            if (grey) c.g = c.b = c.r;
            const std::uint8_t rgb[3] = {c.r, c.g, c.b};
            for (int i = 0; i < channels; ++i) samples.push_back(scale(rgb[i]));
            if (alpha) samples.push_back(scale(a));
            continue;
        }
        // BLACKANDWHITE_ALPHA: alpha 1 keeps ink opaque and 0 makes the background fully
        // transparent.
        if (alpha) samples.push_back(k == kInk ? 1 : 0);
    }
    return test::write_netpbm(d.width(), d.height(), samples, f);
}

// A page of one colour (white) with black ink, and some of its background
// pixels transparent as writers leave them: column 0 of (0, 0, 0, 0), as
// GIMP leaves a canvas grown with the layer; row 0 30 % opaque, as Inkscape
// leaves a background that falls short of the page. Fewer than the
// page's own pixels where the drawing is large enough.
Bytes white_page_with(const Drawing& d, Rng& rng, bool strip) {
    test::PngForm f;
    f.colour_type = 6, f.interlaced = rng() % 2;
    const sheetcut::Rgba hidden = random_colour(rng);
    std::vector<std::uint16_t> samples;
    for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width(); ++x) {
            const Kind k = d.kinds[static_cast<std::size_t>(y * d.width() + x)];
            std::array<std::uint16_t, 4> px{255, 255, 255, 255};
            if (k == kInk) px = {0, 0, 0, 255};
            // Light blends are the grey nearer white and dark blends the grey nearer black, so
            // each lands on its expected side of a midpoint split.
            if (k == kLightBlend) px = {192, 192, 192, 255};
            if (k == kDarkBlend) px = {64, 64, 64, 255};
            if (k == kBackground && strip && x == 0 && d.width() >= 5) px = {0, 0, 0, 0};
            if (k == kBackground && !strip && y == 0 && d.height() >= 5) px = {hidden.r, hidden.g, hidden.b, 77};
            samples.insert(samples.end(), px.begin(), px.end());
        }
    return test::write_png(d.width(), d.height(), samples, f);
}

// Glyphs on a transparent page with anti-aliased alpha edges: ink of one
// colour, its edges 75 % and 25 % opaque.
Bytes alpha_edged(const Drawing& d, Rng& rng) {
    test::PngForm f;
    f.colour_type = 6;
    const sheetcut::Rgba ink = random_colour(rng), hidden = random_colour(rng);
    std::vector<std::uint16_t> samples;
    for (const Kind k : d.kinds) {
        const int alpha = k == kInk ? 255 : k == kDarkBlend ? 192 : k == kLightBlend ? 64 : 0;
        const sheetcut::Rgba c = alpha == 0 ? hidden : ink;
        samples.insert(samples.end(), {c.r, c.g, c.b, static_cast<std::uint16_t>(alpha)});
    }
    return test::write_png(d.width(), d.height(), samples, f);
}

std::vector<Form> all_forms() {
    std::vector<Form> forms;
    for (const int depth : {1, 2, 4, 8, 16}) {
        // Each grey depth is written once plain and once with its background keyed transparent.
        forms.push_back({"PNG grey " + std::to_string(depth), false,
                         [depth](const Drawing& d, Rng& rng) { return png_grey(d, rng, depth, false); }});
        forms.push_back({"PNG grey " + std::to_string(depth) + " keyed", false,
                         [depth](const Drawing& d, Rng& rng) { return png_grey(d, rng, depth, true); }});
    }
    for (const int depth : {1, 2, 4, 8})
        for (const bool transparent : {false, true})
            forms.push_back({"PNG palette " + std::to_string(depth) + (transparent ? " tRNS" : ""), false,
                             [=](const Drawing& d, Rng& rng) { return png_palette(d, rng, depth, transparent); }});
    for (const int type : {2, 4, 6})
        for (const int depth : {8, 16})
            for (const bool transparent : {false, true}) {
                // Type 2 has no alpha sample in png_colour, so a transparent page would lose what
                // separates ink from background.
                if (type == 2 && transparent) continue;
                forms.push_back({"PNG type " + std::to_string(type) + " " + std::to_string(depth) +
                                     (transparent ? " transparent" : ""),
                                 depth == 8 && !transparent && type != 4,
                                 [=](const Drawing& d, Rng& rng) { return png_colour(d, rng, type, depth, transparent); }});
            }
    for (const std::uint32_t header : {12u, 40u, 52u, 56u, 108u, 124u}) {
        for (const int bpp : {1, 4, 8})
            forms.push_back({"BMP " + std::to_string(header) + " " + std::to_string(bpp), false,
                             [=](const Drawing& d, Rng& rng) { return bmp_indexed(d, rng, header, bpp, 0); }});
        forms.push_back({"BMP " + std::to_string(header) + " 24", true,
                         [=](const Drawing& d, Rng& rng) { return bmp_direct(d, rng, header, 24, {}, false); }});
        // 12-byte headers get only the indexed and 24-bit forms; the rest need a larger header.
        if (header == 12) continue;
        forms.push_back({"BMP " + std::to_string(header) + " RLE8", false,
                         [=](const Drawing& d, Rng& rng) { return bmp_indexed(d, rng, header, 8, 1); }});
        forms.push_back({"BMP " + std::to_string(header) + " RLE4", false,
                         [=](const Drawing& d, Rng& rng) { return bmp_indexed(d, rng, header, 4, 2); }});
        forms.push_back({"BMP " + std::to_string(header) + " 16", false,
                         [=](const Drawing& d, Rng& rng) { return bmp_direct(d, rng, header, 16, {}, false); }});
        forms.push_back({"BMP " + std::to_string(header) + " 16 5-6-5", false, [=](const Drawing& d, Rng& rng) {
                             return bmp_direct(d, rng, header, 16, {0xf800, 0x7e0, 0x1f, 0}, false);
                         }});
        forms.push_back({"BMP " + std::to_string(header) + " 32", true,
                         [=](const Drawing& d, Rng& rng) { return bmp_direct(d, rng, header, 32, {}, false); }});
        forms.push_back({"BMP " + std::to_string(header) + " 32 alpha", false,
                         [=](const Drawing& d, Rng& rng) { return bmp_direct(d, rng, header, 32, {}, true); }});
        // Bit fields with alpha, in a channel order other than the default, only for header sizes
        // 56, 108 and 124.
        if (header >= 56)
            forms.push_back({"BMP " + std::to_string(header) + " 32 fields alpha", false, [=](const Drawing& d, Rng& rng) {
                                 return bmp_direct(d, rng, header, 32, {0xff, 0xff00, 0xff000000, 0xff0000}, true);
                             }});
    }
    for (const std::uint32_t header : {40u, 124u})
        for (const std::uint32_t compression : {1u, 2u})
            forms.push_back({"BMP " + std::to_string(header) + (compression == 1 ? " RLE8" : " RLE4") + " padded runs",
                             false, [=](const Drawing& d, Rng& rng) {
                                 return bmp_indexed(d, rng, header, compression == 1 ? 8 : 4, compression, true);
                             }});
    for (const bool transparent : {false, true})
        for (const bool interlaced : {false, true})
            for (const bool local : {false, true})
                forms.push_back({std::string("GIF") + (transparent ? " transparent" : "") +
                                     (interlaced ? " interlaced" : "") + (local ? " local table" : "") +
                                     (transparent && local ? ", two frames" : ""),
                                 false, [=](const Drawing& d, Rng& rng) {
                                     // A second frame is added only when the GIF is both
                                     // transparent and has a local table.
                                     return gif_indexed(d, rng, transparent, interlaced, local, transparent && local);
                                 }});
    for (const char kind : {'1', '4'})
        forms.push_back({std::string("PBM P") + kind, false,
                         [=](const Drawing& d, Rng& rng) { return netpbm(d, rng, kind, 1, ""); }});
    for (const char kind : {'2', '3', '5', '6'})
        for (const std::uint32_t maxval : {255u, 1000u, 65535u})
            forms.push_back({std::string("netpbm P") + kind + " maxval " + std::to_string(maxval), kind == '3' || kind == '6',
                             [=](const Drawing& d, Rng& rng) { return netpbm(d, rng, kind, maxval, ""); }});
    for (const char* tuple : {"BLACKANDWHITE", "BLACKANDWHITE_ALPHA", "GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA", ""})
        for (const std::uint32_t maxval : {255u, 65535u}) {
            // BLACKANDWHITE is written once, and always with maxval 1.
            if (std::string_view(tuple).starts_with("BLACKANDWHITE") && maxval != 255) continue;
            const std::uint32_t m = std::string_view(tuple).starts_with("BLACKANDWHITE") ? 1 : maxval;
            // Only a plain RGB PAM is marked as holding blends.
            forms.push_back({std::string("PAM ") + (*tuple ? tuple : "without a tuple type") + " maxval " + std::to_string(m),
                             std::string_view(tuple) == "RGB",
                             [=](const Drawing& d, Rng& rng) { return netpbm(d, rng, '7', m, tuple); }});
        }
    const sheetcut::Rgba white{255, 255, 255, 255};
    forms.push_back({"PNG white page, transparent strip", true,
                     [](const Drawing& d, Rng& rng) { return white_page_with(d, rng, true); }});
    forms.push_back({"PNG white page, faint row", true,
                     [](const Drawing& d, Rng& rng) { return white_page_with(d, rng, false); }});
    // The same white pages, with white named as the background instead of guessed.
    forms.push_back({"PNG white page, transparent strip, -b ffffff", true,
                     [](const Drawing& d, Rng& rng) { return white_page_with(d, rng, true); }, {.background = white, .invert = false, .split = std::nullopt}});
    forms.push_back({"PNG white page, faint row, -b ffffff", true,
                     [](const Drawing& d, Rng& rng) { return white_page_with(d, rng, false); }, {.background = white, .invert = false, .split = std::nullopt}});
    // The plain function converts to the std::function member.
    forms.push_back({"PNG alpha-edged glyphs", true, alpha_edged});
    return forms;
}

// The ink of cell k of the font, bit by bit, against the drawing.
void expect_font_is_drawing(const Bytes& font, const Drawing& d, const std::string& what) {
    // The font is a 32-byte header followed by every cell's bits, packed most significant bit
    // first, cell after cell, each row-major, and rounded up to whole bytes. For example, a 3 by 2
    // cell with 2 cells uses 12 bits, which is 2 bytes, for a total of 34.
    const std::size_t cell = static_cast<std::size_t>(d.cw) * d.ch;
    ASSERT_EQ(font.size(), 32 + (cell * d.ncols * d.nrows + 7) / 8) << what;
    for (int k = 0; k < d.ncols * d.nrows; ++k)
        for (int y = 0; y < d.ch; ++y)
            for (int x = 0; x < d.cw; ++x) {
                const std::size_t bit = k * cell + static_cast<std::size_t>(y * d.cw + x);
                const bool got = (font[32 + bit / 8] >> (7 - bit % 8)) & 1;
                // Cell k sits at cell row k / ncols and cell column k % ncols. With ncols 3 and 4
                // by 2 cells, cell 4 is at row 1, column 1, so its pixel (x, y) is picture pixel
                // (4 + x, 2 + y).
                const std::size_t px =
                    static_cast<std::size_t>((k / d.ncols * d.ch + y) * d.width() + k % d.ncols * d.cw + x);
                ASSERT_EQ(got, d.expected_ink(px)) << what << ": cell " << k << " (" << x << ", " << y << ")";
            }
}

TEST(SheetPrep, EveryFormOfADrawingCutsAsDrawn) {
    // A fixed seed makes every round, drawing and file repeat from run to run.
    Rng rng(9);
    const std::vector<Form> forms = all_forms();
    for (int round = 0; round < 6; ++round)
        for (const Form& form : forms) {
            // Blends are requested half the time, and only for forms that can hold them.
            const Drawing d = random_drawing(rng, form.blends && rng() % 2);
            const Bytes file = form.write(d, rng);
            const sheetcut::Picture pic = sheetcut::decode_picture(file, sheetcut::kPrepLimits);
            const sheetcut::SheetBmp sheet = sheetcut::ink_sheet(pic, form.options).sheet;
            std::ostringstream options;
            // The last glyph index is written in hex. For example, 20 cells give "-o0,13".
            options << "-s" << d.cw << "," << d.ch << " -o0," << std::hex << d.ncols * d.nrows - 1;
            const test::Converted font = test::convert(test::settings_from(options.str()), sheet.bytes);
            expect_font_is_drawing(font.font, d, form.name + " (" + pic.format + ")");
            // A failing ASSERT inside the helper only leaves the helper, so this stops the test at
            // the first form that fails.
            if (testing::Test::HasFatalFailure()) return;
        }
}

// The options a user has when the guess is wrong.
TEST(SheetPrep, NamedBackgroundInversionAndSplit) {
    // One row: white, a light grey at 30 % of the way to black, black, and
    // white again; grey is neither background nor ink at the default split.
    const sheetcut::Rgba white{255, 255, 255, 255}, grey{178, 178, 178, 255}, black{0, 0, 0, 255};
    // A hand-built indexed picture, so ink_sheet is exercised without any picture reader.
    sheetcut::Picture pic;
    pic.width = 4, pic.height = 1, pic.indexed = true;
    pic.palette = {white, grey, black};
    pic.pixels = {0, 1, 2, 0};
    // Returns row 0 of the sheet as digits, one byte per pixel, and hands back the report through
    // r.
    auto row = [&](const sheetcut::InkOptions& o, sheetcut::InkReport& r) {
        const sheetcut::InkSheet inked = sheetcut::ink_sheet(pic, o);
        r = inked.report;
        const std::uint8_t* p = inked.sheet.row(0);
        return std::string{char('0' + p[0]), char('0' + p[1]), char('0' + p[2]), char('0' + p[3])};
    };
    sheetcut::InkReport r;
    // With default options the grey lands with the background, and the report counts it as between
    // but not as between ink.
    EXPECT_EQ(row({}, r), "0010");
    EXPECT_EQ(r.between, 1);
    EXPECT_EQ(r.between_ink, 0);
    // The grey lies 77 of 255, about 30.2 %, of the way to black, so a split at 30 puts it on the
    // ink side.
    EXPECT_EQ(row({.background = {}, .invert = false, .split = 30}, r), "0110");
    // At split 50 the grey is on white's side. Inverting makes that side the ink and black the
    // background.
    EXPECT_EQ(row({.background = {}, .invert = true, .split = 50}, r), "1101");
    // Black named as the background: white and grey (70 % of the way) are
    // then the ink.
    EXPECT_EQ(row({.background = black, .invert = false, .split = 50}, r), "1101");
    // named reports that the background came from the options rather than a guess.
    EXPECT_TRUE(r.named);
    // One colour: all background, not an error.
    pic.pixels = {1, 1, 1, 1};
    // With one colour, nothing is ink and the largest difference reported is 0.
    EXPECT_EQ(row({}, r), "0000");
    EXPECT_EQ(r.largest_difference, 0);
}

}  // namespace
