#!/bin/sh
# Builds the sound-quality tuning set in OUTDIR as 16-bit WAVE files of 13-15 s:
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

# NAME START LENGTH RATE FILE: the excerpt of the packaged file from START
# seconds on, LENGTH seconds long, at its own rate ("-") or brought up to RATE.
# Chosen for their spread: orchestral and synthesised game scores, metal with
# dense guitars, wide stereo, bright and dark mixes, and a spoken line (at
# 22.05 kHz in the package: at 44.1 kHz every bitrate can encode it).
drascula=/usr/share/scummvm/drascula/audio
fof=/usr/share/games/fretsonfire/data/songs
colobot=/usr/share/games/colobot/music
cat >"$work/music" <<EOF
drascula-1 40 $seconds - $drascula/track1.ogg
drascula-5 40 $seconds - $drascula/track5.ogg
drascula-14 40 $seconds - $drascula/track14.ogg
armygeddon 40 $seconds - $fof/muldjord/armygeddon/song.ogg
feelings 40 $seconds - $fof/sectoid/Feelings/song.ogg
war-of-freedom 40 $seconds - $fof/sectoid/War of freedom/song.ogg
constructive 40 $seconds - $colobot/Constructive.ogg
hv2 40 $seconds - $colobot/Hv2.ogg
quite 40 $seconds - $colobot/Quite.ogg
music012 40 $seconds - $colobot/music012.ogg
speech-nl 0 13 44100 /usr/share/games/fillets-ng/sound/computer/nl/poc-v-vyresil.ogg
EOF
missing=""
while read -r name start length rate file; do
  [ -f "$file" ] || missing=yes
done <"$work/music"
[ -z "$missing" ] || scripts/install-deps.sh quality

while read -r name start length rate file; do
  [ "$rate" != - ] || rate=""
  "$bench"/bench/korb_excerpt "$file" "$start" "$length" "$out/$name.wav" $rate
done <"$work/music"
echo "$(ls "$out"/*.wav | wc -l) items in $out"
