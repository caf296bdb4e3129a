/*
 * Decodes only the first frame of a GIF through giflib, reading from memory. decode_gif opens the
 * file through read_source and takes the transparency index from the extensions before the first
 * frame. It sizes the picture to cover both the screen and that frame, builds the palette, and
 * fills the pixels the frame does not cover. The rows are read in their stored, possibly
 * interlaced order. The frames after it are counted without being decoded. Errors end the run
 * through fatal, and the Gif owner closes the giflib handle.
 */
#include "prep/gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "diag/diag.h"

namespace sheetcut {
namespace {

// The file as giflib's input: it reads through this.
struct Source {
    std::span<const std::uint8_t> file;
    // Read offset into file; it never passes the end, since each read is clipped to what remains.
    std::size_t at = 0;
};

int read_source(GifFileType* gif, GifByteType* out, int wanted) {
    auto* s = static_cast<Source*>(gif->UserData);
    // A negative request reads nothing, and at the end of the file fewer bytes than asked are
    // returned, which giflib sees as a failed read.
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(wanted, 0)), s->file.size() - s->at);
    std::memcpy(out, s->file.data() + s->at, n);
    s->at += n;
    return static_cast<int>(n);
}

struct CloseGif {
    void operator()(GifFileType* gif) const {
        int error = 0;
        // The error DGifCloseFile reports is not used; closing only frees the handle.
        DGifCloseFile(gif, &error);
    }
};
using Gif = std::unique_ptr<GifFileType, CloseGif>;

[[noreturn]] void fail(int error) {
    // A read past the end gets its own message, since giflib's text for it does not say the file
    // is cut short.
    if (error == D_GIF_ERR_READ_FAILED) fatal("GIF: truncated: the file ends inside its data");
    const char* text = GifErrorString(error);
    fatal(std::string("GIF: ") + (text != nullptr ? text : "unknown error"));
}

void check(GifFileType* gif, int result) {
    if (result == GIF_ERROR) fail(gif->Error);
}

// The extension blocks up to the first frame; the transparency index of
// the last graphic control extension, -1 where there is none.
int transparency_before_frame(GifFileType* gif) {
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        check(gif, DGifGetRecordType(gif, &type));
        if (type == IMAGE_DESC_RECORD_TYPE) return transparent;
        if (type == TERMINATE_RECORD_TYPE) fatal("GIF: no frame before its end");
        if (type != EXTENSION_RECORD_TYPE) fatal("GIF: unknown record before its first frame");
        int code = 0;
        GifByteType* block = nullptr;
        check(gif, DGifGetExtension(gif, &code, &block));
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
            GraphicsControlBlock gcb{};
            if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
        }
        while (block != nullptr) check(gif, DGifGetExtensionNext(gif, &block));
    }
}

// The rows of a frame as they are stored: in order, or interlaced in four
// passes (every 8th row from 0, every 8th from 4, every 4th from 2, every
// 2nd from 1).
std::vector<std::int64_t> stored_rows(std::int64_t height, bool interlaced) {
    std::vector<std::int64_t> rows;
    if (!interlaced) {
        for (std::int64_t y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    static constexpr int kPasses[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    // A height of 10 gives 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    for (const auto& p : kPasses)
        for (std::int64_t y = p[0]; y < height; y += p[1]) rows.push_back(y);
    return rows;
}

// Frames after the first, counted without decoding them; damage there does
// not matter to the first.
int frames_after(GifFileType* gif) {
    int frames = 0;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        // Any error or unknown record ends the count with the frames seen so far.
        if (DGifGetRecordType(gif, &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE) return frames;
        GifByteType* block = nullptr;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return frames;
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return frames;
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) return frames;
            ++frames;
            int code_size = 0;
            if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) return frames;
            while (block != nullptr)
                if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return frames;
        } else {
            return frames;
        }
    }
}

// A palette picture as RGBA.
void to_rgba(Picture& pic) {
    // Four bytes per pixel, red, green, blue, alpha, taken from the palette entry of each index.
    std::vector<std::uint8_t> rgba(pic.pixels.size() * 4);
    for (std::size_t i = 0; i < pic.pixels.size(); ++i) {
        const Rgba c = pic.palette[pic.pixels[i]];
        std::uint8_t* out = rgba.data() + 4 * i;
        out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
    }
    pic.pixels = std::move(rgba);
    pic.palette.clear();
    pic.indexed = false;
}

}  // namespace

bool is_gif(std::span<const std::uint8_t> b) {
    return b.size() >= 6 && (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0);
}

