#!/bin/sh
# Plays the bundled demo match through the built plugin library and draws it: a picture of
# every captured frame, a contact sheet and an animation under out/demo, beside the trace.
set -eu
build="${1:-build}"
out=out/demo
mkdir -p "$out"
# Pictures left by an earlier run would pass for this one's.
rm -f "$out"/frame-*.png "$out/sheet.png" "$out/animation.gif"
"$build/bin/veltrane-sim" --trace "$out/trace.jsonl" --out "$out" scenarios/demo.json
echo "demo: the whole match at a glance: $out/sheet.png"
if [ -f "$out/animation.gif" ]; then
    echo "demo: the match in motion: $out/animation.gif"
fi
echo "demo: each captured frame: $out/frame-NNNNN.png, by frame number"
