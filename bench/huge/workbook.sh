#!/usr/bin/env bash
# Peak memory of the workbook readers on the workbook with a million shared
# strings, beside its unpacked XML and the aim of three times that plus 100 MB:
# trawlet-find (one worker, text cache off), the quillon library (doc2str) and
# xlsx2csv (Debian's xlsx converter) on the same file in one run; then the two
# xlsx zip bombs through trawlet-find.
# Usage: bench/huge/workbook.sh [build-dir] [work-folder]     (KEEP=1 keeps the inputs)
set -euo pipefail
huge_name=trawlet-huge-workbook
source "$(dirname "$0")/inputs.sh"
huge_inputs xlsx,bombs
book="$work/xlsx/million.xlsx"

xml_bytes=$(python3 - "$book" <<'PY'
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(sum(i.file_size for i in z.infolist()
          if i.filename == "xl/sharedStrings.xml" or i.filename.startswith("xl/worksheets/")))
PY
)
xml_mb=$(echo "scale=1; $xml_bytes / 1048576" | bc)
aim_mb=$(echo "scale=1; 3 * $xml_mb + 100" | bc)
echo "million.xlsx: $(du -b "$book" | awk '{printf "%.1f MB", $1/1048576}') packed, $xml_mb MB of sheet and shared-string XML; aim: peak below 3 x $xml_mb + 100 = $aim_mb MB"
echo

log="$(mktemp)"
printf "%-40s %-12s %8s %10s %12s\n" "reader" "result" "seconds" "peak RSS" "peak / aim"
row() {  # label, then the command; its output is kept for a look at the result
  local label="$1"; shift
  /usr/bin/time -v "$@" > "$log.out" 2> "$log" || true
  local secs kb result
  secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; printf "%.2f", s}' "$log")
  kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
  if grep -q '"type":"found"' "$log.out" || grep -q 'shared NEEDLE number' "$log.out"; then result="found"
  elif grep -q '"type":"failed"' "$log.out"; then result="failed"
  else result="not found"
  fi
  printf "%-40s %-12s %8s %7.0f MB %12s\n" "$label" "$result" "$secs" "$(echo "$kb / 1024" | bc -l)" \
    "$(echo "scale=2; $kb / 1024 / $aim_mb" | bc)"
}
folder="$(mktemp -d)"
ln -s "$book" "$folder/million.xlsx"
row "trawlet-find -j 1 --no-text-cache" "$find_bin" -j 1 --json --no-text-cache NEEDLE "$folder"
[ -x "$doc2str_bin" ] && row "doc2str (quillon library)" "$doc2str_bin" "$book"
if command -v xlsx2csv > /dev/null; then
  row "xlsx2csv (Debian)" xlsx2csv -a "$book"
else
  echo "xlsx2csv (package xlsx2csv) is missing: no standard tool to compare with"
fi
rm -rf "$folder"

echo
echo "zip bombs: sheets that inflate to 3 GB (true and understated headers)"
for f in "$work"/xbomb/*.xlsx; do
  folder="$(mktemp -d)"
  ln -s "$f" "$folder/$(basename "$f")"
  row "trawlet-find $(basename "$f")" "$find_bin" -j 1 --json --no-text-cache NEEDLE "$folder"
  rm -rf "$folder"
done
rm -f "$log" "$log.out"
