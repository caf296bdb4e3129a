#!/bin/sh
# After ctest: names each test of the last run that skipped, with the reason
# it gave (ctest's summary lists them without it), and says so when
# sheetprep's tests were not built. Prints nothing when all ran.
#   tools/skipped.sh BUILD_DIR
set -eu
build=${1:?usage: tools/skipped.sh BUILD_DIR}
log=$build/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0

# A skipped GoogleTest prints "FILE:LINE: Skipped", its message, then
# "[  SKIPPED ] NAME".
awk '
    /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); name = $0; next }
    /: Skipped$/ { reading = 1; reason = ""; next }
    reading && /^\[  SKIPPED \]/ {
        reading = 0
        if (!count++) print "Skipped, and why:"
        print "    " name ": " (reason == "" ? "no reason given" : reason)
        next
    }
    reading && NF { reason = reason (reason == "" ? "" : " ") $0 }
' "$log"

if [ ! -e "$build/sheetprep" ]; then
    echo "Not built: sheetprep and its tests, for want of its libraries (see CMake's warning)."
fi
