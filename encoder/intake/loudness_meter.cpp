// The intake's loudness meter: the K-weighting filter and the 400 ms windows
// of EBU R128 (libebur128), read at every 100 ms step, whose energies are
// summed into the bins of the track's measurement.
#include "intake/loudness_meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace korb {

namespace {

struct FilterDestroyer {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using Filter = std::unique_ptr<ebur128_state, FilterDestroyer>;

constexpr double FULL_SCALE = 32768.0;
constexpr double ABSOLUTE_GATE_LUFS = -70.0;
constexpr double BIN_LU = 0.1;
// The gating blocks are 400 ms long and start every 100 ms: the first is
// complete after four steps.
constexpr int STEPS_PER_BLOCK = 4;

}  // namespace

struct LoudnessMeter {
    int rate_hz = 0;
    int channels = 0;
    int step_frames = 0;      // samples per channel in 100 ms, as the filter counts them
    Filter filter;
    std::vector<float> step;  // the samples of the current step, interleaved
    int step_filled = 0;      // samples per channel in it
    int steps = 0;            // steps completed since the track started
    TrackLoudness track;
};

void LoudnessMeterDeleter::operator()(LoudnessMeter* meter) const { delete meter; }

namespace {

// A fresh track: a new filter (libebur128 has no reset) and empty bins. A
// mono stream plays on two loudspeakers, so its channel counts twice.
bool start_track(LoudnessMeter& m) {
    m.filter.reset(ebur128_init(static_cast<unsigned>(m.channels), static_cast<unsigned long>(m.rate_hz),
                                EBUR128_MODE_M | EBUR128_MODE_SAMPLE_PEAK));
    if (!m.filter) return false;
    if (m.channels == 1) ebur128_set_channel(m.filter.get(), 0, EBUR128_DUAL_MONO);
    m.step_filled = 0;
    m.steps = 0;
    m.track.bin_energy.assign(LOUDNESS_BINS, 0.0);
    m.track.bin_blocks.assign(LOUDNESS_BINS, 0);
    m.track.peak = 0;
    return true;
}

// The block that ends with this step: its energy into the bin of its
// loudness, when it passes the absolute gate.
void count_block(LoudnessMeter& m) {
    double lufs = 0;
    if (ebur128_loudness_momentary(m.filter.get(), &lufs) != EBUR128_SUCCESS) return;
    if (!(lufs >= ABSOLUTE_GATE_LUFS)) return;
    const int bin = std::min(static_cast<int>((lufs - ABSOLUTE_GATE_LUFS) / BIN_LU), LOUDNESS_BINS - 1);
    m.track.bin_energy[bin] += std::pow(10.0, (lufs + 0.691) / 10.0);
    m.track.bin_blocks[bin] += 1;
}

void feed_step(LoudnessMeter& m) {
    if (m.step_filled == 0) return;
    ebur128_add_frames_float(m.filter.get(), m.step.data(), static_cast<size_t>(m.step_filled));
    const bool whole = m.step_filled == m.step_frames;
    m.step_filled = 0;
    if (!whole) return;
    if (++m.steps >= STEPS_PER_BLOCK) count_block(m);
}

}  // namespace

LoudnessMeter* loudness_meter_new(int rate_hz, int channels) {
    std::unique_ptr<LoudnessMeter> m(new (std::nothrow) LoudnessMeter);
    if (!m || rate_hz <= 0 || channels < 1 || channels > 2) return nullptr;
    m->rate_hz = rate_hz;
    m->channels = channels;
    m->step_frames = (rate_hz + 5) / 10;
    m->step.assign(static_cast<size_t>(m->step_frames) * channels, 0.0f);
    if (!start_track(*m)) return nullptr;
    return m.release();
}

void loudness_measure(LoudnessMeter& m, const float* const channels[2], int count) {
    if (!m.filter) return;
    const float scale = static_cast<float>(1.0 / FULL_SCALE);
    int at = 0;
    while (at < count) {
        const int n = std::min(count - at, m.step_frames - m.step_filled);
        float* to = m.step.data() + static_cast<size_t>(m.step_filled) * m.channels;
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < m.channels; ++ch) to[i * m.channels + ch] = channels[ch][at + i] * scale;
        m.step_filled += n;
        at += n;
        if (m.step_filled == m.step_frames) feed_step(m);
    }
}

int loudness_take(LoudnessMeter& m, TrackLoudness& loudness) {
    if (!m.filter) return -2;
    // The samples of an unfinished step count for the peak only.
    feed_step(m);
    for (int ch = 0; ch < m.channels; ++ch) {
        double peak = 0;
        if (ebur128_sample_peak(m.filter.get(), static_cast<unsigned>(ch), &peak) == EBUR128_SUCCESS)
            m.track.peak = std::max(m.track.peak, peak);
    }
    loudness = std::move(m.track);
    m.track = TrackLoudness{};
    if (!start_track(m)) {
        m.filter.reset();
        return -2;
    }
    return 0;
}

}  // namespace korb
