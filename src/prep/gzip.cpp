#include "prep/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>

#include "diag/diag.h"

namespace sheetcut {

bool is_gzip(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
}

std::vector<std::uint8_t> gunzip(std::span<const std::uint8_t> bytes, std::size_t limit) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) fatal("gzip: cannot start inflating");
    std::vector<std::uint8_t> out;
    std::uint8_t chunk[1 << 16];
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(bytes.size(), UINT_MAX));
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        result = inflate(&z, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) {
            inflateEnd(&z);
            fatal(result == Z_BUF_ERROR ? "gzip: truncated" : "gzip: damaged data");
        }
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        if (out.size() > limit) {
            inflateEnd(&z);
            fatal("gzip: unpacks to more than " + std::to_string(limit) + " bytes");
        }
    }
    inflateEnd(&z);
    return out;
}

}  // namespace sheetcut
