#!/usr/bin/env bash
# The portable zip of the cross build, unpacked into an empty folder and run in
# an empty Wine prefix, as on a Windows machine with nothing else installed:
#   find:   trawlet-find.exe from it finds what the Linux trawlet-find finds;
#   window: trawlet.exe from it, on a private X display, driven with xdotool:
#           its window "Trawlet2.4" appears, a search typed into it finds the
#           corpus files (saved through the window's own list button), and
#           closing it writes trawlet.ini beside the program.
#   run_wine_package_test.sh find|window <cross build> <corpus> <Linux trawlet-find> <wine>
set -euo pipefail
mode=$1 cross=$2 corpus=$3 linux_find=$4 wine=$5
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

zip=$(find "$cross" -maxdepth 1 -name 'Trawlet-*-win64.zip' | head -n1)
if [ -z "$zip" ]; then
  echo "SKIPPED: no portable zip in $cross: no MinGW builds of PCRE2 and pugixml (bash scripts/mingw-deps)"
  exit 0
fi
if [ "$mode" = window ] && ! unzip -l "$zip" | grep -q '/trawlet\.exe$'; then
  echo "SKIPPED: the zip holds no trawlet.exe: the MinGW Qt cache is absent (TRAWLET_WINDOWS_DEPS=1 bash scripts/setup, about an hour)"
  exit 0
fi

work="$cross/package-$mode"
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# A server left from an earlier run of this test would keep the old prefix busy.
WINEPREFIX="$work/prefix" "$wineserver" -k </dev/null >/dev/null 2>&1 || true
rm -rf "$work"
mkdir -p "$work/unpacked" "$work/home"
unzip -q "$zip" -d "$work/unpacked"
app=$(find "$work/unpacked" -mindepth 1 -maxdepth 1 -type d | head -n1)
[ -f "$app/trawlet.ini" ] && { echo "FAILED: the zip already holds trawlet.ini"; exit 1; }

export WINEPREFIX="$work/prefix" HOME="$work/home" WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
winpath() { local p="Z:${1//\//\\}"; echo "${p%\\}"; }

# What the Linux program finds (never PDF: the zip may have no PDF engine),
# one file name a line.
expected() {  # term folder
  # Exit status 2 only says some files could not be read (the corpus holds encrypted ones).
  { "$linux_find" --json --types doc,docx,wps,xls,xlsx,txt -- "$1" "$2" 2>/dev/null || [ $? -le 2 ]; } |
    python3 -c 'import json,sys,os
for l in sys.stdin:
    r=json.loads(l)
    if r["type"]=="found": print(os.path.basename(r["path"]))' | sort
}

if [ "$mode" = find ]; then
  trap 'WINEPREFIX="$work/prefix" "$wineserver" -k </dev/null >/dev/null 2>&1 || true' EXIT
  term="CloudCompare 3D Rendering Pipeline"
  expected "$term" "$corpus" >"$work/expected.txt"
  [ -s "$work/expected.txt" ] || { echo "FAILED: the Linux program finds nothing for '$term'"; exit 1; }
  timeout 900 "$wine" "$app/trawlet-find.exe" --json --types doc,docx,wps,xls,xlsx,txt -- "$term" "$(winpath "$corpus")" \
    </dev/null >"$work/found.json" 2>"$work/found.err" || true
  python3 -c 'import json,sys
for l in open(sys.argv[1], encoding="utf-8"):
    r=json.loads(l)
    if r["type"]=="found": print(r["path"].split("\\")[-1])' "$work/found.json" | sort >"$work/found.txt"
  if diff -u "$work/expected.txt" "$work/found.txt"; then
    echo "ok: trawlet-find.exe from the zip in an empty prefix found the $(wc -l <"$work/expected.txt") files the Linux program finds"
    exit 0
  fi
  echo "FAILED: trawlet-find.exe from the zip differs (stderr follows)"; cat "$work/found.err"; exit 1
fi

# The window, on its own X display.
term="CloudCompare"
expected "$term" "$corpus" >"$work/expected.txt"
[ -s "$work/expected.txt" ] || { echo "FAILED: the Linux program finds nothing for '$term'"; exit 1; }
export TRAWLET_TEST_APP="$app" TRAWLET_TEST_TERM="$term" TRAWLET_TEST_FOLDER="$(winpath "$corpus")"
export TRAWLET_TEST_WORK="$work" TRAWLET_TEST_WINE="$wine"
xvfb-run -a -s "-screen 0 1280x900x24" bash "$here/wine_window_session.sh"