Picture decode_gif(std::span<const std::uint8_t> file, const PictureLimits& limits) {
    Source source{file};
    int error = 0;
    const Gif owner(DGifOpen(&source, read_source, &error));
    GifFileType* gif = owner.get();
    if (gif == nullptr) {
        // Out of memory is thrown as std::bad_alloc; every other open error ends the run through
        // fail.
        if (error == D_GIF_ERR_NOT_ENOUGH_MEM) throw std::bad_alloc();
        fail(error);
    }
    const int transparent = transparency_before_frame(gif);
    check(gif, DGifGetImageDesc(gif));
    // Copied: reading on past the frame replaces giflib's description of it.
    const GifImageDesc frame = gif->Image;
    const std::int64_t left = frame.Left, top = frame.Top, fw = frame.Width, fh = frame.Height;
    if (fw < 1 || fh < 1) fatalf("GIF: its first frame is %lld x %lld pixels", static_cast<long long>(fw),
                                 static_cast<long long>(fh));
    // The picture grows to hold a frame that overruns the screen: a 100 x 50 screen with a 20 x 20
    // frame at (90, 40) gives 110 x 60.
    const std::int64_t width = std::max<std::int64_t>(gif->SWidth, left + fw);
    const std::int64_t height = std::max<std::int64_t>(gif->SHeight, top + fh);
    check_picture_size(width, height, limits);
    // LZW gives at most 4096 pixels for a 12-bit code: a picture larger than
    // the rest of the file can hold is cut short, whatever it claims.
    const auto rest = static_cast<std::int64_t>(file.size() - source.at);
    // A 12-bit code takes 1.5 bytes and gives at most 4096 pixels, so each byte gives at most
    // about 2731: 1000 bytes left allow at most 2731000 pixels.
    if (width * height > rest * 2731)
        fatalf("truncated: %lld x %lld pixels need more than its %lld bytes of image data can hold",
               static_cast<long long>(width), static_cast<long long>(height), static_cast<long long>(rest));
    // The frame's own colour table comes first, then the global one.
    const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (map == nullptr || map->ColorCount < 1) fatal("GIF: no colour table for its first frame");

    Picture pic;
    pic.width = width;
    pic.height = height;
    pic.indexed = true;
    // At most 256 entries are kept, since each pixel index is one byte.
    for (int i = 0; i < map->ColorCount && i < 256; ++i) {
        const GifColorType& c = map->Colors[i];
        pic.palette.push_back(Rgba{c.Red, c.Green, c.Blue, static_cast<std::uint8_t>(i == transparent ? 0 : 255)});
    }
    const bool covered = left == 0 && top == 0 && fw == width && fh == height;
    std::uint8_t blank = 0;  // for pixels the frame leaves uncovered
    bool blank_needs_rgba = false;
    if (!covered) {
        // Uncovered pixels get the transparent index when it is in the palette, otherwise a new
        // transparent entry. When the palette already has 256 entries there is no room for one, so
        // the picture is turned into RGBA later.
        if (transparent >= 0 && transparent < static_cast<int>(pic.palette.size())) {
            blank = static_cast<std::uint8_t>(transparent);
        } else if (pic.palette.size() < 256) {
            blank = static_cast<std::uint8_t>(pic.palette.size());
            pic.palette.push_back(Rgba{0, 0, 0, 0});
        } else {
            blank_needs_rgba = true;  // and index 0 until then
        }
    }
    pic.pixels.assign(static_cast<std::size_t>(width * height), blank);
    for (const std::int64_t y : stored_rows(fh, frame.Interlace)) {
        // Row y of the frame lands at picture row top + y, starting at column left.
        std::uint8_t* row = pic.pixels.data() + static_cast<std::size_t>((top + y) * width + left);
        check(gif, DGifGetLine(gif, row, static_cast<int>(fw)));
    }
    check_palette_indices(pic);
    const int colours = map->ColorCount;
    const int more = frames_after(gif);  // map is no more to be read
    if (blank_needs_rgba) {
        to_rgba(pic);
        // After the RGBA conversion, every pixel outside the frame gets alpha 0.
        for (std::int64_t y = 0; y < height; ++y)
            for (std::int64_t x = 0; x < width; ++x)
                if (x < left || x >= left + fw || y < top || y >= top + fh) pic.pixels[4 * (y * width + x) + 3] = 0;
    }
    pic.format = strprintf("GIF, %d colours%s%s", colours, transparent >= 0 ? " with transparency" : "",
                           frame.Interlace ? ", interlaced" : "");
    if (!covered)
        pic.format += strprintf(", a %lld x %lld frame at (%lld, %lld)", static_cast<long long>(fw),
                                static_cast<long long>(fh), static_cast<long long>(left), static_cast<long long>(top));
    // more counts only the later frames, so the total is more + 1.
    if (more > 0) pic.format += strprintf("; the first of %d frames", more + 1);
    return pic;
}

}  // namespace sheetcut
