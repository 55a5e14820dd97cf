#!/usr/bin/env bash
# Workbook text as the program reads it (GetXlsText through trawlet-find, one
# process per workbook) against xls2csv (".xls" only) and LibreOffice's
# "soffice --headless --convert-to csv" on the corpus workbooks. Prints times and ratios.
# usage: bench/xls/run_bench.sh [build-dir] [rounds]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_args 3 trawlet-find "$@"
need_tool xls2csv "xls2csv (package catdoc) is missing"
have_soffice=1; command -v soffice >/dev/null || have_soffice=0

mapfile -t xlss < <(ls "$corpus"/xls/*.xls)
mapfile -t xlsxs < <(ls "$corpus"/xlsx/*.xlsx)
out=$(mktemp -d); trap 'rm -rf "$out"' EXIT

# Searching for a text that is nowhere makes trawlet-find read the whole workbook.
cmd='"$ours" -j 1 --types xls,xlsx --name "/$(basename "$f")/" "zz-no-such-text-zz" "$(dirname "$f")"'
ours_xls=$(run "${xlss[@]}"); ours_all=$(run "${xlss[@]}" "${xlsxs[@]}")
cmd='xls2csv -d utf-8 "$f"'
x2c=$(run "${xlss[@]}")
echo "corpus: ${#xlss[@]} .xls, ${#xlsxs[@]} .xlsx; rounds: $rounds"
echo "trawlet-find .xls: ${ours_xls} ms   xls2csv .xls: ${x2c} ms   ratio $(ratio "$ours_xls" "$x2c")"
if ((have_soffice)); then
  cmd='soffice --headless --convert-to csv --outdir "$out" "$f"'
  so=$(run_n 1 "${xlss[@]}" "${xlsxs[@]}")
  per_round=$(( ours_all / rounds ))
  echo "trawlet-find all: ${per_round} ms/round   soffice --convert-to csv: ${so} ms   ratio $(ratio "$per_round" "$so")"
fi
