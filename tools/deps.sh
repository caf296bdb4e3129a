#!/bin/sh
# Checks that the Debian packages of some groups of packages.txt are
# installed, and installs those that are not before anything is built: as
# root with apt-get, otherwise through sudo (which may ask for a password).
# Prints nothing and changes nothing when all are there.
#
#   tools/deps.sh [--no-install] [--optional GROUP]... GROUP...
#   tools/deps.sh --list GROUP...
#
# "all" stands for every group. With --no-install (make's NO_INSTALL)
# nothing is installed: a missing package of an --optional group is named
# and the build goes on without it (CMake leaves out, and the tests skip,
# what needs it); a missing package of another group stops the run.
# --list prints the packages of the groups, one a line.
# Exit status: 0 when the build can go on, 1 when it cannot, 2 on a usage
# error. Without dpkg (not Debian) it can only say what the build needs.
set -eu
list=$(dirname "$0")/../packages.txt

usage() {
    echo "usage: tools/deps.sh [--no-install] [--optional GROUP]... GROUP... | --list GROUP..." >&2
    exit 2
}

install=yes
list_only=no
needed=
optional=
while [ $# -gt 0 ]; do
    case $1 in
        --no-install) install=no ;;
        --list) list_only=yes ;;
        --optional) [ $# -gt 1 ] || usage; optional="$optional $2"; shift ;;
        -*) usage ;;
        *) needed="$needed $1" ;;
    esac
    shift
done
[ -n "$needed$optional" ] || usage

# The lines of packages.txt that name a package: package, groups, why.
entries() {
    awk '{ line = $0; sub(/#.*/, "") } NF >= 2 { print line }' "$list"
}

# The packages of the groups named, each once, in the order of the list.
packages_of() {
    entries | awk -v groups=" $* " '
        {
            n = split($2, g, ",")
            for (i = 1; i <= n; i++)
                if (index(groups, " " g[i] " ") || index(groups, " all ")) {
                    if (!seen[$1]++) print $1
                }
        }'
}

# A group name that packages.txt does not have is a mistake in the caller.
for group in $needed $optional; do
    [ "$group" = all ] || entries | awk '{ print "," $2 "," }' | grep -q ",$group," || {
        echo "tools/deps.sh: packages.txt has no group \"$group\"" >&2
        exit 2
    }
done

wanted=$(packages_of $needed $optional)
if [ "$list_only" = yes ]; then
    echo "$wanted"
    exit 0
fi

# Off Debian there is no package database to ask: say what is needed, by
# Debian's names and what each is for, and let CMake find what it finds.
if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "No dpkg here to check the packages with. The build needs these, by their Debian names:" >&2
    for p in $wanted; do
        entries | awk -v p="$p" '$1 == p { sub(/^[^#]*#[ ]*/, ""); printf "    %-20s %s\n", p, $0 }' >&2
    done
    exit 0
fi

# Those of the packages given that are not installed.
missing_of() {
    [ $# -gt 0 ] || return 0
    installed=" $(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "$@" 2>/dev/null |
        awk '$1 == "ii" { printf "%s ", $2 }')"
    for p in "$@"; do
        case $installed in *" $p "*) ;; *) echo "$p" ;; esac
    done
}

missing=$(missing_of $wanted)
[ -n "$missing" ] || exit 0
missing=$(echo $missing)
# Those that the build cannot go on without.
required=$(for p in $(packages_of $needed); do
    case " $missing " in *" $p "*) echo "$p" ;; esac
done)

stop() {  # WHY
    {
        echo "Missing Debian packages: $missing"
        echo "$1"
        echo "Install them as root with"
        echo "    apt-get install $missing"
        [ -n "$required" ] || echo "or build without them, leaving out what needs them: add NO_INSTALL=1 to the make command."
    } >&2
    exit 1
}

if [ "$install" = no ]; then
    [ -z "$required" ] || stop "Nothing was installed: NO_INSTALL is set."
    {
        echo "Missing Debian packages: $missing (NO_INSTALL is set: nothing is installed)"
        echo "The build goes on without them, leaving out what needs them. To install them, as root: apt-get install $missing"
    } >&2
    exit 0
fi

if ! command -v apt-get >/dev/null 2>&1; then
    stop "They cannot be installed from here: there is no apt-get."
elif [ "$(id -u)" -eq 0 ]; then
    echo "Installing missing Debian packages: $missing" >&2
    apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=300 -o Dpkg::Use-Pty=0 "$@"; }
elif command -v sudo >/dev/null 2>&1; then
    echo "Installing missing Debian packages through sudo: $missing" >&2
    sudo -v || stop "sudo refused to install them."
    apt_get() { sudo apt-get -q -o DPkg::Lock::Timeout=300 -o Dpkg::Use-Pty=0 "$@"; }
else
    stop "They cannot be installed from here: this user is not root, and there is no sudo."
fi

# apt-get update once: first if apt knows no version of some package, or
# else after an install that failed on lists gone stale.
updated=no
known=$(apt-cache policy $missing 2>/dev/null | grep -c '^ *Candidate: [^(]' || true)
if [ "$known" -lt $(echo $missing | wc -w) ]; then
    apt_get -qq update || stop "apt-get update failed."
    updated=yes
fi
if ! apt_get -qq -y install $missing; then
    [ "$updated" = no ] && apt_get -qq update && apt_get -qq -y install $missing || stop "apt-get install failed."
fi
left=$(missing_of $missing)
[ -z "$left" ] || { missing=$(echo $left); stop "apt-get install left them out."; }
