// sheetprep's command line.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "prep/font_sheet.h"
#include "prep/ink.h"

namespace sheetcut {

struct PrepOptions {
    InkOptions ink;
    bool ink_options_given = false;            // -b, -i or -t: for pictures only
    std::optional<FontRequest> font_request;   // -c, -z or -w: for fonts only
    std::optional<int> per_row;                // -w
    std::optional<std::pair<int, int>> cell;   // -s W,H
    bool verbose = false;
    std::string input;   // "-" for standard input
    std::string output;
};

// Parses the arguments; the usage block for anything it cannot accept.
PrepOptions parse_prep_options(int argc, char** argv);

// The usage block, also what --help prints.
std::string prep_usage_text();

}  // namespace sheetcut
