#!/bin/sh
# Whole-process encode time of korb against Debian's shineenc on the same
# 60-second stereo 44.1 kHz input, in one run. Prints each time (the best of
# three runs) and the ratio korb/shine.
#   bench/korb_vs_shine.sh [korb options...]     (default: -b 128)
set -e
cd "$(dirname "$0")/.."
command -v shineenc >/dev/null || scripts/install-deps.sh
. bench/common.sh
"$bench"/bench/korb_signal 60 "$work/in.wav"
[ $# -gt 0 ] || set -- -b 128

korb_time=$(best_time 3 "$bench"/korb "$@" "$work/in.wav" "$work/korb.mp3")
shine_time=$(best_time 3 shineenc -q -b 128 "$work/in.wav" "$work/shine.mp3")
printf 'korb %s: %.3f s\n' "$*" "$korb_time"
printf 'shineenc -b 128: %.3f s\n' "$shine_time"
awk -v k="$korb_time" -v s="$shine_time" 'BEGIN { printf "ratio korb/shine: %.2f\n", k / s }'
