#!/usr/bin/env bash
# The precise cache build against `find -type f` on the same tree (warm page
# cache), and a search's candidates from the cache against the walk.
# Usage: bench/cache/bench.sh [build-dir] [files] [tree...]
#   with no tree: a generated tree of FILES empty files (default 300000) and /usr
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
files="${2:-300000}"
shift $(( $# > 2 ? 2 : $# ))
bench="$build/bench/bin/cache_bench"
[ -x "$bench" ] || { echo "build cache_bench first ($bench)"; exit 2; }
trees=("$@")
if [ ${#trees[@]} -eq 0 ]; then
  gen="${BENCH_TREE:-/tmp/trawlet-cache-tree-$files}"
  if [ ! -d "$gen" ]; then
    echo "generating $files files in $gen"
    python3 - "$gen" "$files" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
exts = [".doc", ".docx", ".pdf", ".txt", ".xls", ".c", ".h", ".png", ".o", ".md"]
made = set()
for i in range(n):
    d = os.path.join(root, f"a{i % 37}", f"b{(i // 37) % 29}", f"c{(i // 1073) % 11}")
    if d not in made:
        os.makedirs(d, exist_ok=True)
        made.add(d)
    open(os.path.join(d, f"f{i}{exts[i % len(exts)]}"), "wb").close()
PY
  fi
  trees=("$gen" /usr)
fi
for tree in "${trees[@]}"; do
  echo "== $tree"
  find "$tree" -xdev > /dev/null  # warm the inode and dentry caches
  n=$(find "$tree" -xdev -type f | wc -l)
  ft=$( { /usr/bin/time -f "%e %U %S" find "$tree" -xdev -type f > /dev/null; } 2>&1 | tail -1)
  f=$(echo "$ft" | awk '{print $1}'); fc=$(echo "$ft" | awk '{print $2 + $3}')
  out=$("$bench" "$tree")
  echo "$out"
  b=$(echo "$out" | sed -n 's/^precise build (walk, sort, save): \([0-9.]*\) s, cpu \([0-9.]*\) s.*/\1/p')
  bc_=$(echo "$out" | sed -n 's/^precise build (walk, sort, save): \([0-9.]*\) s, cpu \([0-9.]*\) s.*/\2/p')
  printf "find -xdev -type f: %.3f s, cpu %.3f s, %d files\n" "$f" "$fc" "$n"
  printf "build/find ratio: wall %.2f, cpu %.2f\n" "$(echo "$b / $f" | bc -l)" "$(echo "$bc_ / $fc" | bc -l)"
done
