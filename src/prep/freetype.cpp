/*
 * Opens font bytes through FreeType and presents them as a FontSource. The constructor loads face
 * 0. For a Windows FON with several faces it reloads the face whose height the request picks. It
 * then sets the pixel size or strike, records ascent, descent, a format line and details, and
 * finally picks a character map. glyph_of turns a Unicode code into a glyph index through that
 * map: directly, by the symbol-map f000 rule, or through an iconv converter. draw renders a glyph
 * into a mask of one byte per pixel, and code_range reports the span of codes the map holds. The
 * library and the face are held by owners declared in that order, so the face is released before
 * the library.
 */
#include "prep/freetype.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BDF_H
#include FT_FONT_FORMATS_H
#include FT_MULTIPLE_MASTERS_H
#include FT_WINFONTS_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "bytes/bytes.h"
#include "diag/diag.h"
#include "prep/charset.h"

namespace sheetcut {
namespace {

// Owns the FreeType library handle for one font. A failed start ends the run through fatal, and
// copying is deleted so FT_Done_FreeType runs once per handle.
struct Library {
    FT_Library lib = nullptr;
    Library() {
        if (FT_Init_FreeType(&lib) != 0) fatal("FreeType could not start");
    }
    ~Library() { FT_Done_FreeType(lib); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

// Owns one FT_Face, which stays null until a FreeType open call fills it and is released only when
// set. Copying is deleted so the face is freed once.
struct Face {
    FT_Face face = nullptr;
    Face() = default;
    ~Face() {
        if (face != nullptr) FT_Done_Face(face);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
};

std::string error_text(FT_Error error) {
    // When FreeType gives no text for the error, the hex code is shown instead: error 6 reads
    // "FreeType error 0x06".
    if (const char* text = FT_Error_String(error)) return text;
    char code[32];
    std::snprintf(code, sizeof code, "FreeType error 0x%02x", error);
    return code;
}

std::string sizes_text(const std::vector<int>& sizes) {
    std::string text;
    // Joins the sizes with ", " between them: {8, 12, 16} gives "8, 12, 16".
    for (const int size : sizes) text += (text.empty() ? "" : ", ") + std::to_string(size);
    return text;
}

// FreeType unpacks a WOFF or WOFF2 into memory of the size its header
// declares: refused here when that is over the limit.
void check_woff(std::span<const std::uint8_t> bytes, std::size_t limit) {
    const bool woff = bytes.size() >= 4 && std::memcmp(bytes.data(), "wOFF", 4) == 0;
    const bool woff2 = bytes.size() >= 4 && std::memcmp(bytes.data(), "wOF2", 4) == 0;
    if (!woff && !woff2) return;
    // Both headers keep the unpacked size at offset 16 as a 32-bit field, so a marked file shorter
    // than 20 bytes cannot hold it.
    if (bytes.size() < 20) fatal(std::string(woff ? "WOFF" : "WOFF2") + ": truncated header");
    const std::uint32_t declared = be32(bytes.data() + 16);
    if (declared > limit)
        fatalf("%s: its header declares %u bytes of font, over the limit of %zu unpacked", woff ? "WOFF" : "WOFF2",
               declared, limit);
}

// A Windows FON holds each size as a face of its own: their pixel heights.
std::vector<int> fnt_heights(FT_Library lib, std::span<const std::uint8_t> bytes, FT_Long faces) {
    std::vector<int> heights;
    // Each face index is opened on its own and released at the end of the pass. A face without a
    // fixed size ends the run, because its height is needed to choose among them.
    for (FT_Long i = 0; i < faces; ++i) {
        Face face;
        if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), i, &face.face) != 0 ||
            face.face->num_fixed_sizes < 1)
            fatal("face " + std::to_string(i) + " of the Windows font cannot be read");
        heights.push_back(face.face->available_sizes[0].height);
    }
    return heights;
}

// Which of a bitmap font's sizes (a strike, or a face of a Windows FON)
// is the one -z asks for, or the only one when none was asked for.
std::size_t choose_among(const std::vector<int>& sizes, const FontRequest& request) {
    // The sorted, deduplicated list only feeds the messages. The index returned is into the
    // original list, at the first match: sizes {16, 12, 16} with -z 16 give 0, and with no -z give
    // a fatal listing "12, 16".
    std::vector<int> distinct = sizes;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    if (request.pixel_size) {
        const auto at = std::find(sizes.begin(), sizes.end(), *request.pixel_size);
        if (at == sizes.end())
            fatal("no " + std::to_string(*request.pixel_size) + "-pixel strike; the font has " + sizes_text(distinct));
        return static_cast<std::size_t>(at - sizes.begin());
    }
    // Without -z, one distinct size is enough, even when several entries share it; entry 0 is then
    // as good as any.
    if (distinct.size() > 1) fatal("a bitmap font of several sizes: give -z with one of " + sizes_text(distinct));
    return 0;
}

// Sets the size: an outline font's pixel size, or the strike of a bitmap
// font (the only one, when it has one and none was asked for).
std::string choose_size(FT_Face face, const FontRequest& request, bool windows) {
    if (FT_IS_SCALABLE(face)) {
        if (!request.pixel_size) fatal("an outline font needs a size: give -z PX, the em height in pixels");
        // A width of 0 makes FreeType use the height for both, so -z sets the em height.
        if (const FT_Error e = FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(*request.pixel_size)))
            fatal("cannot be set to " + std::to_string(*request.pixel_size) + " pixels: " + error_text(e));
        return "outline, at " + std::to_string(*request.pixel_size) + " pixels";
    }
    if (face->num_fixed_sizes < 1) fatal("the font has neither outlines nor bitmaps");
    // By now a Windows face is the single face the constructor kept, so its first size is the one
    // to select.
    if (windows) {
        if (const FT_Error e = FT_Select_Size(face, 0)) fatal("cannot select its size: " + error_text(e));
        return "bitmap, " + std::to_string(face->available_sizes[0].height) + " pixels high";
    }
    std::vector<int> sizes;
    // y_ppem is in 26.6 fixed point, and adding 32 before the shift rounds to the nearest pixel:
    // 800 (12.5) gives 13, and 768 gives 12.
    for (int i = 0; i < face->num_fixed_sizes; ++i) sizes.push_back(static_cast<int>((face->available_sizes[i].y_ppem + 32) >> 6));
    const std::size_t chosen = choose_among(sizes, request);
    if (const FT_Error e = FT_Select_Size(face, static_cast<FT_Int>(chosen)))
        fatal("cannot select its strike: " + error_text(e));
    return "bitmap, " + std::to_string(sizes[chosen]) + "-pixel strike";
}

// A variable font is drawn at its default instance: which that is.
std::optional<std::string> instance_text(FT_Library lib, FT_Face face) {
    if (!FT_HAS_MULTIPLE_MASTERS(face)) return std::nullopt;
    FT_MM_Var* mm = nullptr;
    if (FT_Get_MM_Var(face, &mm) != 0) return std::nullopt;
    std::string axes;
    // Each axis becomes its four-character tag, taken high byte first, and its default, a 16.16
    // fixed-point value: a def of 26214400 prints as "wght 400".
    for (FT_UInt i = 0; i < mm->num_axis; ++i) {
        const FT_Var_Axis& axis = mm->axis[i];
        char tag[5] = {static_cast<char>(axis.tag >> 24), static_cast<char>(axis.tag >> 16),
                       static_cast<char>(axis.tag >> 8), static_cast<char>(axis.tag), 0};
        axes += strprintf("%s%s %g", axes.empty() ? "" : ", ", tag, static_cast<double>(axis.def) / 65536.0);
    }
    // The axis table is freed through the library before the text is returned.
    FT_Done_MM_Var(lib, mm);
    return "variable font, drawn at its default instance: " + axes;
}

bool mono_ink(const std::uint8_t* line, unsigned x) {
    // Bits are read most significant first: x = 10 reads byte 1, shifted right by 5.
    return (line[x / 8] >> (7 - x % 8)) & 1;
}

enum class Lookup {
    kDirect,     // the code as it is, in the selected map
    kSymbol,     // a symbol map: the code, or f000 + code
    kConverted,  // the code converted by iconv to the font's charset
};

class FreeTypeFont final : public FontSource {
public:
    // When FreeType does not open the bytes, the constructor returns with face_ still null;
    // opened() reports that, and no other member may be used then.
    FreeTypeFont(std::span<const std::uint8_t> bytes, const FontRequest& request) {
        if (FT_New_Memory_Face(library_.lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face_.face) != 0)
            return;
        windows_ = std::strcmp(FT_Get_Font_Format(face_.face), "Windows FNT") == 0;
        // A FON with several faces is read once per face for the heights. Face 0 is then dropped
        // and the chosen face opened in its place.
        if (windows_ && face_.face->num_faces > 1) {
            const auto chosen =
                static_cast<FT_Long>(choose_among(fnt_heights(library_.lib, bytes, face_.face->num_faces), request));
            FT_Done_Face(face_.face);
            face_.face = nullptr;
            if (FT_New_Memory_Face(library_.lib, bytes.data(), static_cast<FT_Long>(bytes.size()), chosen,
                                   &face_.face) != 0)
                fatal("face " + std::to_string(chosen) + " of the Windows font cannot be read");
        } else if (windows_ && request.pixel_size) {
            choose_among({face_.face->available_sizes[0].height}, request);
        }
        FT_Face f = face_.face;
        const std::string size = choose_size(f, request, windows_);
        const FT_Size_Metrics& m = f->size->metrics;
        // Ascender and descender are 26.6 values rounded up; the descender is negative, so it is
        // negated first. An ascender of 1000 (15.625) gives 16.
        ascent = static_cast<int>((m.ascender + 63) >> 6);
        descent = static_cast<int>((-m.descender + 63) >> 6);
        const char* name = f->family_name != nullptr ? f->family_name : "unnamed";
        const char* style = f->style_name != nullptr ? f->style_name : "";
        // Reads, for example, `TrueType font "Sans Bold", outline, at 16 pixels`; an empty style
        // adds no space.
        format = std::string(FT_Get_Font_Format(f)) + " font \"" + name + (*style ? " " : "") + style + "\", " + size;
        if (const auto instance = instance_text(library_.lib, f)) details.push_back(*instance);
        if (FT_HAS_COLOR(f))
            details.push_back(FT_IS_SCALABLE(f) ? "colour glyphs: drawn from their plain outlines, without colour"
                                                : "colour glyphs: made grey by FreeType (darkness times opacity), "
                                                  "ink where that is at least half");
        choose_map();
    }

