#!/bin/sh
# Whole-process time of korb --decode against a small program of our own that
# decodes the same file with libmpg123 in-process (bench/mpg123_decode.cpp),
# both writing a 16-bit WAVE file. The input is a 60-second stereo 44.1 kHz
# MP3 that korb encodes first. Prints each time (the best of five runs) and
# the ratio korb/libmpg123.
#   bench/korb_decode_vs_mpg123.sh
set -e
cd "$(dirname "$0")/.."
. bench/common.sh
"$bench"/bench/korb_signal 60 "$work/in.wav"
"$bench"/korb --silent -b 128 "$work/in.wav" "$work/in.mp3" 2>/dev/null

korb_time=$(best_time 5 "$bench"/korb --decode "$work/in.mp3" "$work/korb.wav")
peer_time=$(best_time 5 "$bench"/bench/mpg123_decode "$work/in.mp3" "$work/peer.wav")
printf 'korb --decode: %.3f s\n' "$korb_time"
printf 'libmpg123 in-process: %.3f s\n' "$peer_time"
awk -v k="$korb_time" -v p="$peer_time" 'BEGIN { printf "ratio korb/libmpg123: %.2f\n", k / p }'
