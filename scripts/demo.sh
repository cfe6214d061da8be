#!/bin/sh
# Installs the dependencies, builds KORB and encodes a short generated sound.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DKORB_TESTS=OFF
build/release/bench/korb_signal 10 build/release/demo.wav
build/release/korb build/release/demo.wav build/release/demo.mp3
ls -l build/release/demo.mp3
echo "The program is build/release/korb; for the README's examples: export PATH=\"$PWD/build/release:\$PATH\""
