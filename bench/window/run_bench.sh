#!/usr/bin/env bash
# The window against the command line on one tree of many small matching text
# files (50,000 by default, in /tmp), side by side in one run: trawlet-find -j 5,
# then the real window (an X server of its own, Xvfb, when there is one; else the
# offscreen platform) started on the folder with the term and run by a click on its
# start button with five workers. Prints both wall times, the ratio window/CLI and
# the peak memory of each.
# Usage: bench/window/run_bench.sh [build-dir] [files]
# WINDOW_BENCH=/path/to/other/window_run_bench adds another build's window to the rows.
# SCREENSHOT=/path.png also saves the X screen after the window's run (needs Xvfb).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../common.sh"
bench_build "${1:-}"
files="${2:-50000}"
runs="${RUNS:-1}"
window_bin="$build/bench/bin/window_run_bench"
[ -x "$window_bin" ] || { echo "build window_run_bench first ($window_bin)"; exit 2; }
term="needle"
tree="${BENCH_TREE:-/tmp/trawlet-window-tree-$files}"
if [ ! -f "$tree/.complete" ]; then
  echo "generating $files small text files in $tree"
  rm -rf "$tree"
  python3 - "$tree" "$files" "$term" <<'PY'
import os, sys
root, n, term = sys.argv[1], int(sys.argv[2]), sys.argv[3]
for i in range(n):
    d = os.path.join(root, "d%03d" % (i % 250))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%06d.txt" % i), "w", encoding="utf-8") as f:
        f.write("line %d of a small file\nthe %s is here 第%d行\n" % (i, term, i))
open(os.path.join(root, ".complete"), "w").close()
PY
fi
export LANG=C.UTF-8 LC_ALL=C.UTF-8
find "$tree" -name '*.txt' -exec cat {} + > /dev/null  # warm the page cache
uptime | sed 's/.*load/load/'

# A runtime folder of our own: the library copies are made in it.
rt="$(mktemp -d /tmp/trawlet-window-bench-rt-XXXXXX)"
xpid=""
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  rm -rf "$rt"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$rt"

platform=offscreen
if command -v Xvfb >/dev/null; then
  exec 9< <(Xvfb -displayfd 1 -screen 0 1600x900x24 -nolisten tcp 2>/dev/null & echo "pid $!")
  read -r _ xpid <&9
  read -r disp <&9
  export DISPLAY=":$disp"
  platform=xcb
fi
export QT_QPA_PLATFORM=$platform

cli() {  # trawlet-find -j 5: seconds, peak kB and rows in cs, ck, cli_rows
  /usr/bin/time -o "$rt/cli.time" -f "%e %M" "$find_bin" -j 5 --types txt "$term" "$tree" > "$rt/cli.out" 2>/dev/null || true
  read -r cs ck < "$rt/cli.time"
  cli_rows=$(wc -l < "$rt/cli.out")
}

window() {  # the window's line for binary $1
  timeout 1800 "$1" "$tree" "$term" 5 | grep '^rows'
}

ms_of() { sed -E 's/.* wall ([0-9]+) ms.*/\1/' <<<"$1"; }
peak_of() { sed -E 's/.*peak ([0-9]+) kB.*/\1/' <<<"$1"; }

echo "tree: $files files, term \"$term\", platform $platform"
for _ in $(seq "$runs"); do
  cli
  wl=$(window "$window_bin")
  wms=$(ms_of "$wl")
  printf "trawlet-find -j5  %6.2f s  peak %4d MB  rows %d\n" "$cs" $((ck / 1024)) "$cli_rows"
  printf "window       -j5  %6.2f s  peak %4d MB  window/CLI %.2f\n    %s\n" \
    "$(echo "$wms / 1000" | bc -l)" $(( $(peak_of "$wl") / 1024 )) "$(echo "$wms / 1000 / $cs" | bc -l)" "$wl"
  if [ -n "${WINDOW_BENCH:-}" ]; then
    bl=$(window "$WINDOW_BENCH")
    bms=$(ms_of "$bl")
    printf "other window -j5  %6.2f s  peak %4d MB  window/CLI %.2f\n    %s\n" \
      "$(echo "$bms / 1000" | bc -l)" $(( $(peak_of "$bl") / 1024 )) "$(echo "$bms / 1000 / $cs" | bc -l)" "$bl"
  fi
done

if [ -n "${SCREENSHOT:-}" ] && [ "$platform" = xcb ]; then
  # The window after the run, as a person sees it on the X screen.
  BENCH_SCREENSHOT=8 "$window_bin" "$tree" "$term" 5 > "$rt/shot.out" 2>/dev/null &
  shot_pid=$!
  for _ in $(seq 600); do grep -q "ready for a screenshot" "$rt/shot.out" 2>/dev/null && break; sleep 0.5; done
  import -window root "$SCREENSHOT"
  wait "$shot_pid" || true
  echo "screenshot: $SCREENSHOT"
fi
