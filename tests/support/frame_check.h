// Random frames for the tests of the rate-control frame loops, and the checks
// that what a loop leaves fits the stream's fields, budget and reservoir.
#pragma once
#include <array>
#include <random>
#include <vector>

#include "quantize/frame_records.h"
#include "state.h"

namespace korb::test {

// The frame driver's inputs to a rate-control loop.
struct FrameInput {
    std::array<std::array<double, 2>, 2> pe{};
    std::array<double, 2> ms_energy_ratio{};
    FrameSpectrum xr{};
    FramePsyRatio ratio{};
};

// Random-ish spectra: noise under a decaying envelope with a few tones, at
// loud, moderate, quiet or zero level, sometimes band-limited.
void make_frame(std::mt19937& rng, const EncoderState& st, FrameInput& in);

// Every value the side information carries fits its field, and the scalefactors fit their slen.
void expect_fields_fit(const EncoderState& st, const GranuleInfo& gi, const ScaleFactors& sf);

// A variable- or average-bitrate frame loop.
using RateLoop = void (*)(const Configuration& cfg, CodingState& st, const std::array<std::array<double, 2>, 2>& pe,
                          const std::array<double, 2>& ms_energy_ratio, FrameSpectrum& xr, const FramePsyRatio& ratio,
                          FrameQuantized& ix, FrameScalefactors& scalefactors);

// Codes random frames of every block type, left/right and mid/side, with the
// loop and checks each: its bitrate index within 1..vbr_max_index, the fields,
// the bits the stream will carry, the signs, the budget of the chosen bitrate
// and the reservoir as the bitstream writer keeps it. Returns the bitrate
// index of every frame.
std::vector<int> expect_loop_frames_fit(EncoderFlags& flags, RateLoop loop, unsigned seed, int frames);

}  // namespace korb::test
