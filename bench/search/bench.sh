#!/usr/bin/env bash
# Whole-process comparison: trawlet-find (1 and 5 workers) against grep and rg
# on one generated tree of UTF-8 and GBK text files, warm cache, best of N runs,
# all rows in one run so that the ratios share the machine's load.
# Rows: start-up over an empty folder (against grep -r), an absent plain term,
# the same ignoring case, with German, Greek and Cyrillic terms ignoring case,
# regular expressions (the last with Unicode classes).
# Usage: bench/search/bench.sh [build-dir] [files] [bytes-per-file]
# BASELINE=/path/to/other/trawlet-find adds its -j5 time and its ratio to ours.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../common.sh"
bench_build "${1:-}"
files="${2:-4000}"
size="${3:-50000}"
runs="${RUNS:-3}"
base_bin="${BASELINE:-}"
command -v rg >/dev/null || { echo "ripgrep (rg) is needed"; exit 2; }
tree="${BENCH_TREE:-/tmp/trawlet-bench-tree-$files-$size}"
if [ ! -d "$tree" ]; then
  echo "generating $files files of ~$size bytes in $tree"
  python3 "$here/make_tree.py" "$tree" "$files" "$size"
fi
export LANG=zh_CN.UTF-8
du -sh "$tree" | awk '{print "tree size: " $1}'
cat "$tree"/*/*/* > /dev/null  # warm the page cache
uptime | sed 's/.*load/load/'

best() { runs="${RUNS:-$runs}" best_seconds "$@"; }  # RUNS overrides a row's own count

# Same files found by all, or the times compare different work.
same_files() {  # label, then the three commands' file lists
  if [ "$2" != "$3" ] || [ "$2" != "$4" ]; then
    echo "$1: trawlet-find, grep and rg disagree on the files found" >&2
    exit 1
  fi
}

# row LABEL TRAWLET-ARGS... -- GREP-ARGS... -- RG-ARGS...
row() {
  local label=$1; shift
  local ours=() grep_args=() rg_args=()
  while [ "$1" != -- ]; do ours+=("$1"); shift; done; shift
  while [ "$1" != -- ]; do grep_args+=("$1"); shift; done; shift
  rg_args=("$@")
  same_files "$label" \
    "$("$find_bin" -j 5 "${ours[@]}" "$tree" 2>/dev/null | cut -f2 | sort)" \
    "$(grep "${grep_args[@]}" "$tree" | sort)" \
    "$(rg "${rg_args[@]}" "$tree" | sort)"
  local t1 t5 tg tr tb
  t1=$(best "$find_bin" -j 1 "${ours[@]}" "$tree")
  t5=$(best "$find_bin" -j 5 "${ours[@]}" "$tree")
  tg=$(best grep "${grep_args[@]}" "$tree")
  tr=$(best rg "${rg_args[@]}" "$tree")
  printf "%-7s -j1 %5.2fs  -j5 %5.2fs  grep %5.2fs  rg %5.2fs   j5/grep %.2f  j5/rg %.2f" \
    "$label" "$t1" "$t5" "$tg" "$tr" "$(echo "$t5 / $tg" | bc -l)" "$(echo "$t5 / $tr" | bc -l)"
  if [ -n "$base_bin" ]; then
    tb=$(best "$base_bin" -j 5 "${ours[@]}" "$tree")
    printf "   baseline -j5 %5.2fs  j5/baseline %.2f" "$tb" "$(echo "$t5 / $tb" | bc -l)"
  fi
  echo
}

absent="zqxjkv"
# Start-up: an empty folder, where nothing but starting and ending is timed.
# hyperfine (when installed) runs each side many times without a shell between.
empty="$(mktemp -d /tmp/trawlet-bench-empty.XXXXXX)"
startup_ms() {
  if command -v hyperfine >/dev/null; then
    hyperfine -N -i -w 5 -r 60 --export-json "$empty.json" "$*" >/dev/null 2>&1
    python3 -c 'import json,sys; print("%.2f" % (json.load(open(sys.argv[1]))["results"][0]["min"] * 1e3))' "$empty.json"
  else
    local t
    t=$(RUNS=30 best "$@")
    echo "$t * 1000" | bc -l | xargs printf "%.2f"
  fi
}
ts=$(startup_ms "$find_bin" -j 5 "$absent" "$empty")
tg=$(startup_ms grep -r "$absent" "$empty")
rm -rf "$empty" "$empty.json"
printf "%-7s empty folder: trawlet-find %6.2f ms  grep -r %6.2f ms   ours/grep %.2f  (aim <= 10 ms)\n" \
  start "$ts" "$tg" "$(echo "$ts / $tg" | bc -l)"
row plain --types txt "$absent" -- -rlF "$absent" -- -l -F "$absent"
row "-i" -i --types txt "$absent" -- -rliF "$absent" -- -il -F "$absent"
# Ignoring case with letters outside ASCII: German, Greek and Cyrillic.
for lang_term in "de:Größe" "el:Ελλάδα" "ru:Привет"; do
  term=${lang_term#*:}
  row "-i ${lang_term%%:*}" -i --types txt "$term" -- -rliF "$term" -- -il -F "$term"
done
re='zq[xy]jk+v'
row regex -e --types txt "$re" -- -rlE "$re" -- -l "$re"
re='HT-[0-9]{4}-[0-9]{4}'
row "regex2" -e --types txt "$re" -- -rlE "$re" -- -l "$re"
# Classes of every script (\w, \b take letters beyond ASCII).
re='\bzq\w*jk\b'
row "regex3" -e --types txt "$re" -- -rlE "$re" -- -l "$re"
