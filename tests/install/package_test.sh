#!/usr/bin/env bash
# The Debian package as a user gets it: built with cpack, installed with dpkg into
# an empty root, its files listed, trawlet-find and the window run from there,
# the menu entry, metainfo, man page, completion and package checked by their
# Debian tools, then removed, leaving nothing behind.
#   package_test.sh BUILD_DIR CORPUS_DIR VERSION
set -uo pipefail
build="$1" corpus="$2" version="$3"
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'chmod -R u+w "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
step() { echo "== $*"; }

step "cpack -G DEB"
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"; echo "FAIL: cpack"; exit 1
fi
deb="$(ls "$tmp"/pkg/trawlet_*.deb 2>/dev/null | head -1)"
[ -f "$deb" ] || { cat "$tmp/cpack.log"; echo "FAIL: no trawlet_*.deb"; exit 1; }
echo "built $(basename "$deb")"
[ "$(basename "$deb")" = "trawlet_${version}_$(dpkg --print-architecture).deb" ] || fail "package file name $(basename "$deb")"

step "control fields"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
depends="$(field Depends)"
echo "Depends: $depends"
# Computed from the programs and libraries, not written by hand (PCRE2 and
# pugixml are linked in, so they are not among them).
for lib in libqt6widgets6 libqt6core6 libicu libc6 libstdc++6 zlib1g libqt6svg6; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib"
done
[[ "$(field Suggests)" == *libreoffice-writer* ]] || fail "Suggests lacks the office suite: $(field Suggests)"
[[ "$depends" == *libreoffice* ]] && fail "the office suite must not be a dependency"

