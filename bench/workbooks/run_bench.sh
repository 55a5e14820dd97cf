#!/usr/bin/env bash
# Whole-process times of doc2str (through the quillon library) over the corpus
# workbooks, one process per file, ROUNDS times over the set: ".xls" against
# xls2csv (catdoc), ".xlsx" against unzip -p of the shared-strings part.
# Prints the totals and doc2str's time as a ratio of each tool's.
# usage: bench/workbooks/run_bench.sh [build-dir] [rounds]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_args 5 quillon_doc2str "$@"
need_tool xls2csv "xls2csv (package catdoc) is missing"

mapfile -t xlss < <(ls "$corpus"/xls/*.xls)
mapfile -t xlsxs < <(ls "$corpus"/xlsx/*.xlsx)

declare -A ms
cmd='"$ours" "$f"';                          ms[ours_xls]=$(run "${xlss[@]}")
cmd='xls2csv -d utf-8 "$f"';                 ms[xls2csv]=$(run "${xlss[@]}")
cmd='"$ours" "$f"';                          ms[ours_xlsx]=$(run "${xlsxs[@]}")
cmd='unzip -p "$f" xl/sharedStrings.xml';    ms[unzip]=$(run "${xlsxs[@]}")

echo "files: ${#xlss[@]} .xls, ${#xlsxs[@]} .xlsx; rounds: $rounds"
printf '%-28s %8s ms\n' "doc2str .xls" "${ms[ours_xls]}" "xls2csv -d utf-8" "${ms[xls2csv]}" \
  "doc2str .xlsx" "${ms[ours_xlsx]}" "unzip -p sharedStrings.xml" "${ms[unzip]}"
echo "doc2str / xls2csv (.xls):  $(ratio "${ms[ours_xls]}" "${ms[xls2csv]}")"
echo "doc2str / unzip  (.xlsx):  $(ratio "${ms[ours_xlsx]}" "${ms[unzip]}")"
