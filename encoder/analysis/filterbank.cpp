// Polyphase analysis filterbank and the per-subband MDCT stage of a frame.
#include "analysis/filterbank.h"

#include <algorithm>
#include <cmath>

#include "analysis/analysis_window.h"
#include "state.h"

namespace korb {

const std::array<int, 32> subband_order = {0, 1, 16, 17, 8, 9, 24, 25, 4, 5, 20, 21, 12, 13, 28, 29,
                                           2, 3, 18, 19, 10, 11, 26, 27, 6, 7, 22, 23, 14, 15, 30, 31};

namespace {

// Input samples are in 16-bit units; the standard's filterbank works on unit scale.
constexpr double INPUT_SCALE = 1.0 / 32768.0;

struct PolyphaseTables {
    // The analysis window in input order (weight of in[n] is C[511 - n]),
    // with the input scale folded in.
    std::array<double, 512> window{};
    // 1 / (2 cos(pi (2k + 1) / 2N)), k < N/2, for the odd half of the
    // cosine transform stage of size N (N = 2, 4, ..., 32), from offset N/2 - 1.
    std::array<double, 31> odd_scale{};
    PolyphaseTables() {
        for (int n = 0; n < 512; ++n) window[n] = analysis_window(511 - n) * INPUT_SCALE;
        for (int size = 2; size <= 32; size *= 2)
            for (int k = 0; k < size / 2; ++k)
                odd_scale[size / 2 - 1 + k] = 0.5 / std::cos(M_PI * (2 * k + 1) / (2.0 * size));
    }
};

const PolyphaseTables polyphase_tables;

// In place: a[k] <- sum over m of a[m] cos(pi m (2k + 1) / 2N) (a DCT-III
// without the usual halving of the first term), by splitting into even and
// odd coefficients (Lee's recursion).
template <int N>
void dct3(double* a) {
    if constexpr (N == 1) {
        return;
    } else {
        double even[N / 2], odd[N / 2];
        for (int m = 0; m < N / 2; ++m) {
            even[m] = a[2 * m];
            odd[m] = a[2 * m + 1] + (m > 0 ? a[2 * m - 1] : 0.0);
        }
        dct3<N / 2>(even);
        dct3<N / 2>(odd);
        const double* scale = &polyphase_tables.odd_scale[N / 2 - 1];
        for (int k = 0; k < N / 2; ++k) {
            double o = odd[k] * scale[k];
            a[k] = even[k] + o;
            a[N - 1 - k] = even[k] - o;
        }
    }
}

// Windows of the MDCT by block type, with the MDCT's gain folded in: the
// standard's IMDCT plus overlap-add returns 9 (long) or 3 (short) times the
// input, so these carry 1/9 and 1/3.
struct MdctWindows {
    std::array<std::array<double, 36>, 4> long_window{};  // by block type; the short entry is unused
    std::array<double, 12> short_window{};
    MdctWindows() {
        std::array<double, 36> normal{}, start{};
        for (int i = 0; i < 36; ++i) normal[i] = std::sin(M_PI / 36 * (i + 0.5));
        for (int i = 0; i < 18; ++i) start[i] = normal[i];
        for (int i = 18; i < 24; ++i) start[i] = 1.0;
        for (int i = 24; i < 30; ++i) start[i] = std::sin(M_PI / 12 * (i - 18 + 0.5));
        for (int i = 0; i < 36; ++i) {
            long_window[Normal][i] = normal[i] / 9;
            long_window[Start][i] = start[i] / 9;
            long_window[Stop][i] = start[35 - i] / 9;
        }
        for (int i = 0; i < 12; ++i) short_window[i] = std::sin(M_PI / 12 * (i + 0.5)) / 3;
    }
};

const MdctWindows mdct_windows;

// Encoder-side aliasing butterflies: cs = 1/sqrt(1 + c^2), ca = c/sqrt(1 + c^2).
struct AliasCoefficients {
    std::array<double, 8> cs{}, ca{};
    AliasCoefficients() {
        const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
        for (int i = 0; i < 8; ++i) {
            double s = std::sqrt(1.0 + c[i] * c[i]);
            cs[i] = 1.0 / s;
            ca[i] = c[i] / s;
        }
    }
};

const AliasCoefficients alias_coefficients;

using Slot = std::array<double, 32>;
using Half = std::array<Slot, 18>;

// Multiplies the 18 new slots of the subbands first..last by their gains.
void apply_fade(Half& fresh, int first, int last, const std::array<double, 32>& gain) {
    first = std::max(first, 0);
    last = std::min(last, 31);
    for (int sb = first; sb <= last; ++sb) {
        int pos = subband_order[sb];
        for (Slot& slot : fresh) slot[pos] *= gain[sb];
    }
}

void analyse_granule(EncoderState& st, const float* samples, Half& old_half, Half& new_half, int block_type,
                     GranuleLines& lines) {
    for (int s = 0; s < 18; s += 2) {
        polyphase_slot(samples + 32 * s, new_half[s].data());
        polyphase_slot(samples + 32 * (s + 1), new_half[s + 1].data());
        // Frequency inversion: odd time samples of odd subbands change sign.
        for (int sb = 1; sb < 32; sb += 2) new_half[s + 1][subband_order[sb]] = -new_half[s + 1][subband_order[sb]];
    }
    if (st.polyphase_filter_mode == 0) {
        apply_fade(new_half, st.hp_fade_first, st.hp_fade_last, st.hp_fade_gain);
        apply_fade(new_half, st.lp_fade_first, st.lp_fade_last, st.lp_fade_gain);
    }

    bool is_short = block_type == Short;
    if (block_type < Normal || block_type > Stop) block_type = Normal;
    const std::array<double, 36>& window = mdct_windows.long_window[block_type];
    for (int sb = 0; sb < 32; ++sb) {
        double* out = &lines[18 * sb];
        if (sb >= st.top_band || sb <= st.bottom_band) {
            std::fill(out, out + 18, 0.0);
        } else {
            int pos = subband_order[sb];
            double z[36];
            if (is_short) {
                // Windows at offsets 6, 12 and 18 of the 36 samples old + new.
                for (int w = 0; w < 3; ++w)
                    for (int i = 0; i < 12; ++i) {
                        int t = 6 + 6 * w + i;
                        double x = t < 18 ? old_half[t][pos] : new_half[t - 18][pos];
                        z[12 * w + i] = x * mdct_windows.short_window[i];
                    }
                short_mdct(z, out);
            } else {
                for (int i = 0; i < 18; ++i) {
                    z[i] = old_half[i][pos] * window[i];
                    z[i + 18] = new_half[i][pos] * window[i + 18];
                }
                long_mdct(z, out);
            }
        }
        if (!is_short && sb > 0) {
            for (int i = 7; i >= 0; --i) {
                double& lo = out[-1 - i];
                double& hi = out[i];
                double l = lo, h = hi;
                lo = l * alias_coefficients.cs[i] + h * alias_coefficients.ca[i];
                hi = h * alias_coefficients.cs[i] - l * alias_coefficients.ca[i];
            }
        }
    }
}

}  // namespace

void polyphase_slot(const float* in, double* out) {
    const std::array<double, 512>& window = polyphase_tables.window;
    // Fold the eight 64-sample sections: y[i] is the standard's Y[63 - i].
    // in[511] is its X[0], whose weight C[0] is 0, so it is not read.
    double y[64];
    for (int i = 0; i < 64; ++i) y[i] = window[i] * in[i];
    for (int j = 1; j < 7; ++j)
        for (int i = 0; i < 64; ++i) y[i] += window[64 * j + i] * in[64 * j + i];
    for (int i = 0; i < 63; ++i) y[i] += window[448 + i] * in[448 + i];
    // The matrixing cos((2k + 1)(i - 16) pi / 64) over the 64 values Y[i]
    // reduces, by its symmetries about i = 16 and i = 48, to a 32-point
    // cosine transform of a[m].
    auto Y = [&y](int i) { return y[63 - i]; };
    double a[32];
    a[0] = Y(16);
    for (int m = 1; m < 16; ++m) a[m] = Y(16 + m) + Y(16 - m);
    a[16] = Y(32) + Y(0);
    for (int m = 17; m < 32; ++m) a[m] = Y(16 + m) - Y(80 - m);
    dct3<32>(a);
    for (int sb = 0; sb < 32; ++sb) out[subband_order[sb]] = a[sb];
}

void polyphase_mdct_frame(EncoderState& st, const float* ch0, const float* ch1, FrameSpectrum& xr) {
    int channels = std::clamp(st.coded_channels, 1, 2);
    int granules = std::clamp(st.granules_per_frame, 1, 2);
    const float* input[2] = {ch0, ch1};
    for (int ch = 0; ch < channels; ++ch) {
        auto& history = st.subband_history[ch];
        for (int gr = 0; gr < granules; ++gr) {
            // Half 1 - gr receives this granule; half gr holds the one before.
            analyse_granule(st, input[ch] + 576 * gr, history[gr], history[1 - gr],
                            st.side_info.granules[gr][ch].block_type, xr[gr][ch]);
        }
        // With one granule per frame the new half must become the next frame's old half.
        if (granules == 1) history[0] = history[1];
    }
}

}  // namespace korb
