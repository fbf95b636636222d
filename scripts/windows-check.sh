#!/bin/sh
# Checks the Windows build against what the host and the users rely on:
#   - Veltrane.dll exports `exports`, `getPlugin` and `deleteMe` under those plain names;
#   - its version resource reads 1.0.0.1036, with "Veltrane.dll" as internal and original
#     file name;
#   - no program or DLL needs a MinGW runtime DLL beside it;
#   - every bundled scenario, played by veltrane-sim.exe under wine, gives the same exit
#     status, the same console output and the same trace, byte for byte, as the Linux build.
# Usage: scripts/windows-check.sh LINUX_BUILD WINDOWS_BUILD
set -eu

if [ $# -ne 2 ]; then
    echo "usage: $0 LINUX_BUILD WINDOWS_BUILD" >&2
    exit 2
fi
cd "$(dirname "$0")/.."
root="$(pwd)"
abs() { case "$1" in /*) echo "$1" ;; *) echo "$root/$1" ;; esac; }
linux="$(abs "$1")"
windows="$(abs "$2")"

version="1.0.0.1036"
# A hung run fails the check instead of stalling it; the first wine run also builds the
# wine prefix, which takes some seconds.
run_limit=300
objdump=x86_64-w64-mingw32-objdump
pe_info="$linux/bin/veltrane_pe_info"
plugin="$windows/bin/Veltrane.dll"
host="$windows/bin/VeltraneHost.dll"
sim_exe="$windows/bin/veltrane-sim.exe"
sim_linux="$linux/bin/veltrane-sim"
work="$windows/check"

failures=0
fail() {
    printf 'windows-check: FAIL: %s\n' "$*" >&2
    failures=$((failures + 1))
}
need_file() {
    [ -f "$1" ] || { echo "windows-check: missing $1 ($2)" >&2; exit 1; }
}
need_file "$plugin" "make windows builds it"
need_file "$host" "make windows builds it"
need_file "$sim_exe" "make windows builds it"
need_file "$sim_linux" "the Linux build makes it"
need_file "$pe_info" "the Linux build makes it when its tests are on"
command -v "$objdump" >/dev/null || { echo "windows-check: $objdump is missing (scripts/deps.sh windows)" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/linux" "$work/windows"

# ---------------------------------------------------------------------------------------
# The plugin DLL: exports and version resource
# ---------------------------------------------------------------------------------------

# The export names as objdump lists them, one a line.
objdump_exports() {
    "$objdump" -p "$1" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p'
}

# Prints one line per thing that is wrong with FILE as the plugin DLL; prints nothing for
# a good one.
plugin_dll_problems() {
    file="$1"
    names="$(objdump_exports "$file")"
    for name in exports getPlugin deleteMe; do
        printf '%s\n' "$names" | grep -qxF "$name" || echo "objdump lists no export named '$name'"
    done
    if ! info="$("$pe_info" "$file" 2>&1)"; then
        echo "pe_info cannot read it: $info"
        return
    fi
    for line in \
        "machine x86-64" \
        "export exports data" \
        "export getPlugin code" \
        "export deleteMe code" \
        "version file $version" \
        "version product $version" \
        "version type dll"; do
        printf '%s\n' "$info" | grep -qxF "$line" || echo "no '$line'"
    done
    for entry in "FileVersion $version" "ProductVersion $version" \
                 "InternalName Veltrane.dll" "OriginalFilename Veltrane.dll"; do
        printf '%s\n' "$info" | grep -qE "^string [0-9A-Fa-f]{8} $entry\$" || echo "no version string '$entry'"
    done
}

problems="$(plugin_dll_problems "$plugin")"
if [ -n "$problems" ]; then
    fail "Veltrane.dll is not what the host and the users expect:"
    printf '%s\n' "$problems" | sed 's/^/  /' >&2
    echo "  what pe_info reads:" >&2
    "$pe_info" "$plugin" 2>&1 | sed 's/^/    /' >&2
fi
# The same test must turn down a DLL that is not the plugin, or it proves nothing.
if [ -z "$(plugin_dll_problems "$host")" ]; then
    fail "the export and version checks accept VeltraneHost.dll as the plugin: they check nothing"
fi

# ---------------------------------------------------------------------------------------
# Imports: nothing of MinGW's runtime outside the binaries themselves
# ---------------------------------------------------------------------------------------

imports() { "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p'; }
for binary in "$plugin" "$host" "$sim_exe"; do
    runtime="$(imports "$binary" | grep -iE '^lib(stdc\+\+|gcc|winpthread)' || true)"
    [ -z "$runtime" ] || fail "$(basename "$binary") needs MinGW runtime DLLs beside it: $runtime"
done
# The plugin and the simulator must share the one host library, or the plugin would see a
# world of its own.
for binary in "$plugin" "$sim_exe"; do
    imports "$binary" | grep -qxF VeltraneHost.dll || fail "$(basename "$binary") does not import VeltraneHost.dll"
done

# ---------------------------------------------------------------------------------------
# The bundled scenarios under wine, against the Linux build
# ---------------------------------------------------------------------------------------

# Scenarios are named relative to the checkout (the current directory): under Windows, a
# command-line argument that starts with "/" reads as an option, not as a path.
scenarios="$(ls scenarios/*.json 2>/dev/null || true)"
[ -n "$scenarios" ] || fail "no bundled scenarios in scenarios/"

for scenario in $scenarios; do
    name="$(basename "$scenario" .json)"
    lin="$work/linux/$name"
    win="$work/windows/$name"
    set +e
    timeout "$run_limit" "$sim_linux" --trace "$lin.jsonl" "$scenario" >"$lin.out" 2>"$lin.err"
    linux_status=$?
    started=$(date +%s.%N)
    timeout "$run_limit" "$root/scripts/windows-wine.sh" "$windows/wine-prefix" "$sim_exe" --trace "$win.jsonl" "$scenario" \
        >"$win.out" 2>"$win.err"
    windows_status=$?
    finished=$(date +%s.%N)
    set -e
    seconds="$(echo "$started $finished" | awk '{printf "%.1f", $2 - $1}')"

    if [ "$windows_status" -eq 124 ] || [ "$linux_status" -eq 124 ]; then
        fail "$name: the simulator did not finish within $run_limit s (status: Linux $linux_status, wine $windows_status)"
        continue
    fi
    if [ "$linux_status" -ne "$windows_status" ]; then
        fail "$name: exit status $windows_status under wine, $linux_status on Linux"
        sed 's/^/  wine: /' "$win.err" >&2
        continue
    fi
    if [ "$linux_status" -ne 0 ]; then
        fail "$name: the simulator fails on both systems (status $linux_status)"
        sed 's/^/  linux: /' "$lin.err" >&2
        continue
    fi
    if ! cmp -s "$lin.out" "$win.out"; then
        if tr -d '\r' <"$win.out" | cmp -s "$lin.out" -; then
            fail "$name: console output differs only in line ends: veltrane-sim.exe writes \"\\r\\n\" (standard output in text mode)"
        else
            fail "$name: console output differs (left Linux, right wine):"
            diff "$lin.out" "$win.out" | head -20 >&2 || true
        fi
    fi
    if ! cmp -s "$lin.jsonl" "$win.jsonl"; then
        fail "$name: traces differ: $(cmp "$lin.jsonl" "$win.jsonl" 2>&1 | head -1)"
    fi
    echo "windows-check: $name: $(wc -l <"$lin.jsonl") trace lines, $(wc -l <"$lin.out") console lines; wine run ${seconds} s"
done

if [ "$failures" -ne 0 ]; then
    echo "windows-check: $failures check(s) failed; outputs are under $work" >&2
    exit 1
fi
echo "windows-check: Veltrane.dll exports and version resource as expected; wine and Linux agree on every bundled scenario"
