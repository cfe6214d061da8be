// Derives the internal configuration from the user's settings and writes the
// settled values back into the settings record.
#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include "analysis/ath.h"
#include "bitstream/bitstream.h"
#include "common/numeric.h"
#include "intake/filters.h"
#include "quantize/vbr_tuning.h"
#include "settings/configure.h"
#include "state.h"
#include "tables/scalefactor_bands.h"
#include "tables/stream_tables.h"
#include "cpu_features.h"
#include "vector/vector_routines.h"

namespace korb {

namespace {

constexpr std::array<double, 10> vbr_ratio_by_quality = {5.7,  6.5,  7.3,  8.2,  9.1,
                                                          10.0, 11.0, 12.0, 13.0, 14.0};

// Mask adjustment in dB by vbr_quality.
constexpr std::array<double, 10> mask_adjust_direct_mode0 = {-1.0, -0.6, -0.3, 0.0, 1.0,
                                                           2.0,  3.0,  4.0,  5.0, 6.0};
constexpr std::array<double, 10> mask_adjust_direct_mode1 = {-2.0, -1.4, -0.7, 0.0, 0.7,
                                                           1.5,  2.3,  3.1,  4.0, 5.0};
constexpr std::array<double, 10> mask_adjust_common = {-2.0, -1.0, -0.66, -0.33, 0.0,
                                                       0.33, 0.66, 1.0,   1.33,  1.66};
constexpr std::array<double, 10> mask_adjust_direct_mode6 = {-6.0, -4.75, -3.5, -2.25, -1.0,
                                                           0.25, 1.5,   2.75, 4.0,   5.25};
constexpr std::array<double, 10> mask_adjust_search_tuned = {-4.0, -3.0, -2.0, -1.0, 0.0,
                                                         0.7,  1.4,  2.1,  2.8,  3.5};

// The variable-bitrate modes with the default model keep the noise of a
// long-block band that the model takes as masked by its neighbours this many
// dB below the band's own energy, by vbr_quality (0: no such limit). Beside a
// strong tone such a band holds the tone's own spread in the transform, which
// the masking measured on the FFT partitions lets go: the tone then warbles
// as those bands are coded or dropped from granule to granule. Less strict at
// the lowest qualities, whose bitrates it would otherwise raise.
constexpr std::array<double, 10> band_noise_floor_db = {15.0, 15.0, 15.0, 15.0, 15.0, 15.0, 12.0, 10.0, 8.0, 6.0};

double band_noise_share_at(int vbr_quality) {
    const double db = band_noise_floor_db[vbr_quality];
    return db > 0 ? std::pow(10.0, -db / 10) : 0;
}

struct QualitySwitches {
    int polyphase_filter_mode, quant_rounding, shaping_mode, shaping_amplify, psy_model_on,
        shaping_stop, huffman_search;
};

constexpr std::array<QualitySwitches, 10> quality_switches = {{
    {0, 1, 1, 3, 1, 1, 1},  // 0
    {0, 1, 1, 2, 1, 1, 1},  // 1
    {0, 1, 1, 1, 1, 1, 1},  // 2
    {0, 1, 1, 0, 1, 0, 1},  // 3
    {0, 1, 1, 0, 1, 0, 1},  // 4 (becomes 3)
    {0, 0, 1, 0, 1, 0, 0},  // 5
    {0, 0, 1, 0, 1, 0, 0},  // 6 (becomes 5)
    {0, 0, 0, 0, 1, 0, 0},  // 7
    {0, 0, 0, 0, 1, 0, 0},  // 8 (becomes 7)
    {0, 0, 0, 0, 0, 0, 0},  // 9
}};

// The switches of the constant and average bitrates with the default model,
// whose loop spends a given budget. They round ISO-wise at every level: at a
// fixed budget the bits that the nearest rounding (xr^3/4) spends on lines
// just above half a step serve better as a finer step for all lines. Every
// level amplifies all distorted bands at once: amplifying only the worst ones
// per step kept quantizations that sounded worse on dense, held music. Levels
// 0 to 2 go on past the first quantization that masks all bands, 0 and 1 with
// the substeps; what the search keeps is judged by the noise over the masks
// (LeastMaskedNoise).
QualitySwitches for_constant_rate(QualitySwitches q) {
    q.quant_rounding = 0;
    if (q.shaping_amplify != 0) q.shaping_amplify = q.shaping_amplify >= 2 ? 4 : 0;
    return q;
}

// Ratio of 16-bit PCM input bits to output bits at kbps.
double ratio_at(int rate_hz, int channels, double kbps) {
    return rate_hz * 16.0 * channels / (1000.0 * kbps);
}

int allocate_tuning_blocks(EncoderState& st) {
    if (!st.analysis.ath) st.analysis.ath.reset(new (std::nothrow) AthState{});
    if (!st.config.vbr_tuning) st.config.vbr_tuning.reset(new (std::nothrow) VbrTuning{});
    if (!st.analysis.psy_tuning) st.analysis.psy_tuning.reset(new (std::nothrow) PsyTuning{});
    return st.analysis.ath && st.config.vbr_tuning && st.analysis.psy_tuning ? 0 : -2;
}

void choose_rate_and_bitrate(EncoderFlags& f, EncoderState& st) {
    if (f.vbr_mode == Cbr && f.bitrate_kbps == 0 && f.compression_target == 0)
        f.compression_target = 11.025f;
    if (f.vbr_mode == Cbr && f.compression_target > 0) {
        if (f.output_rate_hz == 0) f.output_rate_hz = map_output_rate(round_even(0.97 * f.input_rate_hz));
        f.bitrate_kbps =
            round_even(f.output_rate_hz * 16.0 * st.config.coded_channels / (1000.0 * f.compression_target));
        RateIndex r = rate_index_of(f.output_rate_hz);
        if (!f.free_format_stream) f.bitrate_kbps = nearest_bitrate(f.bitrate_kbps, r.mpeg_version);
    }
    if (f.vbr_mode != Cbr && f.bitrate_kbps >= 320) f.vbr_mode = Cbr;
    if (f.output_rate_hz == 0) {
        f.output_rate_hz = map_output_rate(round_even(0.97 * f.input_rate_hz));
        int kbps = f.vbr_mode == Cbr ? f.bitrate_kbps : f.vbr_mode == Abr ? f.abr_kbps : 0;
        if ((f.vbr_mode == Cbr || f.vbr_mode == Abr) && kbps > 0) {
            f.compression_target = static_cast<float>(ratio_at(f.output_rate_hz, st.config.coded_channels, kbps));
            if (f.compression_target > 13.0f)
                f.output_rate_hz = map_output_rate(round_even(kbps * 10000.0 / (16.0 * st.config.coded_channels)));
        }
    }
}

// The least lowpass of a stereo stream at a constant or average bitrate
// (kbps, Hz), between the rows linearly. The bandwidth rule divides the bits
// between the two channels as if the side channel cost nearly as much as the
// middle; at these rates joint stereo codes little side, and the cut of the
// rule (15.4 kHz at 128 kbps) takes away treble that the bits could carry.
struct LowpassRow {
    int kbps, hz;
};
constexpr std::array<LowpassRow, 6> stereo_lowpass_rows = {{
    {96, 14000}, {112, 16000}, {128, 17500}, {160, 18000}, {192, 19500}, {224, 20000},
}};

int stereo_lowpass_floor(int kbps) {
    if (kbps < stereo_lowpass_rows.front().kbps) return 0;
    for (size_t i = 1; i < stereo_lowpass_rows.size(); ++i) {
        const LowpassRow& lo = stereo_lowpass_rows[i - 1];
        const LowpassRow& hi = stereo_lowpass_rows[i];
        if (kbps < hi.kbps) return lo.hz + (hi.hz - lo.hz) * (kbps - lo.kbps) / (hi.kbps - lo.kbps);
    }
    return stereo_lowpass_rows.back().hz;
}

void choose_filters(EncoderFlags& f, EncoderState& st) {
    if (f.lowpass_hz == 0) {
        double factor = f.channel_mode == Mono ? 1.0 : f.channel_mode == JointStereo ? 2.0 : 3.0;
        int bits_per_second = round_even(f.output_rate_hz * 16.0 * st.config.coded_channels / f.compression_target);
        double hz = bandwidth_rule(bits_per_second, factor, f.output_rate_hz);
        if ((f.vbr_mode == Cbr || f.vbr_mode == Abr) && st.config.coded_channels == 2) {
            const int kbps = f.vbr_mode == Cbr ? f.bitrate_kbps : f.abr_kbps;
            hz = std::min(std::max<double>(hz, stereo_lowpass_floor(kbps)), 0.5 * f.output_rate_hz);
        }
        f.lowpass_hz = round_even(hz);
    }
    if (f.highpass_hz > 0) {
        st.config.highpass_lo = 2.0 * f.highpass_hz / f.output_rate_hz;
        st.config.highpass_hi = f.highpass_width_hz >= 0
                                    ? 2.0 * (f.highpass_hz + f.highpass_width_hz) / f.output_rate_hz
                                    : st.config.highpass_lo;
    }
    if (f.lowpass_hz > 0) {
        st.config.lowpass_hi = 2.0 * f.lowpass_hz / f.output_rate_hz;
        if (f.lowpass_width_hz >= 0) {
            st.config.lowpass_lo = 2.0 * (f.lowpass_hz - f.lowpass_width_hz) / f.output_rate_hz;
            if (st.config.lowpass_lo < 0) st.config.lowpass_lo = 0;
        } else {
            st.config.lowpass_lo = st.config.lowpass_hi;
        }
    }
}

int choose_bitrate_indexes(EncoderFlags& f, EncoderState& st) {
    if (f.vbr_mode == Cbr) {
        if (f.free_format_stream) {
            // A free-format frame needs a bitrate a frame can carry.
            if (f.bitrate_kbps < 8 || f.bitrate_kbps > 640) return -1;
            st.coding.bitrate_index = 0;
        } else {
            // Index 0 stands for free format, not for a bitrate of 0 kbps.
            st.coding.bitrate_index = bitrate_index_of(f.bitrate_kbps, f.mpeg_version);
            if (st.coding.bitrate_index <= 0) return -1;
        }
        return 0;
    }
    st.config.vbr_min_index = 1;
    st.config.vbr_max_index = 14;
    if (f.vbr_min_kbps != 0) st.config.vbr_min_index = bitrate_index_of(f.vbr_min_kbps, f.mpeg_version);
    if (f.vbr_max_kbps != 0) st.config.vbr_max_index = bitrate_index_of(f.vbr_max_kbps, f.mpeg_version);
    // Index 0 (free format) is no limit a variable bitrate can use.
    if (st.config.vbr_min_index <= 0 || st.config.vbr_max_index <= 0) return -1;
    f.vbr_min_kbps = bitrate_table[f.mpeg_version][st.config.vbr_min_index];
    f.vbr_max_kbps = bitrate_table[f.mpeg_version][st.config.vbr_max_index];
    if (f.abr_kbps > f.vbr_max_kbps) f.abr_kbps = f.vbr_max_kbps;
    if (f.abr_kbps < f.vbr_min_kbps) f.abr_kbps = f.vbr_min_kbps;
    return 0;
}

void configure_tuned_model(EncoderFlags& f, EncoderState& st) {
    const TunedModelSettings& tuned = f.tuned_model;
    if (!tuned.enabled) return;
    st.config.use_tuned_model = 1;
    st.config.tuned_safe_joint = tuned.safe_joint;
    st.analysis.pe_history.fill(700.0f);
    if (f.ath_formula == -1) f.ath_formula = 4;
    const int bass = tuned.bass_step, alto = tuned.alto_step, treble = tuned.treble_step,
              band21 = tuned.band21_step;
    st.config.tuned_gain_bass = static_cast<float>(std::pow(10.0, bass * 0.25 * 0.1));
    st.config.tuned_gain_alto = static_cast<float>(std::pow(10.0, alto * 0.25 * 0.1));
    st.config.tuned_gain_treble = static_cast<float>(std::pow(10.0, treble * 0.25 * 0.1));
    st.config.tuned_gain_band21 = static_cast<float>(std::pow(10.0, (treble + band21) * 0.25 * 0.1));
}

void configure_rate_control(EncoderFlags& f, EncoderState& st) {
    VbrTuning& vbr = *st.config.vbr_tuning;
    PsyTuning& psy = *st.analysis.psy_tuning;
    psy.tonality_reduction = 0;
    if (f.vbr_mode == VbrDirectAlias) f.vbr_mode = VbrDirect;
    int q = f.vbr_quality;
    vbr.band_noise_share = 0;
    int adjust_type = f.ath_adjust_type >= 0 ? f.ath_adjust_type : 3;
    int top_band = f.ignore_top_band ? 0 : f.output_rate_hz > 44000 ? 1 : 0;
    switch (f.vbr_mode) {
        case VbrDirect:
            if (f.ath_formula < 0) f.ath_formula = 4;
            if (f.quality_level < 0) f.quality_level = 2;
            if (f.quality_level > 7) {
                f.quality_level = 7;
                report_error(st.config, "VBR needs a psymodel, switching to quality level 7\n");
            }
            if (f.tonality_limit_hz <= 0) f.tonality_limit_hz = round_even(0.42 * f.output_rate_hz);
            psy.tonality_reduction = 1;
            vbr.quant_mode = noise_measure_of(f.noise_comparison);
            vbr.mask_adjust_db = vbr.quant_mode == 0   ? mask_adjust_direct_mode0[q]
                                 : vbr.quant_mode == 1 ? mask_adjust_direct_mode1[q]
                                 : vbr.quant_mode == 6 ? mask_adjust_direct_mode6[q]
                                                       : mask_adjust_common[q];
            vbr.smooth = vbr.quant_mode >= 2 ? 1 : 0;
            if (!st.config.use_tuned_model) vbr.band_noise_share = band_noise_share_at(q);
            if (vbr.quant_mode == 0) psy.tonality_reduction = 0;
            vbr.enabled = 1;
            st.config.measure_top_band = top_band;
            st.analysis.ath->adjust_type = adjust_type;
            break;
        case VbrSearch:
            if (st.config.use_tuned_model) {
                vbr.mask_adjust_db = mask_adjust_search_tuned[q];
            } else {
                psy.tonality_reduction = 1;
                vbr.mask_adjust_db = mask_adjust_common[q];
                vbr.band_noise_share = band_noise_share_at(q);
            }
            vbr.enabled = 1;
            if (f.ath_formula == -1) f.ath_formula = 4;
            st.analysis.ath->adjust_type = adjust_type;
            st.config.measure_top_band = top_band;
            if (f.quality_level > 5) f.quality_level = 5;
            if (f.quality_level < 0) f.quality_level = 2;
            break;
        default:  // Cbr and Abr
            if (f.ath_formula == -1) f.ath_formula = 2;
            st.analysis.ath->adjust_type = f.ath_adjust_type >= 0 ? f.ath_adjust_type : 0;
            st.config.measure_top_band = 0;
            if (f.quality_level < 0) f.quality_level = 5;
            break;
    }
    if (f.tune_enabled) vbr.mask_adjust_db = f.tune_value;
}

void configure_quality(EncoderFlags& f, EncoderState& st) {
    if (f.quality_level == 4 || f.quality_level == 6 || f.quality_level == 8) f.quality_level -= 1;
    // The variable-bitrate modes and the tuned model (that of the presets)
    // keep the switches of the table.
    const bool constant = (f.vbr_mode == Cbr || f.vbr_mode == Abr) && !st.config.use_tuned_model;
    QualitySwitches q{};
    if (f.quality_level >= 0 && f.quality_level <= 9) q = quality_switches[f.quality_level];
    if (constant) q = for_constant_rate(q);
    st.config.polyphase_filter_mode = q.polyphase_filter_mode;
    st.config.quant_rounding = q.quant_rounding;
    st.config.shaping_mode = q.shaping_mode;
    st.config.shaping_amplify = q.shaping_amplify;
    st.config.psy_model_on = q.psy_model_on;
    st.config.shaping_stop = q.shaping_stop;
    st.config.huffman_search = q.huffman_search;
    if (f.strong_noise_shaping & 1) st.config.shaping_mode = 2;
    // Fewer distorted bands can still leave more noise above the masks: a
    // band just over its mask counts as much as one far over it, and one
    // far below it as much as one just below.
    st.config.shaping_comparison =
        constant && f.noise_comparison == FewestDistortedBands ? LeastMaskedNoise : f.noise_comparison;
}

}  // namespace

double bandwidth_rule(int bits_per_second, double channels_factor, int rate_hz) {
    int overhead = rate_hz < 32000 ? (channels_factor == 1.0 ? 104 : 168) * rate_hz / 576
                                   : (channels_factor == 1.0 ? 168 : 288) * rate_hz / 1152;
    uint32_t net = static_cast<uint32_t>(bits_per_second) - static_cast<uint32_t>(overhead);
    double b = net;
    if (channels_factor >= 2.0) b = b / (1.75 + 0.25 * (channels_factor - 2.0));
    b = b * 0.5;
    double f = b / std::log10(0.004425 * b);
    if (f > 18400) f = (f - 18400) * 0.25 + 18400;
    return std::min(f, rate_hz * 0.5);
}

int derive_configuration(EncoderFlags& f) {
    EncoderState& st = *f.state;
    st.magic = 0;
    // The sinks take the messages of the configuration step itself.
    st.config.message_sink = f.message_sink;
    st.config.debug_sink = f.debug_sink;
    st.config.error_sink = f.error_sink;
    st.config.cpu_features = detect_cpu_features();
    st.config.routines = &vector_routines(st.config.cpu_features);
    if (allocate_tuning_blocks(st) != 0) return -2;

    st.config.channels_in = f.input_channels;
    if (f.input_channels == 1) f.channel_mode = Mono;
    st.config.coded_channels = f.channel_mode == Mono ? 1 : 2;
    st.coding.mid_side_frame = 0;
    if (f.channel_mode == Mono) f.force_mid_side = 0;
    if (f.vbr_mode != Cbr) f.free_format_stream = 0;

    choose_rate_and_bitrate(f, st);
    // A rate of 0 or below cannot be coded; the lookup below refuses it.
    if (f.output_rate_hz <= 0 || f.input_rate_hz <= 0) return -1;

    st.config.granules_per_frame = f.output_rate_hz <= 24000 ? 1 : 2;
    f.delay_samples = 576;
    f.samples_per_frame = 576 * st.config.granules_per_frame;
    st.config.rate_ratio = static_cast<float>(static_cast<double>(f.input_rate_hz) / f.output_rate_hz);

    double ratio = f.vbr_mode == VbrDirectAlias || f.vbr_mode == VbrSearch || f.vbr_mode == VbrDirect
                       ? vbr_ratio_by_quality[f.vbr_quality]
                   : f.vbr_mode == Abr ? ratio_at(f.output_rate_hz, st.config.coded_channels, f.abr_kbps)
                                       : ratio_at(f.output_rate_hz, st.config.coded_channels, f.bitrate_kbps);
    f.compression_target = static_cast<float>(ratio);

    if (f.channel_mode == NotSet) f.channel_mode = ratio >= 8.0 ? JointStereo : Stereo;
    if (f.auto_mid_side && f.channel_mode != Mono && f.compression_target < 6.6f) f.channel_mode = Stereo;

    choose_filters(f, st);
    filter_setup(f, st.config);

    RateIndex r = rate_index_of(f.output_rate_hz);
    st.config.rate_index = r.index;
    f.mpeg_version = r.mpeg_version;
    if (r.index < 0) return -1;
    if (choose_bitrate_indexes(f, st) != 0) return -1;

    bitbuffer_init(st.output);
    if (f.replay_gain) {
        st.intake.loudness.reset(loudness_meter_new(f.output_rate_hz, st.config.coded_channels));
        if (!st.intake.loudness) return -2;
    }
    const ScalefactorBandTable& bands =
        scalefactor_band_tables[3 * f.mpeg_version + 6 * (f.output_rate_hz < 16000) + st.config.rate_index];
    st.config.long_band_start = bands.long_bounds;
    st.config.short_band_start = bands.short_bounds;
    int mono = st.config.coded_channels == 1;
    st.config.side_info_bytes = (f.mpeg_version == 1 ? (mono ? 21 : 36) : (mono ? 13 : 21)) + (f.crc_protected ? 2 : 0);

    restart_bitstream(f);
    st.config.mpeg1_stream = f.mpeg_version == 1;
    st.magic = ENCODER_STATE_MAGIC;

    configure_tuned_model(f, st);
    configure_rate_control(f, st);
    configure_quality(f, st);

    st.config.ath_sensitivity = static_cast<float>(std::pow(10.0, f.ath_adjust_sensitivity_db * -0.1));
    st.analysis.psy_tuning->tonality_limit_hz =
        f.tonality_limit_hz > 0 ? static_cast<float>(f.tonality_limit_hz) : 8871.7f;

    if (f.short_block_mode == ShortBlocksNotSet) f.short_block_mode = ShortBlocksAllowed;
    if (f.short_block_mode == ShortBlocksAllowed && f.channel_mode == JointStereo)
        f.short_block_mode = ShortBlocksCoupled;
    if (f.ath_loudness_approx < 0) f.ath_loudness_approx = 2;
    if (f.temporal_masking < 0) f.temporal_masking = 1;
    // The settings are settled: the stages read them from here on.
    static_cast<EncoderSettings&>(st.config) = f;
    st.config.mpeg_version = f.mpeg_version;
    st.config.samples_per_frame = f.samples_per_frame;
    ath_tables(st.config);
    return 0;
}

}  // namespace korb