    bool opened() const { return face_.face != nullptr; }

    // Index 0 is FreeType's missing glyph, so it becomes nullopt in every lookup mode.
    std::optional<std::uint32_t> glyph_of(std::uint32_t code) override {
        FT_UInt index = 0;
        switch (lookup_) {
        case Lookup::kDirect: index = FT_Get_Char_Index(face_.face, code); break;
        case Lookup::kSymbol:
            index = FT_Get_Char_Index(face_.face, code);
            // Only codes up to ff are retried in the f000 block: 41 tries 41, then f041.
            if (index == 0 && code <= 0xff) index = FT_Get_Char_Index(face_.face, 0xf000 + code);
            break;
        case Lookup::kConverted:
            // A code the converter cannot map leaves the index at 0, so it counts as missing.
            if (const auto font_code = converter_->to_font(code)) index = FT_Get_Char_Index(face_.face, *font_code);
            break;
        }
        if (index == 0) return std::nullopt;
        return index;
    }

    // Resets g first and returns false only when the glyph cannot be loaded (and is not a
    // zero-width FNT glyph) or rendered. A bitmap without bytes gives true with a blank g that
    // keeps only its advance.
    bool draw(std::uint32_t glyph, GlyphImage& g) override {
        FT_Face f = face_.face;
        g = GlyphImage{};
        if (FT_Load_Glyph(f, glyph, FT_LOAD_TARGET_MONO) != 0) return zero_width(glyph, g);
        FT_GlyphSlot slot = f->glyph;
        // Embedded strikes arrive already as bitmaps; outlines are rendered to one bit per pixel.
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return false;
        const FT_Bitmap& b = slot->bitmap;
        g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        // A damaged font can leave a bitmap of a size without its bytes
        // (a BDF glyph without BITMAP rows): a glyph without ink.
        const unsigned stride = static_cast<unsigned>(b.pitch >= 0 ? b.pitch : -b.pitch);
        // Bytes one row must hold: a 10-pixel-wide mono row needs 2, a grey row 10.
        const unsigned needed = b.pixel_mode == FT_PIXEL_MODE_MONO ? (b.width + 7) / 8 : b.width;
        if (b.buffer == nullptr || stride < needed) return true;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = static_cast<int>(b.width);
        g.rows = static_cast<int>(b.rows);
        // One byte per pixel, 0 or 1, with rows top to bottom, whatever order the source uses.
        g.ink.assign(static_cast<std::size_t>(b.width) * b.rows, 0);
        for (unsigned y = 0; y < b.rows; ++y) {
            // A negative pitch stores the rows bottom-up, so row y is read from rows - 1 - y.
            const unsigned row = b.pitch >= 0 ? y : b.rows - 1 - y;
            const std::uint8_t* line = b.buffer + static_cast<std::size_t>(row) * stride;
            std::uint8_t* out = g.ink.data() + static_cast<std::size_t>(y) * b.width;
            for (unsigned x = 0; x < b.width; ++x) {
                // A bit of a monochrome bitmap, or at least half of a grey
                // one (embedded strikes, colour made grey).
                switch (b.pixel_mode) {
                case FT_PIXEL_MODE_MONO: out[x] = mono_ink(line, x); break;
                case FT_PIXEL_MODE_GRAY: out[x] = line[x] >= 128; break;
                // Other pixel modes leave their pixels at 0, without ink.
                default: break;
                }
            }
        }
        return true;
    }

