#!/usr/bin/env bash
# Workbook text as the program reads it (GetXlsText through trawlet-find, one
# process per workbook) against xls2csv (".xls" only) and LibreOffice's
# "soffice --headless --convert-to csv" on the corpus workbooks. Prints times and ratios.
# usage: bench/xls/run_bench.sh [build-dir] [rounds]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
rounds="${2:-3}"
corpus="${TRAWLET_CORPUS_DIR:-$root/../shared/corpus}"
find_bin="$build/bin/trawlet-find"
[ -x "$find_bin" ] || { echo "build trawlet-find first"; exit 1; }
command -v xls2csv >/dev/null || { echo "xls2csv (package catdoc) is missing"; exit 1; }
have_soffice=1; command -v soffice >/dev/null || have_soffice=0

mapfile -t xlss < <(ls "$corpus"/xls/*.xls)
mapfile -t xlsxs < <(ls "$corpus"/xlsx/*.xlsx)
out=$(mktemp -d); trap 'rm -rf "$out"' EXIT

now() { date +%s%N; }
run() {
  local t0 t1 n=$1; shift
  t0=$(now)
  for ((r = 0; r < n; r++)); do
    for f in "$@"; do eval "$cmd" >/dev/null 2>&1 || true; done
  done
  t1=$(now)
  echo $(( (t1 - t0) / 1000000 ))
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
# Searching for a text that is nowhere makes trawlet-find read the whole workbook.
cmd='"$find_bin" -j 1 --types xls,xlsx --name "/$(basename "$f")/" "zz-no-such-text-zz" "$(dirname "$f")"'
ours_xls=$(run "$rounds" "${xlss[@]}"); ours_all=$(run "$rounds" "${xlss[@]}" "${xlsxs[@]}")
cmd='xls2csv -d utf-8 "$f"'
x2c=$(run "$rounds" "${xlss[@]}")
echo "corpus: ${#xlss[@]} .xls, ${#xlsxs[@]} .xlsx; rounds: $rounds"
echo "trawlet-find .xls: ${ours_xls} ms   xls2csv .xls: ${x2c} ms   ratio $(ratio "$ours_xls" "$x2c")"
if ((have_soffice)); then
  cmd='soffice --headless --convert-to csv --outdir "$out" "$f"'
  so=$(run 1 "${xlss[@]}" "${xlsxs[@]}")
  per_round=$(( ours_all / rounds ))
  echo "trawlet-find all: ${per_round} ms/round   soffice --convert-to csv: ${so} ms   ratio $(ratio "$per_round" "$so")"
fi
