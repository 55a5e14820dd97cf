#!/usr/bin/env bash
# Long and many search terms, with and without ignoring case: trawlet-find on
# one ~9.5 MB text file against grep -F (-i), whole process, best of N runs.
# Usage: bench/terms/bench.sh [build-dir]      (RUNS=3 by default)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_build "${1:-}"
runs="${RUNS:-3}"
work="${BENCH_DIR:-/tmp/trawlet-bench-terms}"
mkdir -p "$work/tree"
export XDG_RUNTIME_DIR="$work"  # the run's private copies stay beside the data
python3 - "$work" <<'PY'
import os, random, sys
work = sys.argv[1]
rnd = random.Random(7)
words = ["".join(rnd.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9))) for _ in range(5000)]
path = os.path.join(work, "tree", "big.txt")
if not os.path.exists(path):
    with open(path, "w") as f:
        size = 0
        while size < 9_500_000:
            line = " ".join(rnd.choice(words) for _ in range(12)) + "\n"
            f.write(line)
            size += len(line)
# A 10,000-character term made of the text's letters (never found whole),
# and 10,000 terms of 8 to 12 letters that the text does not hold.
with open(os.path.join(work, "long.txt"), "w") as f:
    f.write("".join(rnd.choice("abcdefghijklmnopqrstuvwxyz ") for _ in range(10000)))
with open(os.path.join(work, "many.txt"), "w") as f:
    f.write(",".join("Q" + "".join(rnd.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(7, 11)))
                     for _ in range(10000)))
PY
cat "$work/tree/big.txt" > /dev/null  # warm the page cache
long="$(cat "$work/long.txt")"
many="$(cat "$work/many.txt")"
tr ',' '\n' < "$work/many.txt" > "$work/many.lines"

best() { best_seconds "$@"; }
row() {  # label, trawlet-find time, grep time
  printf "%-34s trawlet-find %7.2fs   grep -F %6.2fs   ratio %6.1f\n" "$1" "$2" "$3" "$(echo "$2 / $3" | bc -l)"
}
row "one 10,000-character term" "$(best "$find_bin" -j1 -- "$long" "$work/tree")" \
  "$(best grep -F -q -e "$long" "$work/tree/big.txt")"
row "one 10,000-character term, -i" "$(best "$find_bin" -j1 -i -- "$long" "$work/tree")" \
  "$(best grep -F -i -q -e "$long" "$work/tree/big.txt")"
row "10,000 terms" "$(best "$find_bin" -j1 -- "$many" "$work/tree")" \
  "$(best grep -F -q -f "$work/many.lines" "$work/tree/big.txt")"
row "10,000 terms, -i" "$(best "$find_bin" -j1 -i -- "$many" "$work/tree")" \
  "$(best grep -F -i -q -f "$work/many.lines" "$work/tree/big.txt")"
