# Sourced by the benchmark scripts from the top of the source tree. Builds
# KORB for timing in a directory of its own, build/bench (so that the
# settings of a test build stay as they are), makes a scratch directory
# $work that goes away when the script ends, and gives best_time.

bench=build/bench
scripts/build.sh "$bench" -DCMAKE_BUILD_TYPE=Release -DKORB_TESTS=OFF >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# best_time RUNS COMMAND [ARGUMENT...]: the shortest whole-process time, in
# seconds, of RUNS runs of the command, whose output is dropped. A run that
# fails shows its standard error and ends the script.
best_time() {
  runs=$1
  shift
  best=""
  run=0
  while [ "$run" -lt "$runs" ]; do
    start=$(date +%s.%N)
    if ! "$@" >/dev/null 2>"$work/best_time.err"; then
      cat "$work/best_time.err" >&2
      exit 1
    fi
    end=$(date +%s.%N)
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; if (b == "" || t < b) b = t; print b }')
    run=$((run + 1))
  done
  echo "$best"
}
