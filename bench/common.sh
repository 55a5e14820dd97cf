# Sourced by the whole-process bench scripts:
#   source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
#   bench_args DEFAULT_ROUNDS TARGET "$@"   # [build-dir] [rounds] -> build, rounds, corpus,
#                                            # ours (the built program TARGET)
# then time a command template with run/run_n and compare with ratio.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bench_args() {
  local default_rounds=$1 target=$2; shift 2
  build="${1:-$root/build}"
  rounds="${2:-$default_rounds}"
  corpus="${TRAWLET_CORPUS_DIR:-$root/../shared/corpus}"
  # The shipped programs are in bin/, the bench's own in bench/bin/.
  ours="$build/bin/$target"
  [ -x "$ours" ] || ours="$build/bench/bin/$target"
  [ -x "$ours" ] || { echo "build $ours first (target $target)"; exit 1; }
}

# need_tool NAME [MESSAGE]: stops when a comparison tool is not installed.
need_tool() { command -v "$1" >/dev/null || { echo "${2:-$1 is missing}"; exit 1; }; }

now() { date +%s%N; }

# run_n N FILES...: milliseconds for N rounds over FILES of the command
# template in $cmd, which names the file "$f"; failures count as runs.
run_n() {
  local n=$1 t0 t1 r f; shift
  t0=$(now)
  for ((r = 0; r < n; r++)); do
    for f in "$@"; do eval "$cmd" >/dev/null 2>&1 || true; done
  done
  t1=$(now)
  echo $(( (t1 - t0) / 1000000 ))
}
# run FILES...: the same, $rounds times.
run() { run_n "$rounds" "$@"; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

# bench_build [build-dir]: build= and find_bin= (that build's trawlet-find), for
# the scripts that take the build folder as their only fixed argument.
bench_build() {
  build="${1:-$root/build}"
  find_bin="$build/bin/trawlet-find"
  [ -x "$find_bin" ] || { echo "build trawlet-find first ($find_bin)"; exit 2; }
}

# best_seconds CMD...: the best wall time in seconds of CMD over $runs runs.
best_seconds() {
  local b="" s e t
  for _ in $(seq "${runs:-3}"); do
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc)
    if [ -z "$b" ] || (($(echo "$t < $b" | bc))); then b=$t; fi
  done
  echo "$b"
}

# copy_documents TREE COPIES: COPIES copies of the corpus's .doc .docx .xls .xlsx
# .pdf files, one folder per copy; n= how many documents.
copy_documents() {
  local tree=$1 copies=$2 c kind f
  n=0
  for ((c = 0; c < copies; c++)); do
    mkdir -p "$tree/copy$c"
    for kind in doc docx xls xlsx pdf; do
      for f in "$corpus/$kind"/*; do
        [ -f "$f" ] || continue
        cp "$f" "$tree/copy$c/"
        n=$((n + 1))
      done
    done
  done
}
