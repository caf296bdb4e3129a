/*
 * Checks a decoded picture's size and palette indices against the readers' limits, and spreads
 * rows of packed indices to a byte a pixel; over_limits gives the words that check_picture_size
 * ends the run with.
 */
#include "picture/picture.h"

#include <cstdio>
#include <cstring>

#include "diag/diag.h"

namespace sheetcut {

std::optional<std::string> over_limits(std::int64_t width, std::int64_t height, const PictureLimits& limits) {
    // Each side is checked before the product is taken; at the default 65535 a side, that product
    // is at most about 4.3 billion, well within int64.
    if (width <= limits.max_side && height <= limits.max_side && width * height <= limits.max_pixels)
        return std::nullopt;
    char text[200];
    std::snprintf(text, sizeof text, "%lld x %lld pixels is over the limit (%lld pixels a side, %lld in all)",
                  static_cast<long long>(width), static_cast<long long>(height),
                  static_cast<long long>(limits.max_side), static_cast<long long>(limits.max_pixels));
    return text;
}

void check_picture_size(std::int64_t width, std::int64_t height, const PictureLimits& limits) {
    if (const auto wrong = over_limits(width, height, limits)) fatal(*wrong);
}

void unpack_indices(const std::uint8_t* in, int bits, std::int64_t width, std::uint8_t* out) {
    if (bits == 8) {
        std::memmove(out, in, static_cast<std::size_t>(width));
        return;
    }
    const int per_byte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    // Going back from the last pixel, each byte of out is written only after the input bytes it
    // may overlap are read; e.g. at 2 bits, x 5 is slot 1 of byte 1, shifted right by 4.
    for (std::int64_t x = width - 1; x >= 0; --x) {
        const int slot = static_cast<int>(x % per_byte);
        out[x] = static_cast<std::uint8_t>((in[x / per_byte] >> (8 - bits * (slot + 1))) & mask);
    }
}

void check_palette_indices(const Picture& pic) {
    const std::size_t entries = pic.palette.size();
    // A palette of 256 entries or more covers every byte value, so no index can be past it.
    if (entries >= 256) return;
    for (std::size_t i = 0; i < pic.pixels.size(); ++i)
        if (pic.pixels[i] >= entries)
            fatalf("pixel (%lld, %lld) has palette index %d, past the %zu-entry palette",
                   static_cast<long long>(static_cast<std::int64_t>(i) % pic.width),
                   static_cast<long long>(static_cast<std::int64_t>(i) / pic.width), pic.pixels[i], entries);
}

}  // namespace sheetcut
