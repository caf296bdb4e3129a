#include "prep/png.h"

#include <spng.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>

#include "bytes/bytes.h"
#include "diag/diag.h"

namespace sheetcut {
namespace {

struct FreeContext {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

void check(int result) {
    if (result != 0) fatal(std::string("PNG: ") + spng_strerror(result));
}

// The tRNS chunk, where there is one; reading past the headers may meet a
// damaged file, which is reported.
bool get_trns(spng_ctx* ctx, spng_trns& trns) {
    const int result = spng_get_trns(ctx, &trns);
    if (result == SPNG_ECHUNKAVAIL) return false;
    check(result);
    return true;
}

const char* colour_type_name(int type) {
    switch (type) {
    case SPNG_COLOR_TYPE_GRAYSCALE: return "grey";
    case SPNG_COLOR_TYPE_TRUECOLOR: return "RGB";
    case SPNG_COLOR_TYPE_INDEXED: return "palette";
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return "grey and alpha";
    default: return "RGBA";
    }
}

// The palette of an indexed PNG, its tRNS alpha applied; for grey, the
// levels of its bit depth, the tRNS grey transparent.
std::vector<Rgba> png_palette(spng_ctx* ctx, const spng_ihdr& ihdr, bool& has_trns) {
    spng_trns trns{};
    has_trns = get_trns(ctx, trns);
    std::vector<Rgba> palette;
    if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte plte{};
        check(spng_get_plte(ctx, &plte));
        for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
            const auto& e = plte.entries[i];
            const std::uint8_t alpha = has_trns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
            palette.push_back(Rgba{e.red, e.green, e.blue, alpha});
        }
        return palette;
    }
    const unsigned levels = 1u << ihdr.bit_depth;
    for (unsigned v = 0; v < levels; ++v) {
        const auto grey = static_cast<std::uint8_t>(v * 255 / (levels - 1));
        palette.push_back(Rgba{grey, grey, grey, has_trns && trns.gray == v ? std::uint8_t{0} : std::uint8_t{255}});
    }
    return palette;
}

// Spreads rows packed at 1, 2 or 4 bits a pixel to a byte a pixel, in
// place: from the last row back, each row's bytes lie at or after its
// packed bytes, so nothing is overwritten before it is read.
void unpack_rows(std::vector<std::uint8_t>& pixels, std::int64_t width, std::int64_t height, int depth) {
    if (depth == 8) return;
    const std::int64_t stride = (width * depth + 7) / 8;
    for (std::int64_t y = height - 1; y >= 0; --y)
        unpack_indices(pixels.data() + y * stride, depth, width, pixels.data() + y * width);
}

// The bytes of the IDAT chunks that lie in the file.
std::int64_t idat_bytes(std::span<const std::uint8_t> file) {
    std::int64_t total = 0;
    const auto size = static_cast<std::int64_t>(file.size());
    for (std::int64_t at = sizeof kPngSignature; at + 8 <= size;) {
        const std::int64_t length = be32(file.data() + at);
        const std::uint8_t* type = file.data() + at + 4;
        if (std::equal(type, type + 4, "IDAT")) total += std::min(length, size - at - 8);
        if (std::equal(type, type + 4, "IEND")) break;
        at += 12 + length;
    }
    return total;
}

// The bytes of the filtered scanlines the image data unpacks to: a filter
// byte and the packed samples of each row, in each pass of Adam7.
std::int64_t filtered_bytes(const spng_ihdr& ihdr) {
    const int channels = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR ? 3
                         : ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                         : ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                                                                                 : 1;
    const std::int64_t bits = std::int64_t{channels} * ihdr.bit_depth;
    auto rows = [&](std::int64_t w, std::int64_t h) { return w == 0 || h == 0 ? 0 : h * (1 + (w * bits + 7) / 8); };
    const std::int64_t w = ihdr.width, h = ihdr.height;
    if (ihdr.interlace_method == 0) return rows(w, h);
    static constexpr int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::int64_t total = 0;
    for (const auto& p : kPasses)
        total += rows(w > p[0] ? (w - p[0] + p[2] - 1) / p[2] : 0, h > p[1] ? (h - p[1] + p[3] - 1) / p[3] : 0);
    return total;
}

// Deflate gives at most 1032 bytes for each byte it reads (a match of 258
// in two bits): image data too short for the size it claims is refused
// before the picture's memory is taken.
void check_image_data_reachable(std::span<const std::uint8_t> file, const spng_ihdr& ihdr) {
    const std::int64_t compressed = idat_bytes(file), needed = filtered_bytes(ihdr);
    if (needed > compressed * 1032)
        fatalf("truncated: %lld bytes of image data cannot hold the %lld bytes that %u x %u pixels need",
               static_cast<long long>(compressed), static_cast<long long>(needed), ihdr.width, ihdr.height);
}

}  // namespace

bool is_png(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= sizeof kPngSignature && std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes.begin());
}

Picture decode_png(std::span<const std::uint8_t> file, const PictureLimits& limits) {
    const std::unique_ptr<spng_ctx, FreeContext> owner(spng_ctx_new(0));
    spng_ctx* ctx = owner.get();
    if (ctx == nullptr) throw std::bad_alloc();
    const auto side = static_cast<std::uint32_t>(limits.max_side);
    check(spng_set_image_limits(ctx, side, side));
    check(spng_set_chunk_limits(ctx, kPngChunkLimit, kPngCacheLimit));
    check(spng_set_png_buffer(ctx, file.data(), file.size()));
    spng_ihdr ihdr{};
    const int header = spng_get_ihdr(ctx, &ihdr);
    if (header == SPNG_EUSER_WIDTH || header == SPNG_EUSER_HEIGHT) {
        // Say it as for any picture: the size stands in the first chunk.
        const std::uint8_t* p = file.data() + 16;
        check_picture_size(be32(p), be32(p + 4), limits);
    }
    check(header);
    check_picture_size(ihdr.width, ihdr.height, limits);
    check_image_data_reachable(file, ihdr);

    Picture pic;
    pic.width = ihdr.width;
    pic.height = ihdr.height;
    pic.indexed = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED ||
                  (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && ihdr.bit_depth <= 8);
    bool has_trns = false;
    if (pic.indexed) pic.palette = png_palette(ctx, ihdr, has_trns);
    spng_trns unused{};
    if (!pic.indexed) has_trns = get_trns(ctx, unused);
    const int fmt = pic.indexed ? SPNG_FMT_PNG : SPNG_FMT_RGBA8;
    std::size_t size = 0;
    check(spng_decoded_image_size(ctx, fmt, &size));
    const auto expected = static_cast<std::size_t>(pic.width * pic.height) * pic.pixel_size();
    if (size > expected) fatal("decoded size does not match the image size");
    pic.pixels.resize(expected);
    check(spng_decode_image(ctx, pic.pixels.data(), size, fmt, pic.indexed ? 0 : SPNG_DECODE_TRNS));
    if (pic.indexed) {
        unpack_rows(pic.pixels, pic.width, pic.height, ihdr.bit_depth);
        check_palette_indices(pic);
    }
    char format[128];
    std::snprintf(format, sizeof format, "PNG, %d-bit %s%s%s", ihdr.bit_depth, colour_type_name(ihdr.color_type),
                  has_trns ? " with tRNS" : "", ihdr.interlace_method != 0 ? ", interlaced" : "");
    pic.format = format;
    return pic;
}

}  // namespace sheetcut
