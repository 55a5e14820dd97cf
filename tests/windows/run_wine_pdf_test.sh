#!/usr/bin/env bash
# The PDF reader with the cross-built engine adapter (trawlet-pdfengine.dll over
# the MuPDF of scripts/mingw-pdf) under Wine, against the Linux reader's text.
#   run_wine_pdf_test.sh <source> <cross build folder> <corpus> <pdf_expected> <Linux adapter> <wine>
set -euo pipefail
src=$1 build=$2 corpus=$3 expected_tool=$4 linux_adapter=$5 wine=$6
dll="$build/bin/trawlet-pdfengine.dll"
pdf="${TRAWLET_MINGW_PDF:-$(bash "$src/scripts/mingw-pdf" --prefix)}"
if [ ! -f "$dll" ]; then
  if [ -f "$pdf/complete" ]; then
    echo "FAILED: the MinGW MuPDF cache is complete, but trawlet-pdfengine.dll was not built"
    exit 1
  fi
  echo "SKIPPED: no MinGW build of MuPDF ($pdf);"
  echo "         bash scripts/mingw-pdf builds it, then trawlet-pdfengine.dll is cross-built"
  exit 0
fi
status=0
objdump=x86_64-w64-mingw32-objdump

# The same calls as the Linux adapter, and nothing of MuPDF.
exports=$($objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  awk '/\[/ && !/Ordinal/ {print $NF}' | sort | tr '\n' ' ')
linux_exports=$(nm -D --defined-only "$linux_adapter" | awk '$2 == "T" {print $3}' | sort | tr '\n' ' ')
echo "trawlet-pdfengine.dll exports: $exports"
if [ "$exports" != "$linux_exports" ]; then
  echo "FAILED: the Linux adapter exports: $linux_exports"
  status=1
fi
# Only Windows' own DLLs: the runtime and MuPDF are inside.
deps=$($objdump -p "$dll" | awk '/DLL Name:/ {print $3}' | sort -u | tr '\n' ' ')
echo "trawlet-pdfengine.dll needs: $deps ($(stat -c %s "$dll") bytes)"
if grep -qiE 'lib[a-z0-9_+-]*\.dll' <<<"$deps"; then
  echo "FAILED: trawlet-pdfengine.dll needs a DLL that Windows does not have"
  status=1
fi

export LANG=C.UTF-8 LC_ALL=C.UTF-8
expected="$build/expected-pdf"
rm -rf "$expected"
"$expected_tool" "$corpus" "$expected"

source "$(dirname "${BASH_SOURCE[0]}")/wine_env.sh"
wine_start "$build/wineprefix-pdf" "$build/winehome-pdf" "$wine"

# Names outside ASCII need the C library's UTF-8 locale for Wine's file names.
locales="$build/locales"
mkdir -p "$locales"
[ -d "$locales/zh_CN.UTF-8" ] || localedef -i zh_CN -f UTF-8 "$locales/zh_CN.UTF-8" >/dev/null 2>&1 ||
  echo "localedef zh_CN.UTF-8 failed: non-ASCII file names will fail under Wine"
echo "== pdf_wine_test (zh_CN)"
LOCPATH="$locales" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 \
  "$wine" "$build/bin/pdf_wine_test.exe" "$(winpath "$corpus")" "$(winpath "$expected")" </dev/null || status=1

# A pdfium.dll beside the program is taken before the adapter.
first="$build/pdf-stand-in-first"
rm -rf "$first"; mkdir -p "$first"
cp "$build/bin/pdf_wine_test.exe" "$dll" "$build/stand-in/pdfium.dll" "$first/"
echo "== pdf_wine_test --stand-in-first"
"$wine" "$first/pdf_wine_test.exe" --stand-in-first "$(winpath "$corpus")" </dev/null || status=1
exit $status
