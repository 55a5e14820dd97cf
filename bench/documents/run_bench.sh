#!/usr/bin/env bash
# Whole-process search over about 600 office documents: copies of the corpus
# .doc/.docx/.xls/.xlsx/.pdf files, searched for a term none of them holds, so
# every document is read to its end. Best of N runs, warm cache.
# Usage: bench/documents/run_bench.sh [build-dir] [rounds] [other trawlet-find ...]
# With further trawlet-find binaries (an older build, say), each is timed on the
# same tree and its time is given as a ratio to the first.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_args 5 trawlet-find "${1:-}" "${2:-}"
shift $(( $# < 2 ? $# : 2 ))
copies="${COPIES:-9}"
tree="$(mktemp -d /tmp/trawlet-documents-bench.XXXXXX)"
trap 'rm -rf "$tree"' EXIT
n=0
for ((c = 0; c < copies; c++)); do
  mkdir -p "$tree/copy$c"
  for kind in doc docx xls xlsx pdf; do
    for f in "$corpus/$kind"/*; do
      [ -f "$f" ] || continue
      cp "$f" "$tree/copy$c/"
      n=$((n + 1))
    done
  done
done
echo "$n documents in $tree"
export LANG=zh_CN.UTF-8
cat "$tree"/*/* > /dev/null

best() {  # best wall time in milliseconds of "$@"
  local b="" s e t
  for ((r = 0; r < rounds; r++)); do
    s=$(now); "$@" > /dev/null 2>&1 || true; e=$(now)
    t=$(( (e - s) / 1000000 ))
    if [ -z "$b" ] || ((t < b)); then b=$t; fi
  done
  echo "$b"
}

term="qzxv-absent-term-8817"
for bin in "$ours" "$@"; do
  for j in 1 5; do
    t=$(best "$bin" -j "$j" --types doc,docx,xls,xlsx,pdf "$term" "$tree")
    if [ "$bin" = "$ours" ]; then eval "base$j=$t"; line="ratio 1.00"
    else eval "ref=\$base$j"; line="ratio to the first $(ratio "$t" "$ref")"; fi
    printf "%-60s -j%d %7d ms  %s\n" "$bin" "$j" "$t" "$line"
  done
done
