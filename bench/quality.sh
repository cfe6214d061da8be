#!/bin/sh
# Sound quality of korb with the given options on the tuning set: each item is
# encoded, decoded with korb --decode and graded by PEAQ (odg.py, the basic
# version's Objective Difference Grade: 0 transparent, -4 very annoying).
# Prints the grade and bitrate (stream size over duration) of each item, and
# their means. The items run in parallel, one per processor.
#   [TUNING_SET=DIR] [KORB_TOOLS=DIR] [PEAQ_PLUGIN_DIR=DIR] bench/quality.sh [korb options...]
# TUNING_SET: the set's WAVE files (default build/tuning-set, built by
# bench/tuning_set.sh when missing). KORB_TOOLS: where odg.py and
# build-peaq.sh are (default ../shared/tools beside the source tree).
# PEAQ_PLUGIN_DIR: the folder build-peaq.sh printed (default
# /opt/peaq/lib/gstreamer-1.0).
set -e
caller=$(pwd)
cd "$(dirname "$0")/.."
# A relative folder in the environment is taken from where the script was called.
from_caller() { case $1 in /*) echo "$1" ;; *) echo "$caller/$1" ;; esac; }
tools=../shared/tools
[ -z "$KORB_TOOLS" ] || tools=$(from_caller "$KORB_TOOLS")
if [ ! -x "$tools/odg.py" ]; then
  echo "bench/quality.sh: no odg.py in $tools; set KORB_TOOLS to the folder of odg.py and build-peaq.sh" >&2
  exit 1
fi
tools=$(cd "$tools" && pwd)
PEAQ_PLUGIN_DIR=$(from_caller "${PEAQ_PLUGIN_DIR:-/opt/peaq/lib/gstreamer-1.0}")
export PEAQ_PLUGIN_DIR
if [ ! -f "$PEAQ_PLUGIN_DIR/libgstpeaq.so" ]; then
  echo "bench/quality.sh: PEAQ is not built (no libgstpeaq.so in $PEAQ_PLUGIN_DIR)." >&2
  echo "Build it with $tools/build-peaq.sh /opt/peaq (as root, it installs its build packages);" >&2
  echo "built elsewhere, export PEAQ_PLUGIN_DIR as the folder it printed." >&2
  exit 1
fi
for module in numpy scipy; do
  /usr/bin/python3 -c "import $module" 2>/dev/null || scripts/install-deps.sh quality
done
command -v gst-launch-1.0 >/dev/null || scripts/install-deps.sh quality

set_dir=build/tuning-set
[ -z "$TUNING_SET" ] || set_dir=$(from_caller "$TUNING_SET")
[ -n "$(ls "$set_dir"/*.wav 2>/dev/null)" ] || bench/tuning_set.sh "$set_dir" >&2
set_dir=$(cd "$set_dir" && pwd)
. bench/common.sh
korb=$(pwd)/$bench/korb

# One item: ITEM korb options... -> "NAME GRADE KBPS" in $work/NAME.result,
# or its errors in $work/NAME.error.
ls "$set_dir"/*.wav | xargs -P "$(nproc)" -I{} sh -c '
  in=$1 korb=$2 tools=$3 work=$4
  shift 4
  name=$(basename "$in" .wav)
  fail() { cat "$work/$name.log" >"$work/$name.error"; exit 0; }
  "$korb" --quiet "$@" "$in" "$work/$name.mp3" >"$work/$name.log" 2>&1 || fail
  "$korb" --quiet --decode "$work/$name.mp3" "$work/$name.dec.wav" >"$work/$name.log" 2>&1 || fail
  grade=$("$tools/odg.py" "$in" "$work/$name.dec.wav" 2>"$work/$name.log") || { echo "$grade" >>"$work/$name.log"; fail; }
  # Duration from the WAVE header: the data after 44 bytes over the byte rate (at 28).
  byte_rate=$(od -An -tu4 -j28 -N4 "$in" | tr -d " ")
  bytes=$(wc -c <"$work/$name.mp3")
  wav_bytes=$(wc -c <"$in")
  echo "$name ${grade% *} $(awk -v b="$bytes" -v w="$wav_bytes" -v r="$byte_rate" "BEGIN { printf \"%.1f\", b * 8 / ((w - 44) / r) / 1000 }")" >"$work/$name.result"
  rm -f "$work/$name.mp3" "$work/$name.dec.wav"
' sh {} "$korb" "$tools" "$work" "$@"

failed=$(ls "$work"/*.error 2>/dev/null | wc -l)
if [ "$failed" -gt 0 ]; then
  first=$(ls "$work"/*.error | head -n 1)
  cat "$first" >&2
  echo "bench/quality.sh: $failed items failed, the first $(basename "$first" .error) as above" >&2
  exit 1
fi
cat "$work"/*.result | sort | awk -v options="$*" '
  BEGIN { printf "korb %s\n%-16s %7s %8s\n", options == "" ? "(default)" : options, "item", "ODG", "kbps" }
  { printf "%-16s %7.3f %8.1f\n", $1, $2, $3; grade += $2; kbps += $3 }
  END { printf "%-16s %7.3f %8.1f   (%d items)\n", "mean", grade / NR, kbps / NR, NR }'
