/*
 * Decodes a BMP file held in memory into a Picture, ending the run through fatal or fatalf on any
 * header, kind or truncation it does not accept. decode_bmp drives the work: read_layout gathers
 * the header fields into one Layout, check_kind refuses unread pairs of bit depth and compression,
 * the picture size is checked against the limits, and the palette is read before the pixels. The
 * pixels then go through decode_rle or decode_rows into a zero-filled buffer, as palette indices
 * at 8 bits or fewer and as RGBA otherwise. decode_file_header and decode_info_header only pick
 * raw fields out of given bytes, with no checks.
 */
#include "bmp/bmp.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "bytes/bytes.h"
#include "diag/diag.h"

namespace sheetcut {
namespace {

// Values of biCompression; kJpeg and kPng are named only so that check_kind can refuse them by
// name.
enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kJpeg = 4, kPng = 5, kAlphaBitFields = 6 };

// What the headers say, in one place.
struct Layout {
    std::uint32_t header_size = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // rows, whichever way they run
    bool top_down = false;
    int bpp = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t colours_used = 0;
    // Stay zero without bit fields; alpha is filled only with alpha bit fields after a 40-byte
    // header, or from a header of 56 bytes or more.
    std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    bool has_masks = false;
    // Grows past a 40-byte header by the 12 or 16 bytes of masks stored after it, moving the
    // palette and default pixel start.
    std::size_t after_headers = 0;  // where the palette would start
};

// One colour channel of a bit-field pixel, scaled to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    // shift counts the mask's zero low bits and max is the mask shifted down; a zero mask leaves
    // max 0, so the channel reads 0. For mask 0x03e0, shift is 5 and max is 31.
    explicit Channel(std::uint32_t m) : mask(m) {
        if (mask == 0) return;
        while (((mask >> shift) & 1) == 0) ++shift;
        max = mask >> shift;
    }
    std::uint8_t operator()(std::uint32_t pixel) const {
        if (max == 0) return 0;
        const std::uint64_t v = (pixel & mask) >> shift;
        // Scales with rounding in 64 bits: with max 31, a value of 16 gives (16 * 255 + 15) / 31 =
        // 132 and 31 gives 255.
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
};

// Only reaches the format text after check_kind, so the default can only be kRgb.
const char* compression_name(std::uint32_t c) {
    switch (c) {
    case kRle8: return "RLE8";
    case kRle4: return "RLE4";
    case kBitFields: return "bit fields";
    case kAlphaBitFields: return "bit fields with alpha";
    default: return "uncompressed";
    }
}

Layout read_layout(std::span<const std::uint8_t> f) {
    // Needs the 14-byte file header and the 4-byte biSize that follows it.
    if (f.size() < kFileHeaderSize + 4) fatalf("truncated: %zu bytes, less than the headers", f.size());
    if (f[0] != 'B' || f[1] != 'M') fatal("not a BMP file: no \"BM\" at the start");
    Layout l;
    l.header_size = le32(f.data() + kFileHeaderSize);
    switch (l.header_size) {
    case 12: case 40: case 52: case 56: case 108: case 124: break;
    case 64: fatal("OS/2 2.x bitmaps (64-byte header) are not read");
    default: fatalf("unknown info header size %u", l.header_size);
    }
    // The whole info header must be present before any of its fields are read.
    if (f.size() < kFileHeaderSize + l.header_size)
        fatalf("truncated inside its %u-byte info header", l.header_size);
    const std::uint8_t* p = f.data() + kFileHeaderSize;
    std::int64_t height = 0;
    if (l.header_size == 12) {
        l.width = le16(p + 4);
        height = le16(p + 6);
        l.bpp = le16(p + 10);
    } else {
        // Read as signed 32-bit so that a negative height marks top-down rows.
        l.width = static_cast<std::int32_t>(le32(p + 4));
        height = static_cast<std::int32_t>(le32(p + 8));
        l.bpp = le16(p + 14);
        l.compression = le32(p + 16);
        l.colours_used = le32(p + 32);
    }
    l.after_headers = kFileHeaderSize + l.header_size;
    if (l.compression == kBitFields || l.compression == kAlphaBitFields) {
        l.has_masks = true;
        const int count = l.compression == kAlphaBitFields ? 4 : 3;
        // Example: bit fields after a 40-byte header put the masks at 54, and after_headers
        // becomes 66.
        if (l.header_size == 40) {
            // The masks follow a 40-byte header.
            if (f.size() < l.after_headers + 4 * count) fatal("truncated inside its colour masks");
            for (int i = 0; i < count; ++i) l.masks[i] = le32(f.data() + l.after_headers + 4 * i);
            l.after_headers += 4 * count;
        } else {
            // Reads the masks inside the header as far as it reaches: three from 52 bytes, four
            // from 56 up.
            for (int i = 0; i < 4 && 40 + 4 * i + 4 <= static_cast<int>(l.header_size); ++i)
                l.masks[i] = le32(p + 40 + 4 * i);
        }
    }
    if (l.width < 1) fatalf("width %lld is not positive", static_cast<long long>(l.width));
    // Zero has no rows; INT32_MIN is refused too, its magnitude lying outside int32.
    if (height == 0 || height == INT32_MIN) fatalf("height %lld is not usable", static_cast<long long>(height));
    l.top_down = height < 0;
    l.height = height < 0 ? -height : height;
    return l;
}

void check_kind(const Layout& l) {
    switch (l.bpp) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: fatalf("%d bits per pixel is not read (1, 4, 8, 16, 24 and 32 are)", l.bpp);
    }
    switch (l.compression) {
    // Uncompressed is accepted at each of the six depths.
    case kRgb: return;
    case kRle8:
        if (l.bpp != 8) fatalf("RLE8 needs 8 bits per pixel, not %d", l.bpp);
        return;
    case kRle4:
        if (l.bpp != 4) fatalf("RLE4 needs 4 bits per pixel, not %d", l.bpp);
        return;
    case kBitFields: case kAlphaBitFields:
        if (l.bpp != 16 && l.bpp != 32) fatalf("bit fields need 16 or 32 bits per pixel, not %d", l.bpp);
        return;
    case kJpeg: fatal("JPEG-compressed BMP is not read");
    case kPng: fatal("PNG-compressed BMP is not read");
    default: fatalf("unknown compression %u", l.compression);
    }
}

