/*
 * Decodes the netpbm pictures (PBM, PGM and PPM, plain or raw, and PAM) into a Picture.
 * decode_netpbm checks the magic and reads the header through one Cursor (read_header, or
 * read_pam_header for P7); it then checks the size against the limits and that enough sample bytes
 * follow, and only then allocates the pixels and fills them. Plain samples go on through the same
 * Cursor, while raw samples are read straight from the byte where the header ended, so the header
 * has to be read first. Bitmaps and grey up to maxval 255 without alpha stay indexed, with the
 * levels as palette; the rest becomes RGBA scaled to 8 bits. Any damage ends the run through
 * fatal.
 */
#include "prep/netpbm.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "diag/diag.h"

namespace sheetcut {
namespace {

// The order matters: kTupleNames in decode_netpbm is indexed by this enum's value.
enum class Tuple { kBlackAndWhite, kGrey, kRgb };

// What the header says.
struct Header {
    // The character after 'P'; plain() and bitmap() depend on it, so P7 counts as neither.
    char kind = 0;  // '1' to '7'
    std::int64_t width = 0, height = 0;
    std::uint32_t maxval = 1;
    // check_samples_present multiplies by this to count the samples.
    int depth = 1;  // samples a pixel
    Tuple tuple = Tuple::kGrey;
    bool alpha = false;
    bool plain() const { return kind <= '3'; }
    bool bitmap() const { return kind == '1' || kind == '4'; }
};

bool is_space(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads ASCII fields and plain samples; comments run from '#' to the end of
// the line.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> f, std::size_t at) : f_(f), at_(at) {}

    void skip_blanks() {
        while (at_ < f_.size()) {
            // A comment may start anywhere blanks are allowed; its ending newline is then skipped
            // as a space on the next pass.
            if (f_[at_] == '#') {
                while (at_ < f_.size() && f_[at_] != '\n') ++at_;
            } else if (is_space(f_[at_])) {
                ++at_;
            } else {
                return;
            }
        }
    }

    // A decimal number up to max, what it is named for in the messages.
    std::uint32_t number(const char* what, std::uint32_t max) {
        skip_blanks();
        if (at_ >= f_.size()) fatalf("ends before its %s", what);
        if (f_[at_] < '0' || f_[at_] > '9') fatalf("expected the %s, a number, found '%s'", what, printable(f_[at_]).c_str());
        // Only digits are consumed, and the first non-digit is left for the next read. v is 64-bit
        // and max is at most 0xffffffff, so v * 10 + 9 cannot wrap before the check. For example,
        // with max 65535, "65536" fails on its last digit.
        std::uint64_t v = 0;
        while (at_ < f_.size() && f_[at_] >= '0' && f_[at_] <= '9') {
            v = v * 10 + (f_[at_++] - '0');
            if (v > max) fatalf("its %s is over %u", what, max);
        }
        return static_cast<std::uint32_t>(v);
    }

    // One PBM plain sample: a 0 or 1, spaces between them optional.
    std::uint8_t bit() {
        skip_blanks();
        if (at_ >= f_.size()) fatal("ends before its last pixel");
        const std::uint8_t c = f_[at_++];
        if (c != '0' && c != '1') fatalf("expected a pixel, 0 or 1, found '%s'", printable(c).c_str());
        return static_cast<std::uint8_t>(c - '0');
    }

    // A line of the PAM header, without its end.
    std::string_view line() {
        const std::size_t start = at_;
        while (at_ < f_.size() && f_[at_] != '\n') ++at_;
        if (at_ >= f_.size()) fatal("PAM header ends before ENDHDR");
        const std::string_view text(reinterpret_cast<const char*>(f_.data()) + start, at_ - start);
        ++at_;
        return text;
    }

    std::size_t at() const { return at_; }
    void advance() { ++at_; }
    bool more() const { return at_ < f_.size(); }
    std::uint8_t peek() const { return f_[at_]; }

    static std::string printable(std::uint8_t c) {
        return c >= 0x21 && c < 0x7f ? std::string(1, static_cast<char>(c)) : strprintf("\\x%02x", c);
    }

private:
    std::span<const std::uint8_t> f_;
    std::size_t at_;
};

std::uint32_t pam_number(std::string_view value, const char* key) {
    std::uint64_t v = 0;
    // At most nine digits keeps the value below 10^9, so it fits 32 bits without an overflow
    // check. A key with no value arrives here empty and is refused.
    if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string_view::npos)
        fatalf("PAM %s is not a number: '%.*s'", key, static_cast<int>(std::min<std::size_t>(value.size(), 40)),
               value.data());
    for (const char c : value) v = v * 10 + static_cast<std::uint64_t>(c - '0');
    return static_cast<std::uint32_t>(v);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(static_cast<std::uint8_t>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && is_space(static_cast<std::uint8_t>(s.back()))) s.remove_suffix(1);
    return s;
}

// The PAM header's lines, "KEY value", up to ENDHDR.
void read_pam_header(Cursor& c, Header& h) {
    // read_header leaves the cursor on the '7', so this consumes it and the rest of that line.
    c.line();  // the rest of "P7"
    std::string tuple;
    std::uint32_t width = 0, height = 0, depth = 0, maxval = 0;
    for (;;) {
        const std::string_view line = trim(c.line());
        // The line is trimmed first, so an indented '#' also starts a comment.
        if (line.empty() || line[0] == '#') continue;
        if (line == "ENDHDR") break;
        const std::size_t space = line.find_first_of(" \t");
        const std::string_view key = line.substr(0, space);
        // The key ends at the first space or tab; without one, the value is empty and pam_number
        // refuses it.
        const std::string_view value = space == std::string_view::npos ? "" : trim(line.substr(space));
        if (key == "WIDTH") width = pam_number(value, "WIDTH");
        else if (key == "HEIGHT") height = pam_number(value, "HEIGHT");
        else if (key == "DEPTH") depth = pam_number(value, "DEPTH");
        else if (key == "MAXVAL") maxval = pam_number(value, "MAXVAL");
        else if (key == "TUPLTYPE") tuple += (tuple.empty() ? "" : " ") + std::string(value);
        else fatalf("unknown PAM header line '%.*s'", static_cast<int>(std::min<std::size_t>(line.size(), 40)), line.data());
    }
    if (width == 0 || height == 0) fatal("PAM header lacks a positive WIDTH and HEIGHT");
    if (maxval == 0 || maxval > 65535) fatalf("PAM MAXVAL %u is not within 1 to 65535", maxval);
    h.width = width, h.height = height, h.maxval = maxval;
    // Without a tuple type, the depth tells what the samples are.
    if (tuple.empty()) tuple = depth == 1 ? "GRAYSCALE" : depth == 2 ? "GRAYSCALE_ALPHA" : depth == 3 ? "RGB" : "RGB_ALPHA";
    static constexpr struct {
        std::string_view name;
        Tuple tuple;
        bool alpha;
        int depth;
    } kTuples[] = {
        {"BLACKANDWHITE", Tuple::kBlackAndWhite, false, 1}, {"BLACKANDWHITE_ALPHA", Tuple::kBlackAndWhite, true, 2},
        {"GRAYSCALE", Tuple::kGrey, false, 1},              {"GRAYSCALE_ALPHA", Tuple::kGrey, true, 2},
        {"RGB", Tuple::kRgb, false, 3},                     {"RGB_ALPHA", Tuple::kRgb, true, 4},
    };
    for (const auto& t : kTuples) {
        if (tuple != t.name) continue;
        // The depth has to match the tuple type exactly; extra channels are refused, not ignored.
        if (static_cast<int>(depth) != t.depth) fatalf("PAM %s needs DEPTH %d, not %u", tuple.c_str(), t.depth, depth);
        if (t.tuple == Tuple::kBlackAndWhite && maxval != 1) fatalf("PAM %s needs MAXVAL 1, not %u", tuple.c_str(), maxval);
        h.tuple = t.tuple, h.alpha = t.alpha, h.depth = t.depth;
        return;
    }
    fatalf("PAM tuple type %.40s is not read (BLACKANDWHITE, GRAYSCALE and RGB are, with or without _ALPHA)",
           tuple.c_str());
}

Header read_header(Cursor& c) {
    Header h;
    // is_netpbm has already ensured a kind from '1' to '7' and whitespace after it.
    c.advance();  // 'P', then the kind
    h.kind = static_cast<char>(c.peek());
    if (h.kind == '7') {
        read_pam_header(c, h);
        return h;
    }
    c.advance();
    // Both values fit 31 bits, so width * height * depth stays within int64 in later products.
    h.width = c.number("width", 0x7fffffff);
    h.height = c.number("height", 0x7fffffff);
    if (h.width == 0 || h.height == 0) fatalf("%lld x %lld pixels: no picture", static_cast<long long>(h.width),
                                              static_cast<long long>(h.height));
    if (!h.bitmap()) {
        h.maxval = c.number("maxval", 65535);
        if (h.maxval == 0) fatal("maxval 0 is not within 1 to 65535");
    }
    h.tuple = h.bitmap() ? Tuple::kBlackAndWhite : h.kind == '3' || h.kind == '6' ? Tuple::kRgb : Tuple::kGrey;
    h.depth = h.tuple == Tuple::kRgb ? 3 : 1;
    // One whitespace character ends the header of a raw picture.
    if (!h.plain()) {
        // Exactly one byte is skipped. A raw sample whose value is a space code would be lost if
        // all blanks were skipped. PAM needs no such step, since line() has already consumed the
        // newline after ENDHDR.
        if (!c.more() || !is_space(c.peek())) fatal("no whitespace after the header");
        c.advance();
    }
    return h;
}

const char* kind_name(const Header& h) {
    switch (h.kind) {
    case '1': case '4': return "PBM";
    case '2': case '5': return "PGM";
    case '3': case '6': return "PPM";
    default: return "PAM";
    }
}

// The samples must be in the file before the picture's memory is taken.
void check_samples_present(const Header& h, std::int64_t available) {
    // available is what follows the header.
    const std::int64_t samples = h.width * h.height * h.depth;
    if (h.plain()) {
        // A digit each, and for PGM and PPM a space between them.
        const std::int64_t least = h.bitmap() ? samples : 2 * samples - 1;
        if (least > available)
            fatalf("truncated: %lld x %lld pixels need at least %lld bytes of samples, the file has %lld",
                   static_cast<long long>(h.width), static_cast<long long>(h.height), static_cast<long long>(least),
                   static_cast<long long>(available));
        return;
    }
    // Raw PBM rows are padded to whole bytes: a width of 10 takes 2 bytes a row. PAM BLACKANDWHITE
    // has kind '7', so it takes one byte a sample, unpacked.
    const std::int64_t needed = h.kind == '4' ? (h.width + 7) / 8 * h.height : samples * (h.maxval > 255 ? 2 : 1);
    if (needed > available)
        fatalf("truncated: the samples need %lld bytes, the file has %lld", static_cast<long long>(needed),
               static_cast<long long>(available));
}

std::uint8_t to_8_bits(std::uint32_t v, std::uint32_t maxval) {
    // Rounds to the nearest level, and v * 255 fits 32 bits for v up to 65535. For example, with
    // maxval 65535, 32768 gives (8355840 + 32767) / 65535 = 128.
    return static_cast<std::uint8_t>((v * 255 + maxval / 2) / maxval);
}

// Indexed: PBM, BLACKANDWHITE and grey up to maxval 255, one index a
// pixel, the levels as the palette.
bool stays_indexed(const Header& h) {
    // Alpha forces RGBA. Grey over 255 levels could not be held in one-byte indices.
    return !h.alpha && (h.tuple == Tuple::kBlackAndWhite || (h.tuple == Tuple::kGrey && h.maxval <= 255));
}

std::vector<Rgba> palette_of(const Header& h) {
    // PAM BLACKANDWHITE is not a bitmap() and takes the grey path below, where 0 is black and 1 is
    // white.
    if (h.bitmap()) return {{255, 255, 255, 255}, {0, 0, 0, 255}};  // PBM: 1 is black
    std::vector<Rgba> palette;
    // maxval + 1 entries, at most 256, so every sample that passes fill's check is a valid index.
    for (std::uint32_t v = 0; v <= h.maxval; ++v) {
        const std::uint8_t grey = to_8_bits(v, h.maxval);
        palette.push_back(Rgba{grey, grey, grey, 255});
    }
    return palette;
}

// Reads the samples in file order through next(), which returns each.
template <typename Next>
void fill(const Header& h, Picture& pic, Next next) {
    const std::int64_t count = h.width * h.height;
    auto sample = [&] {
        const std::uint32_t v = next();
        // Every sample is checked here, whatever it was read from. P1 relies on the Header's
        // default maxval of 1.
        if (v > h.maxval) fatalf("sample %u is above the maxval %u", v, h.maxval);
        return v;
    };
    if (pic.indexed) {
        for (std::int64_t i = 0; i < count; ++i) pic.pixels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sample());
        return;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        std::uint8_t* out = pic.pixels.data() + 4 * static_cast<std::size_t>(i);
        const std::uint8_t first = to_8_bits(sample(), h.maxval);
        if (h.tuple == Tuple::kRgb) {
            // The comma operator sequences these calls, so the samples are taken in R, G, B order.
            out[0] = first, out[1] = to_8_bits(sample(), h.maxval), out[2] = to_8_bits(sample(), h.maxval);
        } else {
            out[0] = out[1] = out[2] = first;
        }
        out[3] = h.alpha ? to_8_bits(sample(), h.maxval) : 255;
    }
}

}  // namespace

