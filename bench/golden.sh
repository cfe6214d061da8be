#!/bin/sh
# The golden set: the benchmark's signals encoded at a few settings, with the
# stream's SHA-256, its size and its decoded signal-to-noise ratio.
#   bench/golden.sh OUT.txt [REFERENCE.txt]
# Writes the set of the current tree to OUT.txt. With a reference (an earlier
# OUT.txt) it compares case by case: a stream is byte-identical, or else its
# SNR and size must move by less than 0.1 dB and 0.5 %; the exit status is 1
# when a case moves further.
set -e
[ $# -ge 1 ] || { echo "usage: $0 OUT.txt [REFERENCE.txt]" >&2; exit 2; }
out=$(realpath "$1")
reference=""
[ $# -ge 2 ] && reference=$(realpath "$2")
cd "$(dirname "$0")/.."
build=build/golden
scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=Release -DKORB_TESTS=OFF >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/korb_signal" 60 "$work/in44.wav"
"$build/bench/korb_signal" 60 "$work/in22.wav" 22050

# name | input | options
cases='default|in44|
h|in44|-h
V2|in44|-V 2
preset-standard|in44|--preset standard
preset-fast-standard|in44|--preset fast standard
abr160|in44|--abr 160
mono22|in22|-m m'

echo "$cases" | {
  while IFS='|' read -r name input options; do
    # shellcheck disable=SC2086 # the options are words
    "$build/korb" $options "$work/$input.wav" "$work/$name.mp3" >/dev/null 2>&1 &
  done
  wait
}

: >"$out"
echo "$cases" | while IFS='|' read -r name input options; do
  hash=$(sha256sum "$work/$name.mp3" | cut -c1-16)
  bytes=$(wc -c <"$work/$name.mp3")
  snr=$("$build/bench/korb_snr" "$work/$input.wav" "$work/$name.mp3")
  printf '%s %s %s %s\n' "$name" "$hash" "$bytes" "$snr" >>"$out"
done

if [ -z "$reference" ]; then
  cat "$out"
  exit 0
fi
awk 'NR == FNR { hash[$1] = $2; bytes[$1] = $3; snr[$1] = $4; next }
  {
    if (!($1 in hash)) { printf "%-16s not in the reference\n", $1; bad = 1; next }
    if ($2 == hash[$1]) { printf "%-16s byte-identical\n", $1; next }
    dsnr = $4 - snr[$1]; dsize = 100 * ($3 - bytes[$1]) / bytes[$1]
    within = (dsnr < 0.1 && dsnr > -0.1 && dsize < 0.5 && dsize > -0.5)
    printf "%-16s differs: SNR %.4f -> %.4f dB (%+.4f), size %d -> %d (%+.3f %%)%s\n",
      $1, snr[$1], $4, dsnr, bytes[$1], $3, dsize, within ? "" : "  OUT OF BOUNDS"
    if (!within) bad = 1
  }
  END { exit bad }' "$reference" "$out"
