#!/usr/bin/env bash
# Cross-builds the Windows binaries and runs their tests under Wine.
#   run_wine_tests.sh <source> <cross build folder> <corpus> <quillon_expected> <wine> <core_expected>
set -euo pipefail
src=$1 build=$2 corpus=$3 expected_tool=$4 wine=$5 core_expected_tool=$6

cmake -S "$src" -B "$build" -G Ninja -DTRAWLET_WINDOWS_CROSS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target wine_tests -- -j2 | tail -n 3

# Exactly the five undecorated exports.
exports=$(x86_64-w64-mingw32-objdump -p "$build/bin/quillon.dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\[/ && !/Ordinal/ {print $NF}' | tr '\n' ' ')
echo "quillon.dll exports: $exports"
if [ "$exports" != "doc2str doc2str2 doc2str3 doc2str4 doc2str5 " ]; then
  echo "FAILED: quillon.dll must export exactly doc2str ... doc2str5"
  exit 1
fi

# Both sides decode legacy bytes with the same ANSI code page.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
expected="$build/expected"
rm -rf "$expected"
"$expected_tool" "$corpus" "$expected"
"$core_expected_tool" "$expected"

source "$(dirname "${BASH_SOURCE[0]}")/wine_env.sh"
wine_start "$build/wineprefix" "$build/winehome" "$wine"
status=0
echo "== quillon_wine_test"
"$wine" "$build/bin/quillon_wine_test.exe" "$(winpath "$corpus")" "$(winpath "$expected")" </dev/null || status=1
if [ -f "$build/bin/platform_wine_test.exe" ]; then
  echo "== platform_wine_test"
  "$wine" "$build/bin/platform_wine_test.exe" "$(winpath "$corpus")" </dev/null || status=1
fi
echo "== shell_wine_test"
"$wine" "$build/bin/shell_wine_test.exe" "$(winpath "$corpus")" "$(winpath "$expected")" </dev/null || status=1
if [ -f "$build/bin/usn_wine_test.exe" ]; then
  echo "== usn_wine_test"
  "$wine" "$build/bin/usn_wine_test.exe" </dev/null || status=1
fi
if [ -f "$build/bin/core_wine_test.exe" ]; then
  # Wine takes the user's locale from these variables, and the code page of
  # Unix file names from the C library's locale: without that compiled, names
  # outside ASCII cannot be made. Private copies, made once per build folder.
  locales="$build/locales"
  mkdir -p "$locales"
  for l in zh_CN de_DE; do
    [ -d "$locales/$l.UTF-8" ] || localedef -i "$l" -f UTF-8 "$locales/$l.UTF-8" >/dev/null 2>&1 ||
      echo "localedef $l.UTF-8 failed: non-ASCII file names will fail under Wine"
  done
  # Chinese for everything, then German (decimal comma, day first) for the locale texts.
  echo "== core_wine_test (zh_CN)"
  LOCPATH="$locales" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 \
    "$wine" "$build/bin/core_wine_test.exe" "$(winpath "$expected")" </dev/null || status=1
  echo "== core_wine_test (de_DE)"
  LOCPATH="$locales" LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 \
    "$wine" "$build/bin/core_wine_test.exe" "$(winpath "$expected")" \
    --gtest_filter='LocaleTexts.*:CaseMapping.*:CacheFile.*:CacheSort.*:Prefilter.*' </dev/null || status=1
fi
exit $status
