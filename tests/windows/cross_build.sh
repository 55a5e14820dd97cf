#!/usr/bin/env bash
# Cross-builds the Windows binaries into <cross build folder>: the default target
# (with the MinGW libraries of scripts/mingw-deps: the programs and the portable
# zip) and the Windows test programs.
#   cross_build.sh <source> <cross build folder>
# TRAWLET_MINGW_DEPS and TRAWLET_MINGW_PDF name the libraries' folders (scripts/test
# resolves them before it gives the tests a cache folder of their own); otherwise
# scripts/mingw-deps and scripts/mingw-pdf do.
set -euo pipefail
src=$1 build=$2
deps="${TRAWLET_MINGW_DEPS:-$(bash "$src/scripts/mingw-deps" --prefix)}"
pdf="${TRAWLET_MINGW_PDF:-$(bash "$src/scripts/mingw-pdf" --prefix)}"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
t0=$SECONDS
cmake -S "$src" -B "$build" -G Ninja -DTRAWLET_WINDOWS_CROSS=ON -DCMAKE_BUILD_TYPE=Release \
  -DTRAWLET_MINGW_DEPS="$deps" -DTRAWLET_MINGW_PDF="$pdf" "${launcher[@]}" >/dev/null
cmake --build "$build" -- -j2 | tail -n 3
cmake --build "$build" --target wine_tests -- -j2 | tail -n 3
echo "cross build: $((SECONDS - t0)) s"
for f in trawlet-find.exe trawlet.exe trawlet-pdfengine.dll; do
  if [ -f "$build/bin/$f" ]; then echo "built: $f"; else echo "not built: $f"; fi
done
if [ ! -f "$pdf/complete" ]; then
  echo "NOTE: no MinGW build of MuPDF in $pdf: trawlet-pdfengine.dll is not built; bash scripts/mingw-pdf builds it"
fi
if [ ! -f "$deps/complete" ]; then
  echo "NOTE: the MinGW dependency cache $deps is not complete (Qt missing):"
  echo "      trawlet.exe is not built; TRAWLET_WINDOWS_DEPS=1 bash scripts/setup builds the cache (about an hour)"
fi
