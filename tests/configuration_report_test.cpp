// The configuration report and the internal report, as the front end prints
// them at the start of each file: every line that a setting calls for.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "captured_messages.h"
#include "configured_encoder.h"
#include "cpu_features.h"
#include "run_program.h"
#include "signals.h"
#include "temp_dir.h"
#include "vector/vector_routines.h"

namespace korb {
namespace {

using test::ConfiguredEncoder;

// The report of an encoder configured with the settings (after a 44.1 kHz
// stereo input), with the processor features given and the routines they
// choose.
std::string report(void (*print)(const EncoderFlags&), const std::function<void(EncoderFlags&)>& settings,
                   int cpu_features = CPU_X87) {
    // An empty std::function throws when called, so the null settings of the default cases have to
    // be tested for before the call. The sink is set first, so a case's own settings are applied
    // on top of it.
    ConfiguredEncoder e([&](EncoderFlags& f) {
        f.message_sink = test::capture_message;
        if (settings) settings(f);
    });
    // EXPECT rather than ASSERT, because the fatal form needs a function that returns void. After
    // a failed configuration the helper still prints, and the caller's comparison then fails as
    // well.
    EXPECT_EQ(e.configure_result(), 0);
    // Overwritten after configuration, so that the text follows the argument and not the processor
    // the tests run on. The routines on the next line come from the same mask: the report shows
    // both, and changing one alone would make them disagree.
    e.state().config.cpu_features = cpu_features;
    e.state().config.routines = &vector_routines(cpu_features);
    // The buffer is shared by the tests that capture messages. Clearing it here, after
    // configuration and right before the print, leaves only what the print function wrote.
    test::captured_messages.clear();
    print(e.flags());
    return test::captured_messages;
}

// Compares the whole text, not single lines, so an additional line in the default report fails
// here although the table cases below would let it pass. The default mask, CPU_X87 alone, is why
// no processor line is expected.
TEST(ConfigurationReport, DefaultsGiveTheVersionAndTheLowpass) {
    EXPECT_EQ(report(print_config, nullptr),
              "KORB version 3.90.3 (https://korb-mp3.org/)\n"
              "Using polyphase lowpass  filter, transition band: 17249 Hz - 17782 Hz\n");
}

// One row for either of the two report suites: settings to apply, then texts that must and must
// not turn up in the report.
struct ReportCase {
    // Becomes the last part of the test's name, so it has to be unique within its suite and made
    // of letters and digits, without spaces.
    const char* name;
    // May be nullptr, which leaves the defaults in place.
    std::function<void(EncoderFlags&)> settings;
    // Read by the configuration suite alone; the internal report's rows fill it with 0, which has
    // no effect there.
    int cpu_features;
    // Substrings, searched for one by one, so their order is not checked. A leading newline ties a
    // text to the start of a line, and a text that spans several lines also fixes that they follow
    // each other directly.
    std::vector<std::string> shown;
    // Substrings that must occur nowhere in the report. Short fragments are the stricter choice
    // here, as they also catch a differently worded line.
    std::vector<std::string> not_shown;
};

// Has no members of its own; it exists as a separate type so that its rows run through the
// configuration report and not through the internal one.
class ConfigurationReportLines : public testing::TestWithParam<ReportCase> {};

TEST_P(ConfigurationReportLines, FollowTheSettings) {
    const ReportCase& c = GetParam();
    std::string text = report(print_config, c.settings, c.cpu_features);
    // The failure output carries the missing text and then the whole report, since the row's name
    // alone would not tell what was printed instead.
    for (const std::string& line : c.shown) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    for (const std::string& line : c.not_shown) EXPECT_EQ(text.find(line), std::string::npos) << line << "\n" << text;
}

// Rows with an empty shown list check absence alone. SSE without SSE2 is such a case: the features
// are present, but no processor line may appear. Settings that bring a line are paired with a row
// where it must be missing, as with Resampling and NoResampling.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigurationReportLines,
    testing::Values(
        ReportCase{"EveryProcessorFeature", nullptr,
                   CPU_X87 | CPU_MMX | CPU_3DNOW | CPU_SSE | CPU_SSE2 | CPU_AVX2,
                   {"\nCPU features: SSE2, AVX2 (AVX2 routines used)\n"}, {"i387", "MMX", "ASM", "SIMD", "3DNow"}},
        ReportCase{"WithoutAvx2", nullptr, CPU_X87 | CPU_MMX | CPU_SSE | CPU_SSE2,
                   {"\nCPU features: SSE2 (SSE2 routines used)\n"}, {"AVX2", "MMX", "SIMD"}},
        ReportCase{"X87AloneIsNoFeature", nullptr, CPU_X87, {}, {"CPU features"}},
        ReportCase{"FeaturesNoRoutinesUse", nullptr, CPU_X87 | CPU_MMX | CPU_3DNOW | CPU_SSE, {},
                   {"CPU features"}},
        ReportCase{"StereoInputCodedMono", [](EncoderFlags& f) { set_channel_mode(f, Mono); }, CPU_X87,
                   {"\nAutoconverting from stereo to mono. Setting encoding to mono mode.\n"}, {}},
        ReportCase{"MonoInput", [](EncoderFlags& f) { set_input_channels(f, 1); }, CPU_X87, {}, {"Autoconverting"}},
        ReportCase{"Resampling", [](EncoderFlags& f) { set_output_rate_hz(f, 22050); }, CPU_X87,
                   {"\nResampling:  input 44.1 kHz  output 22.05 kHz\n"}, {}},
        ReportCase{"NoResampling", nullptr, CPU_X87, {}, {"Resampling"}},
        ReportCase{"Highpass",
                   [](EncoderFlags& f) {
                       // The expected band, 1423 to 3379 Hz, does not repeat the 2000 and 1000 set
                       // here: the report shows the edges that configuration settled on, so a
                       // change to the filter derivation shows up in this row.
                       set_highpass_hz(f, 2000);
                       set_highpass_width_hz(f, 1000);
                   },
                   CPU_X87, {"\nUsing polyphase highpass filter, transition band:  1423 Hz -  3379 Hz\n"}, {}},
        ReportCase{"NoLowpass", [](EncoderFlags& f) { set_lowpass_hz(f, -1); }, CPU_X87,
                   {"\npolyphase lowpass filter disabled\n"}, {"Using polyphase"}},
        ReportCase{"FreeFormatAbove320",
                   [](EncoderFlags& f) {
                       // 400 is above 320, so both warnings are due. They are expected as one
                       // string, which also fixes their order.
                       set_free_format_stream(f, 1);
                       set_bitrate_kbps(f, 400);
                   },
                   CPU_X87,
                   {"\nWarning: many decoders cannot handle free format bitstreams\n"
                    "Warning: many decoders cannot handle free format bitrates >320 kbps (see documentation)\n"},
                   {}},
        ReportCase{"FreeFormat",
                   [](EncoderFlags& f) {
                       // 200 stays below 320: the general warning appears and the one about high
                       // bitrates must not.
                       set_free_format_stream(f, 1);
                       set_bitrate_kbps(f, 200);
                   },
                   CPU_X87, {"\nWarning: many decoders cannot handle free format bitstreams\n"}, {">320 kbps"}}),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

// Pins the complete text with its tabs, blank lines and order, so a line added to the internal
// report has to be added here too.
TEST(InternalReport, DefaultsLineByLine) {
    // The tonality limit reads 8871.700195 because 8871.7 is held in single precision. Floats of
    // that size are 1/1024 apart, and the nearest fraction is 717/1024 = 0.700195.
    EXPECT_EQ(report(print_internals, nullptr),
              "\nmisc:\n\n"
              "\tscaling: 0.000000\n"  // 0 is no gain
              "\tch0 (left) scaling: 0.000000\n"
              "\tch1 (right) scaling: 0.000000\n"
              "\tfilter type: 0\n"
              "\tquantization: ISO\n"
              "\thuffman search: normal\n"
              "\texperimental X=0 Y=0 Z=0\n"
              "\t...\n"
              "\nstream format:\n\n"
              "\tMPEG-1 Layer 3\n"
              "\t2 channel - joint stereo\n"
              "\tpadding: auto\n"
              "\tconstant bitrate - CBR \n"
              "\tusing KORB Tag\n"
              "\t...\n"
              "\npsychoacoustic:\n\n"
              "\ttonality estimation limit: 8871.700195 Hz\n"
              "\tusing short blocks: channel coupled\n"
              "\tadjust masking: 0.000000 dB\n"
              "\tpsymodel: 1\n"
              "\tnoise shaping: 1\n"
              "\t ^ amplification: 0\n"
              "\t ^ stopping: 0\n"
              "\tATH: using\n"
              "\t ^ type: 2\n"
              "\t ^ adjust type: 0\n"
              "\t ^ adapt threshold type: 2\n"
              "\tusing temporal masking effect: yes\n"
              "\t...\n"
              "\n");
}

// Reuses the row type with a suite of its own, so row names may repeat those of the configuration
// suite.
class InternalReportLines : public testing::TestWithParam<ReportCase> {};

TEST_P(InternalReportLines, FollowTheSettings) {
    const ReportCase& c = GetParam();
    // Leaves out the mask, so the helper's default applies whatever the row says.
    std::string text = report(print_internals, c.settings);
    for (const std::string& line : c.shown) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    for (const std::string& line : c.not_shown) EXPECT_EQ(text.find(line), std::string::npos) << line << "\n" << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InternalReportLines,
    testing::Values(
        ReportCase{"Mpeg2", [](EncoderFlags& f) { set_output_rate_hz(f, 22050); }, 0, {"\tMPEG-2 Layer 3\n"}, {}},
        ReportCase{"Mpeg25",
                   [](EncoderFlags& f) {
                       set_output_rate_hz(f, 8000);
                       set_bitrate_kbps(f, 32);
                   },
                   0, {"\tMPEG-2.5 Layer 3\n"}, {}},
        ReportCase{"MonoWithoutPadding",
                   [](EncoderFlags& f) {
                       // Both settings are checked in one string: the padding line has to come
                       // right after the channel line.
                       set_channel_mode(f, Mono);
                       set_padding_mode(f, PaddingOff);
                   },
                   0, {"\t1 channel - mono\n\tpadding: off\n"}, {}},
        ReportCase{"HighQualityGains",
                   [](EncoderFlags& f) {
                       // Level 0 brings amplification 4 and stopping 1. The left gain is reported
                       // as set, 2.0, and not multiplied by the common gain, which would give 0.5
                       // * 2.0 = 1.0.
                       set_quality_level(f, 0);
                       set_input_gain(f, 0.5f);
                       set_input_gain_left(f, 2.0f);
                   },
                   0,
                   {"\tscaling: 0.500000\n\tch0 (left) scaling: 2.000000\n", "\tquantization: ISO\n",
                    "\thuffman search: best (outside loop)\n", "\t ^ amplification: 4\n\t ^ stopping: 1\n"},
                   {}},
        ReportCase{"VariableBitrateIsTheDefaultVbr", [](EncoderFlags& f) { set_vbr_mode(f, VbrSearch); }, 0,
                   {"\tvariable bitrate - VBR rh (default)\n", "\tquantization: xr^3/4\n",
                    "\t ^ amplification: 1\n", "\t ^ type: 4\n\t ^ adjust type: 3\n"},
                   {}},
        ReportCase{"NewVariableBitrate", [](EncoderFlags& f) { set_vbr_mode(f, VbrDirect); }, 0,
                   {"\tvariable bitrate - VBR mtrh \n"}, {}},
        ReportCase{"AverageBitrate",
                   [](EncoderFlags& f) {
                       set_vbr_mode(f, Abr);
                       set_abr_kbps(f, 160);
                   },
                   0, {"\tvariable bitrate - ABR \n"}, {}},
        ReportCase{"FreeFormatWithoutTag",
                   [](EncoderFlags& f) {
                       // The expected text runs from the bitrate line straight into the closing
                       // dots, so nothing may stand between them, where the default report has its
                       // tag line.
                       set_free_format_stream(f, 1);
                       set_bitrate_kbps(f, 200);
                       set_write_vbr_header(f, 0);
                   },
                   0, {"\tconstant bitrate - CBR (free format)\n\t...\n"}, {"KORB Tag"}},
        ReportCase{"ShortBlocksDispensed", [](EncoderFlags& f) { set_no_short_blocks(f, 1); }, 0,
                   {"\tusing short blocks: dispensed\n"}, {}},
        ReportCase{"ShortBlocksForced", [](EncoderFlags& f) { set_all_short_blocks(f, 1); }, 0,
                   {"\tusing short blocks: forced\n"}, {}},
        ReportCase{"ShortBlocksInStereo", [](EncoderFlags& f) { set_channel_mode(f, Stereo); }, 0,
                   {"\tusing short blocks: allowed\n"}, {}},
        ReportCase{"AthOff", [](EncoderFlags& f) { set_ath_off(f, 1); }, 0, {"\tATH: not used\n"}, {}},
        ReportCase{"AthAlone", [](EncoderFlags& f) { set_ath_alone(f, 1); }, 0, {"\tATH: the only masking\n"}, {}},
        ReportCase{"AthAloneShort", [](EncoderFlags& f) { set_ath_alone_short(f, 1); }, 0,
                   {"\tATH: the only masking for short blocks\n"}, {}},
        ReportCase{"NoTemporalMasking", [](EncoderFlags& f) { set_temporal_masking(f, 0); }, 0,
                   {"\tusing temporal masking effect: no\n"}, {}},
        ReportCase{"TunedModel",
                   [](EncoderFlags& f) {
                       // A step is a quarter of a decibel: 4 / 4 = 1 dB for the bass and -8 / 4 =
                       // -2 dB for the alto. The two bands left alone are still listed, with 0 dB.
                       set_tuned_model(f, 1);
                       add_tuned_mask_step(f, TunedBass, 4);   // +1 dB
                       add_tuned_mask_step(f, TunedAlto, -8);  // -2 dB
                   },
                   0,
                   {"\texperimental psy tunings by the KORB developers\n"
                    "\t   adjust masking bass=1 dB, alto=-2 dB, treble=0 dB, sfb21=0 dB\n"},
                   {}},
        ReportCase{"NoTunedModel", nullptr, 0, {}, {"experimental psy tunings"}}),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

// The program prints the configuration report unless silenced, and the
// internal report after it only with --verbose.
TEST(Reports, AtTheStartOfEachFileByVerbosity) {
    test::TempDir dir;
    test::write_wav(dir / "in.wav", test::sine(44100, 2, 440, -12, 4410));
    // An option and whether each of the two reports is expected with it.
    struct Case {
        const char* option;
        bool config, internals;
    };
    for (const Case& c : {Case{"--verbose", true, true}, Case{"--brief", true, false}, Case{"-S", true, false},
                          Case{"--quiet", false, false}}) {
        SCOPED_TRACE(c.option);
        // Runs the real program, so this covers what the cases above bypass: the choice of reports
        // by option, and the features detected on this processor. The reports are looked for on
        // standard error.
        test::RunResult r = test::run_korb({c.option, "in.wav", "out.mp3"}, dir.path);
        EXPECT_EQ(r.status, 0);
        // Comparing found with expected checks both directions in one line: the text must be there
        // for the first three options and must be missing for --quiet.
        EXPECT_EQ(r.err.find("\nKORB version 3.90.3 (") != std::string::npos, c.config) << r.err;
        // The routines this processor gets are the ones named.
        const std::string routines =
            std::string(" (") + vector_routines(detect_cpu_features()).name + " routines used)\n";
        // Expects a processor with at least SSE2. The routine name is looked up by the same
        // detection, so the next check holds with or without AVX2.
        EXPECT_EQ(r.err.find("\nCPU features: SSE2") != std::string::npos, c.config) << r.err;
        EXPECT_EQ(r.err.find(routines) != std::string::npos, c.config) << r.err;
        // The position is kept so that the closing lines are searched for after this heading. If
        // the heading is missing, a search from npos finds nothing and the second check fails too.
        const size_t internals = r.err.find("\nmisc:\n\n\tscaling: ");
        EXPECT_EQ(internals != std::string::npos, c.internals) << r.err;
        if (c.internals) {
            EXPECT_NE(r.err.find("\tusing temporal masking effect: yes\n\t...\n\n", internals), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace korb
