#include "bmp/bmp.h"

#include "bytes/bytes.h"

namespace sheetcut {
namespace {

// Bytes of a row of 8-bit pixels: rows are padded to 4 bytes.
std::int64_t row_stride(std::int64_t width) {
    return (width + 3) & ~std::int64_t{3};
}

}  // namespace

std::int64_t sheet_pixel_bytes(std::int64_t width, std::int64_t height) {
    return row_stride(width) * height;
}

SheetBmp make_sheet(std::int64_t width, std::int64_t height) {
    SheetBmp s;
    s.width = width;
    s.height = height;
    s.stride = row_stride(width);
    const std::int64_t pixel_bytes = s.stride * height;
    s.bytes.assign(kSheetPixelOffset + static_cast<std::size_t>(pixel_bytes), 0);
    std::uint8_t* b = s.bytes.data();
    b[0] = 'B';
    b[1] = 'M';
    put_le32(b + 2, static_cast<std::uint32_t>(s.bytes.size()));
    put_le32(b + 10, kSheetPixelOffset);
    put_le32(b + 14, kInfoHeaderSize);
    put_le32(b + 18, static_cast<std::uint32_t>(width));
    put_le32(b + 22, static_cast<std::uint32_t>(height));
    put_le16(b + 26, 1);
    put_le16(b + 28, 8);
    put_le32(b + 34, static_cast<std::uint32_t>(pixel_bytes));
    put_le32(b + 38, 2835);  // 72 pixels an inch, as most writers say
    put_le32(b + 42, 2835);
    put_le32(b + 46, 256);
    put_le32(b + kFileHeaderSize + kInfoHeaderSize, 0x00ffffff);  // index 0: white, the background
    return s;
}

}  // namespace sheetcut
