#!/usr/bin/env bash
# Proves on this machine that the two commands set up what they need. From a
# fresh clone of this repository's HEAD:
#   1. with a library package of sheetprep removed, `make run` as the nobody
#      user (not root, no sudo) stops before CMake runs, naming the package
#      and the command that installs it;
#   2. `make run` as root installs it and succeeds;
#   3. with a font package of the tests removed, `make test` installs it and
#      succeeds, with no font test skipped.
# It prints how long each make took. Every package it removed is installed
# again, whatever happens. Needs root and apt-get; CI runs it.
#   tools/check_deps.sh [--before-run PACKAGE]... [--before-test PACKAGE]...
# The options name the packages to remove instead (each option repeated for
# more); by default one of the group sheetprep and one of the group fonts
# of packages.txt whose removal takes no other package with it.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: tools/check_deps.sh [--before-run PACKAGE]... [--before-test PACKAGE]..." >&2
    exit 2
}
before_run=()
before_test=()
while [ $# -gt 0 ]; do
    case $1 in
        --before-run) [ $# -gt 1 ] || usage; before_run+=("$2"); shift ;;
        --before-test) [ $# -gt 1 ] || usage; before_test+=("$2"); shift ;;
        *) usage ;;
    esac
    shift
done
if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
    echo "tools/check_deps.sh: needs root and apt-get, to remove packages and see them installed again" >&2
    exit 1
fi

fail() {
    echo "check_deps: FAILED: $*" >&2
    exit 1
}
installed() {
    dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^ii'
}
apt() {
    DEBIAN_FRONTEND=noninteractive apt-get -qq -o DPkg::Lock::Timeout=300 "$@"
}

# What removing a package takes with it, the package included.
removal_of() {
    apt-get -s remove "$@" 2>/dev/null | awk '/^Remv / { print $2 }'
}

# Every package removed, to be put back as soon as the step that needed it
# gone is over, and at exit whatever happened.
removed=()
restore() {
    local missing=()
    for p in "${removed[@]}"; do installed "$p" || missing+=("$p"); done
    [ ${#missing[@]} -eq 0 ] || apt install -y "${missing[@]}" >/dev/null
    removed=()
}
work=$(mktemp -d)
trap 'restore; rm -rf "$work"' EXIT

remove() {  # PACKAGE...
    local gone=()
    mapfile -t gone < <(removal_of "$@")
    [ ${#gone[@]} -gt 0 ] || fail "none of $* is installed"
    removed+=("${gone[@]}")
    echo "removing: ${gone[*]}"
    apt remove -y "$@" >/dev/null
}

# A package of the group, whose name matches the pattern, and whose removal
# takes no other with it.
alone_in() {  # GROUP PATTERN
    for p in $(tools/deps.sh --list "$1"); do
        # shellcheck disable=SC2053  # the pattern is a glob
        [[ $p == $2 ]] && [ "$(removal_of "$p")" = "$p" ] && { echo "$p"; return; }
    done
    fail "every $2 package of the group $1 takes others with it when removed; name one with an option"
}

# make, timed; its output goes to a log that is shown if it fails.
timed_make() {  # LOG COMMAND...
    local log=$1 start
    shift
    start=$(date +%s)
    "$@" >"$log" 2>&1 || { tail -n 40 "$log" >&2; return 1; }
    echo "$(( $(date +%s) - start ))"
}

tools/deps.sh all
if [ ${#before_run[@]} -eq 0 ]; then
    library=$(alone_in sheetprep 'lib*-dev')
    before_run=("$library")
fi
if [ ${#before_test[@]} -eq 0 ]; then
    font=$(alone_in fonts '*')
    before_test=("$font")
fi
git clone -q . "$work/clone"
clone=$work/clone

# 1. As nobody, with the library gone: the check stops make before CMake.
remove "${before_run[@]}"
chmod 755 "$work"
chown -R nobody: "$clone"
status=0
(cd "$clone" && setsid -w setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$clone" make run) </dev/null >"$work/nobody.log" 2>&1 || status=$?
chown -R root: "$clone"
[ "$status" -ne 0 ] || fail "make run as nobody succeeded without ${before_run[*]}"
for p in "${before_run[@]}"; do
    grep -q "^Missing Debian packages:.* $p\( \|$\)" "$work/nobody.log" &&
        grep -q "^    apt-get install .*$p" "$work/nobody.log" ||
        { cat "$work/nobody.log"; fail "make run as nobody did not name $p and how to install it"; }
done
[ ! -e "$clone/build" ] && ! grep -qi cmake "$work/nobody.log" ||
    { cat "$work/nobody.log"; fail "make run as nobody went on to CMake"; }
echo "make run as nobody stopped at once (status $status):"
sed 's/^/    /' "$work/nobody.log"

# 2. As root: make run installs it.
seconds=$(timed_make "$work/run.log" make -C "$clone" run) || fail "make run"
for p in "${before_run[@]}"; do installed "$p" || fail "make run left $p uninstalled"; done
grep -q "^Installing missing Debian packages: " "$work/run.log" || fail "make run said nothing of installing"
echo "make run: ${seconds} s, installing ${before_run[*]}"
restore

# 3. make test, with the font gone: it installs it, and no font test skips.
remove "${before_test[@]}"
seconds=$(timed_make "$work/test.log" make -C "$clone" test) || fail "make test"
for p in "${before_test[@]}"; do installed "$p" || fail "make test left $p uninstalled"; done
grep -q "^Installing missing Debian packages: " "$work/test.log" || fail "make test said nothing of installing"
if grep -q "is not installed (a font" "$work/test.log"; then
    grep -A20 "^Skipped, and why" "$work/test.log"
    fail "make test skipped font tests"
fi
echo "make test: ${seconds} s, installing ${before_test[*]}"
restore
echo "check_deps: ok"
