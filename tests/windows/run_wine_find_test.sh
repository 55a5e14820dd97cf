#!/usr/bin/env bash
# trawlet-find.exe under Wine against the Linux trawlet-find over the corpus:
# the same files found and the same failure reasons, for each case below.
#   run_wine_find_test.sh <cross build folder> <corpus> <Linux trawlet-find> <wine>
set -euo pipefail
build=$1 corpus=$2 linux_find=$3 wine=$4
exe="$build/bin/trawlet-find.exe"
if [ ! -f "$exe" ]; then
  echo "SKIPPED: trawlet-find.exe is not built: no MinGW builds of PCRE2 and pugixml (bash scripts/mingw-deps)"
  exit 0
fi

# Both sides in Chinese, so that legacy (GBK) texts are decoded alike.
locales="$build/locales"
mkdir -p "$locales"
[ -d "$locales/zh_CN.UTF-8" ] || localedef -i zh_CN -f UTF-8 "$locales/zh_CN.UTF-8" >/dev/null 2>&1 || true
export LOCPATH="$locales" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
source "$(dirname "${BASH_SOURCE[0]}")/wine_env.sh"
wine_start "$build/wineprefix" "$build/winehome" "$wine"

# Without a PDF engine beside the Windows program its PDF results cannot match.
types=""
if [ ! -f "$build/bin/trawlet-pdfengine.dll" ] && [ ! -f "$build/bin/pdfium.dll" ]; then
  types="doc,docx,wps,xls,xlsx,txt"
  echo "NOTE: no PDF engine in the Windows build: PDF files are left out of the comparison"
fi

out="$build/find-compare"
rm -rf "$out"; mkdir -p "$out"

# One JSON record a line -> "found|failed <TAB> path below the corpus <TAB> reason <TAB> detail", sorted.
normalise() {  # file prefix
  python3 - "$1" "$2" <<'PY'
import json, sys
prefix = sys.argv[2].replace('\\', '/').rstrip('/') + '/'
rows = []
for line in open(sys.argv[1], encoding='utf-8'):
    line = line.strip()
    if not line.startswith('{'):
        continue
    r = json.loads(line)
    p = r['path'].replace('\\', '/')
    if not p.startswith(prefix):
        raise SystemExit('path outside the corpus: ' + p)
    rows.append('\t'.join([r['type'], p[len(prefix):], r.get('reason', ''), r.get('detail', '')]))
print('\n'.join(sorted(rows)))
PY
}

status=0
n=0
# Cases: terms, then options.
while IFS='|' read -r terms opts; do
  [ -z "$terms" ] && continue
  n=$((n + 1))
  read -r -a extra <<<"$opts"
  [ -n "$types" ] && extra+=(--types "$types")
  "$linux_find" --json "${extra[@]}" -- "$terms" "$corpus" >"$out/$n.linux.json" 2>"$out/$n.linux.err" || true
  timeout 600 "$wine" "$exe" --json "${extra[@]}" -- "$terms" "$(winpath "$corpus")" </dev/null \
    >"$out/$n.win.json" 2>"$out/$n.win.err" || true
  normalise "$out/$n.linux.json" "$corpus" >"$out/$n.linux.txt"
  normalise "$out/$n.win.json" "$(winpath "$corpus")" >"$out/$n.win.txt"
  found=$(grep -c '^found' "$out/$n.linux.txt" || true)
  failed=$(grep -c '^failed' "$out/$n.linux.txt" || true)
  if [ "$found" = 0 ]; then
    echo "FAILED: case $n ($terms $opts): the Linux program found nothing, the case proves nothing"
    status=1
  elif diff -u "$out/$n.linux.txt" "$out/$n.win.txt" >"$out/$n.diff"; then
    echo "ok: case $n ($terms $opts): $found found, $failed failed, alike"
  else
    echo "FAILED: case $n ($terms $opts): Linux (-) and Windows (+) differ:"
    head -n 40 "$out/$n.diff"
    status=1
  fi
done <<'CASES'
孙子曰,Ouch.,Test777|
Тестовый документ|-i
lorem IPSUM|-i
CloudCompare 3D Rendering Pipeline|-j1
[0-9]{4}-[0-9]{2}|-e
CASES
exit $status
