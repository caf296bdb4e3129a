// The command lines of sheetprep and fontdump: an option table that gives
// both the parser and the usage text, a strict number parser, and quoting
// for the commands the programs print. (sheetcut's own option scanner
// keeps its formatted-scan rules; it is in cli/.)
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sheetcut {

struct OptionSpec {
    char letter;
    const char* value;        // the value's name in the usage text; nullptr for a flag
    std::string description;  // "\n" starts a line of its own, under the first
};

struct OptionTable {
    std::string synopsis;  // the "Usage:" lines, each ended by a line feed
    std::vector<OptionSpec> options;
    int column;            // where descriptions start, a multiple of 8
    std::string epilogue;  // lines after the options

    // The usage block: the synopsis, a line per option (a tab, the option
    // and its value, tabs to the column, the description), the epilogue.
    std::string usage_text() const;
};

// One option as given: its letter and its value (empty for a flag).
struct GivenOption {
    char letter;
    std::string value;
};

struct Arguments {
    std::vector<GivenOption> options;  // in the order given
    std::vector<std::string> operands;
};

// Splits argv (argv[0] is the program) by the table, as getopt does:
// clustered flags, values attached or separate, "--" ends the options, and
// so does the first operand. An unknown letter or a missing value ends the
// run with the usage block.
Arguments scan_arguments(const OptionTable& table, int argc, char** argv);

// Whether "--help" comes before the operands, or before a "--" that ends
// the options.
bool asks_for(std::string_view option, int argc, char** argv);

// text as a number in base 10 or 16 (a "0x" prefix allowed): digits only,
// no sign or space, within low..high; nothing otherwise.
std::optional<long long> parse_number(std::string_view text, int base, long long low, long long high);

// A path as a message names it: as it is, or '' when it is empty, so that
// every message about a file names one.
std::string named(const std::string& path);

// text as one word for a POSIX shell: as it is when it holds only
// characters no shell treats specially, else in single quotes, with control
// bytes (a line feed aside) given through printf so that none reaches a
// terminal raw.
std::string shell_quote(std::string_view text);

}  // namespace sheetcut
