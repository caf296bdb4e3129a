/*
 * Builds test input files in memory and reads one kind back. PNGs are assembled chunk by chunk,
 * with zlib for the data and the CRCs, optionally with Adam7 interlacing, and BMPs are written
 * field by field, including RLE4 and RLE8 rows. GIFs go through giflib's output callback into a
 * byte vector. Other writers produce Netpbm of every P kind, gzip streams, BDF text, Windows FNT
 * fonts and an NE container around them, a fixed PSF1 and the packed font format. read_png_rgb
 * decodes a PNG to 8-bit RGB with spng.
 */
#include "pictures.h"

#include <gif_lib.h>
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace test {
namespace {

void put_be32(Bytes& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Appends the n low bytes of v, least significant first: put_le(b, 0x1234, 2) adds 34 12.
void put_le(Bytes& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The length counts only the data, while the CRC covers the four type bytes and the data; this is
// why body gathers both before the CRC is taken.
void chunk(Bytes& png, const char* type, const Bytes& data) {
    put_be32(png, static_cast<std::uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    put_be32(png, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// The filtered scanlines (filter 0) of the pixels in columns x0, x0 + dx,
// ... and rows y0, y0 + dy, ...: one pass of Adam7, or the whole image.
void scanlines(Bytes& out, int width, int height, const std::vector<std::uint16_t>& samples, const PngForm& f,
               int x0, int y0, int dx, int dy) {
    const int channels = png_channels(f.colour_type);
    // An Adam7 pass whose first column or row lies outside the image writes nothing, not even
    // filter bytes. In a 1-pixel-wide image, for example, every pass starting at x 1 or more is
    // skipped.
    if (x0 >= width || y0 >= height) return;  // an empty pass has no lines
    for (int y = y0; y < height; y += dy) {
        out.push_back(0);
        int bits = 0;
        unsigned acc = 0;
        for (int x = x0; x < width; x += dx) {
            for (int c = 0; c < channels; ++c) {
                const std::uint16_t v = samples[(static_cast<std::size_t>(y) * width + x) * channels + c];
                if (f.depth == 16) {
                    out.push_back(static_cast<std::uint8_t>(v >> 8));
                    out.push_back(static_cast<std::uint8_t>(v));
                } else if (f.depth == 8) {
                    out.push_back(static_cast<std::uint8_t>(v));
                } else {
                    // Depths below 8 pack samples into acc MSB first; at depth 2, four samples
                    // fill a byte.
                    acc = acc << f.depth | v;
                    bits += f.depth;
                    if (bits == 8) out.push_back(static_cast<std::uint8_t>(acc)), bits = 0, acc = 0;
                }
            }
        }
        // A partial byte at the end of a line is left-aligned: at depth 1 with 3 samples, acc
        // holds 3 bits and moves up by 5.
        if (bits != 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
    }
}

// One RLE row: repeats of equal pixels, or literal runs of up to 255. Runs
// that reach the padded width repeat the last pixel.
void rle_row(Bytes& out, const std::uint32_t* stored, int stored_width, const BmpForm& f) {
    const bool four = f.compression == 2;
    std::vector<std::uint32_t> padded(stored, stored + stored_width);
    // Compression 2 is RLE4 and 1 is RLE8. With rle_padded the row grows to a multiple of 8 pixels
    // for RLE4, or 4 for RLE8, by repeating the last pixel, so 5 pixels become 8. stored_width
    // must be at least 1.
    if (f.rle_padded) padded.resize(static_cast<std::size_t>((stored_width + (four ? 7 : 3)) & ~(four ? 7 : 3)), stored[stored_width - 1]);
    const std::uint32_t* row = padded.data();
    const int width = static_cast<int>(padded.size());
    int x = 0;
    while (x < width) {
        // Absolute mode needs a count of 3 or more, since counts 0, 1 and 2 after a zero byte are
        // the end-of-line, end-of-bitmap and delta escapes. Shorter tails fall through to encoded
        // runs.
        if (f.rle_literals && width - x >= 3) {
            const int n = std::min(255, width - x);
            out.push_back(0);
            out.push_back(static_cast<std::uint8_t>(n));
            std::size_t bytes = 0;
            // RLE4 puts the first pixel in the high nibble, and an odd count leaves the last low
            // nibble 0. Absolute runs are then padded to an even byte count.
            for (int i = 0; i < n; i += four ? 2 : 1, ++bytes) {
                const std::uint32_t hi = row[x + i], lo = four && i + 1 < n ? row[x + i + 1] : 0;
                out.push_back(static_cast<std::uint8_t>(four ? hi << 4 | lo : hi));
            }
            if (bytes % 2 != 0) out.push_back(0);
            x += n;
            continue;
        }
        // An encoded run is a count up to 255, then the index. In RLE4 both nibbles hold the
        // index, so the run is one colour.
        int n = 1;
        while (x + n < width && n < 255 && row[x + n] == row[x]) ++n;
        out.push_back(static_cast<std::uint8_t>(n));
        out.push_back(static_cast<std::uint8_t>(four ? row[x] << 4 | row[x] : row[x]));
        x += n;
    }
    out.push_back(0);
    out.push_back(0);  // end of line
}

}  // namespace

// Gives samples per pixel: colour type 2 (RGB) has 3, 4 (grey and alpha) has 2, 6 (RGBA) has 4,
// and grey or palette images have 1.
int png_channels(int colour_type) {
    switch (colour_type) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

// samples are row-major, with png_channels samples per pixel, each already within f.depth bits.
Bytes write_png(int width, int height, const std::vector<std::uint16_t>& samples, const PngForm& f) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    put_be32(ihdr, static_cast<std::uint32_t>(width));
    put_be32(ihdr, static_cast<std::uint32_t>(height));
    ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(f.depth), static_cast<std::uint8_t>(f.colour_type), 0, 0,
                             static_cast<std::uint8_t>(f.interlaced ? 1 : 0)});
    chunk(png, "IHDR", ihdr);
    // Palette images carry PLTE. They get a tRNS with one alpha per entry only when some entry is
    // not fully opaque.
    if (f.colour_type == 3) {
        Bytes plte, trns;
        for (const auto& c : f.palette) plte.insert(plte.end(), {c.r, c.g, c.b});
        for (const auto& c : f.palette) trns.push_back(c.a);
        chunk(png, "PLTE", plte);
        if (std::any_of(f.palette.begin(), f.palette.end(), [](const auto& c) { return c.a != 255; }))
            chunk(png, "tRNS", trns);
    } else if (f.key) {
        Bytes trns;
        const int n = f.colour_type == 0 ? 1 : 3;
        for (int i = 0; i < n; ++i) trns.insert(trns.end(), {static_cast<std::uint8_t>((*f.key)[i] >> 8),
                                                             static_cast<std::uint8_t>((*f.key)[i])});
        chunk(png, "tRNS", trns);
    }
    Bytes raw;
    if (f.interlaced) {
        // Each row holds first column, first row, column step and row step.
        static constexpr int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& p : kPasses) scanlines(raw, width, height, samples, f, p[0], p[1], p[2], p[3]);
    } else {
        scanlines(raw, width, height, samples, f, 0, 0, 1, 1);
    }
    // compress writes a zlib stream, which is the form IDAT holds; the whole image goes into a
    // single IDAT chunk.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes idat(size);
    if (compress(idat.data(), &size, raw.data(), static_cast<uLong>(raw.size())) != Z_OK)
        throw std::runtime_error("compress failed");
    idat.resize(size);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", {});
    return png;
}

Bytes write_bmp_picture(int width, int height, const std::vector<std::uint32_t>& values, const BmpForm& f) {
    // A 12-byte header is the core form, with 16-bit dimensions and 3-byte palette entries.
    const bool core = f.header_size == 12;
    // With a 40-byte header, bitfield masks follow it as 12 separate bytes; longer headers hold
    // the masks inside.
    const bool masks_after = f.compression == 3 && f.header_size == 40;
    const std::size_t palette_bytes = f.palette.size() * (core ? 3 : 4);
    const std::uint32_t offset =
        static_cast<std::uint32_t>(14 + f.header_size + (masks_after ? 12 : 0) + palette_bytes);
    Bytes pixels;
    // Rows pad to 4 bytes: 5 pixels at 4 bpp are 20 bits, stored in 4 bytes.
    const auto stride = static_cast<std::size_t>((width * f.bpp + 31) / 32 * 4);
    for (int stored = 0; stored < height; ++stored) {
        const int y = f.top_down ? stored : height - 1 - stored;
        const std::uint32_t* row = values.data() + static_cast<std::size_t>(y) * width;
        if (f.compression == 1 || f.compression == 2) {
            rle_row(pixels, row, width, f);
            continue;
        }
        Bytes line(stride, 0);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = row[x];
            if (f.bpp < 8) {
                // Sub-byte pixels go MSB first: at 4 bpp, pixel 1 lands in byte 0 with no shift,
                // and pixel 0 sits above it. Wider pixels are written little-endian.
                line[static_cast<std::size_t>(x * f.bpp / 8)] |= static_cast<std::uint8_t>(v << (8 - f.bpp - x * f.bpp % 8));
            } else {
                for (int i = 0; i < f.bpp / 8; ++i)
                    line[static_cast<std::size_t>(x * f.bpp / 8 + i)] = static_cast<std::uint8_t>(v >> (8 * i));
            }
        }
        pixels.insert(pixels.end(), line.begin(), line.end());
    }
    // 0, 1 ends an RLE bitmap, after each row's own end-of-line.
    if (f.compression == 1 || f.compression == 2) pixels.insert(pixels.end(), {0, 1});  // end of bitmap

    Bytes b = {'B', 'M'};
    put_le(b, offset + static_cast<std::uint32_t>(pixels.size()), 4);
    put_le(b, 0, 4);
    put_le(b, offset, 4);
    put_le(b, f.header_size, 4);
    if (core) {
        put_le(b, static_cast<std::uint32_t>(width), 2);
        put_le(b, static_cast<std::uint32_t>(height), 2);
        put_le(b, 1, 2);
        put_le(b, static_cast<std::uint32_t>(f.bpp), 2);
    } else {
        put_le(b, static_cast<std::uint32_t>(width), 4);
        // A negative height marks a top-down bitmap.
        put_le(b, static_cast<std::uint32_t>(f.top_down ? -height : height), 4);
        put_le(b, 1, 2);
        put_le(b, static_cast<std::uint32_t>(f.bpp), 2);
        put_le(b, f.compression, 4);
        put_le(b, static_cast<std::uint32_t>(pixels.size()), 4);
        put_le(b, 2835, 4);
        put_le(b, 2835, 4);
        put_le(b, static_cast<std::uint32_t>(f.palette.size()), 4);
        put_le(b, 0, 4);
        // Headers longer than 40 bytes get four masks at 40..55, then the colour-space tag at 56,
        // then zeros, so f.masks must hold four entries.
        for (std::uint32_t at = 40; at < f.header_size; at += 4)
            put_le(b, at < 56 ? f.masks[(at - 40) / 4] : at == 56 ? 0x73524742 : 0, 4);  // then "sRGB"
    }
    if (masks_after)
        for (int i = 0; i < 3; ++i) put_le(b, f.masks[static_cast<std::size_t>(i)], 4);
    // Palette entries go in blue, green, red order, with a zero fourth byte outside the core form.
    for (const auto& c : f.palette) {
        b.insert(b.end(), {c.b, c.g, c.r});
        if (!core) b.push_back(0);
    }
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

namespace {

// The giflib output callback appends to the Bytes held as user data and reports all n bytes
// written.
int append_output(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

void gif_check(int result, const char* what) {
    if (result == GIF_ERROR) throw std::runtime_error(std::string("giflib: ") + what);
}

// A colour table of a power of two entries, at least 2.
ColorMapObject* gif_table(const std::vector<sheetcut::Rgba>& palette) {
    // Rounds the table up to a power of two: 5 entries give 8, with the extra entries black, and
    // an empty palette still gives 2.
    int count = 2;
    while (count < static_cast<int>(palette.size())) count *= 2;
    std::vector<GifColorType> colours(static_cast<std::size_t>(count), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < palette.size(); ++i) colours[i] = {palette[i].r, palette[i].g, palette[i].b};
    return GifMakeMapObject(count, colours.data());
}

}  // namespace

Bytes write_gif(int width, int height, const std::vector<std::uint8_t>& indices, const GifForm& f) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, append_output, &error);
    if (gif == nullptr) throw std::runtime_error("EGifOpen failed");
    // Asks for a GIF89a file, the version that has graphics control extensions.
    EGifSetGifVersion(gif, true);
    ColorMapObject* table = gif_table(f.palette);
    // Grows the logical screen to hold the image at its left and top offsets.
    const int screen_w = std::max(f.screen_width, f.left + width), screen_h = std::max(f.screen_height, f.top + height);
    // The single table goes into the screen descriptor, unless local_table moves it into each
    // image descriptor.
    gif_check(EGifPutScreenDesc(gif, screen_w, screen_h, 8, 0, f.local_table ? nullptr : table), "screen");
    // more_frames counts the frames after the first; each frame with a transparent index gets its
    // own control extension.
    for (int frame = 0; frame <= f.more_frames; ++frame) {
        if (f.transparent >= 0) {
            GraphicsControlBlock gcb{};
            gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
            gcb.TransparentColor = f.transparent;
            GifByteType ext[4];
            const std::size_t n = EGifGCBToExtension(&gcb, ext);
            gif_check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext), "extension");
        }
        gif_check(EGifPutImageDesc(gif, f.left, f.top, width, height, f.interlaced, f.local_table ? table : nullptr),
                  "image");
        std::vector<int> rows;
        if (f.interlaced) {
            // Interlaced rows are written in GIF pass order: every 8th from row 0, every 8th from
            // 4, every 4th from 2, then every 2nd from 1.
            for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
                for (int y = start; y < height; y += step) rows.push_back(y);
        } else {
            for (int y = 0; y < height; ++y) rows.push_back(y);
        }
        for (const int y : rows) {
            // Later frames are the first inverted, so that reading one of
            // them by mistake shows.
            std::vector<GifPixelType> line(indices.begin() + static_cast<long>(y) * width,
                                           indices.begin() + static_cast<long>(y + 1) * width);
            // Index 0 becomes 1, and any other index becomes 0.
            if (frame > 0)
                for (auto& v : line) v = static_cast<GifPixelType>(v == 0 ? 1 : 0);
            gif_check(EGifPutLine(gif, line.data(), width), "line");
        }
    }
    GifFreeMapObject(table);
    if (EGifCloseFile(gif, &error) == GIF_ERROR) throw std::runtime_error("EGifCloseFile failed");
    return out;
}

Bytes write_netpbm(int width, int height, const std::vector<std::uint32_t>& samples, const NetpbmForm& f) {
    std::string head = std::string("P") + f.kind + "\n";
    if (f.comments) head += "# written by the tests\n";
    if (f.kind == '7') {
        head += "WIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) + "\nDEPTH " +
                std::to_string(f.depth) + "\nMAXVAL " + std::to_string(f.maxval) + "\n";
        if (f.comments) head += "# a comment line\n";
        if (!f.tuple.empty()) head += "TUPLTYPE " + f.tuple + "\n";
        head += "ENDHDR\n";
    } else {
        // A comment between width and height checks that readers skip comments inside the header,
        // and PBM kinds 1 and 4 get no maxval.
        head += std::to_string(width) + (f.comments ? " # the width\n" : " ") + std::to_string(height) + "\n";
        if (f.kind != '1' && f.kind != '4') head += std::to_string(f.maxval) + "\n";
    }
    Bytes b(head.begin(), head.end());
    const bool plain = f.kind <= '3';
    // P4 packs each row MSB first, padded to a whole byte, and any nonzero sample sets its bit.
    if (f.kind == '4') {
        for (int y = 0; y < height; ++y) {
            Bytes row(static_cast<std::size_t>((width + 7) / 8), 0);
            for (int x = 0; x < width; ++x)
                if (samples[static_cast<std::size_t>(y) * width + x] != 0)
                    row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            b.insert(b.end(), row.begin(), row.end());
        }
    } else if (plain) {
        // PBM's digits run together; the others' numbers are spaced, some
        // lines broken.
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const std::string v = std::to_string(samples[i]);
            b.insert(b.end(), v.begin(), v.end());
            // P1 digits get a separator only after every 7th sample, other plain kinds after each
            // sample. The separator is a newline at indices 10, 21 and so on.
            if (f.kind != '1' || i % 7 == 6) b.push_back(i % 11 == 10 ? '\n' : ' ');
        }
        b.push_back('\n');
    } else {
        for (const std::uint32_t v : samples) {
            // A maxval above 255 takes two bytes per sample, high byte first.
            if (f.maxval > 255) b.push_back(static_cast<std::uint8_t>(v >> 8));
            b.push_back(static_cast<std::uint8_t>(v));
        }
    }
    return b;
}

