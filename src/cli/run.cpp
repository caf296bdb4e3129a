/*
 * Runs the program inside run_reported: the command line is read, then convert_sheet gets the
 * settings, the first operand (the bmp file) and the second (the fnt file).
 */
#include "cli/settings.h"
#include "convert/sheet.h"
#include "diag/diag.h"
#include "output/output.h"

namespace sheetcut {

CommandLine read_command_line(std::span<const char* const> args) {
    CommandLine line = parse_options(args);
    if (line.settings.Verbose) trace_settings(line.settings);
    // The summary is traced before the operand count is checked, so -v prints it even when the
    // usage block follows.
    if (line.operands.size() != 2) usage();
    return line;
}

int run_sheetcut(int argc, const char* const* argv) {
    return run_reported([&] {
        open_standard_descriptors();
        // The program's own name is never looked at.
        const auto args = std::span<const char* const>(argv, static_cast<std::size_t>(argc)).subspan(argc > 0 ? 1 : 0);
        const CommandLine line = read_command_line(args);
        convert_sheet(line.settings, line.operands[0], line.operands[1]);
    });
}

}  // namespace sheetcut
