#!/usr/bin/env bash
# Whole-process text extraction of legacy Word documents: doc2str (through the
# quillon library) against antiword and catdoc on the same files, one process per
# file, ROUNDS times over the set; then one large document written by LibreOffice
# (made once from generated text, tens of MB of text). Prints times and ratios.
# usage: bench/doc/run_bench.sh [build-dir] [rounds]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_args 3 quillon_doc2str "$@"
for t in antiword catdoc; do need_tool $t "$t is missing (apt-get install $t)"; done

# Readable corpus documents (the encrypted one is left out: antiword refuses it).
mapfile -t docs < <(ls "$corpus"/doc/*.doc | grep -v -i -e rc4 -e encrypt -e _pw)

big="${BENCH_BIG_DOC:-/tmp/trawlet-bench-big.doc}"
if [ ! -f "$big" ]; then
  need_tool soffice "soffice is needed once to write the large document"
  work=$(mktemp -d)
  python3 - "$work/big.txt" <<'PY'
import random, sys
r = random.Random(1)
hz = [chr(c) for c in range(0x4E00, 0x4E00 + 2000)]
w = "alpha beta gamma delta search text document folder".split()
n = 0
with open(sys.argv[1], "w", encoding="utf-8") as f:
    while n < 12_000_000:
        l = " ".join(r.choice(w) for _ in range(10)) if r.random() < 0.5 else "".join(r.choice(hz) for _ in range(25))
        f.write(l + "\n")
        n += len(l.encode()) + 1
PY
  soffice --headless --convert-to doc:"MS Word 97" "$work/big.txt" --outdir "$work" >/dev/null 2>&1
  mv "$work/big.doc" "$big"
  rm -rf "$work"
fi

declare -A ms
cmd='"$ours" "$f"';            ms[ours]=$(run "${docs[@]}");  ms[ours_big]=$(run "$big")
cmd='antiword "$f"';           ms[anti]=$(run "${docs[@]}");  ms[anti_big]=$(run "$big")
cmd='catdoc -d utf-8 "$f"';    ms[cat]=$(run "${docs[@]}");   ms[cat_big]=$(run "$big")

echo "corpus: ${#docs[@]} .doc files; large: $(du -h "$big" | cut -f1) ($big); rounds: $rounds"
printf '%-12s corpus %7s ms   large %7s ms\n' doc2str "${ms[ours]}" "${ms[ours_big]}" \
  antiword "${ms[anti]}" "${ms[anti_big]}" catdoc "${ms[cat]}" "${ms[cat_big]}"
fast=${ms[anti]}; (( ms[cat] < fast )) && fast=${ms[cat]}
fastbig=${ms[anti_big]}; (( ms[cat_big] < fastbig )) && fastbig=${ms[cat_big]}
echo "doc2str / faster tool: corpus $(ratio "${ms[ours]}" "$fast"), large $(ratio "${ms[ours_big]}" "$fastbig")"
