#!/usr/bin/env bash
# Huge inputs through trawlet-find: a 2 GiB text file, a workbook with a million
# shared strings, a 10,000-page PDF and zip bombs in ".docx"/".xlsx" packages.
# Prints input, size, result, seconds and peak memory of each, then a stop
# check: SIGINT one second into the 2 GiB file.
# Usage: bench/huge/run.sh [build-dir] [work-folder]
# The inputs (about 2.1 GB on disk) are made once in the work folder, outside
# the repository; KEEP=1 keeps them afterwards.
set -euo pipefail
huge_name=trawlet-huge-inputs
source "$(dirname "$0")/inputs.sh"
huge_inputs

log="$(mktemp)"
printf "%-44s %10s  %-72s %8s %10s\n" "input" "size" "result" "seconds" "peak RSS"
row() {  # label, file, then the command
  local label="$1" file="$2"; shift 2
  /usr/bin/time -v "$@" > "$log.out" 2> "$log" || true
  local secs rss result size
  secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; printf "%.2f", s}' "$log")
  rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f MB", $2/1024}' "$log")
  size=$(du -b "$file" | awk '{printf "%.1f MB", $1/1048576}')
  if grep -q '"type":"found"' "$log.out"; then result="found"
  elif grep -q '"type":"failed"' "$log.out"; then
    result=$(grep -m1 '"type":"failed"' "$log.out" | python3 -c 'import json,sys; d=json.loads(sys.stdin.read()); print(d["reason"] + " " + d["detail"])')
  elif [ -s "$log.out" ] && [ "${label#doc2str}" != "$label" ]; then result="text ($(wc -c < "$log.out") bytes)"
  elif [ "${label#doc2str}" != "$label" ]; then result="empty (failure)"
  else result="not found"
  fi
  printf "%-44s %10s  %-72s %8s %10s\n" "$label" "$size" "${result:0:72}" "$secs" "$rss"
}
one() {  # label, file, [options and term]: trawlet-find, one worker, on a folder holding only that file
  local label="$1" file="$2" tmp; shift 2
  tmp="$(mktemp -d)"
  ln -s "$file" "$tmp/$(basename "$file")"
  [ $# -gt 0 ] || set -- NEEDLE
  row "$label" "$file" "$find_bin" -j 1 --json --no-text-cache "$@" "$tmp"
  rm -rf "$tmp"
}

one "2 GiB text, term at the end"            "$work/txt/big.txt"
one "2 GiB text, term absent, ignore case"   "$work/txt/big.txt" -i absent-term
one "2 GiB text, regex at the end"           "$work/txt/big.txt" -e "NEE+DLE at the very"
one "xlsx, 1,000,000 shared strings"         "$work/xlsx/million.xlsx"
one "pdf, 10,000 pages"                      "$work/pdf/pages.pdf"
one "docx, 250 MB document part"             "$work/bigdocx/near-limit.docx"
one "docx, 200 MB of markup, little text"    "$work/bigdocx/formatted-200m.docx"
for f in "$work"/bomb/*.docx "$work"/xbomb/*.xlsx; do
  one "bomb $(basename "$f")" "$f"
done
if [ -x "$doc2str_bin" ]; then
  for f in "$work"/bomb/*.docx "$work/bigdocx/near-limit.docx"; do
    row "doc2str (library) $(basename "$f")" "$f" "$doc2str_bin" "$f"
  done
fi

echo
echo "stop check: SIGINT one second into the 2 GiB file (term absent, so the whole file would be read)"
start=$(date +%s.%N)
"$find_bin" -j 1 absent-term "$work/txt" > /dev/null 2> "$log" &
pid=$!
sleep 1
kill -INT "$pid"
sent=$(date +%s.%N)
wait "$pid" || true
end=$(date +%s.%N)
printf "ended %.2f s after the signal (%.2f s in all); summary: %s\n" \
  "$(echo "$end - $sent" | bc)" "$(echo "$end - $start" | bc)" "$(tail -n 1 "$log")"
rm -f "$log" "$log.out"
