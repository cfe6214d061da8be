#!/bin/sh
# Installs what KORB needs to build and test, from Debian's packages only.
# With "quality", also what the sound-quality benchmark needs: the music of the
# tuning set (bench/tuning_set.sh) and what the PEAQ grader runs on.
#   scripts/install-deps.sh [quality]
set -e
packages="build-essential cmake ninja-build pkg-config libgtest-dev libmpg123-dev libmad0-dev shineenc python3-mutagen"
packages="$packages groff-base man-db"  # rendering and checking the manual page
packages="$packages mp3val"  # checking the VBR header of finished streams
packages="$packages libtwolame-dev"  # layer II fixtures (the library only)
packages="$packages libflac-dev libvorbis-dev"  # FLAC and Ogg Vorbis inputs
packages="$packages libebur128-dev"  # loudness measurement for ReplayGain
packages="$packages eyed3"  # tag checks by a second reader
packages="$packages libjmac-java default-jre-headless"  # jmac makes the Monkey's Audio test files
if [ "$1" = quality ]; then
  packages="$packages python3-numpy python3-scipy gstreamer1.0-tools gstreamer1.0-plugins-base"  # odg.py
  packages="$packages drascula-music fretsonfire-songs-muldjord fretsonfire-songs-sectoid"  # Ogg Vorbis music
  packages="$packages colobot-common-sounds fillets-ng-data-nl"  # more music, and spoken dialogue
elif [ $# -gt 0 ]; then
  echo "usage: scripts/install-deps.sh [quality]" >&2
  exit 1
fi
if [ "$(id -u)" -eq 0 ]; then
  as_root=""
else
  as_root="sudo"
fi
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $as_root apt-get update
  DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y --no-install-recommends $missing
fi
