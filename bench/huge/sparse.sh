#!/usr/bin/env bash
# Sparse 3 GiB files through trawlet-find: peak memory for files of zeros and
# for a compound-file header or a zip record followed by zeros, named as each
# document type, with one worker and five at once; then the time from SIGINT to
# exit while such a file is read. Sparse files take no disk space.
# Usage: bench/huge/sparse.sh [build-dir] [work-folder]
# KINDS="zeros cfb zip" and STOPS="zeros:doc cfb:doc ..." choose what runs
# (KINDS= empty: the stop checks only).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../common.sh"
bench_build "${1:-}"
work="${2:-${TMPDIR:-/tmp}/trawlet-sparse-inputs}"
need_tool /usr/bin/time "/usr/bin/time (package time) is needed"
export LANG=zh_CN.UTF-8
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
log="$(mktemp)"

# kind: zeros | cfb (a version 3 compound-file header, then zeros) | zip (a local header, then zeros)
make_file() {  # path kind
  truncate -s 3G "$1"
  case "$2" in
    cfb) printf '\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x3e\0\x03\0\xfe\xff\x09\0\x06\0' |
           dd of="$1" conv=notrunc status=none ;;
    zip) printf 'PK\x03\x04' | dd of="$1" conv=notrunc status=none ;;
  esac
}

measure() {  # label folder workers
  /usr/bin/time -v "$find_bin" -j "$3" --json NEEDLE "$2" > "$log.out" 2> "$log" || true
  local secs rss result
  secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; printf "%.2f", s}' "$log")
  rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f MB", $2/1024}' "$log")
  result=$(grep -m1 '"type":"failed"' "$log.out" | python3 -c 'import json,sys
t=sys.stdin.read()
print((json.loads(t)["reason"] + " " + json.loads(t)["detail"]) if t.strip() else "no failure")' || true)
  printf "%-30s %8s %10s  %s\n" "$1" "$secs" "$rss" "${result:0:70}"
}

printf "%-30s %8s %10s  %s\n" "input (3 GiB, sparse)" "seconds" "peak RSS" "first failure"
for kind in ${KINDS-zeros cfb zip}; do
  for ext in doc docx xls xlsx wps; do
    d="$work/one"; rm -rf "$d"; mkdir -p "$d"
    make_file "$d/big.$ext" "$kind"
    measure "$kind .$ext, 1 worker" "$d" 1
  done
  d="$work/five"; rm -rf "$d"; mkdir -p "$d"
  for ext in doc docx xls xlsx wps; do make_file "$d/big.$ext" "$kind"; done
  measure "$kind, five files, 5 workers" "$d" 5
done
rm -rf "$work/one" "$work/five"

echo
stop_check() {  # kind ext
  local d="$work/stop"; rm -rf "$d"; mkdir -p "$d"
  make_file "$d/big.$2" "$1"
  "$find_bin" -j 1 NEEDLE "$d" > /dev/null 2> "$log" &
  local pid=$! sent end
  sleep 0.5
  if ! kill -INT "$pid" 2>/dev/null; then
    wait "$pid" || true
    printf "stop, %s .%s: the run had ended before SIGINT (0.5 s)\n" "$1" "$2"
    return
  fi
  sent=$(date +%s.%N)
  wait "$pid" || true
  end=$(date +%s.%N)
  printf "stop, %s .%s: ended %.2f s after SIGINT (sent 0.5 s into the run)\n" "$1" "$2" "$(echo "$end - $sent" | bc)"
}
for s in ${STOPS:-zeros:doc cfb:doc cfb:wps zip:wps}; do stop_check "${s%%:*}" "${s##*:}"; done
rm -f "$log" "$log.out"