step "file list"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6}' | sort >"$tmp/files"
id=io.github.trawlet.Trawlet
{
  printf '%s\n' usr/bin/trawlet usr/bin/trawlet-find \
    usr/lib/trawlet/libquillon.so usr/lib/trawlet/libtrawlet-pdfengine.so \
    usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/$id.svg \
    usr/share/man/man1/trawlet-find.1.gz usr/share/man/man1/trawlet.1.gz usr/share/bash-completion/completions/trawlet-find \
    usr/share/doc/trawlet/copyright usr/share/doc/trawlet/changelog.gz
  for s in 16 24 32 48 64 128 256; do echo "usr/share/icons/hicolor/${s}x${s}/apps/$id.png"; done
  for f in "$src"/styles/*.style "$src"/styles/*.svg; do echo "usr/share/trawlet/styles/$(basename "$f")"; done
  echo usr/share/trawlet/trawlet-defaults.ini
} | sort >"$tmp/expected"
if ! diff -u "$tmp/expected" "$tmp/files"; then fail "file list differs (- expected, + in the package)"; fi

step "dpkg --root: install"
root="$tmp/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpk() { dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless --log=/dev/null "$@"; }
if ! dpk -i "$deb" >"$tmp/dpkg.log" 2>&1; then cat "$tmp/dpkg.log"; fail "dpkg -i"; fi
dpk -L trawlet | sed "s|^/||" | while read -r f; do [ -d "$root/$f" ] || echo "$f"; done | sort >"$tmp/listed"
diff -u "$tmp/expected" "$tmp/listed" >/dev/null || fail "dpkg -L does not list what the package holds"

step "installed trawlet-find"
bin="$root/usr/bin"
# The window links the library; trawlet-find loads its copies when it first meets
# a Word or Excel file, which the search below checks.
for p in trawlet; do
  loaded="$(env -u LD_LIBRARY_PATH ldd "$bin/$p" | awk '$1 == "libquillon.so" {print $3}')"
  [ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$root/usr/lib/trawlet/libquillon.so" ] ||
    fail "$p does not load libquillon.so from usr/lib/trawlet: '$loaded'"
done
# An empty entry in a program's library path is the current folder: a library
# planted in the folder a search starts from would be loaded.
for f in "$bin"/trawlet "$bin"/trawlet-find "$build"/bin/trawlet "$build"/bin/trawlet-find; do
  [ -f "$f" ] || continue
  rpath="$(readelf -d "$f" | sed -n 's/.*(R[UN]*PATH).*\[\(.*\)\]/\1/p')"
  case ":$rpath:" in *::*) [ -z "$rpath" ] || fail "$f searches the current folder for libraries: RUNPATH '$rpath'" ;; esac
done
[ "$("$bin/trawlet-find" --version)" = "trawlet-find $version" ] || fail "--version: $("$bin/trawlet-find" --version)"
run_find() {  # program output-file
  env -u LD_LIBRARY_PATH HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" \
    "$1" --failed "兵法,Unicode,合同" "$corpus" 2>"$2.err" | cut -f2 | sort >"$2"
  echo "${PIPESTATUS[0]}"
}
mkdir -p "$tmp/home"
status="$(run_find "$bin/trawlet-find" "$tmp/found-installed")"
build_status="$(run_find "$build/bin/trawlet-find" "$tmp/found-build")"
[ "$status" = "$build_status" ] ||
  fail "installed trawlet-find exit status $status, the build's $build_status: $(tail -3 "$tmp/found-installed.err")"
echo "found $(wc -l <"$tmp/found-installed") files ($(grep -c '\.pdf$' "$tmp/found-installed") PDF, $(grep -Ec '\.(docx?|xlsx?|wps)$' "$tmp/found-installed") Word/Excel/WPS)"
[ "$(wc -l <"$tmp/found-installed")" -gt 0 ] || fail "the installed trawlet-find found nothing"
grep -q '\.pdf$' "$tmp/found-installed" || fail "no PDF found: the PDF engine adapter was not loaded"
grep -Eq '\.(doc|xls)$' "$tmp/found-installed" || fail "no .doc/.xls found: libquillon was not used"
diff -u "$tmp/found-build" "$tmp/found-installed" || fail "the installed trawlet-find finds other files than the build's"
# The failure lines (reason|details|file); the summary holds the time taken.
diff <(grep -F '|' "$tmp/found-build.err" | sort) <(grep -F '|' "$tmp/found-installed.err" | sort) ||
  fail "the failures differ between the build's and the installed trawlet-find"

step "installed window, offscreen"
# Starts the installed window with settings under $1, waits until it is up and
# closes it the normal way (SIGTERM), which writes $1/trawlet/trawlet.ini.
run_window() {
  local config=$1 state="$1.state.json" pid rc
  env -u LD_LIBRARY_PATH HOME="$tmp/home" XDG_CONFIG_HOME="$config" XDG_CACHE_HOME="$tmp/cache" \
    TRAWLET_UI_STATE="$state" QT_QPA_PLATFORM=offscreen "$bin/trawlet" "$corpus" >"$tmp/window.log" 2>&1 &
  pid=$!
  # Up: its state file written and its SIGTERM handler (the normal close) installed.
  handles_term() { local m; m="$(awk '/^SigCgt:/ {print $2}' "/proc/$pid/status" 2>/dev/null)"; [ -n "$m" ] && (( 0x$m & 0x4000 )); }
  for _ in $(seq 600); do [ -s "$state" ] && handles_term && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if [ -s "$state" ] && handles_term; then
    kill -TERM "$pid"
    wait "$pid"; rc=$?
    [ "$rc" = 0 ] || fail "the window ended with status $rc after SIGTERM: $(cat "$tmp/window.log")"
  else
    kill -KILL "$pid" 2>/dev/null; wait "$pid"
    fail "the installed window did not come up: $(cat "$tmp/window.log")"
  fi
  [ -f "$config/trawlet/trawlet.ini" ] ||
    fail "no settings file under XDG_CONFIG_HOME (files: $(cd "$tmp" && find "$config" home "$root/usr/bin" -type f 2>/dev/null))"
}
# A style chosen earlier is kept only when the window finds it among the shipped styles.
# The user's own file, however short, is all that is read: the shipped first settings stay out.
mkdir -p "$tmp/config/trawlet"
printf '[OTHER]\nstyle=dark.style\n' >"$tmp/config/trawlet/trawlet.ini"
run_window "$tmp/config"
ini="$tmp/config/trawlet/trawlet.ini"
grep -q "def_path=$corpus" "$ini" || fail "trawlet.ini does not hold the folder given: $(cat "$ini")"
grep -q "style=dark.style" "$ini" || fail "the window did not find its styles in usr/share/trawlet: $(cat "$ini")"
grep -q "^useregex=1" "$ini" && grep -q "^pdf=0" "$ini" ||
  fail "the shipped first settings were read beside the user's own: $(cat "$ini")"
echo "settings written: ${ini#"$tmp/"}"
# A new user starts from share/trawlet/trawlet-defaults.ini: every type ticked, plain terms.
run_window "$tmp/config-new"
ini="$tmp/config-new/trawlet/trawlet.ini"
for want in doc=1 docx=1 wps=1 xls=1 xlsx=1 pdf=1 txt=1 upper_or_lower=0 useregex=0; do
  grep -qx "$want" "$ini" || fail "a new user's settings lack $want: $(cat "$ini")"
done
echo "first settings from usr/share/trawlet/trawlet-defaults.ini"
(cd "$root" && find usr -type f | sort) >"$tmp/after-run"
diff -u "$tmp/expected" "$tmp/after-run" || fail "the programs wrote into the installation"

step "menu entry, metainfo, man page, completion, icons"
desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "desktop-file-validate"
grep -q '^Name\[zh_CN\]=' "$root/usr/share/applications/$id.desktop" || fail "no Chinese name in the menu entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$id.metainfo.xml" || fail "metainfo release is not $version"
page="$(MANPATH="$root/usr/share/man" MANWIDTH=80 man -P cat trawlet-find 2>"$tmp/man.err")"
grep -q "trawlet-find - find which documents" <<<"$page" || fail "man trawlet-find: $(head -3 "$tmp/man.err")"
grep -q -- "--build-cache" <<<"$page" || fail "the man page lacks --build-cache"
for p in trawlet-find trawlet; do
  man_warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' man --warnings -l "$root/usr/share/man/man1/$p.1.gz" 2>&1 >/dev/null)"
  [ -z "$man_warnings" ] || fail "warnings of the $p man page: $man_warnings"
done
MANPATH="$root/usr/share/man" man -P cat trawlet 2>/dev/null | grep -q "XDG_CONFIG_HOME" || fail "man trawlet"
# Every option of --help is in the man page and in the completion.
for opt in $("$bin/trawlet-find" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
  grep -qF -- "$opt" <<<"$page" || fail "man page lacks $opt"
  grep -qF -- "$opt" "$root/usr/share/bash-completion/completions/trawlet-find" || fail "completion lacks $opt"
done
if [ -f /usr/share/bash-completion/bash_completion ]; then
  complete_words() {  # the words typed so far -> the completions offered
    bash -c 'source /usr/share/bash-completion/bash_completion
      source "$1"; shift
      compopt() { :; }  # only valid inside a completion bash itself runs
      COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      _trawlet_find trawlet-find "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
      printf "%s\n" "${COMPREPLY[@]}"' _ "$root/usr/share/bash-completion/completions/trawlet-find" "$@"
  }
  [ "$(complete_words trawlet-find --ty)" = "--types" ] || fail "completion of --ty: $(complete_words trawlet-find --ty)"
  [ "$(complete_words trawlet-find --build-cache '' | tr '\n' ' ')" = "fast precise " ] || fail "completion after --build-cache"
  got="$(complete_words trawlet-find --types doc,x | tr '\n' ' ')"
  [ "$got" = "doc,xls doc,xlsx " ] || fail "completion of --types doc,x: '$got'"
else
  fail "bash-completion is not installed (scripts/packages)"
fi
for s in 16 24 32 48 64 128 256; do
  png="$root/usr/share/icons/hicolor/${s}x${s}/apps/$id.png"
  size="$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24])) if d[:8]==b"\x89PNG\r\n\x1a\n" else print("not a PNG")' "$png")"
  [ "$size" = "$s $s" ] || fail "$png is $size, not ${s}x${s}"
done

step "lintian (errors)"
lintian --fail-on error "$deb" >"$tmp/lintian.log" 2>&1 || {
  cat "$tmp/lintian.log"; fail "lintian reports errors"; }
grep -E '^E:' "$tmp/lintian.log" && fail "lintian errors"
echo "lintian: $(grep -c '^W:' "$tmp/lintian.log") warnings, no errors"

step "dpkg --root: remove"
dpk -r trawlet >"$tmp/dpkg-r.log" 2>&1 || { cat "$tmp/dpkg-r.log"; fail "dpkg -r"; }
left="$(cd "$root" && find . -path ./var/lib/dpkg -prune -o -type f -print -o -type l -print)"
[ -z "$left" ] || fail "files left after removal: $left"

if [ "$failures" -gt 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "package checks passed"
