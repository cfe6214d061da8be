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
        st.lp_fade_gain[b] = 1.0;
        if (f >= st.lowpass_hi) {
            st.lp_fade_gain[b] = 0.0;
            if (b < st.top_band) st.top_band = b;
        } else if (f > st.lowpass_lo) {
            if (first == NO_FADE_FIRST) first = b;
            last = b;
            st.lp_fade_gain[b] = lowpass_gain(f, st.lowpass_lo, st.lowpass_hi);
        }
    }
    st.lowpass_lo = ((first != NO_FADE_FIRST ? first : st.top_band) - 0.75) / 31;
    st.lowpass_hi = st.top_band / 31.0;
    st.lp_fade_first = first;
    st.lp_fade_last = last;
    for (int b = first; b <= last; ++b)
        st.lp_fade_gain[b] = lowpass_gain(band_frequency(b), st.lowpass_lo, st.lowpass_hi);
}

void highpass_setup(EncoderState& st) {
    int first = NO_FADE_FIRST, last = -1;
    for (int b = 0; b < 32; ++b) {
        double f = band_frequency(b);
        st.hp_fade_gain[b] = 1.0;
        if (f <= st.highpass_lo) {
            st.hp_fade_gain[b] = 0.0;
            if (b > st.bottom_band) st.bottom_band = b;
        } else if (f < st.highpass_hi) {
            if (first == NO_FADE_FIRST) first = b;
            last = b;
            st.hp_fade_gain[b] = highpass_gain(f, st.highpass_lo, st.highpass_hi);
        }
    }
    st.highpass_lo = st.bottom_band / 31.0;
    st.highpass_hi = ((last >= 0 ? last : st.bottom_band) + 0.75) / 31;
    st.hp_fade_first = first;
    st.hp_fade_last = last;
    for (int b = first; b <= last; ++b)
        st.hp_fade_gain[b] = highpass_gain(band_frequency(b), st.highpass_lo, st.highpass_hi);
}

}  // namespace

void filter_setup(EncoderFlags& flags) {
    EncoderState& st = *flags.state;
    // Start from the open passband, so that a second set-up does not keep the
    // band limits of an earlier one.
    st.top_band = 32;
    st.bottom_band = -1;

    if (st.lowpass_lo > 0) {
        lowpass_setup(st);
    } else {
        st.lp_fade_first = 0;
        st.lp_fade_last = -1;
    }

    // A transition band this low would lie inside subband 0.
    if (st.highpass_hi > 0 && st.highpass_hi < 0.675 / 31) {
        st.highpass_lo = st.highpass_hi = 0;
        flags.highpass_hz = flags.highpass_width_hz = 0;
        report_message(st, "Warning: highpass filter disabled.  highpass frequency too small\n");
    }

    if (st.highpass_hi > 0) {
        highpass_setup(st);
    } else {
        st.hp_fade_first = 0;
        st.hp_fade_last = -1;
    }
}

}  // namespace korb
