/*
 * Keeps a picture as one palette index per byte, row by row. make_canvas sizes it after an
 * overflow-free size check, fill and draw_glyph paint into it, and terminal_text turns it into
 * lines of characters.
 */
#include "dump/canvas.h"

#include <algorithm>
#include <cinttypes>

#include "diag/diag.h"

namespace sheetcut {

void Canvas::fill(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, Colour colour) {
    for (std::int64_t row = y; row < y + h; ++row) {
        // Each row is a contiguous run of w bytes starting at row * width + x, so one std::fill
        // per row covers the rectangle.
        const auto start = pixels.begin() + static_cast<std::ptrdiff_t>(row * width + x);
        std::fill(start, start + static_cast<std::ptrdiff_t>(w), colour);
    }
}

bool product_within(std::int64_t a, std::int64_t b, std::int64_t limit) {
    // Dividing instead of multiplying keeps the test free of overflow, and a zero a short-circuits
    // the division. For example, a = 3 and limit = 10 accept b up to 3 (9) and refuse 4 (12).
    return a == 0 || b <= limit / a;
}

Canvas make_canvas(std::int64_t width, std::int64_t height, Colour colour) {
    // Checked before width * height is computed, so the multiplication below cannot overflow.
    if (!product_within(width, height, kMaxCanvasPixels))
        fatalf("a picture of %" PRId64 " x %" PRId64 " pixels: more than the %" PRId64 " fontdump draws", width,
               height, kMaxCanvasPixels);
    Canvas canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.pixels.assign(static_cast<std::size_t>(width * height), colour);
    return canvas;
}

void draw_glyph(Canvas& canvas, const FontFile& f, std::int64_t i, std::int64_t left, std::int64_t top) {
    const int w = f.glyph_width(i);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < w; ++x)
            if (f.ink(i, x, y)) canvas.at(left + x, top + y) = kInk;
}

std::string terminal_text(const Canvas& canvas) {
    std::string text;
    // One extra byte per row for its newline.
    text.reserve(static_cast<std::size_t>((canvas.width + 1) * canvas.height));
    for (std::int64_t y = 0; y < canvas.height; ++y) {
        for (std::int64_t x = 0; x < canvas.width; ++x) {
            const std::uint8_t c = canvas.at(x, y);
            text += c == kInk ? 'o' : c == kMissing ? '#' : ' ';
        }
        text += '\n';
    }
    return text;
}

}  // namespace sheetcut
