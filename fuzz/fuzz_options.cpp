// Fuzz target: arbitrary bytes as an argument vector (arguments separated
// by zero bytes) through the option parser and the settings summary. A
// command line is either refused with the usage block or gives settings
// whose summary names them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/settings.h"
#include "diag/diag.h"
#include "quiet_trace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quiet_trace();
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size && args.size() <= 64; ++i) {
        if (data[i] == 0) args.emplace_back();
        else args.back().push_back(static_cast<char>(data[i]));
    }
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    try {
        const sheetcut::CommandLine line = sheetcut::parse_options(argv);
        if (line.settings.Verbose) sheetcut::trace_settings(line.settings);
        // The operands are what follows the options, unchanged.
        if (line.operands.size() > args.size() || (!line.operands.empty() && line.operands.back() != args.back()))
            __builtin_trap();
        // A name is three bytes and a zero, or nothing; an index is a byte.
        if (line.settings.FontName[3] != 0 || line.settings.CctIndex < 0 || line.settings.CctIndex > 255)
            __builtin_trap();
    } catch (const sheetcut::Failure& failure) {
        if (!failure.usage) __builtin_trap();  // the command line is refused only with the usage block
    }
    sheetcut::trace_out().flush();
    return 0;
}
