#!/bin/sh
# The program's own work per delivered order on a slow disk: the pass bench
# runs as it is, then with slow_sync.so preloaded (every fsync and fdatasync 5
# ms slower, VARTELO_SLOW_SYNC_MS to change it), and the median time of one
# pass is printed for each with the difference. The difference divided by the
# delay is about the number of syncs an order waits for one after another.
# Usage: slow_disk.sh <build> [passes per run] [runs]
set -eu
build=$1
passes=${2:-40}
runs=${3:-3}
bench="$build/bench/delivery/delivery_bench"
shim="$build/bench/delivery/slow_sync.so"
delay=${VARTELO_SLOW_SYNC_MS:-5}
for f in "$bench" "$shim"; do
    [ -e "$f" ] || { echo "missing: $f (build delivery_bench)" >&2; exit 1; }
done

out=$(mktemp)
trap 'rm -f "$out"' EXIT

# Median milliseconds of one pass, from the bench's CSV file (the screen shows
# the bench's own table).
median_ms() {
    VARTELO_BENCH_PASSES=$passes VARTELO_BENCH_REPEATS=$runs "$@" "$bench" \
        --benchmark_filter=BM_DeliveredOrderPass --benchmark_report_aggregates_only=true \
        --benchmark_out="$out" --benchmark_out_format=csv >/dev/null 2>&1 || return 1
    awk -F, '$1 ~ /_median"?$/ { print $3; found = 1 } END { if (!found) exit 1 }' "$out"
}

fast=$(median_ms env) || { echo "the pass bench failed" >&2; exit 1; }
slow=$(median_ms env VARTELO_SLOW_SYNC_MS="$delay" LD_PRELOAD="$shim") ||
    { echo "the pass bench failed under the slow disk" >&2; exit 1; }
awk -v f="$fast" -v s="$slow" -v d="$delay" 'BEGIN {
    printf "per delivered order (median pass): %.2f ms as is, %.2f ms with every sync %g ms slower\n", f, s, d
    printf "difference: %.2f ms, about %.1f syncs waited for one after another\n", s - f, (s - f) / d
}'
