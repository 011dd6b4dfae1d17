#!/bin/sh
# File opens and syncs per delivered order, through strace: the pass bench runs
# twice, with A and with B passes; every openat/fsync/fdatasync that names the
# bench's data dir (strace -y prints the path behind a descriptor) is counted,
# and the difference of the two counts divided by B-A is the figure per order
# (setup and the market-sim child cancel out).
# Usage: count_syscalls.sh <build>/bench/delivery/delivery_bench [A] [B]
set -eu
bench=$1
a=${2:-20}
b=${3:-60}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# strace prints bytes outside ASCII as octal escapes: look for the names so.
escaped() { printf '%s' "$1" | od -An -v -to1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//; s/ /\\\\/g; s/^/\\\\/'; }
delivered="$(escaped '已发卡密')\.edb"
ini="$(escaped '设置保存文件')\.ini"

count() {
    VARTELO_BENCH_PASSES=$1 VARTELO_BENCH_REPEATS=1 strace -f -y -qq -e trace=openat,open,creat,fsync,fdatasync -o "$out/trace" \
        "$bench" --benchmark_filter=BM_DeliveredOrderPass >/dev/null 2>&1
    grep 'vartelo-pass-bench-' "$out/trace" | grep -v ' = -1 ' >"$out/data" || true
    opens=$(grep -cE '(openat|open|creat)\(' "$out/data" || true)
    syncs=$(grep -cE '(fsync|fdatasync)\(' "$out/data" || true)
    edb_opens=$(grep -E '(openat|open|creat)\(' "$out/data" | grep -c "$delivered" || true)
    ini_opens=$(grep -E '(openat|open|creat)\(' "$out/data" | grep -c "$ini" || true)
    echo "$opens $syncs $edb_opens $ini_opens"
}

set -- $(count "$a") $(count "$b")
awk -v a="$a" -v b="$b" -v o1="$1" -v s1="$2" -v e1="$3" -v i1="$4" -v o2="$5" -v s2="$6" -v e2="$7" -v i2="$8" 'BEGIN {
    n = b - a
    printf "per delivered order: %.1f file opens (已发卡密.edb* %.1f, 设置保存文件.ini %.1f), %.1f fsync/fdatasync\n",
        (o2 - o1) / n, (e2 - e1) / n, (i2 - i1) / n, (s2 - s1) / n
}'
