#!/bin/sh
# Plays the bundled demo match through the built plugin library and draws it: a picture of
# every captured frame, a contact sheet, an animation and a replay page under out/demo,
# beside the trace. The simulator names each output once, by a path that opens from anywhere
# (VELTRANE_DEMO_OUT puts them elsewhere).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-build}"
out="${VELTRANE_DEMO_OUT:-$root/out/demo}"
mkdir -p "$out"
out=$(cd "$out" && pwd)
# veltrane-sim itself replaces an earlier run's pictures, and leaves them whole if it fails.
"$build/bin/veltrane-sim" --trace "$out/trace.jsonl" --out "$out" "$root/scenarios/demo.json"
echo "demo: open the replay page in a browser to scrub through the match"
