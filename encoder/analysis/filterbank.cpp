// Polyphase analysis filterbank and the per-subband MDCT stage of a frame.
#include "analysis/filterbank.h"

#include <algorithm>
#include <cmath>

#include "analysis/analysis_state.h"
#include "analysis/analysis_window.h"
#include "analysis/filterbank_kernels.h"
#include "configuration/configuration.h"
#include "vector/vector_routines.h"

namespace korb {

namespace {

// Input samples are in 16-bit units; the standard's filterbank works on unit scale.
constexpr double INPUT_SCALE = 1.0 / 32768.0;

}  // namespace

PolyphaseTables::PolyphaseTables() {
    for (int n = 0; n < 512; ++n) window[n] = analysis_window(511 - n) * INPUT_SCALE;
    for (int size = 2; size <= 32; size *= 2)
        for (int k = 0; k < size / 2; ++k) odd_scale[size / 2 - 1 + k] = 0.5 / std::cos(M_PI * (2 * k + 1) / (2.0 * size));
}

const PolyphaseTables polyphase_tables;

MdctWindows::MdctWindows() {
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

const MdctWindows mdct_windows;

namespace {

// Two doubles in the lanes of one SSE2 register.
typedef double Lanes2 __attribute__((vector_size(16)));

}  // namespace

AliasCoefficients::AliasCoefficients() {
    const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int i = 0; i < 8; ++i) {
        double s = std::sqrt(1.0 + c[i] * c[i]);
        cs[i] = 1.0 / s;
        ca[i] = c[i] / s;
    }
}

const AliasCoefficients alias_coefficients;

void analyse_granule_portable(const Configuration& cfg, const float* samples, SubbandSlots& old_half,
                              SubbandSlots& new_half, int block_type, GranuleLines& lines) {
    analyse_granule_in_lanes<Lanes2>(cfg, samples, old_half, new_half, block_type, lines);
}

void polyphase_slot(const float* in, double* out) {
    double y[64], a[32];
    polyphase_window(in, y);
    polyphase_matrix(y, a);
    for (int sb = 0; sb < 32; ++sb) out[subband_order[sb]] = a[sb];
}

void polyphase_mdct_frame(const Configuration& cfg, AnalysisState& st, const float* ch0, const float* ch1,
                          FrameSpectrum& xr) {
    int channels = std::clamp(cfg.coded_channels, 1, 2);
    int granules = std::clamp(cfg.granules_per_frame, 1, 2);
    const float* input[2] = {ch0, ch1};
    for (int ch = 0; ch < channels; ++ch) {
        auto& history = st.subband_history[ch];
        for (int gr = 0; gr < granules; ++gr) {
            // Half 1 - gr receives this granule; half gr holds the one before.
            cfg.routines->analyse_granule(cfg, input[ch] + 576 * gr, history[gr], history[1 - gr],
                                          st.block_type[gr][ch], xr[gr][ch]);
        }
        // With one granule per frame the new half must become the next frame's old half.
        if (granules == 1) history[0] = history[1];
    }
}

}  // namespace korb
