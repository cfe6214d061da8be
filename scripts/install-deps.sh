#!/bin/sh
# Installs what KORB needs to build and test, from Debian's packages only.
set -e
packages="build-essential cmake ninja-build pkg-config libgtest-dev libmpg123-dev libmad0-dev shineenc python3-mutagen"
packages="$packages groff-base man-db"  # rendering and checking the manual page
packages="$packages mp3val"  # checking the VBR header of finished streams
packages="$packages libtwolame-dev"  # layer II fixtures (the library only)
packages="$packages libflac-dev libvorbis-dev"  # FLAC and Ogg Vorbis inputs
packages="$packages eyed3"  # tag checks by a second reader
packages="$packages libjmac-java default-jre-headless"  # jmac makes the Monkey's Audio test files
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