bool is_netpbm(std::span<const std::uint8_t> b) {
    // Whitespace has to follow the kind digit, so "P10" is not taken as P1.
    return b.size() >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7' && is_space(b[2]);
}

Picture decode_netpbm(std::span<const std::uint8_t> file, const PictureLimits& limits) {
    if (!is_netpbm(file)) fatal("not a netpbm picture: no P1 to P7 at the start");
    Cursor c(file, 0);
    const Header h = read_header(c);
    // The size is checked before check_samples_present and before any allocation.
    check_picture_size(h.width, h.height, limits);
    // The cursor never passes the end, so this subtraction cannot wrap.
    check_samples_present(h, static_cast<std::int64_t>(file.size() - c.at()));
    Picture pic;
    pic.width = h.width;
    pic.height = h.height;
    pic.indexed = stays_indexed(h);
    if (pic.indexed) pic.palette = palette_of(h);
    pic.pixels.resize(static_cast<std::size_t>(h.width * h.height) * pic.pixel_size());
    const std::uint8_t* raw = file.data() + c.at();
    if (h.kind == '1') {
        fill(h, pic, [&] { return std::uint32_t{c.bit()}; });
    } else if (h.plain()) {
        // Each plain sample is read up to 32 bits, and fill then refuses anything above maxval.
        fill(h, pic, [&] { return c.number("next sample", 0xffffffff); });
    } else if (h.kind == '4') {
        // Rows of packed bits, most significant first, each to a whole byte.
        const std::int64_t stride = (h.width + 7) / 8;
        // Each row starts at its own padded stride in raw, one bit an index.
        for (std::int64_t y = 0; y < h.height; ++y)
            unpack_indices(raw + y * stride, 1, h.width, pic.pixels.data() + y * h.width);
    } else if (h.maxval > 255) {
        std::size_t i = 0;
        fill(h, pic, [&] {
            // 16-bit samples are big-endian: the high byte comes first.
            const std::uint32_t v = std::uint32_t{raw[i]} << 8 | raw[i + 1];
            i += 2;
            return v;
        });
    } else {
        std::size_t i = 0;
        fill(h, pic, [&] { return std::uint32_t{raw[i++]}; });
    }
    // For example, "PGM, raw, maxval 255", or "PAM, raw, RGB_ALPHA, maxval 255".
    pic.format = strprintf("%s, %s", kind_name(h), h.plain() ? "plain" : "raw");
    if (h.kind == '7') {
        static constexpr const char* kTupleNames[] = {"BLACKANDWHITE", "GRAYSCALE", "RGB"};
        pic.format += strprintf(", %s%s", kTupleNames[static_cast<int>(h.tuple)], h.alpha ? "_ALPHA" : "");
    }
    // PBM has no maxval to report.
    if (!h.bitmap()) pic.format += strprintf(", maxval %u", h.maxval);
    return pic;
}

}  // namespace sheetcut
