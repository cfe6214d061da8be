// The polyphase lowpass and highpass: the transition edges are snapped to the
// subbands, and the filterbank applies the result as per-subband gains.
#include "intake/filters.h"

#include <cmath>

#include "state.h"

namespace korb {
namespace {

constexpr int NO_FADE_FIRST = 999;

// The frequency the filters assign to subband b, as a fraction of the Nyquist
// frequency: subband 0 stands at 0, subband 31 at the Nyquist frequency.
double band_frequency(int b) { return b / 31.0; }

// Quarter-cosine gains across a transition band from lo to hi.
double lowpass_gain(double f, double lo, double hi) { return std::cos((f - lo) / (hi - lo) * M_PI / 2); }
double highpass_gain(double f, double lo, double hi) { return std::cos((hi - f) / (hi - lo) * M_PI / 2); }

void lowpass_setup(EncoderState& st) {
    int first = NO_FADE_FIRST, last = -1;
    for (int b = 0; b < 32; ++b) {
        double f = band_frequency(b);
        st.config.lp_fade_gain[b] = 1.0;
        if (f >= st.config.lowpass_hi) {
            st.config.lp_fade_gain[b] = 0.0;
            if (b < st.config.top_band) st.config.top_band = b;
        } else if (f > st.config.lowpass_lo) {
            if (first == NO_FADE_FIRST) first = b;
            last = b;
            st.config.lp_fade_gain[b] = lowpass_gain(f, st.config.lowpass_lo, st.config.lowpass_hi);
        }
    }
    st.config.lowpass_lo = ((first != NO_FADE_FIRST ? first : st.config.top_band) - 0.75) / 31;
    st.config.lowpass_hi = st.config.top_band / 31.0;
    st.config.lp_fade_first = first;
    st.config.lp_fade_last = last;
    for (int b = first; b <= last; ++b)
        st.config.lp_fade_gain[b] = lowpass_gain(band_frequency(b), st.config.lowpass_lo, st.config.lowpass_hi);
}

void highpass_setup(EncoderState& st) {
    int first = NO_FADE_FIRST, last = -1;
    for (int b = 0; b < 32; ++b) {
        double f = band_frequency(b);
        st.config.hp_fade_gain[b] = 1.0;
        if (f <= st.config.highpass_lo) {
            st.config.hp_fade_gain[b] = 0.0;
            if (b > st.config.bottom_band) st.config.bottom_band = b;
        } else if (f < st.config.highpass_hi) {
            if (first == NO_FADE_FIRST) first = b;
            last = b;
            st.config.hp_fade_gain[b] = highpass_gain(f, st.config.highpass_lo, st.config.highpass_hi);
        }
    }
    st.config.highpass_lo = st.config.bottom_band / 31.0;
    st.config.highpass_hi = ((last >= 0 ? last : st.config.bottom_band) + 0.75) / 31;
    st.config.hp_fade_first = first;
    st.config.hp_fade_last = last;
    for (int b = first; b <= last; ++b)
        st.config.hp_fade_gain[b] = highpass_gain(band_frequency(b), st.config.highpass_lo, st.config.highpass_hi);
}

}  // namespace

void filter_setup(EncoderFlags& flags) {
    EncoderState& st = *flags.state;
    // Start from the open passband, so that a second set-up does not keep the
    // band limits of an earlier one.
    st.config.top_band = 32;
    st.config.bottom_band = -1;

    if (st.config.lowpass_lo > 0) {
        lowpass_setup(st);
    } else {
        st.config.lp_fade_first = 0;
        st.config.lp_fade_last = -1;
    }

    // A transition band this low would lie inside subband 0.
    if (st.config.highpass_hi > 0 && st.config.highpass_hi < 0.675 / 31) {
        st.config.highpass_lo = st.config.highpass_hi = 0;
        flags.highpass_hz = flags.highpass_width_hz = 0;
        report_message(st.config, "Warning: highpass filter disabled.  highpass frequency too small\n");
    }

    if (st.config.highpass_hi > 0) {
        highpass_setup(st);
    } else {
        st.config.hp_fade_first = 0;
        st.config.hp_fade_last = -1;
    }
}

}  // namespace korb
