#!/bin/sh
# Encodes a short generated signal in every rate-control mode, with the
# analysis on a second thread and on one thread, with a reference korb and
# with the korb of this tree, and says per case whether the streams are the
# same byte for byte; the exit status is 1 when one differs.
#   bench/compare_modes.sh REFERENCE_KORB [SECONDS]
# The one-thread runs are pinned to one processor, and preload build/bench's
# one_processor library, which makes a korb that counts the machine's
# processors rather than its allowed ones see one processor too.
set -e
[ $# -ge 1 ] || { echo "usage: $0 REFERENCE_KORB [SECONDS]" >&2; exit 2; }
reference=$(realpath "$1")
seconds=${2:-8}
# The cue sheet's last track starts at 5.1 s.
[ "$seconds" -ge 6 ] || { echo "$0: SECONDS must be 6 or more" >&2; exit 2; }
cd "$(dirname "$0")/.."
. bench/common.sh
new=$(realpath "$bench/korb")
one=$(realpath "$bench/bench/libone_processor.so")
"$bench"/bench/korb_signal "$seconds" "$work/in.wav"
"$bench"/bench/korb_signal 3 "$work/a.wav"
"$bench"/bench/korb_signal 2 "$work/b.wav"
"$bench"/bench/korb_signal 4 "$work/c.wav"
cat >"$work/in.cue" <<CUE
FILE "in.wav" WAVE
  TRACK 01 AUDIO
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    INDEX 01 00:02:40
  TRACK 03 AUDIO
    INDEX 01 00:05:10
CUE

# name | options (the input and output follow, except for the nogap and cuesheet cases)
cases='V0-old|-V 0 --vbr-old
V0-new|-V 0 --vbr-new
V2-old|-V 2 --vbr-old
V2-new|-V 2 --vbr-new
V5-old|-V 5 --vbr-old
V5-new|-V 5 --vbr-new
V9-old|-V 9 --vbr-old
V9-new|-V 9 --vbr-new
preset-standard|--preset standard
preset-extreme|--preset extreme
preset-insane|--preset insane
preset-fast-standard|--preset fast standard
q0-b192|-q 0 -b 192
b32-mono|-b 32 -m m
resample16-b24|--resample 16 -b 24
abr160|--abr 160
h|-h
nogap|-V 2 --nogap
cuesheet-gapless|-V 2 --gapless'

# run KORB THREADS NAME OPTIONS: the outputs of one case in $work/NAME.THREADS.KORB/
run() {
  korb=$1 threads=$2 name=$3
  shift 3
  dir="$work/$name.$threads.$(basename "$(dirname "$korb")")$korb_tag"
  mkdir -p "$dir"
  preload="" pin=""
  [ "$threads" = 1 ] && preload=$one pin="taskset -c 0"
  case $name in
    nogap)
      cp "$work/a.wav" "$work/b.wav" "$work/c.wav" "$dir/"
      (cd "$dir" && LD_PRELOAD=$preload $pin "$korb" "$@" a.wav b.wav c.wav) ;;
    cuesheet-*)
      cp "$work/in.wav" "$work/in.cue" "$dir/"
      opt=$(echo "$@" | sed 's/ --gapless$//')
      # shellcheck disable=SC2086 # the options are words
      (cd "$dir" && LD_PRELOAD=$preload $pin "$korb" $opt CUESHEET in.cue track --gapless) ;;
    *)
      LD_PRELOAD=$preload $pin "$korb" "$@" "$work/in.wav" "$dir/out.mp3" ;;
  esac >/dev/null 2>&1
  (cd "$dir" && rm -f ./*.wav ./*.cue && sha256sum ./* | sort -k2)
}

bad=0
echo "$cases" | {
  while IFS='|' read -r name options; do
    for threads in 1 2; do
      # shellcheck disable=SC2086 # the options are words
      a=$(korb_tag=.ref run "$reference" "$threads" "$name" $options)
      # shellcheck disable=SC2086
      b=$(korb_tag=.new run "$new" "$threads" "$name" $options)
      if [ -n "$a" ] && [ "$a" = "$b" ]; then
        printf '%-22s %s thread(s)  byte-identical (%d file(s))\n' "$name" "$threads" "$(echo "$a" | wc -l)"
      else
        printf '%-22s %s thread(s)  DIFFERS\n' "$name" "$threads"
        bad=1
      fi
    done
  done
  exit $bad
}
