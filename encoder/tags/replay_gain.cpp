// ReplayGain 2.0 values from the gated loudness of a track or an album, and
// their encoder tag and tag text forms.
#include "tags/replay_gain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/numeric.h"

namespace korb {

namespace {

constexpr double RELATIVE_GATE_LU = -10.0;

double lufs_of(double mean_energy) { return -0.691 + 10.0 * std::log10(mean_energy); }

// The blocks of every bin whose mean energy reaches the relative gate. The
// bins hold sums, so the loudness is exact but for the blocks within 0.1 LU
// of the gate, which go in or out together with their bin.
double gated_energy_mean(const std::vector<const TrackLoudness*>& tracks) {
    double energy = 0, blocks = 0;
    for (const TrackLoudness* t : tracks)
        for (int i = 0; i < LOUDNESS_BINS && i < static_cast<int>(t->bin_blocks.size()); ++i) {
            energy += t->bin_energy[i];
            blocks += static_cast<double>(t->bin_blocks[i]);
        }
    if (blocks <= 0) return 0;
    const double gate = energy / blocks * std::pow(10.0, RELATIVE_GATE_LU / 10.0);
    double gated = 0, counted = 0;
    for (int i = 0; i < LOUDNESS_BINS; ++i) {
        double bin_energy = 0, bin_blocks = 0;
        for (const TrackLoudness* t : tracks) {
            if (i >= static_cast<int>(t->bin_blocks.size())) continue;
            bin_energy += t->bin_energy[i];
            bin_blocks += static_cast<double>(t->bin_blocks[i]);
        }
        if (bin_blocks > 0 && bin_energy / bin_blocks >= gate) {
            gated += bin_energy;
            counted += bin_blocks;
        }
    }
    return counted > 0 ? gated / counted : 0;
}

double loudness_of(const std::vector<const TrackLoudness*>& tracks) {
    const double mean = gated_energy_mean(tracks);
    return mean > 0 ? lufs_of(mean) : -HUGE_VAL;
}

}  // namespace

double gated_loudness_lufs(const TrackLoudness& loudness) { return loudness_of({&loudness}); }

ReplayGain track_replay_gain(const TrackLoudness& track) {
    ReplayGain gain;
    const double lufs = gated_loudness_lufs(track);
    if (!std::isfinite(lufs)) return gain;
    gain.track_known = true;
    gain.track_gain_db = REPLAY_GAIN_REFERENCE_LUFS - lufs;
    gain.track_peak = track.peak;
    return gain;
}

ReplayGain album_replay_gain(const std::vector<TrackLoudness>& tracks) {
    ReplayGain gain;
    std::vector<const TrackLoudness*> all;
    double peak = 0;
    for (const TrackLoudness& t : tracks) {
        all.push_back(&t);
        peak = std::max(peak, t.peak);
    }
    const double lufs = loudness_of(all);
    if (!std::isfinite(lufs)) return gain;
    gain.album_known = true;
    gain.album_gain_db = REPLAY_GAIN_REFERENCE_LUFS - lufs;
    gain.album_peak = peak;
    return gain;
}

uint16_t replay_gain_field(int name_code, double gain_db) {
    const int tenths = std::min(std::abs(round_even(gain_db * 10.0)), 511);
    const int sign = gain_db < 0 && tenths != 0 ? 1 : 0;
    return static_cast<uint16_t>((name_code & 7) << 13 | (REPLAY_GAIN_SET_AUTOMATICALLY & 7) << 10 | sign << 9 |
                                 tenths);
}

std::string replay_gain_text(double gain_db) {
    char text[REPLAY_GAIN_VALUE_BYTES + 1];
    std::snprintf(text, sizeof text, "%.2f dB", std::clamp(gain_db, -99.99, 99.99));
    return text;
}

std::string replay_peak_text(double peak) {
    char text[REPLAY_GAIN_VALUE_BYTES + 1];
    std::snprintf(text, sizeof text, "%.6f", std::clamp(peak, 0.0, 99999.0));
    return text;
}

}  // namespace korb