Bytes gzip(const Bytes& bytes) {
    z_stream z{};
    // 16 + MAX_WBITS selects the gzip wrapper. The data is deflated in one Z_FINISH call into a
    // buffer sized by deflateBound, plus 32 spare bytes.
    if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    Bytes out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32);
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    // The stream is ended before the check, so it is freed on both paths.
    if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

Bytes write_bdf(const BdfForm& form) {
    // Writes BDF text with five properties. Each glyph's box takes its width from the first row,
    // its height from the row count and its offsets from the glyph, with '#' as ink.
    std::string text = "STARTFONT 2.1\nFONT -test-drawn\nSIZE " + std::to_string(form.ascent + form.descent) +
                       " 75 75\nFONTBOUNDINGBOX 8 8 0 0\nSTARTPROPERTIES 5\nFONT_ASCENT " +
                       std::to_string(form.ascent) + "\nFONT_DESCENT " + std::to_string(form.descent) +
                       "\nPIXEL_SIZE " + std::to_string(form.ascent + form.descent) + "\nCHARSET_REGISTRY \"" +
                       form.registry + "\"\nCHARSET_ENCODING \"" + form.encoding + "\"\nENDPROPERTIES\nCHARS " +
                       std::to_string(form.glyphs.size()) + "\n";
    static const char kHex[] = "0123456789ABCDEF";
    for (const DrawnGlyph& g : form.glyphs) {
        const std::size_t width = g.rows.empty() ? 0 : g.rows[0].size();
        text += "STARTCHAR c" + std::to_string(g.code) + "\nENCODING " + std::to_string(g.code) + "\nSWIDTH 500 0\nDWIDTH " +
                std::to_string(g.advance) + " 0\nBBX " + std::to_string(width) + " " + std::to_string(g.rows.size()) +
                " " + std::to_string(g.left) + " " + std::to_string(g.bottom) + "\nBITMAP\n";
        for (const std::string& row : g.rows) {
            // Each row becomes hex bytes, MSB first, padded to whole bytes, so a 10-pixel row is 4
            // hex digits.
            std::vector<int> bytes((width + 7) / 8, 0);
            for (std::size_t x = 0; x < width; ++x)
                if (row[x] == '#') bytes[x / 8] |= 0x80 >> (x % 8);
            for (const int b : bytes) text += std::string{kHex[b >> 4], kHex[b & 15]};
            text += "\n";
        }
        text += "ENDCHAR\n";
    }
    text += "ENDFONT\n";
    return Bytes(text.begin(), text.end());
}

