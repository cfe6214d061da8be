#!/bin/sh
# Decoding speed of KORB's Monkey's Audio decoder: a 60-second stereo 44.1 kHz
# 16-bit file, encoded by jmac at each level, decoded on one core. Prints the
# best of three whole-process times per level and the real-time factor.
#   bench/ape_decode.sh [core]     (default: core 0)
set -e
cd "$(dirname "$0")/.."
core=${1:-0}
command -v jmac >/dev/null || scripts/install-deps.sh
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DKORB_TESTS=OFF >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/release/bench/korb_signal 60 "$work/in.wav"

best_time() {
  best=""
  for run in 1 2 3; do
    start=$(date +%s.%N)
    taskset -c "$core" "$@" >/dev/null
    end=$(date +%s.%N)
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; if (b == "" || t < b) b = t; print b }')
  done
  echo "$best"
}

for level in 1 2 3 4 5; do
  jmac "c$level" "$work/in.wav" "$work/c$level.ape" >/dev/null 2>&1
  t=$(best_time build/release/bench/korb_ape_decode "$work/c$level.ape")
  awk -v l="$level" -v t="$t" 'BEGIN {
    split("fast normal high extra-high insane", name, " ")
    printf "c%d %-10s %.3f s  %6.1fx real time\n", l, name[l], t, 60 / t }'
done
