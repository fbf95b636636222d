#!/bin/sh
# Installs the Debian packages a target needs, only those that are missing.
# Usage: scripts/deps.sh GROUP...   (groups: build, sim, checks, browser, windows, fuzz, web)
# Quiet when everything is already installed.
set -eu

pkgs_build="cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev"
pkgs_sim="nlohmann-json3-dev libcli11-dev libcairo2-dev libpng-dev libwebp-dev fonts-dejavu-core"
# The simulator's tests slow the system's renames down (strace) and make a locale that writes
# decimal commas (localedef and the locales' sources).
pkgs_checks="strace locales"
# The replay page's tests drive Debian's own Chromium headless.
pkgs_browser="chromium"
pkgs_windows="g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64"
pkgs_fuzz="clang libclang-rt-dev"
# The live page: Debian's Emscripten (its system libraries come built), the headers it compiles
# the simulator with, node to put the page together and Chromium to check it.
pkgs_web="emscripten nlohmann-json3-dev nodejs chromium"

wanted=""
for group in "$@"; do
    eval "wanted=\"\$wanted \$pkgs_$group\""
done

# One query for every package wanted: make test asks several times over, and each query
# reads dpkg's whole database.
# shellcheck disable=SC2086
installed=$(dpkg-query -W -f='${Package} ${Status}\n' $wanted 2>/dev/null | sed -n 's/ install ok installed$//p' || true)
missing=""
for p in $wanted; do
    if ! printf '%s\n' "$installed" | grep -qx -- "$p"; then
        missing="$missing $p"
    fi
done

[ -z "$missing" ] && exit 0

echo "installing:$missing" >&2
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
# Another apt run may hold the lock for a while: wait for it rather than fail.
# shellcheck disable=SC2086
$SUDO apt-get install -o DPkg::Lock::Timeout=900 -y -qq --no-install-recommends $missing >/dev/null
