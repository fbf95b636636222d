#!/bin/sh
# Checks the Windows build against what the host and the users rely on:
#   - Veltrane.dll exports `exports`, `getPlugin` and `deleteMe` under those plain names;
#   - its version resource reads 1.0.0.1036, with "Veltrane.dll" as internal and original
#     file name;
#   - no program or DLL needs a MinGW runtime DLL beside it;
#   - every bundled scenario, played by veltrane-sim.exe under wine, gives the same exit
#     status, the same console output and the same trace, byte for byte, as the Linux build;
#   - a plugin that fails (the misbehaving fixture, bin/fixtures/Misbehaving.dll, with each
#     fault that Windows knows) ends the run with status 4 and the one line that says what
#     and where, keeps the console lines logged before on standard output, dumps no crash
#     report, leaves the earlier trace whole and no working file behind; a process it
#     starts ends with the play;
#   - a DLL that is not a plugin is refused with status 3 and the line that says how a
#     plugin exports its entries;
#   - a working file left by a run that is gone is removed by the next run beside it;
#   - a live run's working file is left alone by another run beside it, and Ctrl-C during a
#     play ends it with status 130, removing what the run made.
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
fixture="$windows/bin/fixtures/Misbehaving.dll"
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
need_file "$fixture" "make windows builds it"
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

# ---------------------------------------------------------------------------------------
# A plugin that fails, under wine
# ---------------------------------------------------------------------------------------

# Paths handed to the Windows program: the drive wine maps to the root of the file system.
winpath() { printf 'Z:%s' "$1"; }
# One run under wine, with a limit of its own: a harness that hangs fails the check.
fault_limit=120
wine_run() { timeout -k 10 "$fault_limit" "$root/scripts/windows-wine.sh" "$windows/wine-prefix" "$sim_exe" "$@"; }
working_files() { find "$1" -name '.veltrane-sim-*' 2>/dev/null; }

faults="$work/faults"
mkdir -p "$faults"
# A second of match: the fixture draws its fourth frame at 0.05 s, its timeout runs at
# 0.25 s and the ball is touched at 0.5 s.
printf '%s\n' '{"duration": 1.0, "capture": {"every": 20},' \
    ' "events": [{"t": 0.5, "touch": {"velocity": [150, -1000, 1000], "force": 2800}}]}' >"$faults/s.json"
scenario_win="$(winpath "$faults/s.json")"
play=" while playing $scenario_win"
learning=" while being loaded to learn the functions it hooks"
drawable="$play at 0.05 s (frame 3), in the drawable"
in_timeout="$play at 0.25 s (frame 15), in a timeout"
hook="$play at 0.5 s (frame 30), in its hook on Function TAGame.Ball_TA.OnCarTouch"
# The limit on one call: the fixture's calls that end need microseconds, and get through
# within it also under wine on a crowded machine.
call_limit=5
no_answer="stopped responding (the call had not returned after $call_limit s; VELTRANE_PLUGIN_TIMEOUT sets the limit)"

# FAULT|STATUS|WHERE|WHAT|PRINTED: the fixture's fault; the exit status; the place and what
# happened, as the one line on standard error says them (none for a status of 0); whether
# the plugin prints a line of its own, which goes with the play's standard output to
# standard error.
fault_cases="draw:segv|4|$drawable|crashed: access violation (0xC0000005)|
hook:ill|4|$hook|crashed: illegal instruction (0xC000001D)|
draw:abort|4|$drawable|aborted (abort(), 0x40000015)|
hook:throw|4|$hook|threw std::runtime_error: the fixture gave up in hook|
draw:throw-int|4|$drawable|threw int|
draw:exit0|4|$drawable|ended the process with exit status 0|
hook:exit7|4|$hook|ended the process with exit status 7|
timeout:_exit3|4|$in_timeout|ended the process with exit status 3|
draw:loop|4|$drawable|$no_answer|
timeout:loop|4|$in_timeout|$no_answer|
onLoad:segv|4|$learning, in onLoad|crashed: access violation (0xC0000005)|
onLoad:throw|4|$learning, in onLoad|threw std::runtime_error: the fixture gave up in onLoad|
init:abort|4|$learning, in the library's initialisation|aborted (abort(), 0x40000015)|
hook:print|0|||printed
draw:print-exit0|4|$drawable|ended the process with exit status 0|printed
draw:stack|4|$drawable|crashed: stack overflow (0xC00000FD)|"

