#!/bin/sh
# Builds the fuzz target of the Monkey's Audio decoder with clang++ and runs it
# on one core: scripts/fuzz-ape.sh [seconds]   (default 300)
# The seeds are small files that jmac makes (version 3990) and those in
# fuzz/seeds (older versions); inputs that crash the decoder are written to
# build/fuzz/crashes/.
set -e
cd "$(dirname "$0")/.."
seconds=${1:-300}
CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORB_FUZZ=ON \
  -DKORB_TESTS=OFF >/dev/null
cmake --build build/fuzz --target ape_decoder_fuzz
seeds=build/fuzz/ape-seeds
corpus=build/fuzz/ape-corpus
mkdir -p "$seeds" "$corpus" build/fuzz/crashes
if [ -z "$(ls -A "$seeds")" ]; then
  python3 - "$seeds" <<'PY'
import math, struct, sys
for channels in (1, 2):
    for bits in (8, 16, 24):
        frames = 3000
        data = bytearray()
        for n in range(frames):
            for c in range(channels):
                v = int(math.sin(n * (0.01 + 0.003 * c)) * (2 ** (bits - 2))) + (n * 7919 % 97) - 48
                data += struct.pack('<B', (v + 128) & 255) if bits == 8 else struct.pack('<i', v)[: bits // 8]
        align = channels * bits // 8
        header = b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' + struct.pack(
            '<IHHIIHH', 16, 1, channels, 44100, 44100 * align, align, bits) + b'data' + struct.pack('<I', len(data))
        open(f'{sys.argv[1]}/s{channels}x{bits}.wav', 'wb').write(header + data)
PY
  for wav in "$seeds"/*.wav; do
    for level in 1 2 3 4 5; do jmac "c$level" "$wav" "${wav%.wav}.c$level.ape" >/dev/null 2>&1; done
    rm "$wav"
  done
fi
build/fuzz/fuzz/ape_decoder_fuzz -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -artifact_prefix=build/fuzz/crashes/ "$corpus" "$seeds" fuzz/seeds
