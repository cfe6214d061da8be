// Sample-rate conversion with windowed-sinc filters, and the intake step that
// moves new samples into the frame buffer.
#include "intake/resample.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "configuration/configuration.h"
#include "intake/intake_state.h"

namespace korb {
namespace {

constexpr int MAX_SETS = 320;

// Input samples are rounded once into a stack buffer of this many, rather
// than at every filter tap that reads them.
constexpr int ROUNDED_CHUNK = 1024;

// Blackman-windowed sinc of length l centred at l/2, with the cutoff
// (fraction of the input Nyquist frequency) of the converter.
double sinc_window(double t, int l, double cutoff) {
    double w = M_PI * cutoff;
    double x = std::clamp(t / l, 0.0, 1.0);
    double x2 = x - 0.5;
    double b = 0.42 - 0.5 * std::cos(2 * M_PI * x) + 0.08 * std::cos(4 * M_PI * x);
    if (std::fabs(x2) < 1e-9) return w / M_PI;
    return b * std::sin(l * w * x2) / (M_PI * l * x2);
}

// Builds the coefficient sets and clears the channels' histories. The tables
// are built once; they are built again only when a later configuration needs
// a different shape, since indexing them with another shape would run past
// their ends.
void prepare_tables(IntakeState& intake, const ResamplePlan& plan) {
    const size_t taps = static_cast<size_t>(plan.filter_length) + 1;
    const size_t set_count = 2 * static_cast<size_t>(plan.sets) + 1;
    if (intake.resampler_ready && intake.resample_filters.size() == set_count &&
        intake.resample_filters[0].size() == taps)
        return;
    for (auto& history : intake.resample_history) history.assign(taps, 0.0f);
    intake.resample_filters.assign(set_count, std::vector<float>(taps, 0.0f));
    intake.resample_time = {0.0, 0.0};
    for (size_t j = 0; j < set_count; ++j) {
        double offset = (static_cast<double>(j) - plan.sets) / (2.0 * plan.sets);
        std::vector<double> c(taps);
        double sum = 0;
        for (size_t i = 0; i < taps; ++i) {
            c[i] = sinc_window(static_cast<double>(i) - offset, plan.filter_length, plan.cutoff);
            sum += c[i];
        }
        for (size_t i = 0; i < taps; ++i) intake.resample_filters[j][i] = static_cast<float>(c[i] / sum);
    }
    intake.resampler_ready = 1;
}

}  // namespace

ResamplePlan resample_plan(const EncoderFlags& flags, const Configuration& config) {
    ResamplePlan plan;
    if (flags.input_rate_hz > 0 && flags.output_rate_hz > 0)
        plan.sets = std::min(flags.output_rate_hz / std::gcd(flags.output_rate_hz, flags.input_rate_hz), MAX_SETS);
    double ratio = config.rate_ratio;
    plan.integer_ratio = std::fabs(ratio - std::floor(0.5 + ratio)) < 0.0001 ? 1 : 0;
    plan.cutoff = ratio > 1.0 ? 1.0 / ratio : 1.0;
    plan.filter_length = 31 + plan.integer_ratio;
    return plan;
}

int resample_block(const EncoderFlags& flags, const Configuration& config, IntakeState& intake, float* out, int wanted,
                   const float* in, int count, int& consumed, int ch) {
    consumed = 0;
    if (wanted <= 0 || ch < 0 || ch > 1) return 0;
    count = std::max(count, 0);
    const ResamplePlan plan = resample_plan(flags, config);
    prepare_tables(intake, plan);

    const int length = plan.filter_length;
    const int half = length / 2;
    const int window_size = length + 1;
    const float ratio = config.rate_ratio;
    const double time = intake.resample_time[ch];
    std::vector<float>& history = intake.resample_history[ch];
    // An even-length filter is centred on a sample, so its position is
    // rounded to the nearest sample; an odd one is centred between two, so
    // the position is floored. Either way the fractional offset stays within
    // half a sample and selects one of the 2 * sets + 1 coefficient sets.
    const double centre = length % 2 ? 0.0 : 0.5;
    const double odd_shift = 0.5 * (length % 2);

    // The converter works on whole 16-bit sample values: rounded[] holds the
    // inputs base..end - 1 rounded, negative indexes taken from the history.
    double rounded[ROUNDED_CHUNK];
    int rounded_base = 0, rounded_end = 0;
    int produced = 0;
    double j = 0;
    for (; produced < wanted; ++produced) {
        double position = static_cast<double>(static_cast<float>(produced) * ratio) - time;
        // Far before the history the window only sees zeros; the bound keeps the conversion defined.
        j = std::max(std::floor(position + centre), -2.0 * window_size);
        if (j + length - half >= count) break;
        double offset = position - (j + odd_shift);
        int set = static_cast<int>(std::clamp(std::floor(2 * offset * plan.sets + plan.sets + 0.5), 0.0,
                                              2.0 * plan.sets));
        const float* c = intake.resample_filters[set].data();
        const int first = static_cast<int>(j) - half;
        if (first < rounded_base || first + length >= rounded_end) {
            rounded_base = first;
            rounded_end = std::min(first + ROUNDED_CHUNK, count);
            for (int k = rounded_base; k < rounded_end; ++k) {
                float y = k >= 0 ? in[k] : k + window_size >= 0 ? history[k + window_size] : 0.0f;
                rounded[k - rounded_base] = std::nearbyint(y);
            }
        }
        const double* y = rounded + (first - rounded_base);
        // Four partial sums keep the additions from waiting on each other.
        double part[4] = {};
        int i = 0;
        for (; i + 3 <= length; i += 4)
            for (int p = 0; p < 4; ++p) part[p] += y[i + p] * c[i + p];
        double sum = (part[0] + part[1]) + (part[2] + part[3]);
        for (; i <= length; ++i) sum += y[i] * c[i];
        out[produced] = static_cast<float>(sum);
    }

    consumed = static_cast<int>(std::clamp(j + length - half, 0.0, static_cast<double>(count)));
    intake.resample_time[ch] = time + consumed - produced * static_cast<double>(ratio);
    if (consumed >= window_size) {
        std::copy(in + consumed - window_size, in + consumed, history.begin());
    } else {
        std::copy(history.begin() + consumed, history.end(), history.begin());
        std::copy(in, in + consumed, history.end() - consumed);
    }
    return produced;
}

void take_in_samples(const EncoderFlags& flags, const Configuration& config, IntakeState& intake,
                     const float* const in[2], int count, int& consumed, int& produced) {
    const int channels = std::clamp(config.coded_channels, 1, 2);
    const int start = std::clamp(intake.buffered_samples, 0, FRAME_BUFFER_SAMPLES);
    const int wanted = std::min(flags.samples_per_frame, FRAME_BUFFER_SAMPLES - start);
    count = std::max(count, 0);
    consumed = produced = 0;
    if (config.rate_ratio == 1.0f) {
        int n = std::max(std::min(count, wanted), 0);
        for (int ch = 0; ch < channels; ++ch) std::copy(in[ch], in[ch] + n, &frame_buffer(intake)[ch][start]);
        consumed = produced = n;
    } else {
        for (int ch = 0; ch < channels; ++ch)
            produced = resample_block(flags, config, intake, &frame_buffer(intake)[ch][start], wanted, in[ch], count,
                                      consumed, ch);
    }

    auto scale = [&](int ch, float gain) {
        if (gain == 0.0f || gain == 1.0f) return;
        float* p = &frame_buffer(intake)[ch][start];
        for (int i = 0; i < produced; ++i) p[i] *= gain;
    };
    for (int ch = 0; ch < channels; ++ch) scale(ch, flags.input_gain);
    scale(0, flags.input_gain_left);
    if (channels == 2) scale(1, flags.input_gain_right);
}

}  // namespace korb
