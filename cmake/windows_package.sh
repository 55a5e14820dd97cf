#!/usr/bin/env bash
# Assembles the portable Windows folder and its zip from the cross build:
#   windows_package.sh <bin folder> <MinGW libraries prefix> <output folder> <zip> <objdump>
# The programs, quillon.dll, the PDF engine and styles/, then every DLL they
# load that is ours, Qt's or MinGW's (followed through their own imports), the
# Qt plugins the window loads, and a qt.conf that points Qt at them.
set -euo pipefail
bin=$1 deps=$2 out=$3 zip=$4 objdump=$5

rm -rf "$out" "$zip"
mkdir -p "$out"
for f in trawlet.exe trawlet-find.exe quillon.dll; do
  if [ -f "$bin/$f" ]; then cp "$bin/$f" "$out/"; fi
done
# The PDF engine adapter under the name the PDF reader loads.
if [ -n "${TRAWLET_PACKAGE_PDFENGINE:-}" ]; then
  cp "$TRAWLET_PACKAGE_PDFENGINE" "$out/trawlet-pdfengine.dll"
  # The CJK fallback font the engine loads from beside itself, and its licence.
  for f in DroidSansFallbackFull.ttf DroidSansFallbackFull-copyright.txt; do
    if [ -f "$bin/$f" ]; then cp "$bin/$f" "$out/"; fi
  done
fi
# The style sheets, the first settings and Qt's Chinese texts belong to the window only.
if [ -f "$out/trawlet.exe" ]; then
  cp -r "$bin/styles" "$out/styles"
  cp "$bin/trawlet-defaults.ini" "$out/"
  if [ -n "${TRAWLET_PACKAGE_QT_QM:-}" ]; then mkdir -p "$out/translations" && cp "$TRAWLET_PACKAGE_QT_QM" "$out/translations/"; fi
fi
# Our binaries without their symbol tables (the build folder keeps them).
strip="${objdump%objdump}strip"
for f in "$out"/*.exe "$out"/*.dll; do
  [ -f "$f" ] && "$strip" --strip-unneeded "$f"
done

# Only what the window loads: the Windows platform, the native style and SVG
# (the icons and the style sheets' arrows are SVG; no other image format is used).
qtplugins="$deps/plugins"
for p in platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qsvg.dll iconengines/qsvgicon.dll; do
  if [ -f "$qtplugins/$p" ]; then
    mkdir -p "$out/qt/plugins/$(dirname "$p")"
    cp "$qtplugins/$p" "$out/qt/plugins/$p"
  fi
done
if [ -d "$out/qt" ]; then
  printf '[Paths]\nPlugins = qt/plugins\n' >"$out/qt.conf"
fi

# DLLs are looked for beside the programs, in the libraries' bin/ and in the
# MinGW runtime folders; anything found nowhere is a system DLL.
search=("$bin" "$deps/bin" /usr/x86_64-w64-mingw32/lib /usr/lib/gcc/x86_64-w64-mingw32/*-posix)
declare -A seen=()
queue=()
while IFS= read -r -d '' f; do queue+=("$f"); done < <(find "$out" -iname '*.exe' -print0 -o -iname '*.dll' -print0)
while ((${#queue[@]})); do
  f=${queue[0]}; queue=("${queue[@]:1}")
  while read -r dll; do
    key=${dll,,}
    [ -n "${seen[$key]:-}" ] && continue
    seen[$key]=1
    [ -f "$out/$dll" ] && continue
    for d in "${search[@]}"; do
      hit=$(find "$d" -maxdepth 1 -iname "$dll" -print -quit 2>/dev/null || true)
      if [ -n "$hit" ]; then
        cp "$hit" "$out/$dll"
        queue+=("$out/$dll")
        break
      fi
    done
  done < <("$objdump" -p "$f" | awk '/DLL Name:/ {print $3}')
done

(cd "$(dirname "$out")" && cmake -E tar cf "$zip" --format=zip "$(basename "$out")")
echo "$(basename "$zip"): $(du -k "$zip" | cut -f1) KB, $(find "$out" -type f | wc -l) files"
