#!/bin/sh
# Decoding speed of KORB's Monkey's Audio decoder: a 60-second stereo 44.1 kHz
# 16-bit file, encoded by jmac at each level, decoded on one core. Prints the
# best of three whole-process times per level and the real-time factor.
#   bench/ape_decode.sh [core]     (default: core 0)
set -e
cd "$(dirname "$0")/.."
core=${1:-0}
command -v jmac >/dev/null || scripts/install-deps.sh
. bench/common.sh
"$bench"/bench/korb_signal 60 "$work/in.wav"

for level in 1 2 3 4 5; do
  jmac "c$level" "$work/in.wav" "$work/c$level.ape" >/dev/null 2>&1
  t=$(best_time 3 taskset -c "$core" "$bench"/bench/korb_ape_decode "$work/c$level.ape")
  awk -v l="$level" -v t="$t" 'BEGIN {
    split("fast normal high extra-high insane", name, " ")
    printf "c%d %-10s %.3f s  %6.1fx real time\n", l, name[l], t, 60 / t }'
done
