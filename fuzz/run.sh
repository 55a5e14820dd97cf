#!/usr/bin/env bash
# Runs the libFuzzer targets one after another on one core, each for the given
# seconds, seeded from the shared corpus (copied into the build folder at run
# time) and from small inputs made here. Findings land in
# <build>/fuzz-work/<target>/artifacts/; a summary line per target at the end.
#   bash fuzz/run.sh BUILD_DIR SECONDS [TARGET...]      (SECONDS 0: only the seeds)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:?build dir}" && pwd)"
secs="${2:-60}"
shift 2 || true
corpus="${TRAWLET_CORPUS_DIR:-$root/../shared/corpus}"
bin="$build/tests/bin"
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(cfb_fuzz docx_fuzz plaintext_fuzz workbook_fuzz listfile_fuzz cache_fuzz ini_fuzz ini_window_fuzz word_fuzz zip_fuzz xml_fuzz excel_bin_fuzz excel_xml_fuzz)
fi
maxseed=$((256 * 1024))

# seed TARGET PREFIX-BYTE(hex or "") FILE...: copies files (small ones only), the prefix byte in front.
seed() {
  local t="$1" p="$2"; shift 2
  local dir="$build/fuzz-work/$t/seeds"
  mkdir -p "$dir"
  for f in "$@"; do
    [ -f "$f" ] || continue
    [ "$(stat -c %s "$f")" -le "$maxseed" ] || continue
    local out="$dir/${p:-raw}_$(basename "$f")"
    if [ -n "$p" ]; then { printf "\\x$p"; cat "$f"; } > "$out"; else cp "$f" "$out"; fi
  done
}
# part ZIPFILE ENTRY: one entry of a package on stdout.
part() { unzip -p "$1" "$2" 2>/dev/null; }
# seedparts TARGET PREFIX ENTRY ZIP...: the named entry of each package as a seed.
seedparts() {
  local t="$1" p="$2" e="$3"; shift 3
  local tmp; tmp="$(mktemp -d)"
  for z in "$@"; do part "$z" "$e" > "$tmp/$(basename "$z").part" && [ -s "$tmp/$(basename "$z").part" ] || rm -f "$tmp/$(basename "$z").part"; done
  seed "$t" "$p" "$tmp"/*.part
  rm -rf "$tmp"
}
hand() {  # hand TARGET NAME BYTES(printf format)
  mkdir -p "$build/fuzz-work/$1/seeds"
  printf "$3" > "$build/fuzz-work/$1/seeds/hand_$2"
}

C="$corpus"
docs=("$C"/doc/*.doc); xls=("$C"/xls/*.xls "$C"/broken/*.xls); xlsx=("$C"/xlsx/*.xlsx "$C"/broken/*.xlsx)
docx=("$C"/docx/*.docx); txt=("$C"/txt/*); xlsb=("$C"/xlsb/*.xlsb)

for t in "${targets[@]}"; do
  rm -rf "$build/fuzz-work/$t/seeds"
  case "$t" in
    cfb_fuzz) seed $t "" "${docs[@]}" "${xls[@]}"; hand $t empty '\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1' ;;
    word_fuzz) seed $t "" "${docs[@]}" ;;
    docx_fuzz)
      seed $t 00 "${docx[@]}"
      seedparts $t 01 word/document.xml "${docx[@]}"
      seedparts $t 03 word/document.xml "${docx[@]}"
      hand $t runs '\x03<w:p><w:r><w:t>a&amp;b</w:t></w:r><w:r><w:t xml:space="preserve"> c&lt;</w:t></w:r></w:p><w:p><w:t/></w:p>' ;;
    plaintext_fuzz)
      for f in "${txt[@]}"; do
        case "$f" in *gbk*|*sunzi*simplified*) p=00 ;; *big5*|*traditional*) p=01 ;; *) p=06 ;; esac
        seed $t $p "$f"
      done
      hand $t crlf '\x06a\rb\nc\r\n\r\r\n' ;;
    workbook_fuzz)
      seed $t 00 "${xls[@]}" "${xlsx[@]}"
      i=3
      for e in _rels/.rels xl/workbook.xml xl/_rels/workbook.xml.rels xl/worksheets/sheet1.xml xl/sharedStrings.xml xl/styles.xml; do
        seedparts $t "0$i" "$e" "${xlsx[@]}"; i=$((i + 1))
      done
      for code in 'General' '0.00%' '#,##0.00_);[Red](#,##0.00)' 'yyyy-mm-dd hh:mm:ss' '[h]:mm:ss.000' '0.0E+00' \
                  '# ?/?' '[DBNum1][$-804]yyyy"年"m"月"d"日"' '@" text"' '[>=100]"big";[<0]"neg";0' 'mmmmm ddd AM/PM'; do
        printf '\x09\x00\x00\x00\x00\x00\x2c\xa7\x40%s' "$code" > "$build/fuzz-work/$t/seeds/hand_fmt_$(printf %s "$code" | md5sum | cut -c1-8)"
      done ;;
    listfile_fuzz)
      hand $t utf8 '\xEF\xBB\xBFSEARCHTEXT=a,b\r\nUSESREGEX=0\r\n1,/x/a.doc,"1,024",2024-01-02 03:04,2024-01-02 03:04\r\n2,"/x/""q"".txt",1,2,3\r\n'
      hand $t legacy 'SEARCHTEXT=\xba\xcf\xcd\xac\r\nUSESREGEX=True\r\n1,C:\\a.doc,1 KB,x,y\r\n'
      hand $t utf16 '\xFF\xFES\x00E\x00A\x00R\x00C\x00H\x00T\x00E\x00X\x00T\x00=\x00x\x00\r\x00\n\x00U\x00S\x00E\x00S\x00R\x00E\x00G\x00E\x00X\x00=\x00-\x001\x00\r\x00\n\x00' ;;
    cache_fuzz)
      mkdir -p "$build/fuzz-work/$t/seeds"
      python3 - "$build/fuzz-work/$t/seeds" <<'PY'
import struct, sys, zlib
for i, lines in enumerate([["/home/a/文档/x.doc", "/home/a/b.txt"], [], ["C:\\a.xls"] * 50]):
    text = "\ufeff" + "".join(l + "\r\n" for l in lines)
    raw = text.encode("utf-8")
    open(f"{sys.argv[1]}/hand_{i}", "wb").write(struct.pack("<I", len(raw)) + zlib.compress(raw))
PY
      ;;
    ini_fuzz | ini_window_fuzz) seed $t "" "$root"/fuzz/seeds/ini/* ;;
    zip_fuzz) seed $t "" "${docx[@]}" "${xlsx[@]}" "${xlsb[@]}" ;;
    xml_fuzz) seedparts $t "" word/document.xml "${docx[@]}"; seedparts $t "" xl/sharedStrings.xml "${xlsx[@]}" ;;
    excel_bin_fuzz) seed $t 02 "${xls[@]}" ;;
    excel_xml_fuzz)
      seed $t 05 "${xlsx[@]}" "${xlsb[@]}"
      seedparts $t 00 xl/workbook.xml "${xlsx[@]}"
      seedparts $t 01 xl/sharedStrings.xml "${xlsx[@]}"
      seedparts $t 03 xl/sharedStrings.bin "${xlsb[@]}"
      seedparts $t 04 word/document.xml "${docx[@]}" ;;
  esac
done

[ "$secs" = 0 ] && exit 0  # seeds only
summary=()
for t in "${targets[@]}"; do
  w="$build/fuzz-work/$t"
  if [ ! -x "$bin/$t" ]; then summary+=("$t: not built"); continue; fi
  mkdir -p "$w/corpus" "$w/artifacts"
  start=$(date +%s)
  # FUZZ_KEEP_GOING=1: fork mode, going on past crashes and timeouts already found.
  keep=()
  [ "${FUZZ_KEEP_GOING:-0}" = 1 ] && keep=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  "$bin/$t" "${keep[@]}" -max_total_time="$secs" -max_len=$maxseed -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$w/artifacts/" "$w/corpus" "$w/seeds" > "$w/log.txt" 2>&1
  rc=$?
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$w/log.txt" | grep -o '[0-9]*$' | tail -1)
  [ -n "$execs" ] || execs=$(grep -oE '^#[0-9]+' "$w/log.txt" | tail -1 | tr -d '#')
  cov=$(grep -oE 'cov: [0-9]+' "$w/log.txt" | tail -1)
  found=$(ls "$w/artifacts" 2>/dev/null | wc -l)
  summary+=("$t: ${secs}s (ran $(( $(date +%s) - start ))s), ${execs:-?} runs, ${cov:-cov ?}, exit $rc, findings $found")
done
printf '%s\n' "${summary[@]}"