// The palette: biClrUsed entries (all 2^bpp when 0, never more), as many as
// lie before the pixel data.
std::vector<Rgba> read_palette(std::span<const std::uint8_t> f, const Layout& l, std::uint32_t pixel_offset) {
    // Pictures above 8 bits per pixel carry no palette, and an empty one is returned.
    if (l.bpp > 8) return {};
    // The core header stores 3-byte entries, the others 4-byte ones.
    const std::size_t entry = l.header_size == 12 ? 3 : 4;
    std::size_t count = std::size_t{1} << l.bpp;
    // biClrUsed can only shorten the palette, never lengthen it past 2^bpp.
    if (l.colours_used != 0 && l.colours_used < count) count = l.colours_used;
    std::size_t end = f.size();
    // Example: 8 bits, 40-byte header, offset 118 gives (118 - 54) / 4 = 16 entries; without an
    // offset the end of the file bounds them.
    if (pixel_offset != 0) end = std::min<std::size_t>(end, pixel_offset);
    count = std::min(count, end > l.after_headers ? (end - l.after_headers) / entry : 0);
    if (count == 0) fatalf("no palette for its %d bits per pixel", l.bpp);
    std::vector<Rgba> palette(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = f.data() + l.after_headers + i * entry;
        // Entries are stored blue, green, red; alpha is always opaque.
        palette[i] = Rgba{e[2], e[1], e[0], 255};
    }
    return palette;
}

// Unpacks one stored row of 16, 24 or 32 bits into RGBA.
void unpack_colours(const std::uint8_t* in, const Layout& l, const Channel (&c)[4], std::int64_t width,
                    std::uint8_t* out) {
    for (std::int64_t x = 0; x < width; ++x, out += 4) {
        if (l.bpp == 24) {
            const std::uint8_t* px = in + 3 * x;
            out[0] = px[2], out[1] = px[1], out[2] = px[0], out[3] = 255;
            continue;
        }
        // Each 16- or 32-bit pixel is split into channels by the masks built in decode_rows.
        const std::uint32_t px = l.bpp == 16 ? le16(in + 2 * x) : le32(in + 4 * x);
        out[0] = c[0](px), out[1] = c[1](px), out[2] = c[2](px);
        out[3] = c[3].max == 0 ? 255 : c[3](px);
    }
}

std::int64_t row_stride(const Layout& l) {
    // Bits of a row rounded up to 32-bit words, in bytes: width 10 at 24 bits gives (240 + 31) /
    // 32 * 4 = 32.
    return (l.width * l.bpp + 31) / 32 * 4;
}

