#!/usr/bin/env bash
# The installer of the cross build in an empty Wine prefix, as a user without
# administrator rights runs it:
#   /S installs into %LOCALAPPDATA%\Programs\Trawlet with the uninstall entry (and,
#   with the window, the Start-menu entry); the installed trawlet-find.exe finds
#   what the Linux trawlet-find finds; the installed window (when there is one)
#   starts, writes its settings under %APPDATA%\Trawlet and closes; the
#   uninstaller leaves no program file behind and keeps the settings.
#   run_wine_installer_test.sh <cross build> <corpus> <Linux trawlet-find> <wine>
set -euo pipefail
cross=$1 corpus=$2 linux_find=$3 wine=$4
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

setup=$(find "$cross" -maxdepth 1 -name 'Trawlet-*-setup.exe' ! -name '*-cli-setup.exe' | head -n1)
[ -n "$setup" ] || setup=$(find "$cross" -maxdepth 1 -name 'Trawlet-*-cli-setup.exe' | head -n1)
if [ -z "$setup" ]; then
  if ! command -v makensis >/dev/null; then
    echo "SKIPPED: makensis is not installed (Debian package nsis, scripts/packages/test/windows.txt)"
  else
    echo "SKIPPED: no installer in $cross: no MinGW builds of PCRE2 and pugixml (bash scripts/mingw-deps)"
  fi
  exit 0
fi
echo "installer: $(basename "$setup"), $(du -k "$setup" | cut -f1) KB"

work="$cross/installer-test"
source "$here/wine_env.sh"
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
WINEPREFIX="$work/prefix" "$wineserver" -k </dev/null >/dev/null 2>&1 || true
rm -rf "$work"
mkdir -p "$work"
locales="$cross/locales"
mkdir -p "$locales"
[ -d "$locales/zh_CN.UTF-8" ] || localedef -i zh_CN -f UTF-8 "$locales/zh_CN.UTF-8" >/dev/null 2>&1 || true
export LOCPATH="$locales" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
wine_start "$work/prefix" "$work/home" "$wine"

status=0
check() {  # description command...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; status=1; fi
}
user_dir=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n1)
programs="$user_dir/AppData/Local/Programs/Trawlet"
appdata="$user_dir/AppData/Roaming/Trawlet"
startmenu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Trawlet 文档搜索.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Trawlet'

setup_status=0
timeout 300 "$wine" "$setup" /S </dev/null >"$work/setup.out" 2>&1 || setup_status=$?
check "the installer ran and said it succeeded (exit status $setup_status)" test "$setup_status" = 0
check "/S installed trawlet-find.exe under %LOCALAPPDATA%\\Programs\\Trawlet" test -f "$programs/trawlet-find.exe"
check "the installed copy carries its marker and uninstaller" test -f "$programs/trawlet-installed.txt" -a -f "$programs/uninstall.exe"
# reg.exe writes to a pipe in the console code page (936 in this Chinese prefix).
reg_value() { "$wine" reg query "$key" /v "$1" </dev/null 2>/dev/null | iconv -f GB18030 -t UTF-8 | tr -d '\r' | awk -v n="$1" '$1 == n {sub(/^ *[^ ]+ +[^ ]+ +/, ""); print}'; }
check "the uninstall entry names Trawlet 文档搜索" test "$(reg_value DisplayName)" = "Trawlet 文档搜索"
check "the uninstall entry starts the uninstaller" grep -q 'uninstall.exe' <<<"$(reg_value UninstallString)"
window=0
[ -f "$programs/trawlet.exe" ] && window=1
if [ $window = 1 ]; then
  check "the Start-menu entry exists" test -f "$startmenu"
else
  echo "NOTE: the installer holds no trawlet.exe (no MinGW Qt): no Start-menu entry and no window to check"
fi

# The installed trawlet-find.exe against the Linux program.
types="doc,docx,wps,xls,xlsx,txt"
[ -f "$programs/trawlet-pdfengine.dll" ] && types="$types,pdf"
term="孙子曰,CloudCompare 3D Rendering Pipeline"
"$linux_find" --json --types "$types" -- "$term" "$corpus" >"$work/linux.json" 2>/dev/null || true
rows "$work/linux.json" "$corpus" >"$work/expected.txt"
timeout 900 "$wine" "$(winpath "$programs")\\trawlet-find.exe" --json --types "$types" -- "$term" "$(winpath "$corpus")" \
  </dev/null >"$work/found.json" 2>"$work/found.err" || true
rows "$work/found.json" "$(winpath "$corpus")" >"$work/found.txt"
if grep -q '^found' "$work/expected.txt" && diff -u "$work/expected.txt" "$work/found.txt"; then
  echo "ok: the installed trawlet-find.exe finds the $(grep -c '^found' "$work/expected.txt") files of the Linux program"
else
  echo "FAILED: the installed trawlet-find.exe differs from the Linux program (stderr follows)"; cat "$work/found.err"; status=1
fi

if [ $window = 1 ]; then
  boxes="cb1,cb2,cb3,cb4,cb5,cb51"
  [ -f "$programs/trawlet-pdfengine.dll" ] && boxes="$boxes,cb6"
  "$linux_find" --json --types "$types" -- CloudCompare "$corpus" >"$work/linux-window.json" 2>/dev/null || true
  rows "$work/linux-window.json" "$corpus" | awk -F'\t' '$1 == "found" {print $2}' >"$work/expected-window.txt"
  if TRAWLET_EXPECT_SETTINGS_DIR="$appdata" python3 "$here/wine_window_session.py" "$programs" "$wine" CloudCompare \
    "$corpus" "$work/expected-window.txt" "$boxes" "$work"; then
    echo "ok: the installed window wrote its settings under %APPDATA%\\Trawlet"
  else
    status=1
  fi
fi

# Uninstall silently: every program file goes, the settings stay.
mkdir -p "$appdata"; [ -f "$appdata/trawlet.ini" ] || printf '[SETUP]\r\n' >"$appdata/trawlet.ini"
timeout 300 "$wine" "$(winpath "$programs")\\uninstall.exe" /S _?="$(winpath "$programs")" </dev/null >"$work/uninstall.out" 2>&1 || true
# With _?= the uninstaller runs in place and cannot delete itself; NSIS leaves it for the caller.
rm -f "$programs/uninstall.exe"; rmdir "$programs" 2>/dev/null || true
left=$(find "$programs" -type f 2>/dev/null | head -n 5 || true)
check "the uninstaller left no program file behind${left:+ (left: $left)}" test -z "$left"
check "the uninstaller removed the uninstall entry" test -z "$(reg_value DisplayName)"
[ $window = 1 ] && check "the uninstaller removed the Start-menu entry" test ! -e "$startmenu"
check "the uninstaller kept the user's settings" test -f "$appdata/trawlet.ini"
exit $status
