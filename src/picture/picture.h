// A decoded picture of any format, as sheetprep's readers produce it, and
// the checks every reader makes on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sheetcut {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

struct Picture {
    std::int64_t width = 0;
    std::int64_t height = 0;
    // Indexed pictures hold one palette index a pixel; others four bytes,
    // R, G, B, A. Rows top first, without padding.
    bool indexed = false;
    std::vector<Rgba> palette;
    std::vector<std::uint8_t> pixels;
    std::string format;  // what was read, in words, for the -v report

    std::size_t pixel_size() const { return indexed ? 1 : 4; }
};

// The largest picture a reader accepts.
struct PictureLimits {
    std::int64_t max_side = 65535;
    std::int64_t max_pixels = std::int64_t{16384} * 16384;
};

// Readers end the run through fatal with a message that says why a file
// cannot be read, without its name, which the caller knows.

// What is wrong when width x height is over the limits, in words.
std::optional<std::string> over_limits(std::int64_t width, std::int64_t height, const PictureLimits& limits);
// Ends the run when width x height is over the limits.
void check_picture_size(std::int64_t width, std::int64_t height, const PictureLimits& limits);

// Spreads a row of width indices packed at 1, 2, 4 or 8 bits, most
// significant first, to a byte each. It works from the last pixel back, so
// out may overlap in where it starts at or after it (unpacking in place).
void unpack_indices(const std::uint8_t* in, int bits, std::int64_t width, std::uint8_t* out);

// Ends the run when an indexed picture uses an entry past its palette.
void check_palette_indices(const Picture& picture);

}  // namespace sheetcut
