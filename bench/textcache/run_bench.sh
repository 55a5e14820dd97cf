#!/usr/bin/env bash
# Repeat searches with the text cache, over about 600 office documents (copies
# of the corpus .doc/.docx/.xls/.xlsx/.pdf files, as bench/documents), for a
# term none of them holds, so every document is searched to its end:
#   second search (from the cache)  vs  grep -rl over the same texts as UTF-8 files
#   first search (filling the cache) vs  the same search with the cache off
# and the peak memory (max RSS) of each. Best of N rounds, warm page cache.
# Usage: bench/textcache/run_bench.sh [build-dir] [rounds]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_args 5 trawlet-find "${1:-}" "${2:-}"
dump="$build/bench/bin/textcache_dump_texts"
[ -x "$dump" ] || dump="$build/bin/textcache_dump_texts"
[ -x "$dump" ] || { echo "build $dump first (target textcache_dump_texts)"; exit 1; }
need_tool grep
copies="${COPIES:-9}"
work="$(mktemp -d /tmp/trawlet-textcache-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
tree="$work/documents" texts="$work/texts"
export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
copy_documents "$tree" "$copies"
"$dump" "$tree" "$texts" >/dev/null
echo "$n documents ($(du -sh "$tree" | cut -f1)); their texts as UTF-8: $(du -sh "$texts" | cut -f1)"
sleep 2.5  # documents written in the last two seconds are not kept
cat "$tree"/*/* "$texts"/*/* >/dev/null

term="qzxv-absent-term-8817"
# best WALL-ms MAXRSS-KB of a command over the rounds; $before runs untimed before each
best() {
  local b="" m="" w r t0 t1
  for ((i = 0; i < rounds; i++)); do
    eval "$before" >/dev/null 2>&1 || true
    t0=$(now)
    /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null 2>&1 || true
    t1=$(now)
    w=$(( (t1 - t0) / 1000000 ))
    r=$(tail -n1 "$work/rss")
    if [ -z "$b" ] || ((w < b)); then b=$w; fi
    if [ -z "$m" ] || ((r > m)); then m=$r; fi
  done
  echo "$b $m"
}
before="true"
read -r off off_m < <(best "$ours" --no-text-cache "$term" "$tree")
before="\"$ours\" --clear-text-cache"
read -r first first_m < <(best "$ours" "$term" "$tree")
before="true"
"$ours" "$term" "$tree" >/dev/null 2>&1 || true
read -r second second_m < <(best "$ours" "$term" "$tree")
read -r grep_ms grep_m < <(best grep -rl "$term" "$texts")
# What trawlet-find needs without any document: the texts as plain files, and no files at all.
read -r plain plain_m < <(best "$ours" "$term" "$texts")
mkdir -p "$work/empty"
read -r empty empty_m < <(best "$ours" "$term" "$work/empty")
read -r grep_empty grep_empty_m < <(best grep -r "$term" "$work/empty")
echo "cache size: $(du -sh "$XDG_CACHE_HOME/trawlet/text" | cut -f1)"
printf "%-34s %7d ms  max RSS %7d KB\n" "cache off" "$off" "$off_m"
printf "%-34s %7d ms  max RSS %7d KB  (%s x cache off; aim <= 1.1)\n" "first search, filling the cache" "$first" "$first_m" "$(ratio "$first" "$off")"
printf "%-34s %7d ms  max RSS %7d KB  (%s x grep -rl; aim <= 1.5)\n" "second search, from the cache" "$second" "$second_m" "$(ratio "$second" "$grep_ms")"
printf "%-34s %7d ms  max RSS %7d KB\n" "grep -rl over the texts" "$grep_ms" "$grep_m"
printf "%-34s %7d ms  max RSS %7d KB  (%s x grep -rl)\n" "trawlet-find over the same texts" "$plain" "$plain_m" "$(ratio "$plain" "$grep_ms")"
printf "%-34s %7d ms  max RSS %7d KB  (%s x grep -r)\n" "trawlet-find over an empty folder" "$empty" "$empty_m" "$(ratio "$empty" "$grep_empty")"
printf "%-34s %7d ms  max RSS %7d KB\n" "grep -r over an empty folder" "$grep_empty" "$grep_empty_m"
