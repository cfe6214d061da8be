/*
 * Makes test signals and feeds them to a psychoacoustic model one granule at a time, collecting
 * what each call returns. The model keeps its history in the encoder's analysis state, so granules
 * must be run in order on the same flags.
 */
#include "psy_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "state.h"

namespace korb::test {

// Each call starts 576 samples after the last; the extra 1024 cover what it reads beyond its
// start. Two granules need 2176 samples.
size_t length(int granules) { return 576 * granules + 1024; }

Signal tone(int granules, double amplitude) {
    Signal x(length(granules));
    for (size_t n = 0; n < x.size(); n++)
        x[n] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * (n % 48) / 48.0));
    return x;
}

Signal noise(int granules, double amplitude, uint32_t seed) {
    Signal x(length(granules));
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        // The shift keeps the upper 24 bits with their sign, and dividing by 2^23 brings them to
        // -1 up to just below 1.
        v = static_cast<float>(amplitude * (static_cast<int32_t>(seed) >> 8) / 8388608.0);
    }
    return x;
}

bool valid_transition(int from, int to) {
    switch (from) {
        case Normal: return to == Normal || to == Start;
        case Start: return to == Short;
        case Short: return to == Short || to == Stop;
        case Stop: return to == Normal || to == Start;
        default: return false;
    }
}

Returned call_model(PsyModel model, EncoderFlags& flags, const Signal& left, const Signal& right, int g) {
    Returned out;
    out.gr = g % flags.state->config.granules_per_frame;
    const float* r = right.empty() ? nullptr : right.data() + 576 * g;
    EXPECT_EQ(
        model(flags.state->config, flags.state->analysis, left.data() + 576 * g, r, out.gr, out.lr, out.ms, out.result),
        0);
    return out;
}

std::vector<Returned> run_model(PsyModel model, EncoderFlags& flags, const Signal& left, const Signal& right,
                                int granules) {
    std::vector<Returned> out;
    for (int g = 0; g < granules; g++) out.push_back(call_model(model, flags, left, right, g));
    return out;
}

}  // namespace korb::test