Bytes write_fnt(const FntForm& form) {
    constexpr std::size_t kHeader = 118;
    const std::size_t count = form.glyphs.size();
    // The character table holds count + 1 four-byte pairs of width and 16-bit offset, the last a
    // sentinel, so offsets must stay below 65536.
    const std::size_t table = kHeader, bitmaps = table + 4 * (count + 1);
    Bytes bits;
    std::vector<std::pair<int, std::size_t>> entries;  // width, offset
    int widest = 0;
    for (const DrawnGlyph& g : form.glyphs) {
        const int width = g.rows.empty() ? 0 : static_cast<int>(g.rows[0].size());
        widest = std::max(widest, width);
        entries.emplace_back(width, bitmaps + bits.size());
        // Column-major: each 8-pixel column of bytes, top row first.
        for (int column = 0; column < (width + 7) / 8; ++column)
            for (int y = 0; y < form.height; ++y) {
                int byte = 0;
                // Column c covers pixels 8c to 8c + 7. A 10-pixel glyph has two columns, the
                // second holding pixels 8 and 9 in bits 0x80 and 0x40.
                for (int x = column * 8; x < std::min(width, column * 8 + 8); ++x)
                    if (g.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#') byte |= 0x80 >> (x % 8);
                bits.push_back(static_cast<std::uint8_t>(byte));
            }
    }
    entries.emplace_back(0, bitmaps + bits.size());  // the sentinel after the last glyph
    const std::string face = "Test";
    // The face name follows the bitmaps, NUL-terminated, and the size field counts it.
    const std::size_t face_at = bitmaps + bits.size(), size = face_at + face.size() + 1;
    Bytes f;
    put_le(f, 0x200, 2);
    put_le(f, static_cast<std::uint32_t>(size), 4);
    f.resize(66, 0);  // the copyright
    put_le(f, 0, 2);  // raster
    // Height in points at 96 dpi: a height of 16 gives 12.
    put_le(f, static_cast<std::uint32_t>(form.height * 3 / 4), 2);  // points
    put_le(f, 96, 2);
    put_le(f, 96, 2);
    put_le(f, static_cast<std::uint32_t>(form.ascent), 2);
    put_le(f, 0, 2);
    put_le(f, 0, 2);
    f.insert(f.end(), {0, 0, 0});
    put_le(f, 400, 2);
    f.push_back(static_cast<std::uint8_t>(form.charset));
    put_le(f, 0, 2);  // variable width
    put_le(f, static_cast<std::uint32_t>(form.height), 2);
    f.push_back(0);
    put_le(f, static_cast<std::uint32_t>(widest), 2);
    put_le(f, static_cast<std::uint32_t>(widest), 2);
    f.push_back(static_cast<std::uint8_t>(form.first));
    // The last code is first + count - 1, so both codes must fit in a byte.
    f.push_back(static_cast<std::uint8_t>(form.first + static_cast<int>(count) - 1));
    f.push_back(0);  // the default glyph, from the first
    f.push_back(0);
    // widest rounded up to a multiple of 8: 10 gives 16.
    put_le(f, static_cast<std::uint32_t>((widest + 7) / 8 * 8), 2);
    put_le(f, 0, 4);
    put_le(f, static_cast<std::uint32_t>(face_at), 4);
    put_le(f, 0, 4);
    put_le(f, static_cast<std::uint32_t>(bitmaps), 4);
    // The fields from the version on come to exactly 118 bytes, so the character table starts at
    // kHeader, as bitmaps assumes.
    f.push_back(0);
    for (const auto& [width, offset] : entries) {
        put_le(f, static_cast<std::uint32_t>(width), 2);
        put_le(f, static_cast<std::uint32_t>(offset), 2);
    }
    f.insert(f.end(), bits.begin(), bits.end());
    f.insert(f.end(), face.begin(), face.end());
    f.push_back(0);
    return f;
}

Bytes write_fon(const std::vector<Bytes>& fnts) {
    // Wraps FNT files in a minimal NE executable: an MZ stub with the NE offset at 0x3c, then the
    // NE header at 0x40 with its resource table 0x40 further on.
    constexpr std::uint32_t kNe = 0x40, kResources = 0x40;  // the NE header, and its resource table within it
    // The table holds an alignment shift, one type entry, 12 bytes per font and a zero terminator.
    // The fonts start after it and after the 2-byte empty resident-names table.
    const std::uint32_t table_size = 2 + 8 + 12 * static_cast<std::uint32_t>(fnts.size()) + 2;
    std::uint32_t at = kNe + kResources + table_size + 2;
    Bytes f = {'M', 'Z'};
    f.resize(0x3c, 0);
    put_le(f, kNe, 4);
    f.insert(f.end(), {'N', 'E'});
    f.resize(kNe + 0x24, 0);
    put_le(f, kResources, 2);
    put_le(f, kResources + table_size, 2);  // the resident names follow the resources
    f.resize(kNe + kResources, 0);
    put_le(f, 0, 2);  // offsets in bytes
    // 0x8008 is the font resource type, with the high bit marking an integer ID.
    put_le(f, 0x8008, 2);
    put_le(f, static_cast<std::uint32_t>(fnts.size()), 2);
    put_le(f, 0, 4);
    for (const Bytes& fnt : fnts) {
        // Offset and length are in bytes because the shift is 0. Both are 16-bit, so the fonts
        // must end below 65536.
        put_le(f, at, 2);
        put_le(f, static_cast<std::uint32_t>(fnt.size()), 2);
        put_le(f, 0x30, 2);
        put_le(f, 0x8001, 2);
        put_le(f, 0, 4);
        at += static_cast<std::uint32_t>(fnt.size());
    }
    put_le(f, 0, 2);  // no more types
    put_le(f, 0, 2);  // no resident names
    for (const Bytes& fnt : fnts) f.insert(f.end(), fnt.begin(), fnt.end());
    // FreeType reads 148 bytes of each font's header, a version 3 header,
    // whatever the version; an executable has more after its fonts.
    f.resize(f.size() + 148, 0);
    return f;
}

Bytes small_psf1() {
    // PSF1 magic, then mode 2 (a Unicode table follows) and 4-byte glyphs.
    Bytes f = {0x36, 0x04, 0x02, 0x04};  // 256 glyphs with a table, 4 rows
    // Glyph g's four rows are g, 0, 0 and the complement of g.
    for (int g = 0; g < 256; ++g) f.insert(f.end(), {static_cast<std::uint8_t>(g), 0, 0, static_cast<std::uint8_t>(~g)});
    for (int g = 0; g < 256; ++g) {
        auto put16 = [&](unsigned v) { f.insert(f.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}); };
        // Glyph 0x42 has only the sequence 0x42 + 0x301, which 0xfffe introduces; 0x41 has two
        // code points, 0x141 and 0x41; every other glyph maps to 0x100 + g. 0xffff ends each
        // glyph's list.
        if (g == 0x42) {
            put16(0xfffe), put16(0x42), put16(0x301);  // a sequence only
        } else {
            put16(0x100u + static_cast<unsigned>(g));
            if (g == 0x41) put16(0x41);
        }
        put16(0xffff);
    }
    return f;
}

