// The polyphase lowpass and highpass: the transition edges are snapped to the
// subbands, and the filterbank applies the result as per-subband gains.
#include "intake/filters.h"

#include <cmath>

#include "common/messages.h"
#include "configuration/configuration.h"

namespace korb {
namespace {

constexpr int NO_FADE_FIRST = 999;

// The frequency the filters assign to subband b, as a fraction of the Nyquist
// frequency: subband 0 stands at 0, subband 31 at the Nyquist frequency.
double band_frequency(int b) { return b / 31.0; }

// Quarter-cosine gains across a transition band from lo to hi.
double lowpass_gain(double f, double lo, double hi) { return std::cos((f - lo) / (hi - lo) * M_PI / 2); }
double highpass_gain(double f, double lo, double hi) { return std::cos((hi - f) / (hi - lo) * M_PI / 2); }

void lowpass_setup(Configuration& config) {
    int first = NO_FADE_FIRST, last = -1;
    for (int b = 0; b < 32; ++b) {
        double f = band_frequency(b);
        config.lp_fade_gain[b] = 1.0;
        if (f >= config.lowpass_hi) {
            config.lp_fade_gain[b] = 0.0;
            if (b < config.top_band) config.top_band = b;
        } else if (f > config.lowpass_lo) {
            if (first == NO_FADE_FIRST) first = b;
            last = b;
            config.lp_fade_gain[b] = lowpass_gain(f, config.lowpass_lo, config.lowpass_hi);
        }
    }
    config.lowpass_lo = ((first != NO_FADE_FIRST ? first : config.top_band) - 0.75) / 31;
    config.lowpass_hi = config.top_band / 31.0;
    config.lp_fade_first = first;
    config.lp_fade_last = last;
    for (int b = first; b <= last; ++b)
        config.lp_fade_gain[b] = lowpass_gain(band_frequency(b), config.lowpass_lo, config.lowpass_hi);
}

void highpass_setup(Configuration& config) {
    int first = NO_FADE_FIRST, last = -1;
    for (int b = 0; b < 32; ++b) {
        double f = band_frequency(b);
        config.hp_fade_gain[b] = 1.0;
        if (f <= config.highpass_lo) {
            config.hp_fade_gain[b] = 0.0;
            if (b > config.bottom_band) config.bottom_band = b;
        } else if (f < config.highpass_hi) {
            if (first == NO_FADE_FIRST) first = b;
            last = b;
            config.hp_fade_gain[b] = highpass_gain(f, config.highpass_lo, config.highpass_hi);
        }
    }
    config.highpass_lo = config.bottom_band / 31.0;
    config.highpass_hi = ((last >= 0 ? last : config.bottom_band) + 0.75) / 31;
    config.hp_fade_first = first;
    config.hp_fade_last = last;
    for (int b = first; b <= last; ++b)
        config.hp_fade_gain[b] = highpass_gain(band_frequency(b), config.highpass_lo, config.highpass_hi);
}

}  // namespace

void filter_setup(EncoderFlags& flags, Configuration& config) {
    // Start from the open passband, so that a second set-up does not keep the
    // band limits of an earlier one.
    config.top_band = 32;
    config.bottom_band = -1;

    if (config.lowpass_lo > 0) {
        lowpass_setup(config);
    } else {
        config.lp_fade_first = 0;
        config.lp_fade_last = -1;
    }

    // A transition band this low would lie inside subband 0.
    if (config.highpass_hi > 0 && config.highpass_hi < 0.675 / 31) {
        config.highpass_lo = config.highpass_hi = 0;
        flags.highpass_hz = flags.highpass_width_hz = 0;
        report_message(config, "Warning: highpass filter disabled.  highpass frequency too small\n");
    }

    if (config.highpass_hi > 0) {
        highpass_setup(config);
    } else {
        config.hp_fade_first = 0;
        config.hp_fade_last = -1;
    }
}

}  // namespace korb
