#!/usr/bin/env bash
# Cross-builds the Windows binaries into <cross build folder>: the default target
# (with the MinGW libraries of scripts/mingw-deps: the programs and the portable
# zip) and the Windows test programs.
#   cross_build.sh <source> <cross build folder>
set -euo pipefail
src=$1 build=$2
deps=$(bash "$src/scripts/mingw-deps" --prefix)
pdf=$(bash "$src/scripts/mingw-pdf" --prefix)
cmake -S "$src" -B "$build" -G Ninja -DTRAWLET_WINDOWS_CROSS=ON -DCMAKE_BUILD_TYPE=Release \
  -DTRAWLET_MINGW_DEPS="$deps" -DTRAWLET_MINGW_PDF="$pdf" >/dev/null
cmake --build "$build" -- -j2 | tail -n 3
cmake --build "$build" --target wine_tests -- -j2 | tail -n 3
for f in trawlet-find.exe trawlet.exe trawlet-pdfengine.dll; do
  if [ -f "$build/bin/$f" ]; then echo "built: $f"; else echo "not built: $f"; fi
done
if ! bash "$src/scripts/mingw-pdf" --check; then
  echo "NOTE: no MinGW build of MuPDF in $pdf: trawlet-pdfengine.dll is not built; bash scripts/mingw-pdf builds it"
fi
if ! bash "$src/scripts/mingw-deps" --check; then
  echo "NOTE: the MinGW dependency cache $deps is not complete (Qt missing):"
  echo "      trawlet.exe is not built; TRAWLET_WINDOWS_DEPS=1 bash scripts/setup builds the cache (about an hour)"
fi