    // Walks every code of the selected charmap until FreeType returns index 0. With an iconv map
    // each font code is turned back into Unicode, and codes without one are skipped. It gives
    // nullopt when no code counts.
    std::optional<CodeRange> code_range() override {
        std::optional<CodeRange> range;
        FT_UInt index = 0;
        for (FT_ULong code = FT_Get_First_Char(face_.face, &index); index != 0;
             code = FT_Get_Next_Char(face_.face, code, &index)) {
            std::optional<std::uint32_t> c = static_cast<std::uint32_t>(code);
            if (lookup_ == Lookup::kConverted) c = converter_->to_unicode(static_cast<std::uint32_t>(code));
            if (!c) continue;
            range = range ? CodeRange{std::min(range->first, *c), std::max(range->last, *c)} : CodeRange{*c, *c};
        }
        return range;
    }

private:
    // A Windows FNT glyph of no columns, which FreeType declines to draw
    // but whose metrics it gives: a blank glyph of no advance.
    bool zero_width(std::uint32_t glyph, GlyphImage& g) {
        // Called only after FT_Load_Glyph has failed. It succeeds only for a Windows face whose
        // metrics-only load reports a width of 0.
        if (!windows_ || FT_Load_Glyph(face_.face, glyph, FT_LOAD_BITMAP_METRICS_ONLY) != 0 ||
            face_.face->glyph->bitmap.width != 0)
            return false;
        g = GlyphImage{};
        return true;
    }

