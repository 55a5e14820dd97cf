#!/usr/bin/env bash
# Whole-process search over about 600 office documents: copies of the corpus
# .doc/.docx/.xls/.xlsx/.pdf files, searched for a term none of them holds, so
# every document is read to its end. Best of N runs, warm cache.
# Usage: bench/documents/run_bench.sh [build-dir] [rounds] [other trawlet-find ...]
# With further trawlet-find binaries (an older build, say), each is timed on the
# same tree; the figure in brackets is its time over the first's.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_args 5 trawlet-find "${1:-}" "${2:-}"
shift $(( $# < 2 ? $# : 2 ))
copies="${COPIES:-9}"
types="${TYPES:-doc,docx,xls,xlsx,pdf}"  # TYPES=docx,xlsx times those readers alone
tree="$(mktemp -d /tmp/trawlet-documents-bench.XXXXXX)"
trap 'rm -rf "$tree"' EXIT
copy_documents "$tree" "$copies"
echo "$n documents in $tree, searched: $types"
export LANG=zh_CN.UTF-8
cat "$tree"/*/* > /dev/null

# Best of the rounds, in milliseconds, of wall time and of processor time (user +
# system, which other load on the machine disturbs less). The binaries take turns
# in each round, so that they meet the same conditions.
term="qzxv-absent-term-8817"
bins=("$ours" "$@")
declare -A wall cpu
TIMEFORMAT="%R %U %S"
for ((r = 0; r < rounds; r++)); do
  for j in 1 5; do
    for i in "${!bins[@]}"; do
      read -r w u s < <({ time "${bins[$i]}" -j "$j" --types "$types" "$term" "$tree" > /dev/null 2>&1; } 2>&1 || true)
      w=$(awk -v a="$w" 'BEGIN { printf "%d", a * 1000 }')
      c=$(awk -v a="$u" -v b="$s" 'BEGIN { printf "%d", (a + b) * 1000 }')
      k="$i/$j"
      if [ -z "${wall[$k]:-}" ] || ((w < wall[$k])); then wall[$k]=$w; fi
      if [ -z "${cpu[$k]:-}" ] || ((c < cpu[$k])); then cpu[$k]=$c; fi
    done
  done
done
for j in 1 5; do
  for i in "${!bins[@]}"; do
    printf "%-44s -j%d  wall %7d ms (%s)  cpu %7d ms (%s)\n" "${bins[$i]}" "$j" "${wall[$i/$j]}" \
      "$(ratio "${wall[$i/$j]}" "${wall[0/$j]}")" "${cpu[$i/$j]}" "$(ratio "${cpu[$i/$j]}" "${cpu[0/$j]}")"
  done
done
