// Writes one generated item of the sound-quality tuning set as a 16-bit WAVE
// file: korb_tuning_signal NAME SECONDS OUT.wav; --list names them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tuning_signals.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const auto& s : korb::test::tuning_signals())
            std::printf("%s\t%s (%d Hz, %d channel%s)\n", s.name, s.what, s.rate, s.channels, s.channels > 1 ? "s" : "");
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s NAME SECONDS OUT.wav | --list\n", argv[0]);
        return 1;
    }
    double seconds = std::atof(argv[2]);
    if (!(seconds > 0 && seconds <= 600)) {
        std::fprintf(stderr, "%s: seconds must be between 0 and 600\n", argv[0]);
        return 1;
    }
    korb::test::Pcm pcm;
    if (!korb::test::make_tuning_signal(argv[1], seconds, pcm)) {
        std::fprintf(stderr, "%s: no item named \"%s\" (see --list)\n", argv[0], argv[1]);
        return 1;
    }
    korb::test::write_wav(argv[3], pcm);
    return 0;
}
