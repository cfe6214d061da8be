// Sample-rate conversion of the intake, and the input gains.
#pragma once
#include "korb.h"

namespace korb {

struct Configuration;
struct IntakeState;

// Quantities of the converter, derived from the configured rates.
struct ResamplePlan {
    int sets = 1;           // fractional offsets per half sample; 2 * sets + 1 coefficient sets
    int integer_ratio = 0;  // 1 when input/output rate is an integer
    double cutoff = 1.0;    // of the windowed sinc, as a fraction of the input Nyquist frequency
    int filter_length = 31; // the filter has filter_length + 1 taps
};

ResamplePlan resample_plan(const EncoderFlags& flags, const Configuration& config);

// Takes samples of in[0] (and in[1] with two coded channels) into the frame
// buffer after its buffered_samples, resampling when the rates differ, and
// applies the input gains to what it produced. At most samples_per_frame
// samples are produced, and never more than the frame buffer has room for.
// consumed: input samples used per channel; produced: samples appended per
// channel. buffered_samples is left to the caller.
void take_in_samples(const EncoderFlags& flags, const Configuration& config, IntakeState& intake,
                     const float* const in[2], int count, int& consumed, int& produced);

// Converts up to wanted output samples of channel ch from count input
// samples; the intake keeps the time position and the last input samples of
// the channel, so consecutive blocks form one continuous stream. Returns the
// outputs produced; consumed receives the input samples used up.
int resample_block(const EncoderFlags& flags, const Configuration& config, IntakeState& intake, float* out, int wanted,
                   const float* in, int count, int& consumed, int ch);

}  // namespace korb
