#!/bin/sh
# Runs the host-action fuzzer for a given time on one core, starting again after a crash
# (the crash's input is kept under ARTIFACTS), and sums up what the runs did.
# Usage: fuzz/run_campaign.sh FUZZER CORPUS ARTIFACTS SECONDS SEEDS... [-- LIBFUZZER-FLAGS...]
# Exit status 1 when any run left a crash, leak or timeout input behind.
set -u
fuzzer=$1 corpus=$2 artifacts=$3 seconds=$4
shift 4
seeds=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do seeds="$seeds $1"; shift; done
[ $# -gt 0 ] && shift

mkdir -p "$corpus" "$artifacts"
log="$artifacts/campaign.log"
: > "$log"
# A small allocation context and quarantine keep the sanitizer's bookkeeping from
# dominating short inputs; every error is still caught and reported.
ASAN_OPTIONS="${ASAN_OPTIONS:-malloc_context_size=8:quarantine_size_mb=64}"
export ASAN_OPTIONS
before=$(ls "$artifacts" | grep -c -E '^(crash|leak|timeout|oom)-' || true)
seen=$before
start=$(date +%s)
executed=0
runs=0
while :; do
    left=$((seconds - ($(date +%s) - start)))
    [ "$left" -le 0 ] && break
    runs=$((runs + 1))
    # shellcheck disable=SC2086
    "$fuzzer" -max_total_time="$left" -max_len=512 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$@" "$corpus" $seeds > "$artifacts/run.log" 2>&1
    status=$?
    cat "$artifacts/run.log" >> "$log"
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$artifacts/run.log" | tail -1)
    executed=$((executed + ${n:-0}))
    [ "$status" -eq 0 ] && break
    grep -E 'ERROR|runtime error|host check failed|SUMMARY' "$artifacts/run.log" | head -5 >&2
    now=$(ls "$artifacts" | grep -c -E '^(crash|leak|timeout|oom)-' || true)
    if [ "$now" -eq "$seen" ]; then
        # Failed without leaving an input behind: the fuzzer could not run at all.
        tail -5 "$artifacts/run.log" >&2
        exit 1
    fi
    seen=$now
done
after=$(ls "$artifacts" | grep -c -E '^(crash|leak|timeout|oom)-' || true)
last=$(grep -E '^#[0-9]+' "$log" | tail -1)
echo "fuzz: $executed executions in $runs run(s), $(($(date +%s) - start)) s; last: $last"
echo "fuzz: corpus $(ls "$corpus" | wc -l) inputs; new faults: $((after - before)) (inputs in $artifacts)"
[ "$after" -eq "$before" ]
