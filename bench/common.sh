# Sourced by the benchmark scripts from the top of the source tree. Builds
# KORB for timing in a directory of its own, build/bench (so that the
# settings of a test build stay as they are), makes a scratch directory
# $work that goes away when the script ends, and gives run_time and best_time.

bench=build/bench
scripts/build.sh "$bench" -DCMAKE_BUILD_TYPE=Release -DKORB_TESTS=OFF >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run_time COMMAND [ARGUMENT...]: the whole-process time, in seconds, of one
# run of the command, whose output is dropped. A run that fails shows its
# standard error and ends the script.
run_time() {
  start=$(date +%s.%N)
  if ! "$@" >/dev/null 2>"$work/run_time.err"; then
    cat "$work/run_time.err" >&2
    exit 1
  fi
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
}

# best_time RUNS COMMAND [ARGUMENT...]: the shortest time of RUNS runs.
best_time() {
  runs=$1
  shift
  best=""
  run=0
  while [ "$run" -lt "$runs" ]; do
    t=$(run_time "$@") || exit 1
    best=$(awk -v t="$t" -v b="$best" 'BEGIN { if (b == "" || t < b) b = t; print b }')
    run=$((run + 1))
  done
  echo "$best"
}

# shine_peer_input: for the comparisons with Debian's shineenc; installs it
# when it is missing and writes their common input, a 60-second stereo
# 44.1 kHz signal, to $work/in.wav.
shine_peer_input() {
  command -v shineenc >/dev/null || scripts/install-deps.sh
  "$bench"/bench/korb_signal 60 "$work/in.wav"
}
