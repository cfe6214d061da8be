// Settings record defaults, accessors and the derived configuration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <string>

#include "captured_messages.h"
#include "common/numeric.h"
#include "korb.h"
#include "settings/configure.h"
#include "state.h"

namespace korb {
namespace {

// Owns a library-made settings record for the length of a test. The destructor closes it even when
// an ASSERT leaves the test early. A copy would hold the same pointer and close it a second time,
// so keep it a local and pass references.
struct Encoder {
    EncoderFlags* flags = encoder_new();
    ~Encoder() { encoder_close(flags); }
    EncoderFlags& operator*() { return *flags; }
    // The reference is good until the record is closed. Derived values are read through it, while
    // settled settings are read from the flags.
    EncoderState& state() { return *flags->state; }
};

// Several of these defaults are marks for a value not chosen yet, which derive_configuration later
// replaces: output rate 0 becomes 44100, quality -1 becomes 5 and NotSet becomes JointStereo, as
// the 44.1 kHz test below shows.
TEST(SettingsRecord, FreshRecordHasTheDefaults) {
    Encoder e;
    EncoderFlags& f = *e;
    EXPECT_EQ(get_sample_count(f), 0xFFFFFFFFu);
    EXPECT_EQ(get_input_channels(f), 2);
    EXPECT_EQ(get_input_rate_hz(f), 44100);
    EXPECT_EQ(get_output_rate_hz(f), 0);
    EXPECT_EQ(get_quality_level(f), -1);
    EXPECT_EQ(get_channel_mode(f), NotSet);
    EXPECT_EQ(get_vbr_mode(f), Cbr);
    EXPECT_EQ(get_vbr_quality(f), 4);
    EXPECT_EQ(get_abr_kbps(f), 128);
    EXPECT_EQ(f.original_bit, 1);
    EXPECT_EQ(f.padding_mode, PaddingAuto);
    EXPECT_EQ(get_write_vbr_header(f), 1);
    EXPECT_EQ(f.lowpass_hz, 0);
    EXPECT_EQ(f.highpass_hz, 0);
    EXPECT_EQ(f.lowpass_width_hz, -1);
    EXPECT_EQ(f.highpass_width_hz, -1);
    EXPECT_EQ(f.ath_formula, -1);
    EXPECT_EQ(f.short_block_mode, ShortBlocksNotSet);
    EXPECT_EQ(f.temporal_masking, -1);
    EXPECT_EQ(f.library_owned, 1);
    // Stays 0 until a configuration succeeds, and is therefore the sign of an unconfigured state.
    EXPECT_EQ(e.state().magic, 0u);
}

TEST(SettingsRecord, SettersRefuseValuesOutOfRange) {
    Encoder e;
    EncoderFlags& f = *e;
    EXPECT_EQ(set_input_channels(f, 3), -1);
    EXPECT_EQ(set_input_channels(f, 0), -1);
    // Still the default 2 after refusing 3 and 0: a refused value leaves the setting as it was.
    EXPECT_EQ(get_input_channels(f), 2);
    EXPECT_EQ(set_vbr_quality(f, 10), -1);
    EXPECT_EQ(set_vbr_quality(f, 9), 0);
    EXPECT_EQ(get_vbr_quality(f), 9);
    EXPECT_EQ(set_interchannel_ratio(f, 1.0f), 0);
    EXPECT_EQ(set_interchannel_ratio(f, 1.01f), -1);
    EXPECT_EQ(set_interchannel_ratio(f, -0.01f), -1);
    EXPECT_EQ(set_channel_mode(f, 5), -1);
    EXPECT_EQ(set_vbr_mode(f, 5), -1);
    EXPECT_EQ(set_emphasis_code(f, 4), -1);
    EXPECT_EQ(set_padding_mode(f, 3), 0);
    EXPECT_EQ(set_padding_mode(f, 4), -1);
    EXPECT_EQ(set_crc_protected(f, 2), -1);
}

TEST(SettingsRecord, AccessorsWithBehaviourOfTheirOwn) {
    Encoder e;
    EncoderFlags& f = *e;
    set_no_short_blocks(f, 1);
    // Switching forced short blocks off must not undo another choice, so the mode stays dispensed.
    // Below, the same call after a switch on turns forced into allowed.
    set_all_short_blocks(f, 0);
    EXPECT_EQ(f.short_block_mode, ShortBlocksDispensed);
    set_all_short_blocks(f, 1);
    EXPECT_EQ(f.short_block_mode, ShortBlocksForced);
    set_all_short_blocks(f, 0);
    EXPECT_EQ(f.short_block_mode, ShortBlocksAllowed);

    set_strong_noise_shaping(f, 1);
    // The second identical call is deliberate: this setter adds to the field, so 1 and 1 give 2.
    set_strong_noise_shaping(f, 1);
    EXPECT_EQ(f.strong_noise_shaping, 2);

    // One call does two things: it stores the value and turns the tuning on.
    set_tune(f, -1.5f);
    EXPECT_EQ(f.tune_enabled, 1);
    EXPECT_FLOAT_EQ(f.tune_value, -1.5f);

    set_cpu_switch(f, 2, 1);
    EXPECT_EQ(f.cpu_switch_3dnow, 1);
    // 5 does not count as on, so the switch set to 1 just before goes back to 0.
    set_cpu_switch(f, 2, 5);
    EXPECT_EQ(f.cpu_switch_3dnow, 0);

    // Serves as a handle that is not null and is easy to compare; nothing is written to it. The
    // setter returns the handle it replaces, first null and then this one.
    FILE* marker = stderr;
    EXPECT_EQ(set_psy_tune_file(f, 0, marker), nullptr);
    EXPECT_EQ(set_psy_tune_file(f, 0, nullptr), marker);
}

// The record lives on the stack, so closing may release the state but not the record itself.
// encoder_init marks that with library_owned 0, where encoder_new leaves 1.
TEST(SettingsRecord, CallerOwnedRecordClosesOnceThenAnswersNotConfigured) {
    EncoderFlags f;
    ASSERT_EQ(encoder_init(f), 0);
    EXPECT_EQ(f.library_owned, 0);
    ASSERT_EQ(derive_configuration(f), 0);
    EXPECT_EQ(encoder_close(&f), 0);
    // The record outlives its state. The null pointer left here is what remains for the second
    // close, which answers -3.
    EXPECT_EQ(f.state, nullptr);
    EXPECT_EQ(encoder_close(&f), -3);
}

TEST(Configuration, DefaultsFor44kStereo) {
    Encoder e;
    EncoderFlags& f = *e;
    ASSERT_EQ(derive_configuration(f), 0);
    EXPECT_EQ(get_bitrate_kbps(f), 128);
    EXPECT_EQ(get_channel_mode(f), JointStereo);
    EXPECT_EQ(get_mpeg_version(f), 1);
    EXPECT_EQ(get_output_rate_hz(f), 44100);
    EXPECT_EQ(e.state().config.granules_per_frame, 2);
    // Two granules of 576 samples each: 2 * 576 = 1152.
    EXPECT_EQ(get_samples_per_frame(f), 1152);
    EXPECT_EQ(get_delay_samples(f), 576);
    EXPECT_EQ(get_quality_level(f), 5);
    EXPECT_EQ(f.ath_formula, 2);
    // Counts the 4 header bytes too: 4 + 32 bytes of side information for MPEG-1 stereo.
    EXPECT_EQ(e.state().config.side_info_bytes, 36);
    EXPECT_EQ(e.state().magic, ENCODER_STATE_MAGIC);
    EXPECT_EQ(f.short_block_mode, ShortBlocksCoupled);
    EXPECT_EQ(f.ath_loudness_approx, 2);
    EXPECT_EQ(f.temporal_masking, 1);
}

// One row per rule: settings in, settled values out.
struct ConfigCase {
    const char* name;
    // 0 for the output rate or the bitrate leaves the choice to derive_configuration.
    int input_channels, input_rate, output_rate, vbr_mode, bitrate, vbr_quality, channel_mode;
    // A bitrate of -1 means it is not checked, as in variable-bitrate rows. After a result of -1
    // the remaining values are not looked at.
    int expect_result, expect_output_rate, expect_bitrate, expect_mpeg_version, expect_channel_mode;
};

class ConfigurationTable : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigurationTable, SettlesAsTheRulesSay) {
    const ConfigCase& c = GetParam();
    Encoder e;
    EncoderFlags& f = *e;
    // The setters' results are not checked, so a refusal has to come from derive_configuration.
    // Input rate 0, for instance, must pass its setter and fail there.
    set_input_channels(f, c.input_channels);
    set_input_rate_hz(f, c.input_rate);
    set_output_rate_hz(f, c.output_rate);
    set_vbr_mode(f, c.vbr_mode);
    set_bitrate_kbps(f, c.bitrate);
    set_vbr_quality(f, c.vbr_quality);
    set_channel_mode(f, c.channel_mode);
    ASSERT_EQ(derive_configuration(f), c.expect_result);
    // A refused row ends here, as there are no settled values to compare.
    if (c.expect_result != 0) return;
    EXPECT_EQ(get_output_rate_hz(f), c.expect_output_rate);
    if (c.expect_bitrate >= 0) {
        EXPECT_EQ(get_bitrate_kbps(f), c.expect_bitrate);
    }
    EXPECT_EQ(get_mpeg_version(f), c.expect_mpeg_version);
    EXPECT_EQ(get_channel_mode(f), c.expect_channel_mode);
}

// The refusals differ in cause: 100 kbps lies between the table's 96 and 112, 192 is above the 160
// that MPEG-2 Layer III ends at, and 44000 is no MPEG rate. Version 0 stands for both lower
// versions: it is expected at 11025 and at 8000 Hz.
INSTANTIATE_TEST_SUITE_P(
    Rules, ConfigurationTable,
    ::testing::Values(
        ConfigCase{"mono_input_forces_mono", 1, 44100, 0, Cbr, 0, 4, JointStereo, 0, 44100, 64, 1, Mono},
        ConfigCase{"low_cbr_lowers_the_rate", 2, 44100, 0, Cbr, 32, 4, NotSet, 0, 11025, 32, 0, JointStereo},
        ConfigCase{"vbr_quality_0_is_stereo", 2, 44100, 0, VbrSearch, 0, 0, NotSet, 0, 44100, -1, 1, Stereo},
        ConfigCase{"vbr_quality_3_is_joint", 2, 44100, 0, VbrSearch, 0, 3, NotSet, 0, 44100, -1, 1, JointStereo},
        ConfigCase{"vbr_with_320_falls_back_to_cbr", 2, 44100, 0, VbrSearch, 320, 4, NotSet, 0, 44100, 320, 1, Stereo},
        ConfigCase{"bitrate_not_in_table", 2, 44100, 0, Cbr, 100, 4, NotSet, -1, 0, 0, 0, 0},
        ConfigCase{"mpeg2_bitrate_too_high", 2, 22050, 22050, Cbr, 192, 4, NotSet, -1, 0, 0, 0, 0},
        ConfigCase{"rate_not_standard", 2, 44100, 44000, Cbr, 128, 4, NotSet, -1, 0, 0, 0, 0},
        ConfigCase{"input_rate_zero_is_refused", 2, 0, 0, Cbr, 128, 4, NotSet, -1, 0, 0, 0, 0},
        ConfigCase{"mpeg25_8k", 1, 8000, 0, Cbr, 16, 4, NotSet, 0, 8000, 16, 0, Mono},
        ConfigCase{"48k_input_keeps_48k", 2, 48000, 0, Cbr, 0, 4, NotSet, 0, 48000, 128, 1, JointStereo}),
    [](const auto& info) { return std::string(info.param.name); });

// 100 is refused as a minimum just as it is as a constant bitrate, instead of being moved to a
// neighbouring rate. The state must not be marked as configured afterwards.
TEST(Configuration, VbrMinimumMustBeATableValue) {
    Encoder e;
    EncoderFlags& f = *e;
    set_vbr_mode(f, VbrSearch);
    set_vbr_min_kbps(f, 100);
    EXPECT_EQ(derive_configuration(f), -1);
    EXPECT_EQ(e.state().magic, 0u);
}

TEST(Configuration, AbrTargetIsLimitedByTheMaximum) {
    Encoder e;
    EncoderFlags& f = *e;
    set_vbr_mode(f, Abr);
    // The target of 300 exceeds the maximum of 256 and is lowered to it. The minimum, not set
    // here, settles at 32, the lowest MPEG-1 Layer III rate.
    set_abr_kbps(f, 300);
    set_vbr_max_kbps(f, 256);
    ASSERT_EQ(derive_configuration(f), 0);
    EXPECT_EQ(get_abr_kbps(f), 256);
    EXPECT_EQ(get_vbr_min_kbps(f), 32);
    EXPECT_EQ(get_vbr_max_kbps(f), 256);
}

TEST(Configuration, Mpeg25At8kSelectsTheLastBandTable) {
    Encoder e;
    EncoderFlags& f = *e;
    set_input_rate_hz(f, 8000);
    set_bitrate_kbps(f, 16);
    ASSERT_EQ(derive_configuration(f), 0);
    // Tells this table from the others: the second long band starts at 12 here, and at 4 or 6 at
    // the other Layer III rates.
    EXPECT_EQ(e.state().config.long_band_start[1], 12);
    EXPECT_EQ(e.state().config.long_band_start[17], 566);
    EXPECT_EQ(e.state().config.short_band_start[9], 160);
    EXPECT_EQ(e.state().config.granules_per_frame, 1);
    // 4 header bytes and 17 of side information, for two channels at the lower sampling rates.
    EXPECT_EQ(e.state().config.side_info_bytes, 21);
}

// One request and its outcome: the level asked for, the level settled on, and whether the change
// is announced to the user.
struct QualityCase {
    int vbr_mode, quality_in, quality_out;
    bool message;
};

TEST(Configuration, QualityLevelByRateControlMode) {
    // Unset, -1, settles at 2 for the variable modes and at 5 for constant bitrate. Level 9
    // becomes 7 with a message in VbrDirect, but 5 without one in VbrSearch. Constant bitrate
    // moves 4 to 3 and 8 to 7, also silently.
    for (QualityCase c : {QualityCase{VbrDirect, 9, 7, true}, QualityCase{VbrDirect, -1, 2, false},
                          QualityCase{VbrDirectAlias, -1, 2, false}, QualityCase{VbrSearch, -1, 2, false},
                          QualityCase{VbrSearch, 9, 5, false}, QualityCase{Cbr, -1, 5, false},
                          QualityCase{Cbr, 4, 3, false}, QualityCase{Cbr, 8, 7, false}}) {
        Encoder e;
        EncoderFlags& f = *e;
        f.error_sink = test::capture_message;
        // Cleared for each row, or the message of the first would still be there when the later
        // ones expect none.
        test::captured_messages.clear();
        set_vbr_mode(f, c.vbr_mode);
        set_quality_level(f, c.quality_in);
        ASSERT_EQ(derive_configuration(f), 0);
        EXPECT_EQ(get_quality_level(f), c.quality_out) << c.vbr_mode << " " << c.quality_in;
        EXPECT_EQ(test::captured_messages,
                  c.message ? "VBR needs a psymodel, switching to quality level 7\n" : "");
        // The alias is a request only: configuration writes the real mode back into the settings.
        if (c.vbr_mode == VbrDirectAlias) {
            EXPECT_EQ(get_vbr_mode(f), VbrDirect);
        }
    }
}

TEST(Configuration, QualitySwitchesFollowTheLevelAndTheMode) {
    struct Row {
        // The columns after the level are the expected switches, in the order of the checks below.
        // tuned comes last with a default, so that most rows can leave it out.
        int mode, level, rounding, shaping, amplify, psy, stop, search, tuned = 0;
    };
    // The constant and average bitrates round ISO-wise and amplify every
    // distorted band; the variable-bitrate modes and the tuned model keep
    // their own switches.
    for (Row r : {Row{Cbr, 0, 0, 1, 4, 1, 1, 1}, Row{Cbr, 1, 0, 1, 4, 1, 1, 1}, Row{Cbr, 2, 0, 1, 0, 1, 1, 1},
                  Row{Abr, 2, 0, 1, 0, 1, 1, 1}, Row{Cbr, 3, 0, 1, 0, 1, 0, 1}, Row{Cbr, 5, 0, 1, 0, 1, 0, 0},
                  Row{Cbr, 7, 0, 0, 0, 1, 0, 0}, Row{Cbr, 9, 0, 0, 0, 0, 0, 0}, Row{Cbr, 12, 0, 0, 0, 0, 0, 0},
                  Row{VbrSearch, 0, 1, 1, 3, 1, 1, 1}, Row{VbrSearch, 2, 1, 1, 1, 1, 1, 1},
                  Row{VbrSearch, 3, 1, 1, 0, 1, 0, 1}, Row{VbrDirect, 1, 1, 1, 2, 1, 1, 1},
                  Row{VbrDirect, 5, 0, 1, 0, 1, 0, 0}, Row{Cbr, 2, 1, 1, 1, 1, 1, 1, 1},
                  Row{Abr, 2, 1, 1, 1, 1, 1, 1, 1}}) {
        Encoder e;
        set_vbr_mode(*e, r.mode);
        set_tuned_model(*e, r.tuned);
        // Level 12 gets through to configuration, where it gives the same switches as level 9.
        set_quality_level(*e, r.level);
        ASSERT_EQ(derive_configuration(*e), 0);
        const EncoderState& st = e.state();
        // Labels a failure with all three inputs. Mode and level alone would not do, as Cbr at
        // level 2 occurs with and without the tuned model and expects amplification 1 and 0.
        const std::string row = std::to_string(r.mode) + " " + std::to_string(r.level) + " " + std::to_string(r.tuned);
        EXPECT_EQ(st.config.quant_rounding, r.rounding) << row;
        EXPECT_EQ(st.config.shaping_mode, r.shaping) << row;
        EXPECT_EQ(st.config.shaping_amplify, r.amplify) << row;
        EXPECT_EQ(st.config.psy_model_on, r.psy) << row;
        EXPECT_EQ(st.config.shaping_stop, r.stop) << row;
        EXPECT_EQ(st.config.huffman_search, r.search) << row;
    }
}

TEST(Configuration, ConstantRatesJudgeTheSearchByTheMaskedNoise) {
    struct Row {
        int mode, noise_comparison, expected, tuned = 0;
    };
    // The substitution applies to FewestDistortedBands under constant and average bitrate. Another
    // choice, such as LowestPeakNoise, is kept, and so is FewestDistortedBands in VbrSearch or
    // with the tuned model.
    for (Row r : {Row{Cbr, FewestDistortedBands, LeastMaskedNoise}, Row{Abr, FewestDistortedBands, LeastMaskedNoise},
                  Row{Cbr, LowestPeakNoise, LowestPeakNoise}, Row{VbrSearch, FewestDistortedBands, FewestDistortedBands},
                  Row{VbrDirect, LowestTotalNoise, LowestTotalNoise},
                  Row{Cbr, FewestDistortedBands, FewestDistortedBands, 1}}) {
        Encoder e;
        set_vbr_mode(*e, r.mode);
        set_tuned_model(*e, r.tuned);
        set_noise_comparison(*e, r.noise_comparison);
        ASSERT_EQ(derive_configuration(*e), 0);
        EXPECT_EQ(e.state().config.shaping_comparison, r.expected) << r.mode << " " << r.noise_comparison;
        EXPECT_EQ((*e).noise_comparison, r.noise_comparison);  // the setting stays as given
    }
}

TEST(Configuration, StereoConstantRatesKeepTheirTreble) {
    struct Row {
        // Both limits are inclusive, so equal limits demand an exact value.
        int mode, kbps, channels, lowest_hz, highest_hz;
    };
    // Rounded the same way as the settled cutoff, which is a whole number of hertz; the mono and
    // variable-bitrate checks compare for equality.
    const auto rule = [](int bits_per_second, double factor) {
        return round_even(bandwidth_rule(bits_per_second, factor, 44100));
    };
    // Stereo at a constant or average bitrate: at least the row of its rate;
    // mono and the variable-bitrate modes: the bandwidth rule alone.
    for (Row r : {Row{Cbr, 128, 2, 17000, 18000}, Row{Abr, 128, 2, 17000, 18000}, Row{Cbr, 112, 2, 15500, 16500},
                  Row{Cbr, 160, 2, 18000, 18500}, Row{Cbr, 192, 2, 19400, 19600}, Row{Cbr, 320, 2, 21000, 22050},
                  Row{Cbr, 128, 1, rule(128000, 1.0), rule(128000, 1.0)}}) {
        Encoder e;
        set_vbr_mode(*e, r.mode);
        set_input_channels(*e, r.channels);
        // The two modes take their rate from different settings, so the row's figure has to go to
        // the matching one.
        if (r.mode == Cbr) set_bitrate_kbps(*e, r.kbps);
        if (r.mode == Abr) set_abr_kbps(*e, r.kbps);
        ASSERT_EQ(derive_configuration(*e), 0);
        EXPECT_GE((*e).lowpass_hz, r.lowest_hz) << r.mode << " " << r.kbps << " " << r.channels;
        EXPECT_LE((*e).lowpass_hz, r.highest_hz) << r.mode << " " << r.kbps << " " << r.channels;
    }
    Encoder vbr;
    set_vbr_mode(*vbr, VbrSearch);
    set_vbr_quality(*vbr, 5);  // joint stereo
    ASSERT_EQ(derive_configuration(*vbr), 0);
    // Turns the compression ratio back into a bitrate: 44100 * 32 = 1411200 bits per second for
    // 16-bit stereo, divided by the ratio. A ratio of 11.025, for example, gives 128000. The
    // factor 2.0 goes with joint stereo; the mono row above uses 1.0.
    EXPECT_EQ((*vbr).lowpass_hz, rule(round_even(44100 * 32.0 / (*vbr).compression_target), 2.0));
}

TEST(Configuration, FilterEdges) {
    Encoder e;
    EncoderFlags& f = *e;
    set_lowpass_hz(f, 1000);
    // The width is larger than the cutoff of 1000 itself, so this tries the lower end of the
    // range: the lower edge has to be exactly 0, not negative.
    set_lowpass_width_hz(f, 2000);
    set_highpass_hz(f, 441);
    set_highpass_width_hz(f, 441);
    ASSERT_EQ(derive_configuration(f), 0);
    EXPECT_EQ(e.state().config.lowpass_lo, 0.0);
    EXPECT_GT(e.state().config.lowpass_hi, 0.0);
    // The highpass band must keep a real width, with its upper edge above the lower one.
    EXPECT_GT(e.state().config.highpass_hi, e.state().config.highpass_lo);
}

TEST(Configuration, TunedVariantGains) {
    Encoder e;
    EncoderFlags& f = *e;
    // use it, bass step -4 (60), treble step 8, band 21 step 4
    set_tuned_model(f, 1);
    // Steps are quarters of a decibel: -4 is -1 dB, a factor of 10^(-1/10), or about 0.794. The
    // treble's 8 is 2 dB, about 1.585.
    add_tuned_mask_step(f, TunedBass, -4);
    add_tuned_mask_step(f, TunedTreble, 8);
    add_tuned_mask_step(f, TunedBand21, 4);
    ASSERT_EQ(derive_configuration(f), 0);
    const EncoderState& st = e.state();
    EXPECT_EQ(st.config.use_tuned_model, 1);
    // The tuned model also changes the default formula, which is 2 without it.
    EXPECT_EQ(f.ath_formula, 4);
    EXPECT_NEAR(st.config.tuned_gain_bass, std::pow(10.0, -0.1), 1e-6);
    // The alto has no step, so its gain is the neutral 1.0.
    EXPECT_NEAR(st.config.tuned_gain_alto, 1.0, 1e-6);
    EXPECT_NEAR(st.config.tuned_gain_treble, std::pow(10.0, 0.2), 1e-6);
    // Band 21 builds on the treble: its own 1 dB is added to the treble's 2 dB, and 10^(3/10) is
    // about 1.995. Changing the treble step therefore moves this value too.
    EXPECT_NEAR(st.config.tuned_gain_band21, std::pow(10.0, 0.3), 1e-6);
    EXPECT_FLOAT_EQ(st.analysis.pe_history[18], 700.0f);
}

TEST(Configuration, BandwidthRule) {
    // 128 kbps joint stereo at 44.1 kHz lands near 17 kHz and never above Nyquist.
    double f = bandwidth_rule(128000, 2.0, 44100);
    EXPECT_GT(f, 15000);
    EXPECT_LT(f, 19000);
    // 1411200 bits per second asks for more than the signal can hold, so the result is exactly
    // half the sampling rate, 44100 / 2 = 22050.
    EXPECT_DOUBLE_EQ(bandwidth_rule(1411200, 3.0, 44100), 22050.0);
}

}  // namespace
}  // namespace korb
