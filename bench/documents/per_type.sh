#!/usr/bin/env bash
# Per document type, over about 600 copies of the corpus documents searched for a
# term none holds: trawlet-find with 5 workers against 1, and against each type's
# standard extractor piped into grep, two files at a time (the machine's cores).
# Best of N rounds, warm page cache, all in one run so the ratios share the load.
# Every document is read (--no-text-cache): the kept texts would answer instead.
# Usage: bench/documents/per_type.sh [build-dir] [rounds]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_args 3 trawlet-find "${1:-}" "${2:-}"
for t in catdoc docx2txt xls2csv unzip pdftotext; do need_tool "$t"; done
copies="${COPIES:-9}"
tree="$(mktemp -d /tmp/trawlet-documents-types.XXXXXX)"
trap 'rm -rf "$tree"' EXIT
for ((c = 0; c < copies; c++)); do
  for kind in doc docx xls xlsx pdf; do
    mkdir -p "$tree/$kind/copy$c"
    for f in "$corpus/$kind"/*; do [ -f "$f" ] && cp "$f" "$tree/$kind/copy$c/"; done
  done
done
export LANG=zh_CN.UTF-8
cat "$tree"/*/*/* > /dev/null
term="qzxv-absent-term-8817"
uptime | sed 's/.*load/load/'

best_ms() {  # best wall time in ms over $rounds runs of "$@"
  local b="" s e t
  for ((r = 0; r < rounds; r++)); do
    s=$(now)
    "$@" > /dev/null 2>&1 || true
    e=$(now)
    t=$(( (e - s) / 1000000 ))
    if [ -z "$b" ] || ((t < b)); then b=$t; fi
  done
  echo "$b"
}

# The standard way to ask the same question of one type: extract, then grep.
extract_all() {  # kind folder
  local kind=$1 dir=$2 x
  case $kind in
    doc) x='catdoc "$1"' ;;
    docx) x='docx2txt "$1" -' ;;
    xls) x='xls2csv "$1"' ;;
    xlsx) x='unzip -p "$1" "xl/sharedStrings.xml" "xl/worksheets/*.xml"' ;;
    pdf) x='pdftotext "$1" -' ;;
  esac
  find "$dir" -type f -print0 | xargs -0 -P 2 -n 1 sh -c "$x 2>/dev/null | grep -q -F '$term' && echo \"\$1\"" sh
}

printf "%-5s %5s  %9s %9s  %8s  %12s  %s\n" type files "-j1 ms" "-j5 ms" "j1/j5" "extract+grep" "j5/extract"
total1=0 total5=0 totalx=0
for kind in doc docx xls xlsx pdf; do
  n=$(find "$tree/$kind" -type f | wc -l)
  t1=$(best_ms "$ours" --no-text-cache -j 1 --types "$kind" "$term" "$tree/$kind")
  t5=$(best_ms "$ours" --no-text-cache -j 5 --types "$kind" "$term" "$tree/$kind")
  tx=$(best_ms extract_all "$kind" "$tree/$kind")
  total1=$((total1 + t1)) total5=$((total5 + t5)) totalx=$((totalx + tx))
  printf "%-5s %5d  %9d %9d  %8s  %12d  %s\n" "$kind" "$n" "$t1" "$t5" "$(ratio "$t1" "$t5")" "$tx" "$(ratio "$t5" "$tx")"
done
t1=$(best_ms "$ours" --no-text-cache -j 1 --types doc,docx,xls,xlsx,pdf "$term" "$tree")
t5=$(best_ms "$ours" --no-text-cache -j 5 --types doc,docx,xls,xlsx,pdf "$term" "$tree")
printf "%-5s %5d  %9d %9d  %8s  %12d  %s\n" all "$(find "$tree" -type f | wc -l)" "$t1" "$t5" "$(ratio "$t1" "$t5")" \
  "$totalx" "$(ratio "$t5" "$totalx")"
