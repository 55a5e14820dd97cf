# Sourced by the huge-input benches, with huge_name set: the build (first
# argument) as bench_build takes it, work= the inputs' folder (the second
# argument, else /tmp/<huge_name>), doc2str_bin=, LANG=zh_CN.UTF-8, and
# huge_inputs [ONLY] makes the inputs once (make_inputs.py; KEEP=1 keeps them).
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../common.sh"
bench_build "${1:-}"
work="${2:-${TMPDIR:-/tmp}/$huge_name}"
doc2str_bin="$build/bench/bin/quillon_doc2str"
need_tool /usr/bin/time "/usr/bin/time (package time) is needed"
export LANG=zh_CN.UTF-8

huge_inputs() {
  if [ ! -f "$work/.complete" ]; then
    mkdir -p "$work"
    ONLY="${1:-}" python3 "$here/make_inputs.py" "$work"
    # The Word bombs belong to run.sh.
    [ -z "${1:-}" ] || rm -rf "$work/bomb"
    touch "$work/.complete"
  fi
  [ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
}