Bytes write_font(const GlyphFont& shape) {
    // Writes the packed font format from drawn rows, with 'o' as ink: a 32-byte header, then the
    // glyph area bit by bit. A negative end_code means the range ends at the last glyph given.
    const int count = static_cast<int>(shape.glyphs.size());
    const int end = shape.end_code >= 0 ? shape.end_code : shape.start_code + count - 1;
    const int record = (shape.width * shape.height + 7) / 8 + 1;
    // The size field holds record bytes when proportional and the cell's bit count otherwise: a 5
    // x 7 cell gives 6 or 35.
    const int glyph_size = shape.proportional ? record : shape.width * shape.height;
    Bytes f(32, 0);
    f[0] = 'F', f[1] = 'F', f[2] = 1, f[3] = 32;
    for (std::size_t i = 0; i < shape.name.size() && i < 3; ++i) f[4 + i] = static_cast<std::uint8_t>(shape.name[i]);
    f[8] = shape.proportional ? 1 : 0;
    f[10] = static_cast<std::uint8_t>(shape.width), f[11] = static_cast<std::uint8_t>(shape.height);
    f[12] = static_cast<std::uint8_t>(shape.gap_x), f[13] = static_cast<std::uint8_t>(shape.gap_y);
    auto put16 = [&](std::size_t at, int v) {
        f[at] = static_cast<std::uint8_t>(v), f[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put16(14, glyph_size), put16(16, shape.start_code), put16(18, end);
    std::vector<bool> bits;  // the glyph area, bit by bit
    for (const auto& glyph : shape.glyphs) {
        if (shape.proportional) {
            // The width byte is the length of the first row, written as 8 bits MSB first; the rows
            // are taken as already trimmed to it.
            const int w = glyph.empty() ? 0 : static_cast<int>(glyph[0].size());
            for (int b = 7; b >= 0; --b) bits.push_back((w >> b) & 1);
            std::vector<bool> record_bits;
            for (const std::string& row : glyph)
                for (const char c : row) record_bits.push_back(c == 'o');
            // Pads the record's bitmap to record - 1 bytes, so every record starts on a byte.
            record_bits.resize(static_cast<std::size_t>(record - 1) * 8, false);
            bits.insert(bits.end(), record_bits.begin(), record_bits.end());
        } else {
            for (const std::string& row : glyph)
                for (const char c : row) bits.push_back(c == 'o');
        }
    }
    // For fixed width only the whole area is padded to a byte, then packed MSB first.
    bits.resize((bits.size() + 7) / 8 * 8, false);
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        std::uint8_t byte = 0;
        for (std::size_t k = 0; k < 8; ++k) byte = static_cast<std::uint8_t>(byte << 1 | bits[i + k]);
        f.push_back(byte);
    }
    return f;
}

RgbPicture read_png_rgb(const Bytes& png) {
    // Decodes the PNG into 8-bit RGB, 3 bytes per pixel in row-major order. The context is freed
    // on every path, and failures throw.
    spng_ctx* ctx = spng_ctx_new(0);
    RgbPicture picture;
    spng_ihdr ihdr{};
    std::size_t size = 0;
    if (spng_set_png_buffer(ctx, png.data(), png.size()) != 0 || spng_get_ihdr(ctx, &ihdr) != 0 ||
        spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size) != 0) {
        spng_ctx_free(ctx);
        throw std::runtime_error("not a PNG");
    }
    picture.width = static_cast<int>(ihdr.width);
    picture.height = static_cast<int>(ihdr.height);
    picture.rgb.resize(size);
    const int result = spng_decode_image(ctx, picture.rgb.data(), size, SPNG_FMT_RGB8, 0);
    spng_ctx_free(ctx);
    if (result != 0) throw std::runtime_error(spng_strerror(result));
    return picture;
}

}  // namespace test