printf '%s\n' "$fault_cases" >"$faults/cases"
while IFS='|' read -r fault status where what printed; do
    entry="${fault%%:*}"
    case_dir="$faults/$(echo "$fault" | tr ':' '-')"
    mkdir -p "$case_dir"
    printf 'the earlier trace\n' >"$case_dir/t.jsonl"
    set +e
    VELTRANE_FIXTURE_FAULT="$fault" VELTRANE_PLUGIN_TIMEOUT=$call_limit wine_run --plugin "$(winpath "$fixture")" \
        --trace "$(winpath "$case_dir/t.jsonl")" "$scenario_win" >"$case_dir/out" 2>"$case_dir/err" </dev/null
    got=$?
    set -e
    # The console lines: what the plugin logged before it failed (nothing when it failed
    # before it could log), or every line of a play that ends well.
    case "$entry" in
        init) : >"$case_dir/expected-out" ;;
        *) printf 'misbehaving plugin loaded\nabout to %s in %s\n' "${fault#*:}" "$entry" >"$case_dir/expected-out" ;;
    esac
    # Standard error is in text mode on Windows: its lines end in "\r\n".
    tr -d '\r' <"$case_dir/err" >"$case_dir/err-lines"
    said="$(grep -v '^printed by the plugin in ' "$case_dir/err-lines" || true)"
    expected_said="veltrane-sim: trace written to $(winpath "$case_dir/t.jsonl")"
    [ "$status" -eq 0 ] || expected_said="veltrane-sim: the plugin failed$where: $what"
    if [ "$got" -eq 124 ] || [ "$got" -eq 137 ]; then
        fail "$fault: veltrane-sim.exe did not end within $fault_limit s"
        continue
    fi
    if [ "$got" -ne "$status" ]; then
        fail "$fault: exit status $got, not $status"
    fi
    if [ "$said" != "$expected_said" ]; then
        fail "$fault: standard error is not the one line that says what and where:"
        sed 's/^/  got: /' "$case_dir/err" >&2
        echo "  expected: $expected_said" >&2
    fi
    if ! cmp -s "$case_dir/expected-out" "$case_dir/out"; then
        fail "$fault: standard output is not the console lines logged (and nothing else):"
        sed 's/^/  got: /' "$case_dir/out" >&2
    fi
    if [ -n "$printed" ] && ! grep -qx "printed by the plugin in $entry" "$case_dir/err-lines"; then
        fail "$fault: the line the plugin printed itself is lost"
    fi
    if [ "$status" -ne 0 ] && [ "$(cat "$case_dir/t.jsonl")" != "the earlier trace" ]; then
        fail "$fault: the earlier trace was not left as it was"
    fi
    if [ -n "$(working_files "$case_dir")" ]; then
        fail "$fault: working files are left behind: $(working_files "$case_dir" | tr '\n' ' ')"
    fi
done <"$faults/cases"
echo "windows-check: the misbehaving fixture played under wine with $(wc -l <"$faults/cases") faults"

# What the plugin starts ends with the play: the fixture starts the simulator again, waiting
# for ever for a scenario on a pipe it holds open itself, and the run ends well; by then the
# waiting process is gone (wine shows it under its Windows command line).
spawn_dir="$faults/spawn"
mkdir -p "$spawn_dir"
waiter="$(winpath "$fixture" | tr '/' '\\') -"
waiters() { ps -eo pid=,args= | grep -F -- "$waiter" | grep -v ' grep ' || true; }
set +e
VELTRANE_FIXTURE_FAULT=draw:spawn wine_run --plugin "$(winpath "$fixture")" "$scenario_win" \
    >"$spawn_dir/out" 2>"$spawn_dir/err" </dev/null
got=$?
set -e
waited=0
# The waiting process ends with the play; wine may take a while to let it go when the
# machine is busy.
while [ -n "$(waiters)" ] && [ "$waited" -lt 600 ]; do
    sleep 0.1
    waited=$((waited + 1))
done
if [ "$got" -ne 0 ] || ! grep -q '^spawned [0-9]' "$spawn_dir/out"; then
    fail "a plugin that starts a process: exit status $got, or it started none:"
    sed 's/^/  /' "$spawn_dir/out" "$spawn_dir/err" >&2
elif [ -n "$(waiters)" ]; then
    fail "a process the plugin started outlives the play: $(waiters)"
    for pid in $(waiters | awk '{print $1}'); do kill "$pid" 2>/dev/null || true; done
fi

