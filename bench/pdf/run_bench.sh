#!/usr/bin/env bash
# Whole-process text extraction times on the corpus, one process per file, each
# file set run ROUNDS times: our readers against pdftotext and mutool (PDF) and
# docx2txt (DOCX). Prints the totals and our time as a ratio of each tool's.
# usage: bench/pdf/run_bench.sh [build-dir] [rounds]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_args 5 trawlet_extract_text "$@"

mapfile -t pdfs < <(ls "$corpus"/pdf/*.pdf)
mapfile -t docxs < <(ls "$corpus"/docx/*.docx)

declare -A ms
cmd='"$ours" "$f"';                          ms[ours_pdf]=$(run "${pdfs[@]}")
cmd='pdftotext -q "$f" -';                   ms[pdftotext]=$(run "${pdfs[@]}")
if command -v mutool >/dev/null; then
  cmd='mutool draw -q -F txt -o - "$f"';     ms[mutool]=$(run "${pdfs[@]}")
fi
cmd='"$ours" "$f"';                          ms[ours_docx]=$(run "${docxs[@]}")
if command -v docx2txt >/dev/null; then
  cmd='docx2txt "$f" -';                     ms[docx2txt]=$(run "${docxs[@]}")
fi
# Our readers in one process over all files: the extraction without process start-up.
t0=$(now); for ((r = 0; r < rounds; r++)); do "$ours" "${pdfs[@]}" >/dev/null 2>&1; done; t1=$(now)
ms[ours_pdf_one_process]=$(( (t1 - t0) / 1000000 ))

echo "files: ${#pdfs[@]} PDF, ${#docxs[@]} DOCX; rounds: $rounds; times in ms, one process per file"
printf "%-28s %8s\n" "trawlet PDF" "${ms[ours_pdf]}"
printf "%-28s %8s   ours/this = %s\n" "pdftotext" "${ms[pdftotext]}" "$(ratio "${ms[ours_pdf]}" "${ms[pdftotext]}")"
[ -n "${ms[mutool]:-}" ] && printf "%-28s %8s   ours/this = %s\n" "mutool draw -F txt" "${ms[mutool]}" "$(ratio "${ms[ours_pdf]}" "${ms[mutool]}")"
printf "%-28s %8s\n" "trawlet PDF, one process" "${ms[ours_pdf_one_process]}"
printf "%-28s %8s\n" "trawlet DOCX" "${ms[ours_docx]}"
[ -n "${ms[docx2txt]:-}" ] && printf "%-28s %8s   ours/this = %s\n" "docx2txt" "${ms[docx2txt]}" "$(ratio "${ms[ours_docx]}" "${ms[docx2txt]}")"
