#!/bin/sh
# Builds the sound-quality tuning set in OUTDIR as 16-bit WAVE files of 15 s:
# the generated items of korb_tuning_signal (tones, sweep, harmonic series,
# transients, speech-like voice, applause) and excerpts of music and speech that
# Debian packages ship as Ogg Vorbis (installed by scripts/install-deps.sh
# quality). Nothing of it is kept in the repository.
#   bench/tuning_set.sh OUTDIR
set -e
if [ $# -ne 1 ]; then
  echo "usage: bench/tuning_set.sh OUTDIR" >&2
  exit 1
fi
mkdir -p "$1"
out=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
. bench/common.sh
seconds=15

for name in $("$bench"/bench/korb_tuning_signal --list | cut -f1); do
  "$bench"/bench/korb_tuning_signal "$name" "$seconds" "$out/$name.wav"
done

# NAME FILE START: the excerpt of the packaged file from START seconds on.
# Chosen for their spread: orchestral and synthesised game scores, metal with
# dense guitars, wide stereo, bright and dark mixes, and a spoken line.
drascula=/usr/share/scummvm/drascula/audio
fof=/usr/share/games/fretsonfire/data/songs
colobot=/usr/share/games/colobot/music
cat >"$work/music" <<EOF
drascula-1 $drascula/track1.ogg 40
drascula-5 $drascula/track5.ogg 40
drascula-14 $drascula/track14.ogg 40
armygeddon $fof/muldjord/armygeddon/song.ogg 40
feelings $fof/sectoid/Feelings/song.ogg 40
war-of-freedom $fof/sectoid/War of freedom/song.ogg 40
constructive $colobot/Constructive.ogg 40
hv2 $colobot/Hv2.ogg 40
quite $colobot/Quite.ogg 40
music012 $colobot/music012.ogg 40
speech-nl /usr/share/games/fillets-ng/sound/computer/nl/poc-v-vyresil.ogg 0
EOF
missing=""
while read -r name rest; do
  file=${rest% *}
  [ -f "$file" ] || missing=yes
done <"$work/music"
[ -z "$missing" ] || scripts/install-deps.sh quality

while read -r name rest; do
  file=${rest% *}
  start=${rest##* }
  # The spoken line is 14 s long.
  length=$seconds
  [ "$name" != speech-nl ] || length=13
  "$bench"/bench/korb_excerpt "$file" "$start" "$length" "$out/$name.wav"
done <"$work/music"
echo "$(ls "$out"/*.wav | wc -l) items in $out"
