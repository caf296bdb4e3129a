/*
 * Reads command lines from an OptionTable, whose single option list gives both getopt's letter
 * string and the lines of usage_text. scan_arguments splits argv into the options, in order, and
 * the operands; any rejected option ends the run with the usage block. parse_number, named and
 * shell_quote shape values and paths for checks, messages and printed commands.
 */
#include "cmdline/cmdline.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "diag/diag.h"

namespace sheetcut {

std::string OptionTable::usage_text() const {
    std::string text = synopsis;
    for (const OptionSpec& o : options) {
        std::string line = std::string("\t-") + o.letter;
        if (o.value != nullptr) line += std::string(" ") + o.value;
        // The tab before the option puts it at column 8.
        std::size_t at = 8 + line.size() - 1;
        // at is the display column where line ends, the leading tab counting as 8. Each tab moves
        // it to the next multiple of 8, and at least one tab is always added. Example: "\t-o file"
        // with column 24 gives at = 15, then 16 and 24, so two tabs.
        do {
            line += '\t';
            at = (at / 8 + 1) * 8;
        } while (at < static_cast<std::size_t>(column));
        // Continuation lines open with column/8 tabs, which lands them on the same column because
        // column is a multiple of 8.
        const std::string indent(static_cast<std::size_t>(column / 8), '\t');
        std::size_t start = 0;
        for (std::size_t end; (end = o.description.find('\n', start)) != std::string::npos; start = end + 1)
            line += o.description.substr(start, end - start) + "\n" + indent;
        text += line + o.description.substr(start) + "\n";
    }
    return text + epilogue;
}

Arguments scan_arguments(const OptionTable& table, int argc, char** argv) {
    // "+": options end at the first operand; ":": a missing value is told
    // apart from an unknown letter, though both give the usage block.
    std::string letters = "+:";
    for (const OptionSpec& o : table.options) {
        letters += o.letter;
        if (o.value != nullptr) letters += ':';
    }
    Arguments args;
    // getopt scans from argv[optind]; setting it to 1 skips the program name.
    optind = 1;
    opterr = 0;  // the usage block says it all
    for (int opt; (opt = getopt(argc, argv, letters.c_str())) != -1;) {
        if (opt == '?' || opt == ':') fail_usage(table.usage_text());
        args.options.push_back(GivenOption{static_cast<char>(opt), optarg != nullptr ? optarg : ""});
    }
    for (int i = optind; i < argc; ++i) args.operands.emplace_back(argv[i]);
    return args;
}

bool asks_for(std::string_view option, int argc, char** argv) {
    // Every argument before the first "--" is compared whole with option, operands included.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (argv[i] == option) return true;
    return false;
}

std::string named(const std::string& path) {
    return path.empty() ? "''" : path;
}

std::optional<long long> parse_number(std::string_view text, int base, long long low, long long high) {
    // The prefix is dropped only when more text follows, so "0x" alone fails at its 'x'.
    if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    if (text.empty()) return std::nullopt;
    unsigned long long value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        // Past any bound a caller sets: stop before the value can wrap.
        if (value > (1ULL << 62)) return std::nullopt;
    }
    const auto v = static_cast<long long>(value);
    if (v < low || v > high) return std::nullopt;
    return v;
}

std::string shell_quote(std::string_view text) {
    static constexpr std::string_view kPlain =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./:+,=@%-";
    if (text.empty()) return "''";
    // Text of plain characters only comes back unchanged: a/b.png stays a/b.png.
    if (text.find_first_not_of(kPlain) == std::string_view::npos) return std::string(text);
    std::string out;
    bool quoted = false;
    // A quote mark goes out only when the quoting state changes, so neighbouring ordinary
    // characters share one quoted span. Example: it's becomes 'it'\''s'.
    auto quote = [&](bool open) {
        if (quoted != open) out += '\'';
        quoted = open;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\'') {
            quote(false);
            out += "\\'";
            ++i;
        } else if ((c < 0x20 && c != '\n') || c == 0x7f) {
            // A run of control bytes, as octal escapes of printf. The run
            // never ends in a line feed, which the substitution would drop.
            quote(false);
            out += "\"$(printf '";
            for (; i < text.size(); ++i) {
                const auto b = static_cast<unsigned char>(text[i]);
                if (!((b < 0x20 && b != '\n') || b == 0x7f)) break;
                char octal[8];
                std::snprintf(octal, sizeof octal, "\\%03o", b);
                out += octal;
            }
            out += "')\"";
        } else {
            quote(true);
            out += text[i++];
        }
    }
    quote(false);
    return out;
}

}  // namespace sheetcut
