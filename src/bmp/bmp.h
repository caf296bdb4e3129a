// The BMP format: its headers, a reader of every variant real writers
// produce, and the sheet layout the programs write.
//
// A BMP file is a 14-byte file header ("BM", the file size, the offset of
// the pixel data) and an info header whose first four bytes give its size:
// 12 bytes (the old core header, 16-bit sizes and 3-byte palette entries),
// or 40, 52, 56, 108 or 124 bytes (32-bit sizes, 4-byte palette entries,
// colour masks from 52 bytes on, alpha mask from 56). Rows are bottom-up
// for a positive height and top-down for a negative one, each padded to a
// multiple of 4 bytes. Multi-byte fields are little-endian.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "picture/picture.h"

namespace sheetcut {

inline constexpr std::size_t kFileHeaderSize = 14;
inline constexpr std::size_t kInfoHeaderSize = 40;

// The fields of the 14-byte file header and of a 40-byte info header that
// sheetcut consults.
struct BmpFileHeader {
    std::uint16_t bfType = 0;
    std::uint32_t bfOffBits = 0;
};

struct BmpInfoHeader {
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 0;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
};

BmpFileHeader decode_file_header(const std::uint8_t* bytes);
BmpInfoHeader decode_info_header(const std::uint8_t* bytes);

// Reads a BMP of any variant real writers produce: the headers above; 1, 4,
// 8, 16, 24 or 32 bits per pixel; uncompressed, RLE8, RLE4 or bit fields;
// palettes shorter than 2^bpp; bfSize ignored. Pictures of 8 bits or fewer
// per pixel stay indexed. Ends the run through fatal on anything else or
// anything damaged: nothing outside the file is read.
Picture decode_bmp(std::span<const std::uint8_t> file, const PictureLimits& limits);

// The sheet the programs write, the one sheetcut reads best: a 40-byte info
// header, a 256-entry palette whose index 0 is white (background) and index
// 1 black (ink), pixel data at offset 1078, rows bottom-up and padded to 4
// bytes, bfSize the file's length.
inline constexpr std::size_t kSheetPixelOffset = 14 + 40 + 1024;
// Cells to a row of the sheets the programs draw, unless told otherwise.
inline constexpr int kSheetCellsPerRow = 16;

struct SheetBmp {
    std::vector<std::uint8_t> bytes;  // the whole file, pixels zero
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t stride = 0;
    // Row y of the picture, counted from the top.
    std::uint8_t* row(std::int64_t y) {
        return bytes.data() + kSheetPixelOffset + static_cast<std::size_t>((height - 1 - y) * stride);
    }
    const std::uint8_t* row(std::int64_t y) const { return const_cast<SheetBmp*>(this)->row(y); }
};

// Bytes of the pixel rows of a width x height sheet; sheetcut reads sheets
// whose rows fit in 2147483647 bytes.
std::int64_t sheet_pixel_bytes(std::int64_t width, std::int64_t height);
// A blank sheet, headers filled; width and height positive, and the pixel
// rows within sheetcut's limit.
SheetBmp make_sheet(std::int64_t width, std::int64_t height);

}  // namespace sheetcut
