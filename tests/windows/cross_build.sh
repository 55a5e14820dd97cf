#!/usr/bin/env bash
# Cross-builds the Windows binaries into <cross build folder>: the default target
# (with the MinGW libraries of scripts/mingw-deps: the programs and the portable
# zip) and the Windows test programs.
#   cross_build.sh <source> <cross build folder>
# TRAWLET_MINGW_DEPS names the libraries' folder (scripts/test resolves it before
# it gives the tests a cache folder of their own); otherwise scripts/mingw-deps does.
set -euo pipefail
src=$1 build=$2
deps="${TRAWLET_MINGW_DEPS:-$(bash "$src/scripts/mingw-deps" --prefix)}"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
t0=$SECONDS
cmake -S "$src" -B "$build" -G Ninja -DTRAWLET_WINDOWS_CROSS=ON -DCMAKE_BUILD_TYPE=Release \
  -DTRAWLET_MINGW_DEPS="$deps" "${launcher[@]}" >/dev/null
cmake --build "$build" -- -j2 | tail -n 3
cmake --build "$build" --target wine_tests -- -j2 | tail -n 3
echo "cross build: $((SECONDS - t0)) s"
for f in trawlet-find.exe trawlet.exe; do
  if [ -f "$build/bin/$f" ]; then echo "built: $f"; else echo "not built: $f"; fi
done
if [ ! -f "$deps/complete" ]; then
  echo "NOTE: the MinGW dependency cache $deps is not complete (Qt missing):"
  echo "      trawlet.exe is not built; TRAWLET_WINDOWS_DEPS=1 bash scripts/setup builds the cache (about an hour)"
fi