    bool select(FT_Encoding encoding) {
        return FT_Select_Charmap(face_.face, encoding) == 0;
    }

    void convert_to(const FontCharset& charset) {
        converter_.emplace(charset);
        lookup_ = Lookup::kConverted;
        // The map counts as Unicode because glyph_of converts each Unicode code to the font's
        // charset first.
        map = {true, charset.name + " map (through iconv)", ""};
    }

    // -c's codes are Unicode: through the font's Unicode map; a symbol map,
    // as Windows reads one; or the font's charset, converted by iconv.
    // Only a font of none of these is read by its own code positions.
    void choose_map() {
        FT_Face f = face_.face;
        // The order is Unicode map, then symbol map, then the font's own charset; the first that
        // succeeds returns.
        if (select(FT_ENCODING_UNICODE)) {
            map = {true, "Unicode map", ""};
            return;
        }
        if (select(FT_ENCODING_MS_SYMBOL)) {
            lookup_ = Lookup::kSymbol;
            map = {true, "symbol map (f000 + code)", ""};
            return;
        }
        // Charmap 0 is set so that direct lookups and code_range have a map when no conversion
        // applies.
        if (f->num_charmaps > 0) FT_Set_Charmap(f, f->charmaps[0]);
        std::string named;
        const char *encoding = nullptr, *registry = nullptr;
        FT_WinFNT_HeaderRec header;
        // A BDF or PCF charset is named registry-encoding, and is converted when registry_charset
        // knows it.
        if (FT_Get_BDF_Charset_ID(f, &encoding, &registry) == 0 && registry != nullptr && encoding != nullptr) {
            named = std::string(registry) + "-" + encoding;
            if (const auto charset = registry_charset(registry, encoding)) return convert_to(*charset);
        } else if (windows_ && FT_Get_WinFNT_Header(f, &header) == 0) {
            named = "Windows charset " + std::to_string(header.charset);
            if (const auto charset = windows_charset(header.charset)) return convert_to(*charset);
        } else if (select(FT_ENCODING_APPLE_ROMAN)) {
            if (const auto charset = mac_roman_charset()) return convert_to(*charset);
        }
        // The lacking text names the charset only when one was found but not converted.
        map = {false, "own code positions",
               "no Unicode map" + (named.empty() ? "" : " (charset " + named + ", which iconv does not convert)")};
    }

    // Declared before face_ so the face is destroyed first and the library last.
    Library library_;
    Face face_;
    bool windows_ = false;
    Lookup lookup_ = Lookup::kDirect;
    std::optional<CharsetConverter> converter_;
};

}  // namespace

std::unique_ptr<FontSource> open_with_freetype(std::span<const std::uint8_t> bytes, const FontRequest& request,
                                               std::size_t unpacked_limit) {
    // Runs before FreeType sees the bytes, so an oversized WOFF ends the run without being
    // unpacked.
    check_woff(bytes, unpacked_limit);
    auto font = std::make_unique<FreeTypeFont>(bytes, request);
    if (!font->opened()) return nullptr;
    return font;
}

}  // namespace sheetcut
