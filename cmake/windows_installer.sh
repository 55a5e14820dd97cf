#!/usr/bin/env bash
# Makes the per-user installer from the portable folder with NSIS:
#   windows_installer.sh <portable folder> <trawlet.nsi> <setup.exe> <version>
# The folder's files are listed into include files, so that the uninstaller
# removes exactly the files that were installed.
set -euo pipefail
folder=$1 nsi=$2 out=$3 version=$4
work="$(dirname "$out")/installer-lists"
rm -rf "$work" "$out"
mkdir -p "$work"
win() { printf '%s' "${1//\//\\}"; }
{
  (cd "$folder" && find . -mindepth 1 -type d | sed 's|^\./||' | sort) | while IFS= read -r d; do
    printf 'CreateDirectory "$INSTDIR\\%s"\n' "$(win "$d")"
  done
  (cd "$folder" && find . -type f | sed 's|^\./||' | sort) | while IFS= read -r f; do
    d=$(dirname "$f")
    if [ "$d" = . ]; then printf 'SetOutPath "$INSTDIR"\n'; else printf 'SetOutPath "$INSTDIR\\%s"\n' "$(win "$d")"; fi
    printf 'File "%s"\n' "$folder/$f"
  done
  printf 'SetOutPath "$INSTDIR"\n'
} >"$work/files.nsh"
{
  (cd "$folder" && find . -type f | sed 's|^\./||' | sort) | while IFS= read -r f; do
    printf 'Delete "$INSTDIR\\%s"\n' "$(win "$f")"
  done
  # Deepest folders first; RMDir leaves a folder that still holds something.
  (cd "$folder" && find . -mindepth 1 -type d | sed 's|^\./||' | sort -r) | while IFS= read -r d; do
    printf 'RMDir "$INSTDIR\\%s"\n' "$(win "$d")"
  done
} >"$work/unfiles.nsh"
window=()
[ -f "$folder/trawlet.exe" ] && window=(-DWINDOW)
v4="$version"; while [ "$(tr -cd . <<<"$v4" | wc -c)" -lt 3 ]; do v4="$v4.0"; done
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DVERSION4="$v4" -DOUTFILE="$out" \
  -DFILES="$work/files.nsh" -DUNFILES="$work/unfiles.nsh" "${window[@]}" "$nsi"
echo "$(basename "$out"): $(du -k "$out" | cut -f1) KB"
