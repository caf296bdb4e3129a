/*
 * Hands the arguments to run_fontdump; its result is the process status.
 */
#include "dump/fontdump.h"

int main(int argc, char** argv) {
    return sheetcut::run_fontdump(argc, argv);
}
