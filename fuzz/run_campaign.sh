#!/bin/sh
# Runs the host-action fuzzer for a given time, starting it again after a crash (the
# crash's input is kept under ARTIFACTS), and sums up what the runs did. FUZZ_JOBS
# processes (default 1) run side by side on one corpus, each picking up what the others
# find; a progress line comes every FUZZ_PROGRESS seconds (default 300).
# Usage: fuzz/run_campaign.sh FUZZER CORPUS ARTIFACTS SECONDS SEEDS... [-- LIBFUZZER-FLAGS...]
# Exit status 1 when any run left a crash, leak or timeout input behind, or could not run.
set -u
fuzzer=$1 corpus=$2 artifacts=$3 seconds=$4
shift 4
seeds=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do seeds="$seeds $1"; shift; done
[ $# -gt 0 ] && shift
jobs=${FUZZ_JOBS:-1}
progress=${FUZZ_PROGRESS:-300}

mkdir -p "$corpus" "$artifacts"
# A small allocation context and quarantine keep the sanitizer's bookkeeping from
# dominating short inputs; every error is still caught and reported.
ASAN_OPTIONS="${ASAN_OPTIONS:-malloc_context_size=8:quarantine_size_mb=64}"
export ASAN_OPTIONS

faults() { ls "$artifacts" | grep -c -E '^(crash|leak|timeout|oom)-' || true; }

# One process's runs, one after the other until the time is up. Its executions so far are
# kept in done-K; its libFuzzer output goes to run-K.log, and all of it to campaign-K.log.
campaign() {
    k=$1
    shift
    : > "$artifacts/campaign-$k.log"
    echo 0 > "$artifacts/done-$k"
    seen=$(faults)
    while :; do
        left=$((seconds - ($(date +%s) - start)))
        [ "$left" -le 0 ] && break
        echo $(($(cat "$artifacts/runs-$k" 2>/dev/null || echo 0) + 1)) > "$artifacts/runs-$k"
        # shellcheck disable=SC2086
        "$fuzzer" -max_total_time="$left" -max_len=512 -timeout=10 -print_final_stats=1 \
            -artifact_prefix="$artifacts/" "$@" "$corpus" $seeds > "$artifacts/run-$k.log" 2>&1
        status=$?
        cat "$artifacts/run-$k.log" >> "$artifacts/campaign-$k.log"
        n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$artifacts/run-$k.log" | tail -1)
        echo $(($(cat "$artifacts/done-$k") + ${n:-0})) > "$artifacts/done-$k"
        : > "$artifacts/run-$k.log"
        [ "$status" -eq 0 ] && break
        grep -E 'ERROR|runtime error|host check failed|SUMMARY' "$artifacts/campaign-$k.log" | tail -5 >&2
        now=$(faults)
        if [ "$now" -eq "$seen" ]; then
            # Failed without leaving an input behind: the fuzzer could not run at all.
            tail -5 "$artifacts/campaign-$k.log" >&2
            echo failed > "$artifacts/status-$k"
            return 1
        fi
        seen=$now
    done
    echo ok > "$artifacts/status-$k"
}

# Executions of the finished runs, and of the running ones as far as their last report.
executed() {
    total=0
    k=1
    while [ "$k" -le "$jobs" ]; do
        d=$(cat "$artifacts/done-$k" 2>/dev/null || echo 0)
        r=$(grep -E -o '^#[0-9]+' "$artifacts/run-$k.log" 2>/dev/null | tail -1 | tr -d '#')
        total=$((total + d + ${r:-0}))
        k=$((k + 1))
    done
    echo "$total"
}

before=$(faults)
start=$(date +%s)
rm -f "$artifacts"/done-* "$artifacts"/runs-* "$artifacts"/status-* "$artifacts"/run-*.log
k=1
pids=""
while [ "$k" -le "$jobs" ]; do
    campaign "$k" "$@" &
    pids="$pids $!"
    k=$((k + 1))
done

# Progress while the processes run.
while :; do
    waited=0
    while [ "$waited" -lt "$progress" ]; do
        sleep 5
        waited=$((waited + 5))
        running=0
        for p in $pids; do kill -0 "$p" 2>/dev/null && running=1; done
        [ "$running" -eq 0 ] && break 2
    done
    echo "fuzz: $(($(date +%s) - start)) s of $seconds, $(executed) executions so far, corpus $(ls "$corpus" | wc -l)"
done
failed=0
for p in $pids; do wait "$p" || failed=1; done

runs=0
k=1
while [ "$k" -le "$jobs" ]; do
    runs=$((runs + $(cat "$artifacts/runs-$k" 2>/dev/null || echo 0)))
    k=$((k + 1))
done
cat "$artifacts"/campaign-*.log > "$artifacts/campaign.log"
after=$(faults)
last=$(grep -E '^#[0-9]+' "$artifacts/campaign.log" | tail -1)
echo "fuzz: $(executed) executions in $runs run(s) on $jobs process(es), $(($(date +%s) - start)) s; last: $last"
echo "fuzz: corpus $(ls "$corpus" | wc -l) inputs; new faults: $((after - before)) (inputs in $artifacts)"
[ "$after" -eq "$before" ] && [ "$failed" -eq 0 ]
