#!/usr/bin/env bash
# Pictures of the main window after a real search over the sample documents,
# in the built-in look and in every shipped style (offscreen platform, or the X server
# in DISPLAY when QT_QPA_PLATFORM=xcb is given), at 1280x760 and at 1008x700.
# Usage: tests/main/ui/make_screenshots.sh [build-dir] [out-dir]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
build="${1:-$root/build}"
out="${2:-$root/docs}"
corpus="$(realpath "${TRAWLET_CORPUS_DIR:-$root/../shared/corpus}")"
tool="$build/tests/bin/window_screenshot"
[ -x "$tool" ] || { echo "build window_screenshot first ($tool)"; exit 2; }
mkdir -p "$out"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" LANG=zh_CN.UTF-8
"$tool" "$out/window.png" "$corpus" "孙子兵法,欲涉者" 1
for s in "$build"/bin/styles/*.style; do
  [ -e "$s" ] || continue
  name="$(basename "$s" .style)"
  TRAWLET_STYLE="$(basename "$s")" "$tool" "$out/window-$name.png" "$corpus" "孙子兵法,欲涉者" 1
done
# As large as a 1024x768 screen leaves the window (title bar and panel off), in every look.
export TRAWLET_SHOT_SIZE=1008x700
"$tool" "$out/window-1024.png" "$corpus" "孙子兵法,欲涉者" 1
for s in "$build"/bin/styles/*.style; do
  [ -e "$s" ] || continue
  name="$(basename "$s" .style)"
  TRAWLET_STYLE="$(basename "$s")" "$tool" "$out/window-1024-$name.png" "$corpus" "孙子兵法,欲涉者" 1
done
