#!/usr/bin/env bash
# Whole-process text extraction times on the corpus, one process per file, each
# file set run ROUNDS times: our readers against pdftotext and mutool (PDF) and
# docx2txt (DOCX). Prints the totals and our time as a ratio of each tool's.
# usage: bench/pdf/run_bench.sh [build-dir] [rounds]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
rounds="${2:-5}"
corpus="${TRAWLET_CORPUS_DIR:-$root/../shared/corpus}"
ours="$build/bin/trawlet_extract_text"
[ -x "$ours" ] || { echo "build $ours first (target trawlet_extract_text)"; exit 1; }

mapfile -t pdfs < <(ls "$corpus"/pdf/*.pdf)
mapfile -t docxs < <(ls "$corpus"/docx/*.docx)

now() { date +%s%N; }
# time_cmd NAME FILES... ; the command is in $cmd with the file as "$f"
run() {
  local label="$1"; shift
  local t0 t1
  t0=$(now)
  for ((r = 0; r < rounds; r++)); do
    for f in "$@"; do eval "$cmd" >/dev/null 2>&1 || true; done
  done
  t1=$(now)
  echo $(( (t1 - t0) / 1000000 ))
}

declare -A ms
cmd='"$ours" "$f"';                          ms[ours_pdf]=$(run ours "${pdfs[@]}")
cmd='pdftotext -q "$f" -';                   ms[pdftotext]=$(run pdftotext "${pdfs[@]}")
if command -v mutool >/dev/null; then
  cmd='mutool draw -q -F txt -o - "$f"';     ms[mutool]=$(run mutool "${pdfs[@]}")
fi
cmd='"$ours" "$f"';                          ms[ours_docx]=$(run ours "${docxs[@]}")
if command -v docx2txt >/dev/null; then
  cmd='docx2txt "$f" -';                     ms[docx2txt]=$(run docx2txt "${docxs[@]}")
fi
# Our readers in one process over all files: the extraction without process start-up.
t0=$(now); for ((r = 0; r < rounds; r++)); do "$ours" "${pdfs[@]}" >/dev/null 2>&1; done; t1=$(now)
ms[ours_pdf_one_process]=$(( (t1 - t0) / 1000000 ))

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
echo "files: ${#pdfs[@]} PDF, ${#docxs[@]} DOCX; rounds: $rounds; times in ms, one process per file"
printf "%-28s %8s\n" "trawlet PDF" "${ms[ours_pdf]}"
printf "%-28s %8s   ours/this = %s\n" "pdftotext" "${ms[pdftotext]}" "$(ratio "${ms[ours_pdf]}" "${ms[pdftotext]}")"
[ -n "${ms[mutool]:-}" ] && printf "%-28s %8s   ours/this = %s\n" "mutool draw -F txt" "${ms[mutool]}" "$(ratio "${ms[ours_pdf]}" "${ms[mutool]}")"
printf "%-28s %8s\n" "trawlet PDF, one process" "${ms[ours_pdf_one_process]}"
printf "%-28s %8s\n" "trawlet DOCX" "${ms[ours_docx]}"
[ -n "${ms[docx2txt]:-}" ] && printf "%-28s %8s   ours/this = %s\n" "docx2txt" "${ms[docx2txt]}" "$(ratio "${ms[ours_docx]}" "${ms[docx2txt]}")"
