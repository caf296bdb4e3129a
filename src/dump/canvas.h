// The pictures fontdump draws, a text and a chart: a grid of colours, each
// one of fontdump's palette, shown in the terminal (text) or written as a
// PNG (both).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/font_file.h"

namespace sheetcut {

// Palette indices, the same in every picture and PNG fontdump writes.
enum Colour : std::uint8_t {
    kPaper,     // background: white
    kInk,       // black
    kMissing,   // a character the font cannot draw: red
    kGrid,      // the chart's cell boxes: grey
    kLabel,     // the chart's code labels: dark blue
    kSurround,  // the chart's cells around a glyph: light grey
    kColours
};

struct Rgb {
    std::uint8_t r, g, b;
};
inline constexpr Rgb kPalette[kColours] = {
    {255, 255, 255}, {0, 0, 0}, {220, 30, 30}, {150, 150, 150}, {30, 50, 150}, {222, 222, 222},
};

// The most pixels a picture may have before it is scaled: 256 Mi, a byte
// each.
inline constexpr std::int64_t kMaxCanvasPixels = std::int64_t{1} << 28;

struct Canvas {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> pixels;  // row by row, top first

    std::uint8_t& at(std::int64_t x, std::int64_t y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
    std::uint8_t at(std::int64_t x, std::int64_t y) const {
        return pixels[static_cast<std::size_t>(y * width + x)];
    }
    // Fills the rectangle of w x h pixels at (x, y), which must lie inside.
    void fill(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, Colour colour);
};

// A canvas of width x height pixels of one colour; fails through fatal
// when it would pass kMaxCanvasPixels.
Canvas make_canvas(std::int64_t width, std::int64_t height, Colour colour);

// Whether a x b is at most limit, for sizes of 0 or more, without overflow.
bool product_within(std::int64_t a, std::int64_t b, std::int64_t limit);

// Sets the ink of glyph i in kInk, its top-left pixel at (left, top);
// leaves its background as it is.
void draw_glyph(Canvas& canvas, const FontFile& font, std::int64_t i, std::int64_t left, std::int64_t top);

// The canvas as text, a line per pixel row, each as wide as the canvas:
// "o" for ink, "#" for a missing character, a space for anything else.
std::string terminal_text(const Canvas& canvas);

}  // namespace sheetcut
