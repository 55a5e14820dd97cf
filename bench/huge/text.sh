#!/usr/bin/env bash
# Large plain-text files beside rg, in one run: trawlet-find -j 1 (text cache
# off) and rg -l on the same file, each the best of RUNS (3) runs, with peak
# memory, and the ratio of the two times. Inputs: UTF-8 lines with Chinese text
# of 70 MB and 512 MB (SIZES=, in MB), NEEDLE on the last line, and a sparse
# 4 GiB file of zeros (ZEROS=0 leaves it out). Files above 64 MB are the ones
# searched in pieces.
# Usage: bench/huge/text.sh [build-dir] [work-folder]
set -euo pipefail
huge_name=trawlet-huge-text
source "$(dirname "$0")/inputs.sh"
need_tool rg "rg (package ripgrep) is needed"
runs="${RUNS:-3}"
mkdir -p "$work"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
files=()
for mb in ${SIZES:-70 512}; do
  mkdir -p "$work/t$mb"
  [ -f "$work/t$mb/big.txt" ] ||
    python3 -c "import sys; sys.path.insert(0, '$here'); import make_inputs as m; m.make_txt('$work/t$mb', $mb << 20)"
  files+=("$work/t$mb/big.txt")
done
if [ "${ZEROS:-1}" = 1 ]; then
  mkdir -p "$work/zeros"
  truncate -s 4G "$work/zeros/zeros.txt"
  files+=("$work/zeros/zeros.txt")
fi

log="$(mktemp)"
# best SECONDS and peak MB of a command over $runs runs: "seconds mb"
measure() {
  local best="" peak=0 s r
  for _ in $(seq "$runs"); do
    /usr/bin/time -v "$@" > /dev/null 2> "$log" || true
    s=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); v=0; for(i=1;i<=n;i++) v=v*60+t[i]; printf "%.3f", v}' "$log")
    r=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2/1024}' "$log")
    if [ -z "$best" ] || (($(echo "$s < $best" | bc))); then best=$s; fi
    ((r > peak)) && peak=$r
  done
  echo "$best $peak"
}
printf "%-34s %8s  %9s %8s  %9s %8s  %7s\n" "input, search" "size" "trawlet s" "peak" "rg s" "peak" "ratio"
row() {  # label, file, trawlet-find options..., --, rg options...
  local label="$1" file="$2" tmp t r; shift 2
  local ours=() theirs=()
  while [ "$1" != "--" ]; do ours+=("$1"); shift; done
  shift
  theirs=("$@")
  tmp="$(mktemp -d)"
  ln -s "$file" "$tmp/$(basename "$file")"
  read -r ts tm < <(measure "$find_bin" -j 1 --no-text-cache "${ours[@]}" "$tmp")
  read -r rs rm < <(measure rg -l -j 1 "${theirs[@]}" "$file")
  rm -rf "$tmp"
  printf "%-34s %7.0fM  %9s %7sM  %9s %7sM  %7s\n" "$label" "$(($(stat -c %s "$file") >> 20))" "$ts" "$tm" "$rs" "$rm" \
    "$(awk -v a="$ts" -v b="$rs" 'BEGIN { printf "%.2f", a / b }')"
}
for f in "${files[@]}"; do
  name=$(basename "$(dirname "$f")")
  row "$name: term at the end" "$f" NEEDLE -- -F NEEDLE
  row "$name: term absent" "$f" absent-term -- -F absent-term
  row "$name: term absent, ignore case" "$f" -i absent-term -- -F -i absent-term
  row "$name: Chinese term absent" "$f" 合同编号 -- -F 合同编号
  row "$name: regex at the end" "$f" -e "NEE+DLE at the very" -- "NEE+DLE at the very"
done
rm -f "$log"
