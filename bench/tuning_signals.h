// The generated items of the sound-quality tuning set: each stresses one side
// of the encoder (tonal peaks, a moving tone, harmonic series, transients,
// speech, dense noise).
#pragma once
#include <string>
#include <vector>

#include "signals.h"

namespace korb::test {

struct TuningSignal {
    const char* name;
    const char* what;  // a short description, for the listing
    int rate;
    int channels;
};

// All generated items, in the order the set lists them.
std::vector<TuningSignal> tuning_signals();

// The item of that name, seconds long; false when there is no such item.
bool make_tuning_signal(const std::string& name, double seconds, Pcm& out);

}  // namespace korb::test
