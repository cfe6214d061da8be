// Writes a music-like stereo test signal: korb_signal SECONDS OUT.wav [RATE]
#include <cstdio>
#include <cstdlib>

#include "signals.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SECONDS OUT.wav [RATE]\n", argv[0]);
        return 1;
    }
    double seconds = std::atof(argv[1]);
    // A missing rate falls back to 44100; atof and atoi return 0 for text that is not a number,
    // which the check below rejects.
    int rate = argc > 3 ? std::atoi(argv[3]) : 44100;
    if (seconds <= 0 || rate <= 0) {
        std::fprintf(stderr, "%s: seconds and rate must be positive\n", argv[0]);
        return 1;
    }
    // The frame count is truncated: 0.5 seconds at 11025 Hz gives 5512 frames.
    korb::test::write_wav(argv[2], korb::test::music_like(rate, 2, static_cast<size_t>(seconds * rate)));
    return 0;
}