# A run killed outright leaves its working file; the next run that writes beside it removes
# it, as no process holds its lock.
leftover="$faults/leftover"
mkdir -p "$leftover"
printf 'a trace cut short\n' >"$leftover/.veltrane-sim-99999.tmp"
set +e
wine_run --trace "$(winpath "$leftover/t.jsonl")" scenarios/not-breakout.json >"$leftover/out" 2>"$leftover/err" </dev/null
got=$?
set -e
if [ "$got" -ne 0 ]; then
    fail "a run beside a dead run's working file: exit status $got"
    sed 's/^/  /' "$leftover/err" >&2
elif [ -e "$leftover/.veltrane-sim-99999.tmp" ]; then
    fail "a dead run's working file (.veltrane-sim-99999.tmp) was not removed by the next run beside it"
elif ! cmp -s "$leftover/t.jsonl" "$work/linux/not-breakout.jsonl"; then
    fail "a run beside a dead run's working file wrote another trace than the Linux build"
fi

# Ctrl-C (wine hands the console's handlers a SIGINT) while the plugin loops in the drawable:
# the play is ended, the trace's working file removed, the earlier trace left whole, status
# 130. The stop is sent once the run has made its working file, so that it comes during the
# play.
stop_dir="$faults/stop"
mkdir -p "$stop_dir"
printf 'the earlier trace\n' >"$stop_dir/t.jsonl"
VELTRANE_FIXTURE_FAULT=draw:loop VELTRANE_PLUGIN_TIMEOUT=100 timeout -k 10 "$fault_limit" \
    "$root/scripts/windows-wine.sh" "$windows/wine-prefix" "$sim_exe" --plugin "$(winpath "$fixture")" \
    --trace "$(winpath "$stop_dir/t.jsonl")" "$scenario_win" >"$stop_dir/out" 2>"$stop_dir/err" </dev/null &
run=$!
waited=0
while [ -z "$(working_files "$stop_dir")" ] && [ "$waited" -lt 600 ] && kill -0 "$run" 2>/dev/null; do
    sleep 0.1
    waited=$((waited + 1))
done
# Another run that writes beside it leaves the live run's working file alone.
live="$(working_files "$stop_dir")"
set +e
wine_run --trace "$(winpath "$stop_dir/other.jsonl")" scenarios/not-breakout.json >/dev/null 2>"$stop_dir/other.err" </dev/null
got=$?
set -e
if [ "$got" -ne 0 ] || [ -z "$live" ] || [ ! -e "$live" ]; then
    fail "a run beside a live run (status $got) removed the live run's working file, or there was none: '$live'"
fi
sleep 0.5
kill -INT "$run" 2>/dev/null || true
set +e
wait "$run"
got=$?
set -e
if [ "$got" -ne 130 ] || [ "$(tr -d '\r' <"$stop_dir/err")" != "veltrane-sim: stopped by SIGINT; nothing was written" ]; then
    fail "Ctrl-C during a play: exit status $got (not 130), and standard error reads:"
    sed 's/^/  /' "$stop_dir/err" >&2
fi
if [ "$(cat "$stop_dir/t.jsonl")" != "the earlier trace" ] || [ -n "$(working_files "$stop_dir")" ]; then
    fail "Ctrl-C during a play: the earlier trace is not whole, or working files are left: $(working_files "$stop_dir")"
fi

# A DLL that is not a plugin (the host's own) is refused with status 3 and the one line that
# names the missing entry and says how a plugin exports it.
not_plugin="$work/not-a-plugin"
mkdir -p "$not_plugin"
set +e
wine_run --plugin "$(winpath "$host")" "$scenario_win" >"$not_plugin/out" 2>"$not_plugin/err" </dev/null
got=$?
set -e
said="$(tr -d '\r' <"$not_plugin/err")"
case "$said" in
    "veltrane-sim: plugin library $(winpath "$host"): missing export 'exports': "*"VELTRANE_EXPORT") ok=yes ;;
    *) ok=no ;;
esac
if [ "$got" -ne 3 ] || [ "$ok" != yes ] || [ "$(printf '%s\n' "$said" | wc -l)" -ne 1 ] || [ -s "$not_plugin/out" ]; then
    fail "VeltraneHost.dll as the plugin: exit status $got (not 3), or standard error is not the one line that says how to mend it:"
    sed 's/^/  /' "$not_plugin/err" >&2
fi

if [ "$failures" -ne 0 ]; then
    echo "windows-check: $failures check(s) failed; outputs are under $work" >&2
    exit 1
fi
echo "windows-check: Veltrane.dll exports and version resource as expected; wine and Linux agree on every bundled scenario; a failing plugin is reported and leaves nothing behind"
