#include "prep/freetype.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H

#include <algorithm>
#include <cstdio>
#include <string>

#include "diag/diag.h"

namespace sheetcut {
namespace {

struct Library {
    FT_Library lib = nullptr;
    Library() {
        if (FT_Init_FreeType(&lib) != 0) fatal("FreeType could not start");
    }
    ~Library() { FT_Done_FreeType(lib); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

struct Face {
    FT_Face face = nullptr;
    ~Face() {
        if (face != nullptr) FT_Done_Face(face);
    }
};

std::string error_text(FT_Error error) {
    if (const char* text = FT_Error_String(error)) return text;
    char code[32];
    std::snprintf(code, sizeof code, "FreeType error 0x%02x", error);
    return code;
}

std::string sizes_text(const std::vector<int>& sizes) {
    std::string text;
    for (const int size : sizes) text += (text.empty() ? "" : ", ") + std::to_string(size);
    return text;
}

// Sets the size: an outline font's pixel size, or the strike of a bitmap
// font (the only one, when it has one and none was asked for).
std::string choose_size(FT_Face face, const FontRequest& request) {
    if (FT_IS_SCALABLE(face)) {
        if (!request.pixel_size) fatal("an outline font needs a size: give -z PX, the em height in pixels");
        if (const FT_Error e = FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(*request.pixel_size)))
            fatal("cannot be set to " + std::to_string(*request.pixel_size) + " pixels: " + error_text(e));
        return "outline, at " + std::to_string(*request.pixel_size) + " pixels";
    }
    std::vector<int> sizes;
    for (int i = 0; i < face->num_fixed_sizes; ++i) sizes.push_back(static_cast<int>((face->available_sizes[i].y_ppem + 32) >> 6));
    if (sizes.empty()) fatal("the font has neither outlines nor bitmaps");
    int chosen = 0;
    if (request.pixel_size) {
        const auto at = std::find(sizes.begin(), sizes.end(), *request.pixel_size);
        if (at == sizes.end())
            fatal("no " + std::to_string(*request.pixel_size) + "-pixel strike; the font has " + sizes_text(sizes));
        chosen = static_cast<int>(at - sizes.begin());
    } else if (sizes.size() > 1) {
        fatal("a bitmap font of several sizes: give -z with one of " + sizes_text(sizes));
    }
    if (const FT_Error e = FT_Select_Size(face, chosen)) fatal("cannot select its strike: " + error_text(e));
    return "bitmap, " + std::to_string(sizes[static_cast<std::size_t>(chosen)]) + "-pixel strike";
}

// Whether pixel (x, y) of a rendered bitmap is ink: a bit of a monochrome
// bitmap, or at least half of a grey or colour one (embedded strikes).
bool bitmap_ink(const FT_Bitmap& b, unsigned x, unsigned y) {
    const int pitch = b.pitch;
    const unsigned row = pitch >= 0 ? y : b.rows - 1 - y;
    const unsigned char* line = b.buffer + static_cast<std::ptrdiff_t>(row) * (pitch >= 0 ? pitch : -pitch);
    switch (b.pixel_mode) {
    case FT_PIXEL_MODE_MONO: return (line[x / 8] >> (7 - x % 8)) & 1;
    case FT_PIXEL_MODE_GRAY: return line[x] >= 128;
    case FT_PIXEL_MODE_BGRA: return line[4 * x + 3] >= 128;
    default: return false;
    }
}

GlyphImage render_glyph(FT_Face face, FT_UInt index) {
    GlyphImage g;
    if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO) != 0) return g;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return g;
    g.present = true;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(slot->bitmap.width);
    g.rows = static_cast<int>(slot->bitmap.rows);
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    g.ink.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.rows));
    for (unsigned y = 0; y < slot->bitmap.rows; ++y)
        for (unsigned x = 0; x < slot->bitmap.width; ++x)
            g.ink[y * slot->bitmap.width + x] = bitmap_ink(slot->bitmap, x, y) ? 1 : 0;
    return g;
}

}  // namespace

std::optional<RenderedFont> render_with_freetype(std::span<const std::uint8_t> bytes, const FontRequest& request) {
    Library library;
    Face face;
    if (FT_New_Memory_Face(library.lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face.face) != 0)
        return std::nullopt;
    const std::string size = choose_size(face.face, request);
    // Codes are Unicode code points where the font maps them; a font
    // without such a map is looked up by its own code positions.
    const bool unicode = FT_Select_Charmap(face.face, FT_ENCODING_UNICODE) == 0;
    if (!unicode && face.face->num_charmaps > 0) FT_Set_Charmap(face.face, face.face->charmaps[0]);
    RenderedFont font;
    font.first = request.first;
    const FT_Size_Metrics& m = face.face->size->metrics;
    font.ascent = static_cast<int>((m.ascender + 63) >> 6);
    font.descent = static_cast<int>((-m.descender + 63) >> 6);
    for (std::uint64_t code = request.first; code <= request.last; ++code) {
        const FT_UInt index = FT_Get_Char_Index(face.face, static_cast<FT_ULong>(code));
        font.glyphs.push_back(index == 0 ? GlyphImage{} : render_glyph(face.face, index));
    }
    const char* name = face.face->family_name != nullptr ? face.face->family_name : "unnamed";
    const char* style = face.face->style_name != nullptr ? face.face->style_name : "";
    font.format = std::string(FT_Get_Font_Format(face.face)) + " font \"" + name + (*style ? " " : "") + style +
                  "\", " + size + (unicode ? "" : ", by its own code positions");
    return font;
}

}  // namespace sheetcut
