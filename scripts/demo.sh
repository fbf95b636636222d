#!/bin/sh
# Plays the bundled demo match through the built plugin library and draws it: a picture of
# every captured frame, a contact sheet, an animation and a replay page under out/demo,
# beside the trace.
set -eu
build="${1:-build}"
out=out/demo
mkdir -p "$out"
# veltrane-sim itself replaces an earlier run's pictures, and leaves them whole if it fails.
"$build/bin/veltrane-sim" --trace "$out/trace.jsonl" --out "$out" scenarios/demo.json
echo "demo: scrub through the match in a browser: $out/replay.html"
echo "demo: the whole match at a glance: $out/sheet.png"
echo "demo: the match in motion: $out/animation.webp"
echo "demo: each captured frame: $out/frame-NNNNN.png, by frame number"