// Uncompressed rows must all lie in the file: checked before the picture's
// memory is taken, so a few bytes that claim a huge picture take none.
void check_rows_present(std::span<const std::uint8_t> f, const Layout& l, std::size_t start) {
    // The last row may lack its padding.
    const std::int64_t needed = row_stride(l) * (l.height - 1) + (l.width * l.bpp + 7) / 8;
    // start is at most f.size(), as decode_bmp checks first, so this cannot wrap. Example: width
    // 10, 24 bits, 3 rows needs 32 * 2 + 30 = 94 bytes.
    const auto available = static_cast<std::int64_t>(f.size() - start);
    if (needed > available)
        fatalf("truncated: the pixel rows need %lld bytes, the file has %lld", static_cast<long long>(needed),
               static_cast<long long>(available));
}

void decode_rows(std::span<const std::uint8_t> f, const Layout& l, std::size_t start, Picture& pic) {
    const std::int64_t stride = row_stride(l);
    // Without bit fields, 16 bits are 5-5-5 and 32 bits are 8-8-8 with the
    // top byte as alpha (where any pixel uses it: see below).
    std::uint32_t masks[4] = {l.masks[0], l.masks[1], l.masks[2], l.masks[3]};
    // The top bit of a 16-bit pixel is unused, and no alpha channel is made.
    if (!l.has_masks && l.bpp == 16) masks[0] = 0x7c00, masks[1] = 0x03e0, masks[2] = 0x001f, masks[3] = 0;
    if (!l.has_masks && l.bpp == 32) masks[0] = 0xff0000, masks[1] = 0xff00, masks[2] = 0xff, masks[3] = 0xff000000;
    const Channel channels[4] = {Channel(masks[0]), Channel(masks[1]), Channel(masks[2]), Channel(masks[3])};
    const std::size_t row_bytes = static_cast<std::size_t>(l.width) * pic.pixel_size();
    for (std::int64_t stored = 0; stored < l.height; ++stored) {
        const std::uint8_t* in = f.data() + start + static_cast<std::size_t>(stored * stride);
        // Stored rows are bottom-first unless top_down; y counts from the top of the picture.
        const std::int64_t y = l.top_down ? stored : l.height - 1 - stored;
        std::uint8_t* out = pic.pixels.data() + static_cast<std::size_t>(y) * row_bytes;
        if (pic.indexed) {
            unpack_indices(in, l.bpp, l.width, out);
        } else {
            unpack_colours(in, l, channels, l.width, out);
        }
    }
    // A 32-bit BMP without bit fields has a reserved top byte that many
    // writers leave zero: all zero means opaque, not transparent.
    if (!l.has_masks && l.bpp == 32) {
        bool any_alpha = false;
        // The scan stops at the first non-zero alpha byte.
        for (std::size_t i = 3; i < pic.pixels.size() && !any_alpha; i += 4) any_alpha = pic.pixels[i] != 0;
        if (!any_alpha)
            for (std::size_t i = 3; i < pic.pixels.size(); i += 4) pic.pixels[i] = 255;
    }
}

