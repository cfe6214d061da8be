#!/bin/sh
# Whole-process time of a cuesheet run that cuts a generated five-minute
# image into 10 tracks, one track at a time (--jobs 1) and four at a time
# (--jobs 4), in one run. Prints each time (the best of three runs), the
# ratio, and whether the two runs wrote the same bytes.
#   bench/cuesheet_jobs.sh [korb options...]     (default: -V 2)
set -e
cd "$(dirname "$0")/.."
. bench/common.sh
"$bench"/bench/korb_signal 300 "$work/CD.wav"
{
  echo 'FILE "CD.wav" WAVE'
  for k in 1 2 3 4 5 6 7 8 9 10; do
    printf 'TRACK %02d AUDIO\n  INDEX 01 %02d:%02d:00\n' "$k" $(((k - 1) * 30 / 60)) $(((k - 1) * 30 % 60))
  done
} >"$work/cd.cue"
[ $# -gt 0 ] || set -- -V 2
mkdir "$work/one" "$work/four"

one=$(best_time 3 "$bench"/korb "$@" CUESHEET "$work/cd.cue" "$work/one/t" --jobs 1)
four=$(best_time 3 "$bench"/korb "$@" CUESHEET "$work/cd.cue" "$work/four/t" --jobs 4)
printf 'korb %s, 10 tracks, --jobs 1: %.3f s\n' "$*" "$one"
printf 'korb %s, 10 tracks, --jobs 4: %.3f s\n' "$*" "$four"
awk -v a="$four" -v b="$one" 'BEGIN { printf "ratio jobs 4/jobs 1: %.2f\n", a / b }'
if diff -r "$work/one" "$work/four" >/dev/null; then echo "outputs identical"; else echo "outputs differ"; exit 1; fi
