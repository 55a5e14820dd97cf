#!/usr/bin/env bash
# The portable zip of the cross build, unpacked into an empty folder and run in
# an empty Wine prefix, as on a Windows machine with nothing else installed:
#   find:   trawlet-find.exe from it finds what the Linux trawlet-find finds, with
#           the same failure reasons;
#   window: trawlet.exe from it, on a private X display, driven with xdotool
#           (wine_window_session.py): its window "Trawlet2.4" appears, a search
#           typed into it finds the files the Linux program finds, and closing it
#           writes trawlet.ini beside the program.
#   run_wine_package_test.sh find|window <cross build> <corpus> <Linux trawlet-find> <wine>
set -euo pipefail
mode=$1 cross=$2 corpus=$3 linux_find=$4 wine=$5
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

zip=$(find "$cross" -maxdepth 1 -name 'Trawlet-*-win64.zip' | head -n1)
# Without the MinGW Qt the zip holds the command line only and says so in its name.
[ -n "$zip" ] || zip=$(find "$cross" -maxdepth 1 -name 'Trawlet-*-win64-cli.zip' | head -n1)
if [ -z "$zip" ]; then
  echo "SKIPPED: no portable zip in $cross: no MinGW builds of PCRE2 and pugixml (bash scripts/mingw-deps)"
  exit 0
fi
if [ "$mode" = window ] && ! unzip -l "$zip" | grep -q '/trawlet\.exe$'; then
  echo "SKIPPED: the zip holds no trawlet.exe: the MinGW Qt cache is absent (TRAWLET_WINDOWS_DEPS=1 bash scripts/setup, about an hour)"
  exit 0
fi

if [ "$mode" = window ]; then
  for t in Xvfb openbox xdotool xprop import; do
    command -v "$t" >/dev/null || { echo "SKIPPED: $t is not installed (scripts/packages/test/gui.txt)"; exit 0; }
  done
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
# Chinese, so that legacy (GBK) texts and Chinese file names are read alike on
# both sides; Wine takes the code page of Unix file names from the C library.
locales="$cross/locales"
mkdir -p "$locales"
[ -d "$locales/zh_CN.UTF-8" ] || localedef -i zh_CN -f UTF-8 "$locales/zh_CN.UTF-8" >/dev/null 2>&1 || true
export LOCPATH="$locales" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
source "$here/wine_env.sh"  # winpath, rows
trap '"$wineserver" -k </dev/null >/dev/null 2>&1 || true' EXIT
# The new prefix is made before the program starts (a minute, the first time).
("$wineserver" -p; "$wine" cmd /c exit) </dev/null >/dev/null 2>&1 || true

# PDF files only when the zip has a PDF engine.
types="doc,docx,wps,xls,xlsx,txt"
boxes="cb1,cb2,cb3,cb4,cb5,cb51"
if [ -f "$app/trawlet-pdfengine.dll" ]; then
  types="$types,pdf" boxes="$boxes,cb6"
else
  echo "NOTE: the zip has no PDF engine: PDF files are left out"
fi


if [ "$mode" = find ]; then
  term="CloudCompare 3D Rendering Pipeline"
  "$linux_find" --json --types "$types" -- "$term" "$corpus" >"$work/linux.json" 2>/dev/null || true
  rows "$work/linux.json" "$corpus" >"$work/expected.txt"
  grep -q '^found' "$work/expected.txt" || { echo "FAILED: the Linux program finds nothing for '$term'"; exit 1; }
  timeout 900 "$wine" "$app/trawlet-find.exe" --json --types "$types" -- "$term" "$(winpath "$corpus")" \
    </dev/null >"$work/found.json" 2>"$work/found.err" || true
  rows "$work/found.json" "$(winpath "$corpus")" >"$work/found.txt"
  if diff -u "$work/expected.txt" "$work/found.txt"; then
    echo "ok: trawlet-find.exe from the zip in an empty prefix: the $(grep -c '^found' "$work/expected.txt") files found and" \
      "$(grep -c '^failed' "$work/expected.txt") failures of the Linux program"
    exit 0
  fi
  echo "FAILED: trawlet-find.exe from the zip differs (stderr follows)"; cat "$work/found.err"; exit 1
fi

# The window: the Linux program's found files for the same text and types.
term="CloudCompare"
"$linux_find" --json --types "$types" -- "$term" "$corpus" >"$work/linux.json" 2>/dev/null || true
rows "$work/linux.json" "$corpus" | awk -F'\t' '$1 == "found" {print $2}' >"$work/expected.txt"
[ -s "$work/expected.txt" ] || { echo "FAILED: the Linux program finds nothing for '$term'"; exit 1; }
python3 "$here/wine_window_session.py" "$app" "$wine" "$term" "$corpus" "$work/expected.txt" "$boxes" "$work"
