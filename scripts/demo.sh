#!/bin/sh
# Plays the bundled demo match through the built plugin library and says where its
# output went.
set -eu
build="${1:-build}"
mkdir -p out/demo
"$build/bin/veltrane-sim" --trace out/demo/trace.jsonl --out out/demo scenarios/demo.json
