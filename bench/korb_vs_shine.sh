#!/bin/sh
# Whole-process encode time of korb against Debian's shineenc on the same
# 60-second stereo 44.1 kHz input, in one run. The two encoders run by turns,
# ROUNDS times (default 7), so that a busy moment of a shared machine falls
# on both alike. Prints the best time of each, their ratio, and the median of
# the ratios of the rounds.
#   [ROUNDS=N] bench/korb_vs_shine.sh [korb options...]     (default: -b 128)
set -e
cd "$(dirname "$0")/.."
. bench/common.sh
shine_peer_input
[ $# -gt 0 ] || set -- -b 128
rounds=${ROUNDS:-7}

round=0
while [ "$round" -lt "$rounds" ]; do
  korb_time=$(run_time "$bench"/korb "$@" "$work/in.wav" "$work/korb.mp3") || exit 1
  shine_time=$(run_time shineenc -q -b 128 "$work/in.wav" "$work/shine.mp3") || exit 1
  echo "$korb_time $shine_time" >>"$work/rounds"
  round=$((round + 1))
done

awk -v options="$*" '
  { korb[NR] = $1; shine[NR] = $2; ratio[NR] = $1 / $2 }
  END {
    best_korb = korb[1]; best_shine = shine[1]
    for (i = 2; i <= NR; i++) {
      if (korb[i] < best_korb) best_korb = korb[i]
      if (shine[i] < best_shine) best_shine = shine[i]
    }
    for (i = 1; i <= NR; i++)  # sorts the ratios
      for (j = i + 1; j <= NR; j++)
        if (ratio[j] < ratio[i]) { t = ratio[i]; ratio[i] = ratio[j]; ratio[j] = t }
    median = NR % 2 ? ratio[(NR + 1) / 2] : (ratio[NR / 2] + ratio[NR / 2 + 1]) / 2
    printf "korb %s: %.3f s (best of %d)\n", options, best_korb, NR
    printf "shineenc -b 128: %.3f s (best of %d)\n", best_shine, NR
    printf "ratio korb/shine: %.2f (best times), %.2f (median of the rounds)\n", best_korb / best_shine, median
  }' "$work/rounds"
