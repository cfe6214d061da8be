// Version strings, the short configuration report, the internal report and
// the bitrate histogram.
#include <cmath>

#include "cpu_features.h"
#include "state.h"
#include "tables/stream_tables.h"
#include "vector/vector_routines.h"

namespace korb {

// The version functions return string literals, so callers hold no ownership and must not free
// them. version_short also goes into the ID3 encoder frame through a 21-byte buffer behind "KORB
// v", which leaves room for 14 characters; a longer version would be cut there.
const char* version_full() { return "3.90.3"; }
const char* version_short() { return "3.90.3"; }
const char* version_tag() { return "KORB3.90.3 "; }
const char* project_address() { return "https://korb-mp3.org/"; }

// Needs a non-null state whose configuration is already derived, since the cutoffs, the rate ratio
// and the routine table are all read from it. Each line appears only when its setting departs from
// the plain case, except for the version and lowpass lines, which are printed either way.
void print_config(const EncoderFlags& f) {
    const EncoderState& st = *f.state;
    report_message(st.config, "KORB version %s (%s)\n", version_full(), project_address());
    // The features the vector routines are chosen by, and the routines in use.
    const bool sse2 = st.config.cpu_features & CPU_SSE2, avx2 = st.config.cpu_features & CPU_AVX2;
    // The routine name is printed beside the features because it comes from the table in use, not
    // from the flags. With both flags set, the list reads "SSE2, AVX2".
    if (sse2 || avx2)
        report_message(st.config, "CPU features: %s%s%s (%s routines used)\n", sse2 ? "SSE2" : "", sse2 && avx2 ? ", " : "",
                       avx2 ? "AVX2" : "", st.config.routines->name);
    if (f.input_channels == 2 && st.config.coded_channels == 1)
        report_message(st.config, "Autoconverting from stereo to mono. Setting encoding to mono mode.\n");
    // rate_ratio is input rate over output rate, so the input rate is recovered by multiplying: a
    // ratio of 1.5 at 32000 Hz output prints 48 kHz in and 32 kHz out.
    if (st.config.rate_ratio != 1.0f)
        report_message(st.config, "Resampling:  input %g kHz  output %g kHz\n",
                       st.config.rate_ratio * f.output_rate_hz * 0.001, f.output_rate_hz * 0.001);
    // Band edges are stored as fractions of half the output rate: 0.01 at 48000 Hz gives 48000 *
    // 0.5 * 0.01 = 240 Hz. The upper edge is tested, so a band that starts at 0 is still reported.
    if (st.config.highpass_hi > 0)
        report_message(st.config, "Using polyphase highpass filter, transition band: %5.0f Hz - %5.0f Hz\n",
                       f.output_rate_hz * 0.5 * st.config.highpass_lo, f.output_rate_hz * 0.5 * st.config.highpass_hi);
    if (st.config.lowpass_lo > 0)
        report_message(st.config, "Using polyphase lowpass  filter, transition band: %5.0f Hz - %5.0f Hz\n",
                       f.output_rate_hz * 0.5 * st.config.lowpass_lo, f.output_rate_hz * 0.5 * st.config.lowpass_hi);
    else
        report_message(st.config, "polyphase lowpass filter disabled\n");
    if (f.free_format_stream) {
        report_message(st.config, "Warning: many decoders cannot handle free format bitstreams\n");
        // Nested because only free format can go past 320 kbps, the largest entry of the bitrate
        // table.
        if (f.bitrate_kbps > 320)
            report_message(st.config, "Warning: many decoders cannot handle free format bitrates >320 kbps (see documentation)\n");
    }
}

namespace {

const char* mode_text(int mode) {
    switch (mode) {
        case Stereo: return "stereo";
        case JointStereo: return "joint stereo";
        case DualChannel: return "dual channel";
        case Mono: return "mono";
        case NotSet: return "not set (error)";
        default: return "unknown (error)";
    }
}

const char* padding_text(int mode) {
    switch (mode) {
        case PaddingOff: return "off";
        case PaddingAll: return "all";
        case PaddingAuto: return "auto";
        default: return "(error)";
    }
}

const char* short_blocks_text(int mode) {
    switch (mode) {
        case ShortBlocksAllowed: return "allowed";
        case ShortBlocksCoupled: return "channel coupled";
        case ShortBlocksDispensed: return "dispensed";
        case ShortBlocksForced: return "forced";
        default: return "?";
    }
}

}  // namespace

// Dumps the settled values for diagnosis, in three groups. It follows psy_tuning, vbr_tuning and
// ath without checks, so it may run only once the configuration and the analysis state are set up.
void print_internals(const EncoderFlags& f) {
    const EncoderState& st = *f.state;
    report_message(st.config, "\nmisc:\n\n");
    report_message(st.config, "\tscaling: %f\n", f.input_gain);
    report_message(st.config, "\tch0 (left) scaling: %f\n", f.input_gain_left);
    report_message(st.config, "\tch1 (right) scaling: %f\n", f.input_gain_right);
    report_message(st.config, "\tfilter type: %d\n", st.config.polyphase_filter_mode);
    report_message(st.config, "\tquantization: %s\n", st.config.quant_rounding == 1 ? "xr^3/4" : "ISO");
    report_message(st.config, "\thuffman search: %s\n", st.config.huffman_search == 1 ? "best (outside loop)" : "normal");
    report_message(st.config, "\texperimental X=%d Y=%d Z=%d\n", f.noise_comparison, f.ignore_top_band, f.strong_noise_shaping);
    report_message(st.config, "\t...\n");

    report_message(st.config, "\nstream format:\n\n");
    // Rates below 16000 Hz are what separates MPEG-2.5 from MPEG-2 here: 12000 Hz prints "2.5",
    // while 16000 Hz prints "2".
    report_message(st.config, "\tMPEG-%s Layer 3\n",
                   f.mpeg_version == 1 ? "1" : f.output_rate_hz < 16000 ? "2.5" : "2");
    report_message(st.config, "\t%d channel - %s\n", st.config.coded_channels, mode_text(f.channel_mode));
    report_message(st.config, "\tpadding: %s\n", padding_text(f.padding_mode));

    // The default mark takes precedence over the free format one, so a VbrSearch stream never
    // shows "(free format)". A Cbr stream with the free format flag prints "CBR (free format)".
    const char* suffix = f.vbr_mode == VbrSearch ? "(default)" : f.free_format_stream ? "(free format)" : "";
    switch (f.vbr_mode) {
        case Cbr: report_message(st.config, "\tconstant bitrate - CBR %s\n", suffix); break;
        case VbrDirectAlias: report_message(st.config, "\tvariable bitrate - VBR mt %s\n", suffix); break;
        case VbrSearch: report_message(st.config, "\tvariable bitrate - VBR rh %s\n", suffix); break;
        case Abr: report_message(st.config, "\tvariable bitrate - ABR %s\n", suffix); break;
        case VbrDirect: report_message(st.config, "\tvariable bitrate - VBR mtrh %s\n", suffix); break;
        default: report_message(st.config, "\t ?? oops, some new one ?? \n"); break;
    }
    if (f.write_vbr_header) report_message(st.config, "\tusing KORB Tag\n");
    report_message(st.config, "\t...\n");

    report_message(st.config, "\npsychoacoustic:\n\n");
    report_message(st.config, "\ttonality estimation limit: %f Hz\n", st.analysis.psy_tuning->tonality_limit_hz);
    report_message(st.config, "\tusing short blocks: %s\n", short_blocks_text(f.short_block_mode));
    report_message(st.config, "\tadjust masking: %f dB\n", st.config.vbr_tuning->mask_adjust_db);
    report_message(st.config, "\tpsymodel: %d\n", st.config.psy_model_on);
    report_message(st.config, "\tnoise shaping: %d\n", st.config.shaping_mode);
    report_message(st.config, "\t ^ amplification: %d\n", st.config.shaping_amplify);
    report_message(st.config, "\t ^ stopping: %d\n", st.config.shaping_stop);
    // The first flag that is set decides the text, so ath_off hides both "only masking" flags, and
    // ath_alone hides its short-block variant.
    report_message(st.config, "\tATH: %s\n",
                   f.ath_off ? "not used"
                   : f.ath_alone ? "the only masking"
                   : f.ath_alone_short ? "the only masking for short blocks"
                                       : "using");
    report_message(st.config, "\t ^ type: %d\n", f.ath_formula);
    report_message(st.config, "\t ^ adjust type: %d\n", st.analysis.ath->adjust_type);
    report_message(st.config, "\t ^ adapt threshold type: %d\n", f.ath_loudness_approx);
    // The tuned gains are kept as linear power factors and turned into decibels for printing: a
    // factor of 1 prints 0 dB, a factor of 2 about 3.01 dB. They must be above zero for the
    // logarithm to be finite.
    if (st.config.use_tuned_model) {
        report_message(st.config, "\texperimental psy tunings by %s\n", "the KORB developers");
        report_message(st.config, "\t   adjust masking bass=%g dB, alto=%g dB, treble=%g dB, sfb21=%g dB\n",
                       10 * std::log10(st.config.tuned_gain_bass), 10 * std::log10(st.config.tuned_gain_alto),
                       10 * std::log10(st.config.tuned_gain_treble), 10 * std::log10(st.config.tuned_gain_band21));
    }
    report_message(st.config, "\tusing temporal masking effect: %s\n", f.temporal_masking ? "yes" : "no");
    report_message(st.config, "\t...\n");
    report_message(st.config, "\n");
}

// The bitrate histogram of the frames coded, by bitrate and stereo mode.

void histogram_bitrate_counts(const EncoderFlags* f, int counts[14]) {
    // On a null argument or a record without state the array is left untouched, so a caller that
    // may pass one should clear the array first. The other histogram functions behave the same
    // way.
    if (!f || !f->state || !counts) return;
    // Entry i stands for bitrate index i + 1, which skips the free format row 0 and the invalid
    // row 15. The count comes from column 4, whereas the per-mode functions read columns 0 to 3.
    for (int i = 0; i < 14; ++i) counts[i] = f->state->bitrate_histogram[i + 1][4];
}

void histogram_bitrates(const EncoderFlags* f, int kbps[14]) {
    if (!f || !f->state || !kbps) return;
    // Uses the same shift by one as the counts, so kbps[i] labels counts[i]. For MPEG-1 the labels
    // run from kbps[0] = 32 to kbps[13] = 320.
    for (int i = 0; i < 14; ++i) kbps[i] = bitrate_table[f->mpeg_version][i + 1];
}

void histogram_mode_totals(const EncoderFlags* f, int totals[4]) {
    if (!f || !f->state || !totals) return;
    for (int j = 0; j < 4; ++j) {
        // Cleared here because the caller's array may hold anything. The sum covers rows 1 to 14
        // only, so whatever is counted in row 0 does not enter the totals.
        totals[j] = 0;
        for (int i = 1; i <= 14; ++i) totals[j] += f->state->bitrate_histogram[i][j];
    }
}

void histogram_mode_counts(const EncoderFlags* f, int counts[14][4]) {
    if (!f || !f->state || !counts) return;
    // The first subscript is the bitrate, in the order of histogram_bitrates, and the second is
    // the stereo mode column. Adding up one column gives the matching entry of
    // histogram_mode_totals.
    for (int i = 0; i < 14; ++i)
        for (int j = 0; j < 4; ++j) counts[i][j] = f->state->bitrate_histogram[i + 1][j];
}

}  // namespace korb
