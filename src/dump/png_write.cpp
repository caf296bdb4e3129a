/*
 * Turns a Canvas into PNG bytes through libspng's progressive encoder writing to memory. The size
 * is checked, then the header and a kColours-entry palette are set and the image is begun without
 * data. Each canvas row is widened by scale, packed two pixels to a byte and handed over scale
 * times. The finished buffer is then copied out.
 */
#include "dump/png_write.h"

#include <spng.h>

#include <cinttypes>
#include <cstdlib>
#include <memory>
#include <string>

#include "diag/diag.h"

namespace sheetcut {
namespace {

// Deleters for unique_ptr: the context goes back through spng_ctx_free, the output buffer through
// free.
struct FreeContext {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

struct FreeBuffer {
    void operator()(void* p) const { std::free(p); }
};

void check(int result) {
    if (result != 0) fatal(std::string("PNG: ") + spng_strerror(result));
}

}  // namespace

std::vector<std::uint8_t> encode_png(const Canvas& canvas, int scale) {
    const std::int64_t width = canvas.width * scale, height = canvas.height * scale;
    // Tested first, since product_within accepts any product with a zero side.
    if (width == 0 || height == 0) fatalf("a PNG of %" PRId64 " x %" PRId64 " pixels: nothing to draw", width, height);
    // With both sides at least 1 and the product at most 2^30, each side also fits the 32-bit
    // header fields.
    if (!product_within(width, height, kMaxPngPixels))
        fatalf("a PNG of %" PRId64 " x %" PRId64 " pixels: more than the %" PRId64 " fontdump writes", width, height,
               kMaxPngPixels);
    const std::unique_ptr<spng_ctx, FreeContext> owner(spng_ctx_new(SPNG_CTX_ENCODER));
    spng_ctx* ctx = owner.get();
    if (ctx == nullptr) throw std::bad_alloc();
    // The PNG is gathered in memory and fetched with spng_get_png_buffer at the end.
    check(spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1));
    // Rows of a few flat colours compress best unfiltered, and trying the
    // filters costs more than all the rest.
    check(spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING));
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(width);
    ihdr.height = static_cast<std::uint32_t>(height);
    // Half a byte a pixel: half the bytes to compress of eight bits.
    static_assert(kColours <= 16);
    ihdr.bit_depth = 4;
    ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
    check(spng_set_ihdr(ctx, &ihdr));
    spng_plte plte{};
    plte.n_entries = kColours;
    for (int i = 0; i < kColours; ++i) plte.entries[i] = {kPalette[i].r, kPalette[i].g, kPalette[i].b, 0};
    check(spng_set_plte(ctx, &plte));
    // Begins the image without data; the rows then come one at a time through spng_encode_row.
    check(spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));

    // One scaled row of indices plus a spare 0 for odd widths. For example, a canvas 3 wide at
    // scale 3 gives 9 pixels, 10 entries and 5 bytes, the last byte's low nibble being kPaper
    // padding.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width + 1)), row(static_cast<std::size_t>(width + 1) / 2);
    for (std::int64_t y = 0; y < canvas.height; ++y) {
        for (std::int64_t x = 0; x < canvas.width; ++x)
            std::fill_n(pixels.begin() + x * scale, scale, canvas.at(x, y));
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<std::uint8_t>(pixels[2 * i] << 4 | pixels[2 * i + 1]);
        // Repeating the packed row scale times makes each pixel a scale x scale square.
        for (int copy = 0; copy < scale; ++copy) {
            const int result = spng_encode_row(ctx, row.data(), row.size());
            // spng_encode_row reports SPNG_EOI for the image's last row, which counts as success
            // here.
            if (result != 0 && result != SPNG_EOI) check(result);
        }
    }
    int error = 0;
    std::size_t size = 0;
    const std::unique_ptr<void, FreeBuffer> png(spng_get_png_buffer(ctx, &size, &error));
    check(error);
    const auto* bytes = static_cast<const std::uint8_t*>(png.get());
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

}  // namespace sheetcut