// RLE8 and RLE4: pairs (count, value) give runs; a zero count escapes to
// end of line (0), end of bitmap (1), a move (2, dx, dy) or n literal
// pixels padded to a 16-bit boundary (n >= 3). Skipped pixels keep index 0.
// Pixels past the end of a row are dropped: ImageMagick and GraphicsMagick
// encode a row's padding as pixels, so their runs reach the padded width.
void decode_rle(std::span<const std::uint8_t> f, const Layout& l, std::size_t start, Picture& pic) {
    const bool four = l.compression == kRle4;
    // x never passes width: runs are clamped and a move past it is fatal.
    std::int64_t x = 0, row = 0;  // row counts stored rows, bottom first
    auto put = [&](std::int64_t count, auto value_at) {
        // Also catches runs after an end-of-line or move has taken row to the height.
        if (row >= l.height) fatal("RLE data runs past the image");
        const std::int64_t y = l.top_down ? row : l.height - 1 - row;
        // Example: width 10, x 8, a run of 5 keeps 2 and leaves x at 10, so later runs on the row
        // keep nothing.
        const std::int64_t kept = std::min(count, l.width - x);
        // RLE needs 4 or 8 bits, so the picture is indexed: one byte per pixel.
        std::uint8_t* out = pic.pixels.data() + static_cast<std::size_t>(y * l.width + x);
        for (std::int64_t i = 0; i < kept; ++i) out[i] = value_at(i);
        x += kept;
    };
    std::size_t p = start;
    for (;;) {
        // Each advance of p is checked first, so p never passes f.size() and the subtraction
        // cannot wrap.
        if (f.size() - p < 2) fatal("RLE data ends before its end-of-bitmap mark");
        const std::uint8_t count = f[p], value = f[p + 1];
        p += 2;
        if (count > 0) {
            put(count, [&](std::int64_t i) {
                // RLE4 runs alternate the value's high and low nibble, high first.
                return four ? static_cast<std::uint8_t>(i % 2 == 0 ? value >> 4 : value & 0xf) : value;
            });
            continue;
        }
        if (value == 0) {
            x = 0;
            ++row;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            if (f.size() - p < 2) fatal("RLE data ends before its end-of-bitmap mark");
            x += f[p];
            row += f[p + 1];
            p += 2;
            // x may reach width and row may reach height; a later run on that row is fatal in put.
            if (x > l.width || row > l.height) fatal("RLE data moves past the image");
        } else {
            // Example: an RLE4 literal of 5 pixels takes 3 bytes, padded to 4.
            const std::size_t bytes = four ? (value + 1u) / 2 : value;
            const std::size_t padded = (bytes + 1) & ~std::size_t{1};
            if (f.size() - p < padded) fatal("RLE data ends before its end-of-bitmap mark");
            const std::uint8_t* literal = f.data() + p;
            put(value, [&](std::int64_t i) {
                if (!four) return literal[i];
                const std::uint8_t byte = literal[i / 2];
                return static_cast<std::uint8_t>(i % 2 == 0 ? byte >> 4 : byte & 0xf);
            });
            p += padded;
        }
    }
}

}  // namespace

// Reads unchecked: the caller must supply 14 bytes.
BmpFileHeader decode_file_header(const std::uint8_t* p) {
    return BmpFileHeader{le16(p), le32(p + 10)};
}

// Reads unchecked: the caller must supply at least 20 bytes.
BmpInfoHeader decode_info_header(const std::uint8_t* p) {
    BmpInfoHeader h;
    h.biSize = le32(p);
    h.biWidth = static_cast<std::int32_t>(le32(p + 4));
    h.biHeight = static_cast<std::int32_t>(le32(p + 8));
    h.biPlanes = le16(p + 12);
    h.biBitCount = le16(p + 14);
    h.biCompression = le32(p + 16);
    return h;
}

Picture decode_bmp(std::span<const std::uint8_t> f, const PictureLimits& limits) {
    const Layout l = read_layout(f);
    check_kind(l);
    // Checked before any pixel memory is taken.
    check_picture_size(l.width, l.height, limits);
    const std::uint32_t offset = le32(f.data() + 10);
    // Zero is allowed and means the pixels follow the palette.
    if (offset != 0 && offset < l.after_headers) fatalf("pixel data offset %u is inside the headers", offset);
    Picture pic;
    pic.width = l.width;
    pic.height = l.height;
    pic.indexed = l.bpp <= 8;
    pic.palette = read_palette(f, l, offset);
    // An offset of 0 means the pixels follow the palette.
    const std::size_t start =
        offset != 0 ? offset : l.after_headers + pic.palette.size() * (l.header_size == 12 ? 3 : 4);
    if (start > f.size()) fatal("truncated before its pixel data");
    const bool rle = l.compression == kRle8 || l.compression == kRle4;
    // RLE bounds are checked step by step while decoding instead.
    if (!rle) check_rows_present(f, l, start);
    // Zero-filled, so pixels an RLE move or early end skips keep index 0.
    pic.pixels.assign(static_cast<std::size_t>(l.width * l.height) * pic.pixel_size(), 0);
    if (rle) {
        decode_rle(f, l, start, pic);
    } else {
        decode_rows(f, l, start, pic);
    }
    if (pic.indexed) check_palette_indices(pic);
    char format[160];
    // Example result: "BMP, 40-byte header, 8 bits per pixel, RLE8, top-down".
    std::snprintf(format, sizeof format, "BMP, %u-byte header, %d bit%s per pixel, %s%s", l.header_size, l.bpp,
                  l.bpp == 1 ? "" : "s", compression_name(l.compression), l.top_down ? ", top-down" : "");
    pic.format = format;
    return pic;
}

}  // namespace sheetcut
