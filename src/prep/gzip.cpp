#include "prep/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>

#include "diag/diag.h"

namespace sheetcut {
namespace {

// Unpacks one member from z's input onto out.
void inflate_member(z_stream& z, std::vector<std::uint8_t>& out, std::size_t limit) {
    std::uint8_t chunk[1 << 16];
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        result = inflate(&z, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            fatal(result == Z_BUF_ERROR ? "gzip: truncated" : "gzip: damaged data");
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        if (out.size() > limit) fatal("gzip: unpacks to more than " + std::to_string(limit) + " bytes");
    }
}

}  // namespace

bool is_gzip(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
}

bool is_compress(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x9d;
}

std::vector<std::uint8_t> gunzip(std::span<const std::uint8_t> bytes, std::size_t limit) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) fatal("gzip: cannot start inflating");
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end{z};
    std::vector<std::uint8_t> out;
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(bytes.size(), UINT_MAX));
    // Members follow one another; what follows the last is not gzip, and,
    // as gzip itself does, is let be.
    do {
        if (inflateReset(&z) != Z_OK) fatal("gzip: cannot start inflating");
        inflate_member(z, out, limit);
    } while (is_gzip({z.next_in, z.avail_in}));
    return out;
}

std::vector<std::uint8_t> unpack_layers(std::vector<std::uint8_t> bytes, std::size_t limit) {
    // A file can unpack to itself: the layers are counted.
    constexpr int kMaxLayers = 8;
    for (int layers = 0; is_gzip(bytes); ++layers) {
        if (layers == kMaxLayers) fatal("gzip: more than " + std::to_string(kMaxLayers) + " layers of gzip within gzip");
        bytes = gunzip(bytes, limit);
    }
    // FreeType's PCF reader unpacks compress(1)'s LZW by itself, with no
    // limit on what it makes.
    if (is_compress(bytes))
        fatal("compressed with compress (.Z); sheetprep unpacks only gzip: uncompress it first");
    return bytes;
}

}  // namespace sheetcut
