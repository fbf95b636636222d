#!/bin/sh
# Runs a Windows console program under wine64 in a private wine prefix, quietly.
# Usage: scripts/windows-wine.sh PREFIX PROGRAM.exe [ARG...]
#
# PREFIX is created on first use and reused afterwards. Standard output, standard error
# and the exit status are the program's own; wine's chatter is switched off. No display
# is needed: console programs run without one.
set -eu

if [ $# -lt 2 ]; then
    echo "usage: $0 PREFIX PROGRAM.exe [ARG...]" >&2
    exit 2
fi
prefix="$1"
shift
case "$prefix" in
    /*) ;;
    *) prefix="$(pwd)/$prefix" ;;
esac

# Debian's wine64 package puts the loader under /usr/lib/wine; the wine package adds the
# wrappers on the PATH.
wine=""
for candidate in wine64 wine; do
    if command -v "$candidate" >/dev/null 2>&1; then
        wine="$(command -v "$candidate")"
        break
    fi
done
if [ -z "$wine" ]; then
    for candidate in /usr/lib/wine/wine64 /usr/lib/x86_64-linux-gnu/wine/wine64; do
        if [ -x "$candidate" ]; then
            wine="$candidate"
            break
        fi
    done
fi
if [ -z "$wine" ]; then
    echo "$0: wine64 is not installed (scripts/deps.sh windows installs it)" >&2
    exit 127
fi
wineserver="$(dirname "$wine")/wineserver"
[ -x "$wineserver" ] || wineserver="$(command -v wineserver || echo wineserver)"

export WINEPREFIX="$prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No .NET (mscoree) and no HTML engine (mshtml): without them wine never offers to
# download Mono or Gecko, which would stall an unattended first run.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# The first run builds the prefix (registry, system directory). It is marked ready only
# once wineboot has finished and its server has written everything out, so that a run
# that was interrupted is simply done again. Concurrent first runs wait for each other.
ready="$prefix/.veltrane-ready"
if [ ! -f "$ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    lock="$prefix.lock"
    log="$prefix.init.log"
    init() {
        [ -f "$ready" ] && return 0
        if timeout 600 "$wine" wineboot --init >"$log" 2>&1 && timeout 600 "$wineserver" -w >>"$log" 2>&1; then
            touch "$ready"
        else
            echo "$0: could not set up the wine prefix $prefix; wine said:" >&2
            cat "$log" >&2
            return 1
        fi
    }
    if command -v flock >/dev/null 2>&1; then
        (
            flock 9
            init
        ) 9>"$lock"
    else
        init
    fi
fi

exec "$wine" "$@"
