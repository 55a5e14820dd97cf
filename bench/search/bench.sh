#!/usr/bin/env bash
# Whole-process comparison: trawlet-find (1 and 5 workers) against grep -rlF
# and rg -l -F on one generated tree, warm cache, best of N runs.
# Usage: bench/search/bench.sh [build-dir] [files] [bytes-per-file]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
files="${2:-4000}"
size="${3:-50000}"
runs="${RUNS:-3}"
find_bin="$build/bin/trawlet-find"
[ -x "$find_bin" ] || { echo "build trawlet-find first ($find_bin)"; exit 2; }
command -v rg >/dev/null || { echo "ripgrep (rg) is needed"; exit 2; }
tree="${BENCH_TREE:-/tmp/trawlet-bench-tree-$files-$size}"
if [ ! -d "$tree" ]; then
  echo "generating $files files of ~$size bytes in $tree"
  python3 "$here/make_tree.py" "$tree" "$files" "$size"
fi
export LANG=zh_CN.UTF-8
du -sh "$tree" | awk '{print "tree size: " $1}'
cat "$tree"/*/*/* > /dev/null  # warm the page cache

best() {  # best wall time in seconds of "$@" over $runs runs
  local b=""
  for _ in $(seq "$runs"); do
    local s e t
    s=$(date +%s.%N)
    "$@" > /dev/null 2>&1 || true
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc)
    if [ -z "$b" ] || (( $(echo "$t < $b" | bc) )); then b=$t; fi
  done
  echo "$b"
}

report() {  # label, then times for tf1 tf5 grep rg
  printf "%-8s trawlet-find -j1 %6.2fs  -j5 %6.2fs  grep %6.2fs  rg %6.2fs   j5/grep %.2f  j5/rg %.2f\n" \
    "$1" "$2" "$3" "$4" "$5" "$(echo "$3 / $4" | bc -l)" "$(echo "$3 / $5" | bc -l)"
}

t1=$(best "$find_bin" -j 1 --types txt "needle" "$tree")
t5=$(best "$find_bin" -j 5 --types txt "needle" "$tree")
tg=$(best grep -rlF "needle" "$tree")
tr=$(best rg -l -F "needle" "$tree")
report plain "$t1" "$t5" "$tg" "$tr"

re='HT-[0-9]{4}-[0-9]{4}'
t1=$(best "$find_bin" -j 1 -e --types txt "$re" "$tree")
t5=$(best "$find_bin" -j 5 -e --types txt "$re" "$tree")
tg=$(best grep -rlE "$re" "$tree")
tr=$(best rg -l "$re" "$tree")
report regex "$t1" "$t5" "$tg" "$tr"
