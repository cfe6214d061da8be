#include "driver/frame_driver.h"

#include <algorithm>
#include <cmath>

#include "analysis/ath.h"
#include "analysis/filterbank.h"
#include "analysis/psy_model.h"
#include "bitstream/bitstream.h"
#include "common/numeric.h"
#include "configuration/configuration.h"
#include "driver/shared_granules.h"
#include "quantize/abr_loop.h"
#include "quantize/cbr_loop.h"
#include "quantize/quantize_init.h"
#include "quantize/reservoir.h"
#include "quantize/vbr_loop.h"
#include "state.h"
#include "tables/stream_tables.h"
#include "tags/vbr_header.h"

namespace korb {

namespace {

// Weights of the pe smoothing over the last 19 frames (tuned model, CBR and ABR).
constexpr std::array<float, 19> pe_smoothing = {
    -0.0207887f, -0.0378413f, -0.0432472f, -0.031183f, 7.79609e-18f, 0.0467745f, 0.10091f,
    0.151365f,   0.187098f,   0.2f,        0.187098f,  0.151365f,    0.10091f,   0.0467745f,
    7.79609e-18f, -0.031183f, -0.0432472f, -0.0378413f, -0.0207887f};

// Per-frame working data of the coding.
struct CodingWork {
    FrameQuantized ix;
    FrameScalefactors scalefactors;
};

// The analysis side of the first frame: a primed filterbank and the start
// of the threshold-of-hearing adjustment.
void start_analysis(const Configuration& cfg, AnalysisState& st, const float* left, const float* right) {
    const int granules = cfg.granules_per_frame;
    st.analysis_started = 1;

    // Prime the filterbank with one frame of silence followed by the start of
    // the input, analysed as short blocks, so the first real frame finds a full history.
    constexpr int PRIME_LENGTH = 576 * 2 + 862;
    std::array<std::array<float, PRIME_LENGTH>, 2> prime{};
    const int zeros = 576 * granules;
    const float* input[2] = {left, right};
    for (int ch = 0; ch < cfg.coded_channels; ++ch) std::copy_n(input[ch], 862, prime[ch].begin() + zeros);
    for (auto& granule : st.block_type) granule.fill(Short);
    FrameSpectrum discarded;
    polyphase_mdct_frame(cfg, st, prime[0].data(), prime[1].data(), discarded);

    AthState& ath = *st.ath;
    ath.decay = std::pow(10.0, -1.2 * 576 * granules / cfg.output_rate_hz);
    ath.adjust = 0.01;
    ath.adjust_limit = 1.0;
}

// The coding side of the first frame: the padding rhythm and the quantizer's tables.
void start_coding(const Configuration& cfg, CodingState& st) {
    st.padding_step = st.padding_lag = static_cast<int>(
        (static_cast<long long>(cfg.mpeg_version + 1) * 72000 * cfg.bitrate_kbps) % cfg.output_rate_hz);
    quantize_init(cfg, st);
}

int choose_padding(const Configuration& cfg, CodingState& st) {
    if (cfg.padding_mode == PaddingOff) return 0;
    if (cfg.padding_mode == PaddingAll) return 1;
    if (cfg.vbr_mode != Cbr || cfg.no_reservoir) return 0;
    st.padding_lag -= st.padding_step;
    if (st.padding_lag < 0) {
        st.padding_lag += cfg.output_rate_hz;
        return 1;
    }
    return 0;
}

// Without the model: long blocks and a fixed pe.
void skip_model(const Configuration& cfg, AnalysisState& st, FrameAnalysis& a) {
    for (int gr = 0; gr < cfg.granules_per_frame; ++gr)
        for (int ch = 0; ch < cfg.coded_channels; ++ch) {
            st.block_type[gr][ch] = Normal;
            a.pe[gr][ch] = a.pe_ms[gr][ch] = 700;
        }
}

// Runs the model on granule gr; fills its block types, pe, energies and
// mid/side ratios. False when the model fails.
bool model_granule(const Configuration& cfg, AnalysisState& st, const float* left, const float* right, int gr,
                   FrameAnalysis& a, AnalysisSteps& s) {
    PsyResult r;
    auto model = cfg.use_tuned_model ? psy_analyze_tuned : psy_analyze;
    if (model(cfg, st, left + 304 + 576 * gr, right + 304 + 576 * gr, gr, a.ratio_lr, a.ratio_ms, r) != 0) return false;
    st.ms_ratio[gr] = r.ms_ratio;
    s.ms_ratio_next = r.ms_ratio_next;
    for (int ch = 0; ch < cfg.coded_channels; ++ch) {
        st.block_type[gr][ch] = r.block_type[ch];
        a.pe[gr][ch] = r.pe[ch];
        a.pe_ms[gr][ch] = r.pe_ms[ch];
    }
    s.energy[gr] = r.total_energy;
    if (s.check_ms) {
        double sum = r.total_energy[2] + r.total_energy[3];
        a.ms_energy_ratio[gr] = sum > 0 ? r.total_energy[3] / sum : sum;
    }
    return true;
}

// Puts the lines of a short granule from window-interleaved order into band
// order: per short band, the band's lines of window 0, then 1, then 2.
void reorder_short_granule(const std::array<int, 14>& band_start, GranuleLines& lines) {
    GranuleLines interleaved = lines;
    for (int b = 0; b < 13; ++b) {
        const int start = band_start[b], width = band_start[b + 1] - start;
        for (int w = 0; w < 3; ++w)
            for (int j = 0; j < width; ++j) lines[3 * start + w * width + j] = interleaved[3 * (start + j) + w];
    }
}

bool same_block_types(const std::array<std::array<int, 2>, 2>& block_type, int last_granule) {
    return block_type[0][0] == block_type[0][1] && block_type[last_granule][0] == block_type[last_granule][1];
}

int decide_mid_side(const Configuration& cfg, const AnalysisState& st, const FrameAnalysis& a, const AnalysisSteps& w) {
    if (cfg.force_mid_side) return 2;
    const int granules = cfg.granules_per_frame;
    double p = w.ms_ratio_prev, r0 = st.ms_ratio[0], r1 = st.ms_ratio[1], next = w.ms_ratio_next;
    double ave = granules == 1 ? 0.33 * (p + r0 + next) : 0.25 * (p + r0 + r1 + next);
    double cur = granules == 1 ? r0 : 0.5 * (r0 + r1);
    double t1 = 0.35, t2 = 0.45;
    if (cfg.auto_mid_side && cfg.compression_target < 11.025f) {
        double k = std::max((cfg.compression_target - 6.3) * 0.21164021164021163, 0.0);
        t1 *= k;
        t2 *= k;
    }
    if (!cfg.use_tuned_model && !(ave < t1 && cur < t2)) return 0;
    // The sums are kept as integers, rounded after every addition.
    int sum_lr = 0, sum_ms = 0;
    for (int gr = 0; gr < granules; ++gr)
        for (int ch = 0; ch < 2; ++ch) {
            sum_lr = round_even(sum_lr + a.pe[gr][ch]);
            sum_ms = round_even(sum_ms + a.pe_ms[gr][ch]);
        }
    if (cfg.use_tuned_model) return sum_ms <= sum_lr ? 2 : 0;
    return sum_ms <= 1.07 * sum_lr ? 2 : 0;
}

// Tuned model at constant or average bitrate: scales the frame's pe by the
// smoothed pe of the last 19 frames.
void smooth_pe(const Configuration& cfg, AnalysisState& st, std::array<std::array<double, 2>, 2>& pe) {
    double mean = 0;
    for (int gr = 0; gr < cfg.granules_per_frame; ++gr)
        for (int ch = 0; ch < cfg.coded_channels; ++ch) mean += pe[gr][ch];
    mean /= cfg.granules_per_frame * cfg.coded_channels;
    std::copy(st.pe_history.begin() + 1, st.pe_history.end(), st.pe_history.begin());
    st.pe_history[18] = static_cast<float>(mean);
    double smoothed = 0;
    for (int i = 0; i < 19; ++i) smoothed += pe_smoothing[i] * st.pe_history[i];
    for (int gr = 0; gr < cfg.granules_per_frame; ++gr)
        for (int ch = 0; ch < cfg.coded_channels; ++ch) pe[gr][ch] *= 670 / smoothed;
}

// The last step: threshold adjustment, transform, mid/side decision and
// the values of the analysis' state that the coding of the frame takes.
void finish_analysis(const Configuration& cfg, AnalysisState& st, const float* left, const float* right,
                     FrameAnalysis& a, const AnalysisSteps& w) {
    const int granules = cfg.granules_per_frame;
    ath_adjust(cfg, st, w.energy);

    for (int gr = 0; gr < granules; ++gr)
        for (int ch = 0; ch < cfg.coded_channels; ++ch) a.block_type[gr][ch] = st.block_type[gr][ch];
    polyphase_mdct_frame(cfg, st, left, right, a.xr);
    for (int gr = 0; gr < granules; ++gr)
        for (int ch = 0; ch < cfg.coded_channels; ++ch)
            if (st.block_type[gr][ch] == Short) reorder_short_granule(cfg.short_band_start, a.xr[gr][ch]);

    const bool check_ms = w.check_ms && same_block_types(st.block_type, granules - 1);
    if (cfg.force_mid_side || check_ms) a.mid_side_frame = decide_mid_side(cfg, st, a, w);
    auto& pe = a.mid_side_frame == 2 ? a.pe_ms : a.pe;
    if (cfg.use_tuned_model && (cfg.vbr_mode == Cbr || cfg.vbr_mode == Abr)) smooth_pe(cfg, st, pe);
    // The tuned model's next pe takes the masking scale that the
    // variable-bitrate loops give the frame's last granule and channel: the
    // analysis keeps its own, set here from the configuration, so that the
    // analysis of the next frame need not wait for the coding of this one.
    if (cfg.vbr_mode == VbrSearch || cfg.vbr_mode == VbrDirect) {
        const int gr = granules - 1, ch = cfg.coded_channels - 1;
        st.psy.mask_scale = masking_scale(cfg, pe[gr][ch], st.block_type[gr][ch]);
    }

    a.values = {st.ath->adjust, st.comparison, st.loud_at_reset, st.psy.temporal_decay};
}

}  // namespace

bool analyse_frame_step(const Configuration& cfg, AnalysisState& st, const float* left, const float* right,
                        FrameAnalysis& a, AnalysisSteps& s) {
    const int granules = cfg.granules_per_frame;
    const int step = s.next++;
    if (step == 0) {
        s.check_ms = cfg.channel_mode == JointStereo;
        a.result = 0;
        a.mid_side_frame = 0;
        a.ms_energy_ratio = {0.5, 0.5};
        if (!st.analysis_started) start_analysis(cfg, st, left, right);
        if (!cfg.psy_model_on) {
            skip_model(cfg, st, a);
            finish_analysis(cfg, st, left, right, a, s);
            return true;
        }
        s.ms_ratio_prev = st.ms_ratio[granules - 1];
    }
    if (step < granules) {
        if (model_granule(cfg, st, left, right, step, a, s)) return false;
        a.result = -4;
        return true;
    }
    finish_analysis(cfg, st, left, right, a, s);
    return true;
}

int analyse_frame(const Configuration& cfg, AnalysisState& st, const float* left, const float* right,
                  FrameAnalysis& a) {
    AnalysisSteps steps;
    while (!analyse_frame_step(cfg, st, left, right, a, steps)) {
    }
    return a.result;
}

int code_frame(EncoderFlags& f, FrameAnalysis& a, uint8_t* out, int capacity) {
    EncoderState& st = *f.state;
    SideInfo& si = st.coding.side_info;
    const int granules = st.config.granules_per_frame;
    st.coding.mid_side_frame = 0;
    if (!st.driver_started) {
        st.driver_started = 1;
        start_coding(st.config, st.coding);
    }
    st.coding.frame_padded = choose_padding(st.config, st.coding);
    if (a.result != 0) return a.result;

    // What the analysis found, where the coding reads it.
    for (int gr = 0; gr < granules; ++gr)
        for (int ch = 0; ch < st.config.coded_channels; ++ch) {
            GranuleInfo& gi = si.granules[gr][ch];
            gi.block_type = a.block_type[gr][ch];
            gi.mixed_block_flag = 0;
            gi.window_switching_flag = gi.block_type != Normal;
        }
    st.coding.mid_side_frame = a.mid_side_frame;
    st.coding.analysed = a.values;

    const bool mid_side = st.coding.mid_side_frame == 2;
    auto& pe = mid_side ? a.pe_ms : a.pe;
    const FramePsyRatio& ratio = mid_side ? a.ratio_ms : a.ratio_lr;
    CodingWork w;
    switch (st.config.vbr_mode) {
        case VbrSearch:
        case VbrDirect:
            vbr_frame_loop(st.config, st.coding, pe, a.ms_energy_ratio, a.xr, ratio, w.ix, w.scalefactors,
                           st.second_thread ? shared_granules(f) : sequential_granules());
            break;
        case Abr: abr_frame_loop(st.config, st.coding, pe, a.ms_energy_ratio, a.xr, ratio, w.ix, w.scalefactors); break;
        default: cbr_frame_loop(st.config, st.coding, pe, a.ms_energy_ratio, a.xr, ratio, w.ix, w.scalefactors); break;
    }

    write_frame(f, st.config, st.coding, st.output, frame_bits(st.config, st.coding).frame_bits, w.ix, w.scalefactors);
    int bytes = copy_out(st.output, out, capacity, true);
    if (f.write_vbr_header) log_vbr_frame(f, st.config, st.tags, st.coding.bitrate_index);

    auto& row = st.bitrate_histogram[st.coding.bitrate_index];
    row[4] += 1;
    if (st.config.coded_channels == 2) row[st.coding.mid_side_frame] += 1;
    return bytes;
}

int encode_frame(EncoderFlags& f, const float* left, const float* right, uint8_t* out, int capacity) {
    EncoderState& st = *f.state;
    // The tuned model at a constant bitrate follows the reservoir that the
    // coding of the frame before left (which keeps it on one thread).
    st.analysis.reservoir_bits = st.coding.reservoir_bits;
    st.analysis.reservoir_capacity = st.coding.reservoir_capacity;
    FrameAnalysis a;
    analyse_frame(st.config, st.analysis, left, right, a);
    return code_frame(f, a, out, capacity);
}

}  // namespace korb
