// Deciding which pixels of a picture are ink, from their colours alone.
//
// A pixel less than half opaque is transparent: it is never ink. The page
// is the most common colour, all transparent pixels counting as one colour
// whatever colour they hide, or the colour the user names. On a
// transparent page every pixel at least half opaque is ink, whatever its
// colour (the split point moves that opacity). On a page of a colour,
// transparent pixels are background, and any other pixel is ink when it
// differs from the page, in the channel where it differs most, by at least
// the split point (half, unless the user says otherwise) of the largest
// such difference in the picture. A picture of one colour is all
// background.
//
// Anti-aliased text leaves many pixels between the page and the ink, and
// its thin strokes break at half. Where many are (see many_in_between) on
// a page of a colour and the user gave no split point, the split is chosen
// from the histogram of the differences by Otsu's method: the point that
// best separates two classes, which measured on text rendered by
// ImageMagick, GIMP and Inkscape at 10 to 16 pixels keeps whole letters
// far more often (bench/split_measure.py).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bmp/bmp.h"
#include "picture/picture.h"

namespace sheetcut {

inline constexpr int kDefaultSplit = 50;

struct InkOptions {
    std::optional<Rgba> background;  // the page colour, named by the user
    bool invert = false;
    std::optional<int> split;  // percent of the largest difference, 1 to 100; kDefaultSplit when not given
};

// What was decided, for the -v report and the warnings.
struct InkReport {
    bool transparent_page = false;
    bool named = false;
    bool inverted = false;
    Rgba background;                      // the page colour, when it is not transparent
    std::int64_t pixels = 0;
    std::int64_t transparent = 0;         // pixels less than half opaque
    std::int64_t page_pixels = 0;         // of the page: its colour, or transparent
    int largest_difference = 0;           // 0 to 255; on a transparent page, full opacity
    int split = kDefaultSplit;            // the split point used, percent (rounded where chosen)
    bool split_chosen = false;            // chosen from the histogram, not given nor the default
    std::int64_t ink = 0;
    std::int64_t between = 0;  // neither the page nor the largest difference
    std::int64_t between_ink = 0;
    std::int64_t marked = 0;  // not the page: ink, or in between
};

struct InkSheet {
    SheetBmp sheet;  // index 1 where there is ink, 0 elsewhere
    InkReport report;
};

// Whether so many pixels lie between the page and the ink (of those that
// are not the page) that the picture is likely anti-aliased.
inline bool many_in_between(std::int64_t between, std::int64_t marked) {
    return between >= 16 && between * 4 >= marked;
}

// The sheet for picture, and what was decided.
InkSheet ink_sheet(const Picture& picture, const InkOptions& options);

}  // namespace sheetcut
