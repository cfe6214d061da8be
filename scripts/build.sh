#!/bin/sh
# Configures and builds KORB: scripts/build.sh BUILD_DIR [cmake options...]
set -e
cd "$(dirname "$0")/.."
dir="$1"
shift
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir"
