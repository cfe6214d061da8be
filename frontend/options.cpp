/*
 * Turns the words of the KORBOPT string and the command line into encoder settings, front-end
 * options and file names. Two constant tables tie each option to an action; parse_words walks the
 * words in order, and the actions change the settings at once through a shared ParseState, so
 * later options act on what earlier ones left. Actions end the walk through the state's stop code
 * or error flag. What depends on several options together, such as the default output name, the
 * input channels and the free-format check, is settled only after the walk. walk_arguments repeats
 * the parser's rules for consuming words without applying anything, so the two must be changed
 * together.
 */
#include "options.h"

#include <strings.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>

#include "audio/input.h"
#include "common/numeric.h"
#include "cover_art.h"
#include "frontend_options.h"
#include "help_texts.h"
#include "korb.h"
#include "option_numbers.h"
#include "text_encoding.h"

namespace korb {

namespace {

// Where the parser stands in its argument vector, and what it has learnt so far.
struct ParseState {
    // References to the caller's objects: an option takes effect the moment it is read, and a
    // parse that fails later does not undo it.
    EncoderFlags& flags;
    FrontEndOptions& fe;
    int argc;
    const char* const* argv;
    // Moved on by next_argument when an option takes a value, and by the loop in parse_words after
    // each argument.
    int index;  // the argument being handled
    std::string& out_path;
    // An index into argv, compared with index by --nogap. With two KORBOPT words it is 3, since
    // argv[0] is the program.
    int command_line_from;  // the first word that is not one of KORBOPT's
    // Filled in just before the option's action runs, because refuse_value prints it.
    std::string option;     // the option being handled, as "-q" or "--abr"
    // Unlike error, this code is returned as it stands and without the short usage text; error
    // ends in the short usage and PARSE_FAILED.
    int stop = PARSE_OK;  // set by an option that ends parsing at once
    bool error = false;   // ends parsing after the current argument
    bool nogap = false;   // later file names go to the nogap list
    // Set by -a; keeps the input at two channels although the encoder's channel mode becomes Mono.
    bool mono_downmix = false;
};

// The next argument, consumed; the empty string when none is left.
const char* next_argument(ParseState& s) {
    // An empty string instead of a null pointer lets actions look at value[0] or call strcmp
    // without a test. The index stays on the last argument, so the main loop still ends as usual.
    if (s.index + 1 >= s.argc) return "";
    return s.argv[++s.index];
}

const char* program_name(const ParseState& s) { return s.argv[0]; }

// Cuts a longer name to PATH_BUFFER_SIZE bytes without a message; strnlen also stops looking
// there.
std::string capped_name(const char* name) {
    return std::string(name, strnlen(name, PATH_BUFFER_SIZE));
}

// An option's effect on the settings, given its value ("" for options without one).
using OptionAction = void (*)(ParseState& s, const char* value);

// Letters are matched by case, so b and B are two options. The letter must be unique in the table.
struct ShortOption {
    char letter;
    bool takes_value;
    // A plain function pointer: the lambdas in the tables capture nothing and so convert to it,
    // which allows the tables to be constexpr.
    OptionAction apply;
};

// The first entry whose name matches is used. takes_value stays false for an option that fetches
// its own words, as preset does.
struct LongOption {
    const char* name;  // compared ignoring case
    bool takes_value;
    OptionAction apply;
};

// Prints the message unchanged, so it needs its own line end. Setting stop does not leave the
// calling action; the caller has to return itself if more would follow.
void fail(ParseState& s, const char* message) {
    std::fputs(message, stderr);
    s.stop = PARSE_FAILED;
}

// Refuses the value of the option being handled, naming both.
void refuse_value(ParseState& s, const char* value, const std::string& requirement) {
    // The option appears in the table's spelling: --LOWPASS on the command line is reported as
    // --lowpass.
    std::fprintf(stderr, "%s: %s must be %s, not \"%s\"\n", program_name(s), s.option.c_str(),
                 requirement.c_str(), value);
    s.stop = PARSE_FAILED;
}

// True when the bounds are just the limits of the number's type and tell the user nothing about
// the option. For decimal rules the upper bound alone decides, so a new decimal rule with a lower
// bound of its own needs an upper one too if the text is to show it.
bool bounds_of_type(const NumberRule& rule) {
    if (rule.whole) return rule.lowest == ANY_INT.lowest && rule.highest == ANY_INT.highest;
    return rule.highest == ANY_FLOAT.highest || rule.highest == ANY_DECIMAL.highest;
}

// What a value must be: its kind, and the bounds where the option has bounds
// of its own or the number lies beyond those of its type.
std::string requirement_of(const NumberRule& rule, NumberCheck check) {
    std::string text = rule.whole ? "a whole number" : "a number";
    // The abr rule, 1 to INT_MAX, has its own lower bound and gives "a whole number from 1 to
    // 2147483647" even for text that is no number. An ANY_INT option says just "a whole number"
    // for such text and adds the bounds only when the number is too large or too small.
    if (check == NumberCheck::OutOfRange || !bounds_of_type(rule)) {
        // Every digit of the bounds an option states; those of the float range in short.
        char bounds[80];
        // With %g alone INT_MAX would print as 2.14748e+09; %.15g keeps its digits. FLT_MAX takes
        // the other branch and prints as 3.40282e+38 instead of a long row of digits.
        if (rule.highest < 1e15)
            std::snprintf(bounds, sizeof bounds, " from %.15g to %.15g", rule.lowest, rule.highest);
        else
            std::snprintf(bounds, sizeof bounds, " from %g to %g", rule.lowest, rule.highest);
        text += bounds;
    }
    return text;
}

// Every option that takes a number reads it here: text that is no number of
// the rule's kind, or a number beyond its bounds, stops the parse.
bool read_number(ParseState& s, const char* text, const NumberRule& rule, double& value) {
    // On failure value is left unset, so callers must return or skip their setter when this gives
    // false.
    const NumberCheck check = check_number(text, rule, value);
    if (check == NumberCheck::Fits) return true;
    refuse_value(s, text, requirement_of(rule, check));
    return false;
}

bool read_int(ParseState& s, const char* text, const NumberRule& rule, int& value) {
    // The cast below is exact as long as the rule is whole and its bounds lie within int, since a
    // double holds every int. On failure value keeps what it had, which matters where it is a
    // field of the front-end options.
    double number;
    if (!read_number(s, text, rule, number)) return false;
    value = static_cast<int>(number);
    return true;
}

// Options whose number goes to a setter as it stands.
template <int (*Set)(EncoderFlags&, int), NumberRule Rule = ANY_INT>
void set_int_option(ParseState& s, const char* text) {
    // The setter and the rule are template arguments so that each pair becomes a function of its
    // own with the signature of OptionAction. The setter's int result is not looked at.
    int value;
    if (read_int(s, text, Rule, value)) Set(s.flags, value);
}

template <int (*Set)(EncoderFlags&, float), NumberRule Rule = ANY_FLOAT>
void set_float_option(ParseState& s, const char* text) {
    // The default bounds of plus and minus FLT_MAX keep the cast to float in range; a rule given
    // here must stay within them.
    double value;
    if (read_number(s, text, Rule, value)) Set(s.flags, static_cast<float>(value));
}

// Input gains beyond this many times overflow the encoder's arithmetic, and
// far smaller ones already drive any input to full scale.
constexpr NumberRule INPUT_GAIN{false, -1e6, 1e6};

// Only the first character counts, so "-m stereo" means the same as "-m s". An empty value, when
// -m is the last word, ends in the default branch.
void set_mode_from_letter(ParseState& s, const char* value) {
    EncoderFlags& f = s.flags;
    switch (value[0]) {
        case 's': set_channel_mode(f, Stereo); break;
        case 'd':
            set_channel_mode(f, DualChannel);
            // This is only a warning: the mode stays set and parsing goes on.
            std::fprintf(stderr,
                         "%s: dual channel is not supported yet, the result (perhaps stereo)\n"
                         "  may not be what you expect\n",
                         program_name(s));
            break;
        case 'j': set_channel_mode(f, JointStereo); break;
        // Joint stereo with the mid/side switch forced on; j sets the same mode without touching
        // that switch.
        case 'f':
            set_force_mid_side(f, 1);
            set_channel_mode(f, JointStereo);
            break;
        case 'm': set_channel_mode(f, Mono); break;
        // Leaves the channel mode as it is and changes only the automatic mid/side switch.
        case 'a': set_auto_mid_side(f, 1); break;
        default:
            std::fprintf(stderr, "%s: -m mode must be s/d/j/f/m not %s\n", program_name(s), value);
            // Uses error, not stop, so that the short usage text follows the message.
            s.error = true;
            break;
    }
}

// As with -m, only the first character is looked at. The codes reachable are 0, 1 and 3; no letter
// gives 2.
void set_emphasis_from_letter(ParseState& s, const char* value) {
    switch (value[0]) {
        case 'n': set_emphasis_code(s.flags, 0); break;
        case '5': set_emphasis_code(s.flags, 1); break;
        case 'c': set_emphasis_code(s.flags, 3); break;
        default:
            std::fprintf(stderr, "%s: -e emp must be n/5/c not %s\n", program_name(s), value);
            s.error = true;
            break;
    }
}

// Changes the mode only when it is Cbr. After --vbr-new or --abr, a later -v or -V therefore keeps
// VbrDirect or Abr instead of going back to VbrSearch.
void switch_to_vbr(ParseState& s) {
    if (get_vbr_mode(s.flags) == Cbr) set_vbr_mode(s.flags, VbrSearch);
}

// The lower VBR limit is read back from the settings after the bitrate is set, so it follows what
// the setter stored and not the number typed. The order of the two calls matters for that.
void set_bitrate(ParseState& s, const char* v) {
    int kbps;
    if (!read_int(s, v, ANY_INT, kbps)) return;
    set_bitrate_kbps(s.flags, kbps);
    set_vbr_min_kbps(s.flags, get_bitrate_kbps(s.flags));
}

// The quality scales of -q and -V; other numbers are taken as their nearest end.
bool read_quality(ParseState& s, const char* v, int& quality) {
    // "-V 12" becomes 9 and "-q -3" becomes 0, but "-V 2.5" is refused because it is not a whole
    // number.
    if (!read_int(s, v, ANY_INT, quality)) return false;
    quality = std::clamp(quality, 0, 9);
    return true;
}

void set_input_rate(ParseState& s, const char* v) {
    // 44.1 gives 44100 and 44100 stays as it is. The turning point is inclusive: 192 means 192000
    // Hz, 193 means 193 Hz.
    double rate;
    if (!read_number(s, v, ANY_FLOAT, rate)) return;
    set_input_rate_hz(s.flags, round_even(rate <= 192 ? rate * 1000 : rate));  // kHz up to 192
}

// The parser, walk_arguments and option_names all read this table, so a new entry reaches all
// three. takes_value decides whether the following word is a value or a file name, and a wrong
// flag shifts every word after it.
constexpr ShortOption short_options[] = {
    // -? prints to standard error and counts as a usage error.
    {'?', false,
     [](ParseState& s, const char*) {
         print_long_help(s.flags, stderr, program_name(s), false);
         s.stop = PARSE_FAILED;
     }},
    {'a', false,
     [](ParseState& s, const char*) {
         set_channel_mode(s.flags, Mono);
         // The mode alone would make parse_words set one input channel, as it does for "-m m";
         // this flag keeps it at two.
         s.mono_downmix = true;
     }},
    {'b', true, set_bitrate},
    {'B', true, set_int_option<set_vbr_max_kbps>},
    {'c', false, [](ParseState& s, const char*) { set_copyright_bit(s.flags, 1); }},
    {'d', false,
     [](ParseState&, const char*) { std::fputs("WARNING: -d is obsolete.\n", stderr); }},
    {'e', true, set_emphasis_from_letter},
    {'f', false, [](ParseState& s, const char*) { set_quality_level(s.flags, 7); }},
    {'F', false, [](ParseState& s, const char*) { set_vbr_min_strict(s.flags, 1); }},
    {'h', false, [](ParseState& s, const char*) { set_quality_level(s.flags, 2); }},
    {'k', false,
     [](ParseState& s, const char*) {
         // Gives both filters -1, a value that --lowpass and --highpass themselves refuse. They
         // use the same setters, so the order of the options on the command line matters.
         set_lowpass_hz(s.flags, -1);
         set_highpass_hz(s.flags, -1);
     }},
    {'m', true, set_mode_from_letter},
    {'o', false, [](ParseState& s, const char*) { set_original_bit(s.flags, 0); }},
    {'p', false, [](ParseState& s, const char*) { set_crc_protected(s.flags, 1); }},
    {'q', true,
     [](ParseState& s, const char* v) {
         // -f and -h go to the same setter with 7 and 2.
         int quality;
         if (read_quality(s, v, quality)) set_quality_level(s.flags, quality);
     }},
    {'r', false, [](ParseState& s, const char*) { s.fe.input_format = INPUT_RAW; }},
    {'s', true, set_input_rate},
    {'S', false, [](ParseState& s, const char*) { s.fe.silent_level = 1; }},
    {'t', false,
     [](ParseState& s, const char*) {
         set_write_vbr_header(s.flags, 0);
         s.fe.raw_output = true;
     }},
    {'v', false, [](ParseState& s, const char*) { switch_to_vbr(s); }},
    {'V', true,
     [](ParseState& s, const char* v) {
         // The value is read first, so a refused one changes neither the mode nor the quality.
         int quality;
         if (!read_quality(s, v, quality)) return;
         switch_to_vbr(s);
         set_vbr_quality(s.flags, quality);
     }},
    {'x', false, [](ParseState& s, const char*) { s.fe.swap_bytes = true; }},
    {'X', true, set_int_option<set_noise_comparison, NumberRule{true, 0, 7}>},
    {'Y', false, [](ParseState& s, const char*) { set_ignore_top_band(s.flags, 1); }},
};

// Filter frequencies: values below khz_limit are kHz, others Hz.
void set_filter_frequency(ParseState& s, const char* v, double khz_limit,
                          int (*set)(EncoderFlags&, int), const char* message) {
    // The unit depends on the size of the number. With the lowpass limit of 50, "16" means 16000
    // Hz and "50" means 50 Hz; with the highpass limit of 16, "15" means 15000 Hz and "16" means
    // 16 Hz.
    double value;
    if (!read_number(s, v, ANY_DECIMAL, value)) return;
    // Tests the number as typed, before its unit is settled. The condition is written as a
    // negation so that whatever fails the comparison is refused, infinity included, which
    // ANY_DECIMAL lets through to get this option's own message.
    if (!(value >= 0.001 && value <= 50000)) return fail(s, message);
    set(s.flags, round_even(value < khz_limit ? value * 1000 : value));
}

// Transition widths are given in kHz.
void set_filter_width(ParseState& s, const char* v, int (*set)(EncoderFlags&, int),
                      const char* message) {
    // Unlike the filter frequencies there is no switch to Hz: 0.5 gives 500 Hz and 500 gives
    // 500000 Hz. Zero is accepted.
    double width_khz;
    if (!read_number(s, v, ANY_DECIMAL, width_khz)) return;
    int width_hz = round_even(width_khz * 1000);
    if (!std::isfinite(width_khz) || width_hz < 0) return fail(s, message);
    set(s.flags, width_hz);
}

void set_tonality_limit(ParseState& s, const char* v) {
    // Here 50 still counts as kHz and gives 50000 Hz, while --lowpass takes 50 as 50 Hz. 51 means
    // 51 Hz.
    double value;
    if (!read_number(s, v, ANY_DECIMAL, value)) return;
    int limit_hz = round_even(value <= 50 ? value * 1000 : value);
    if (!std::isfinite(value)) limit_hz = 0;
    set_tonality_limit_hz(s.flags, limit_hz);
    if (limit_hz <= 0) fail(s, "Must specify cwlimit with --cwlimit freq, freq >= 0.001 kHz\n");
}

void set_compression(ParseState& s, const char* v) {
    double ratio;
    if (!read_number(s, v, ANY_DECIMAL, ratio)) return;
    // Infinity has passed read_number and is turned away here. A finite ratio too large for a
    // float is instead lowered to FLT_MAX in the next step, so the cast cannot overflow.
    if (!(ratio >= 1.0 && std::isfinite(ratio))) return fail(s, "Must specify compression ratio >= 1.0\n");
    set_compression_target(s.flags, static_cast<float>(std::min<double>(ratio, FLT_MAX)));
}

// 0 or less is no bitrate at all; other numbers beyond 8..320 kbps are taken as
// the nearest end.
void set_average_bitrate(ParseState& s, const char* v) {
    int value;
    if (!read_int(s, v, NumberRule{true, 1, INT_MAX}, value)) return;
    // The mode changes only once the number has been accepted.
    set_vbr_mode(s.flags, Abr);
    // Wider than int because adding 500 to a value near INT_MAX would overflow.
    long long kbps = value;
    // 128000 becomes 128 and 8500 becomes 9, rounding half up. 7999 is still read as kbps and ends
    // at 320.
    if (kbps >= 8000) kbps = (kbps + 500) / 1000;  // given in bits per second
    set_abr_kbps(s.flags, static_cast<int>(std::clamp(kbps, 8LL, 320LL)));
}

// The masking adjustments are steps of 0.25 dB, -32..31, combined with the
// band's step so far (add_tuned_mask_step).
void add_masking_adjustment(ParseState& s, const char* v, TunedMaskBand band) {
    // -1.5 dB gives step -6. 10 dB would give 40 and is cut to 31, that is 7.75 dB. The limits
    // apply to the step of this one option; the sum with earlier steps is formed in
    // add_tuned_mask_step.
    double db;
    if (!read_number(s, v, ANY_FLOAT, db)) return;
    add_tuned_mask_step(s.flags, band, std::clamp(round_even(db * 4), -32, 31));
}

// Shared by --xtpsytune and --xtpsytune2. It also goes through the setter of -X, so its place
// relative to -X matters.
void use_experimental_psy_tune(ParseState& s) {
    set_tuned_model(s.flags, 1);
    set_strong_noise_shaping(s.flags, 1);
    set_noise_comparison(s.flags, LowestPeakNoise);
}

void read_psy_tune_file(ParseState& s, const char* v) {
    FILE* file = std::fopen(v, "r");
    if (!file) {
        std::fprintf(stderr, "xtpsytune2 : error opening %s\n", v);
        s.stop = PARSE_FAILED;
        return;
    }
    // The open file now belongs to the settings and is not closed here. The call hands back the
    // file it replaces, if there was one, which is closed so that giving the option twice does not
    // leak the first.
    if (FILE* previous = set_psy_tune_file(s.flags, 0, file)) std::fclose(previous);
    use_experimental_psy_tune(s);
}

void disable_instruction_set(ParseState& s, const char* v) {
    // The names are compared by exact case, unlike option names, and a name that is none of these
    // changes nothing. Each option switches off one set, so several need the option repeated.
    if (std::strcmp(v, "mmx") == 0) set_cpu_switch(s.flags, 1, 0);
    if (std::strcmp(v, "3dnow") == 0) set_cpu_switch(s.flags, 2, 0);
    if (std::strcmp(v, "sse") == 0) set_cpu_switch(s.flags, 3, 0);
}

// The text is built from the settings so far, so a -V before --help can show in it while one after
// it is never read.
void show_usage_help(ParseState& s, const char*) {
    print_usage_help(s.flags, stdout, program_name(s));
    s.stop = PARSE_TEXT_SHOWN;
}

// Serves both --version and --license.
void show_licence_text(ParseState& s, const char*) {
    print_licence_text(stdout);
    s.stop = PARSE_TEXT_SHOWN;
}

// --preset and --alt-preset: any number of the words "fast" and "cbr", then the name.
void use_preset(ParseState& s, const char*) {
    // "--preset cbr 192" sets cbr and leaves name at "192". When the words run out, next_argument
    // returns an empty string, which is neither word, so the loop ends. walk_arguments skips the
    // same words and has to follow any change made here.
    bool fast = false;
    bool cbr = false;
    const char* name = next_argument(s);
    for (;; name = next_argument(s)) {
        if (std::strcmp(name, "fast") == 0)
            fast = true;
        else if (std::strcmp(name, "cbr") == 0)
            cbr = true;
        else
            break;
    }
    // The comparison needs PARSE_FAILED to be negative. "help" also comes back as a failure, so
    // the parse ends once the guide has been printed.
    if (preset_by_name(s.flags, fast, cbr, name, program_name(s)) < 0) s.stop = PARSE_FAILED;
}

// The old single-word preset options, kept working with a warning.
void use_deprecated_preset(ParseState& s, const char* word) {
    // The word comes from the option table, so --phone acts as --preset phone, without "fast" or
    // "cbr". The warning appears only when the preset was applied.
    if (preset_by_name(s.flags, false, false, word, program_name(s)) < 0) {
        s.stop = PARSE_FAILED;
        return;
    }
    std::fprintf(stderr, "Warning: --%s is deprecated, use --preset %s instead!", word, word);
}

// The setters take UTF-8; the command line is in the locale's encoding.
void set_tag_text(ParseState& s, const char* v, int (*set)(EncoderFlags&, const char*), unsigned given) {
    set(s.flags, locale_text_to_utf8(v).c_str());
    // The bits add up over the options. The converted text lives only to the end of the call
    // above, so a setter passed in here has to copy what it wants to keep.
    s.fe.tag_fields_given |= given;
}

// "3", or "3/12" with the number of tracks, which only a version 2 tag holds.
void set_track(ParseState& s, const char* v) {
    s.fe.tag_fields_given |= GIVEN_TRACK;
    constexpr NumberRule TRACK{true, 1, 255};
    // "3/12" is split into "3" and "12"; "3" alone leaves total at 0. "3/" is refused, because the
    // empty text after the slash is no number.
    const char* slash = std::strchr(v, '/');
    const std::string track_text = slash ? std::string(v, slash) : std::string(v);
    double track = 0, total = 0;
    NumberCheck check = check_number(track_text.c_str(), TRACK, track);
    if (check == NumberCheck::Fits && slash) check = check_number(slash + 1, TRACK, total);
    // Catches a track beyond the number of tracks, such as "12/3", where each number is fine by
    // itself.
    if (check == NumberCheck::Fits && slash && total < track) check = NumberCheck::OutOfRange;
    if (check != NumberCheck::Fits)
        return refuse_value(s, v, "a track number from 1 to 255, or one and the number of tracks as 3/12");
    // The track goes on as the text typed, so "03" keeps its zero; the total goes on as a number,
    // 0 when none was given.
    id3_set_track(s.flags, track_text.c_str());
    id3_set_track_total(s.flags, static_cast<int>(total));
}

void set_genre(ParseState& s, const char* v) {
    s.fe.tag_fields_given |= GIVEN_GENRE;
    // Zero means the genre was accepted. The name is passed as typed, without the UTF-8 conversion
    // that set_tag_text makes.
    if (id3_set_genre(s.flags, v) == 0) return;
    std::fprintf(stderr, "Unknown genre: %s.  Specify genre name or number\n", v);
    s.stop = PARSE_FAILED;
}

// Options with a value consume the next argument; an option that needs a
// variable number of words takes them itself with next_argument.
constexpr LongOption long_options[] = {
    // An illegal rate leaves the choice to the encoder.
    {"resample", true,
     [](ParseState& s, const char* v) {
         // The first reading only makes sure that the text is a number; resample_rate_from_text
         // then reads the text again and picks the rate, or 0 for one it does not know.
         double rate;
         if (read_number(s, v, ANY_FLOAT, rate)) set_output_rate_hz(s.flags, resample_rate_from_text(v));
     }},
    {"vbr-old", false, [](ParseState& s, const char*) { set_vbr_mode(s.flags, VbrSearch); }},
    {"vbr-new", false, [](ParseState& s, const char*) { set_vbr_mode(s.flags, VbrDirect); }},
    {"vbr-mtrh", false, [](ParseState& s, const char*) { set_vbr_mode(s.flags, VbrDirect); }},
    {"cbr", false, [](ParseState& s, const char*) { set_vbr_mode(s.flags, Cbr); }},
    {"tarvo", false, [](ParseState& s, const char*) { apply_preset(s.flags, 1000); }},
    {"tune", true, set_float_option<set_tune>},
    {"abr", true, set_average_bitrate},
    {"bitwidth", true,
     [](ParseState& s, const char* v) { read_int(s, v, ANY_INT, s.fe.raw_bit_width); }},
    {"signed", false, [](ParseState& s, const char*) { s.fe.raw_signed = 1; }},
    {"unsigned", false, [](ParseState& s, const char*) { s.fe.raw_signed = 0; }},
    {"little-endian", false, [](ParseState& s, const char*) { s.fe.raw_big_endian = 0; }},
    {"big-endian", false, [](ParseState& s, const char*) { s.fe.raw_big_endian = 1; }},
    {"mp1input", false,
     [](ParseState& s, const char*) { s.fe.input_format = INPUT_MP1; }},
    {"mp2input", false,
     [](ParseState& s, const char*) { s.fe.input_format = INPUT_MP2; }},
    {"mp3input", false,
     [](ParseState& s, const char*) { s.fe.input_format = INPUT_MP3; }},
    {"ogginput", false,
     [](ParseState& s, const char*) { s.fe.input_format = INPUT_OGG; }},
    {"apeinput", false,
     [](ParseState& s, const char*) { s.fe.input_format = INPUT_APE; }},
    {"ogg", false,
     [](ParseState& s, const char*) {
         // Concerns Ogg output only; --ogginput is a separate option that selects the input
         // format.
         fail(s, "Error: KORB not compiled with Vorbis Encoder support\n");
     }},
    {"phone", false, [](ParseState& s, const char*) { use_deprecated_preset(s, "phone"); }},
    {"voice", false, [](ParseState& s, const char*) { use_deprecated_preset(s, "voice"); }},
    {"radio", false, [](ParseState& s, const char*) { use_deprecated_preset(s, "radio"); }},
    {"tape", false, [](ParseState& s, const char*) { use_deprecated_preset(s, "tape"); }},
    {"cd", false, [](ParseState& s, const char*) { use_deprecated_preset(s, "cd"); }},
    {"studio", false, [](ParseState& s, const char*) { use_deprecated_preset(s, "studio"); }},
    {"noshort", false, [](ParseState& s, const char*) { set_no_short_blocks(s.flags, 1); }},
    {"short", false, [](ParseState& s, const char*) { set_no_short_blocks(s.flags, 0); }},
    {"allshort", false, [](ParseState& s, const char*) { set_all_short_blocks(s.flags, 1); }},
    {"decode", false, [](ParseState& s, const char*) { set_decode_mode(s.flags, 1); }},
    {"decode-mp3delay", true,
     [](ParseState& s, const char* v) {
         // The flag tells a delay of 0 given by the user from the 0 that parse_words starts with.
         if (read_int(s, v, ANY_INT, s.fe.decode_delay)) s.fe.decode_delay_set = true;
     }},
    {"noath", false, [](ParseState& s, const char*) { set_ath_off(s.flags, 1); }},
    {"nores", false,
     [](ParseState& s, const char*) {
         set_no_reservoir(s.flags, 1);
         set_padding_mode(s.flags, PaddingOff);
     }},
    {"strictly-enforce-ISO", false, [](ParseState& s, const char*) { set_iso_limits(s.flags, 1); }},
    {"athonly", false, [](ParseState& s, const char*) { set_ath_alone(s.flags, 1); }},
    {"athshort", false, [](ParseState& s, const char*) { set_ath_alone_short(s.flags, 1); }},
    {"athlower", true, set_float_option<set_ath_drop_db>},
    {"athtype", true, set_int_option<set_ath_formula, NumberRule{true, 0, 5}>},
    // Types 1 to 3; any other number means no adjustment.
    {"athaa-type", true, set_int_option<set_ath_adjust_type>},
    {"athaa-loudapprox", true, set_int_option<set_ath_loudness_approx, NumberRule{true, 1, 2}>},
    {"athaa-sensitivity", true, set_float_option<set_ath_adjust_sensitivity_db>},
    {"scale", true, set_float_option<set_input_gain, INPUT_GAIN>},
    {"scale-l", true, set_float_option<set_input_gain_left, INPUT_GAIN>},
    {"scale-r", true, set_float_option<set_input_gain_right, INPUT_GAIN>},
    {"noasm", true, disable_instruction_set},
    {"threads", true, set_int_option<set_thread_count, NumberRule{true, 1, 2}>},
    {"freeformat", false, [](ParseState& s, const char*) { set_free_format_stream(s.flags, 1); }},
    {"nohist", false, [](ParseState& s, const char*) { s.fe.show_histogram = false; }},
    {"tt", true, [](ParseState& s, const char* v) { set_tag_text(s, v, id3_set_title, GIVEN_TITLE); }},
    {"ta", true, [](ParseState& s, const char* v) { set_tag_text(s, v, id3_set_artist, GIVEN_ARTIST); }},
    {"tl", true, [](ParseState& s, const char* v) { set_tag_text(s, v, id3_set_album, GIVEN_ALBUM); }},
    {"ty", true,
     [](ParseState& s, const char* v) {
         // The number serves only to check the range; the setter gets the text as typed. The bit
         // below is set even for a refused year, but then the parse stops anyway.
         double year;
         if (read_number(s, v, NumberRule{true, 1, 9999}, year)) id3_set_year(s.flags, v);
         s.fe.tag_fields_given |= GIVEN_YEAR;
     }},
    {"tc", true, [](ParseState& s, const char* v) { set_tag_text(s, v, id3_set_comment, GIVEN_COMMENT); }},
    {"tn", true, set_track},
    {"tg", true, set_genre},
    {"ti", true,
     [](ParseState& s, const char* v) {
         // Nothing is printed here when the picture is refused; the parse just ends.
         if (!set_picture_file(s.flags, v)) s.stop = PARSE_FAILED;
         s.fe.picture_given = true;
     }},
    {"add-id3v2", false, [](ParseState& s, const char*) { id3_add_v2(s.flags); }},
    {"id3v1-only", false, [](ParseState& s, const char*) { id3_v1_only(s.flags); }},
    {"id3v2-only", false, [](ParseState& s, const char*) { id3_v2_only(s.flags); }},
    {"space-id3v1", false, [](ParseState& s, const char*) { id3_space_v1(s.flags); }},
    {"pad-id3v2", false, [](ParseState& s, const char*) { id3_pad_v2(s.flags); }},
    {"replaygain", false, [](ParseState& s, const char*) { set_replay_gain(s.flags, 1); }},
    {"genre-list", false,
     [](ParseState& s, const char*) {
         print_genre_list(stdout);
         s.stop = PARSE_TEXT_SHOWN;
     }},
    {"tag-by-input", false, [](ParseState& s, const char*) { s.fe.tag_by_input = true; }},
    {"lowpass", true,
     [](ParseState& s, const char* v) {
         set_filter_frequency(s, v, 50, set_lowpass_hz,
                              "Must specify lowpass with --lowpass freq, freq >= 0.001 kHz\n");
     }},
    {"lowpass-width", true,
     [](ParseState& s, const char* v) {
         set_filter_width(s, v, set_lowpass_width_hz,
                          "Must specify lowpass width with --lowpass-width freq, freq >= 0 kHz\n");
     }},
    {"highpass", true,
     [](ParseState& s, const char* v) {
         set_filter_frequency(s, v, 16, set_highpass_hz,
                              "Must specify highpass with --highpass freq, freq >= 0.001 kHz\n");
     }},
    {"highpass-width", true,
     [](ParseState& s, const char* v) {
         set_filter_width(
             s, v, set_highpass_width_hz,
             "Must specify highpass width with --highpass-width freq, freq >= 0 kHz\n");
     }},
    {"cwlimit", true, set_tonality_limit},
    {"comp", true, set_compression},
    {"notemp", false, [](ParseState& s, const char*) { set_temporal_masking(s.flags, 0); }},
    {"temporal-masking", true,
     [](ParseState& s, const char* v) {
         int masking;
         // Any number other than 0 switches it on, negative ones included; --notemp uses the same
         // setter with 0.
         if (read_int(s, v, ANY_INT, masking)) set_temporal_masking(s.flags, masking != 0);
     }},
    {"interch", true, set_float_option<set_interchannel_ratio, NumberRule{false, 0, 1}>},
    {"xtpsytune", false, [](ParseState& s, const char*) { use_experimental_psy_tune(s); }},
    {"xtsafejoint", false,
     [](ParseState& s, const char*) {
         set_tuned_safe_joint(s.flags, 1);
     }},
    {"xtmsfix", true,
     [](ParseState& s, const char* v) {
         double fix;
         if (read_number(s, v, ANY_FLOAT, fix)) set_ms_mask_fix(s.flags, fix);
     }},
    {"xt-bass", true, [](ParseState& s, const char* v) { add_masking_adjustment(s, v, TunedBass); }},
    {"xt-alto", true, [](ParseState& s, const char* v) { add_masking_adjustment(s, v, TunedAlto); }},
    {"xt-treble", true, [](ParseState& s, const char* v) { add_masking_adjustment(s, v, TunedTreble); }},
    {"xt-sfb21", true, [](ParseState& s, const char* v) { add_masking_adjustment(s, v, TunedBand21); }},
    {"xtpsytune2", true, read_psy_tune_file},
    {"quiet", false, [](ParseState& s, const char*) { s.fe.silent_level = 10; }},
    {"silent", false, [](ParseState& s, const char*) { s.fe.silent_level = 10; }},
    {"brief", false, [](ParseState& s, const char*) { s.fe.silent_level = -5; }},
    {"verbose", false, [](ParseState& s, const char*) { s.fe.silent_level = -10; }},
    {"version", false, show_licence_text},
    {"license", false, show_licence_text},
    {"help", false, show_usage_help},
    {"usage", false, show_usage_help},
    {"longhelp", false,
     [](ParseState& s, const char*) {
         // Help asked for this way is a normal result, on standard output with PARSE_TEXT_SHOWN,
         // where -? reports a failure.
         print_long_help(s.flags, stdout, program_name(s), false);
         s.stop = PARSE_TEXT_SHOWN;
     }},
    // Pauses after each section of the long help.
    {"?", false,
     [](ParseState& s, const char*) {
         print_long_help(s.flags, stdout, program_name(s), true);
         s.stop = PARSE_TEXT_SHOWN;
     }},
    {"preset", false, use_preset},
    {"alt-preset", false, use_preset},
    {"disptime", true,
     [](ParseState& s, const char* v) {
         double seconds;
         if (read_number(s, v, ANY_FLOAT, seconds)) s.fe.update_interval = static_cast<float>(seconds);
     }},
    {"nogapout", true, [](ParseState& s, const char* v) { s.out_path = capped_name(v); }},
    // The names of a nogap list stand on the command line; KORBOPT's words
    // would turn the command line's own names into a list.
    {"nogap", false,
     [](ParseState& s, const char*) {
         // KORBOPT's words come first in the vector. With two of them command_line_from is 3, so
         // an index of 1 or 2 is refused and 3 is allowed.
         if (s.index < s.command_line_from)
             return fail(s, "Error: --nogap is not allowed in KORBOPT, only on the command line\n");
         s.nogap = true;
     }},
};

// The whole word must match a name: abbreviations and the form --name=value are reported as
// unknown options.
void run_long_option(ParseState& s, const char* word) {
    for (const LongOption& option : long_options) {
        if (strcasecmp(word, option.name) != 0) continue;
        s.option = std::string("--") + option.name;
        // The following word is taken whatever it looks like, so "--scale -1" passes "-1" as the
        // value.
        option.apply(s, option.takes_value ? next_argument(s) : "");
        return;
    }
    std::fprintf(stderr, "%s: unrec option --%s\n", program_name(s), word);
    s.error = true;
}

// A cluster of one-letter options; a letter with a value takes the rest of the
// cluster, or else the next argument, and ends the cluster.
void run_short_options(ParseState& s, const char* cluster) {
    // "-hV2" applies h and then V with "2". A stop code ends the cluster at once, but an unknown
    // letter does not: "-zy" reports both letters before the parse ends.
    for (const char* letter = cluster; *letter && s.stop == PARSE_OK; ++letter) {
        const ShortOption* option = nullptr;
        for (const ShortOption& candidate : short_options)
            if (candidate.letter == *letter) option = &candidate;
        if (!option) {
            std::fprintf(stderr, "%s: unrec option %c\n", program_name(s), *letter);
            s.error = true;
            continue;
        }
        s.option = std::string("-") + *letter;
        if (!option->takes_value) {
            option->apply(s, "");
        } else {
            // A value option swallows the rest of the cluster even if it looks like letters: "-bh"
            // gives b the value "h", which is refused.
            option->apply(s, letter[1] ? letter + 1 : next_argument(s));
            return;
        }
    }
}

// parse_arguments, where the words before command_line_from came from KORBOPT.
int parse_words(EncoderFlags& flags, FrontEndOptions& fe, int argc, const char* const* argv,
                int command_line_from, std::string& in_path, std::string& out_path,
                std::vector<std::string>* nogap_names, int* nogap_count) {
    // Only these front-end options are reset. The others, input_format among them, keep what the
    // caller put in and need their defaults from there.
    in_path.clear();
    out_path.clear();
    fe.silent_level = 0;
    fe.show_histogram = true;
    fe.decode_delay = 0;
    fe.decode_delay_set = false;
    fe.raw_output = false;
    // Has to come before the loop, in which the tag options fill in their fields.
    id3_init(flags);

    const char* program = argc > 0 && argv[0] ? argv[0] : "korb";
    if (argc < 2) {
        print_short_usage(stderr, program);
        return PARSE_FAILED;
    }
    // out_path is shared with the state because --nogapout writes to it from within an action.
    ParseState s{flags, fe, argc, argv, 1, out_path, command_line_from, {}};
    // On entry nogap_count holds the room for names, and on success it returns the number stored.
    // If either pointer is null the capacity is 0 and the first nogap name is refused.
    int capacity = nogap_names && nogap_count ? *nogap_count : 0;
    if (nogap_names) nogap_names->clear();
    int names_stored = 0;
    bool input_given = false;

    for (; s.index < argc; ++s.index) {
        const char* arg = argv[s.index];
        // Must be tested before the option branches, since "-" would otherwise count as an empty
        // cluster of letters. The first one stands for the input, the next for the output; once
        // both paths are filled it changes nothing.
        if (std::strcmp(arg, "-") == 0) {
            input_given = true;
            if (in_path.empty())
                in_path = arg;
            else if (out_path.empty())
                out_path = arg;
        } else if (arg[0] == '-' && arg[1] == '-') {
            // A bare "--" arrives as an empty word and is reported as unknown; it does not mark
            // the end of the options.
            run_long_option(s, arg + 2);
        } else if (arg[0] == '-') {
            run_short_options(s, arg + 1);
        } else if (s.nogap) {
            if (!nogap_names || names_stored >= capacity) {
                std::fputs(
                    "Error: 'nogap option'.  Calling program does not allow nogap option, or\n"
                    "you have exceeded maximum number of input files for the nogap option\n",
                    stderr);
                // Lets the caller tell this failure from the others, which leave the count
                // untouched.
                if (nogap_count) *nogap_count = -1;
                return PARSE_FAILED;
            }
            nogap_names->push_back(capped_name(arg));
            ++names_stored;
            input_given = true;
        } else if (in_path.empty()) {
            in_path = capped_name(arg);
            input_given = true;
        } else if (out_path.empty()) {
            out_path = capped_name(arg);
        } else {
            std::fprintf(stderr, "%s: excess arg %s\n", program, arg);
            s.error = true;
        }
        // Checked before error, so an argument that raised both, like "-z?", returns the stop code
        // without the short usage text.
        if (s.stop != PARSE_OK) return s.stop;
        if (s.error) break;
    }

    // Reached with input_given false when the words held options only, with no file name and no
    // "-".
    if (s.error || !input_given) {
        print_short_usage(stderr, program);
        return PARSE_FAILED;
    }

    // Standard input gives no length to show progress against.
    if (in_path[0] == '-') fe.silent_level = std::max(fe.silent_level, 1);

    // Standard input goes to standard output by default. Otherwise the extension is added to the
    // full input name, so "song.wav" becomes "song.wav.mp3". Working this out after the loop lets
    // --decode stand behind the file name. With a nogap list no default is made.
    if (out_path.empty() && names_stored == 0) {
        if (in_path[0] == '-')
            out_path.assign(1, '-');
        else
            out_path =
                in_path.substr(0, NAME_STEM_LIMIT) + (get_decode_mode(flags) ? ".wav" : ".mp3");
    }
    // Standard output cannot be rewound to write the VBR header frame.
    if (out_path[0] == '-') set_write_vbr_header(flags, 0);

    // An explicit format option takes precedence over the one derived from the name.
    if (fe.input_format == INPUT_NONE) fe.input_format = input_kind_from_name(in_path.c_str());

    // -a means two channels in whatever mode is set by now; without it Mono means one channel and
    // every other mode two.
    set_input_channels(flags, s.mono_downmix ? 2 : get_channel_mode(flags) == Mono ? 1 : 2);

    // Checked after the loop because -b and --freeformat may come in either order.
    if (get_free_format_stream(flags) &&
        (get_bitrate_kbps(flags) < 8 || get_bitrate_kbps(flags) > 640)) {
        std::fputs(
            "For free format, specify a bitrate between 8 and 640 kbps\n"
            "with the -b <bitrate> option\n",
            stderr);
        return PARSE_FAILED;
    }
    // Written only on success.
    if (nogap_count) *nogap_count = names_stored;
    return PARSE_OK;
}

}  // namespace

int parse_arguments(EncoderFlags& flags, FrontEndOptions& fe, int argc, const char* const* argv,
                    std::string& in_path, std::string& out_path, std::vector<std::string>* nogap_names,
                    int* nogap_count) {
    // With 1 as the start of the command line no word counts as KORBOPT's, so --nogap is accepted
    // everywhere.
    return parse_words(flags, fe, argc, argv, 1, in_path, out_path, nogap_names, nogap_count);
}

namespace {

// Walks the arguments from argv[1] on as the parser consumes them, option
// values skipped: `on_option` gets the word of each long option (after the
// dashes; "" for a letter) or the letter of each one-letter option. Returns
// the index of the first file name, 0 when there is none; with
// stop_at_name the walk ends there.
template <typename OnOption>
int walk_arguments(int argc, const char* const* argv, bool stop_at_name, OnOption on_option) {
    // 0 can stand for "none" because argv[0] is the program and never a file name. Unknown options
    // are passed over as if they had no value.
    int first_name = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // A lone "-" counts as a name, as in parse_words.
        if (arg[0] != '-' || arg[1] == '\0') {
            if (first_name == 0) first_name = i;
            if (stop_at_name) break;
            continue;
        }
        if (arg[1] == '-') {
            const char* word = arg + 2;
            on_option(word, '\0');
            if (strcasecmp(word, "preset") == 0 || strcasecmp(word, "alt-preset") == 0) {
                // As use_preset: any number of "fast" and "cbr", then the name.
                ++i;
                while (i < argc && (std::strcmp(argv[i], "fast") == 0 || std::strcmp(argv[i], "cbr") == 0)) ++i;
                // The index now rests on the preset's name and the loop steps over it: for
                // "--preset cbr 192 in.wav" it stops at "192", and "in.wav" is looked at next. The
                // table cannot do this, as the preset entries have takes_value false.
                continue;
            }
            for (const LongOption& option : long_options) {
                if (strcasecmp(word, option.name) != 0) continue;
                if (option.takes_value) ++i;
                break;
            }
            continue;
        }
        for (const char* letter = arg + 1; *letter; ++letter) {
            on_option("", *letter);
            auto takes_value = [letter](const ShortOption& option) {
                return option.letter == *letter && option.takes_value;
            };
            // Ends the cluster where run_short_options does. In "-mS" the S is the value of m and
            // must not be reported as an option; "-V 2" skips the next argument, "-V2" does not.
            if (std::any_of(std::begin(short_options), std::end(short_options), takes_value)) {
                if (letter[1] == '\0') ++i;
                break;
            }
        }
    }
    return first_name;
}

// The words of an option string, at most MAX_OPTION_STRING_WORDS of them, as
// pointers into `copy`; with warn a message names the cut.
std::vector<const char*> option_string_words(const char* option_string, std::vector<char>& copy, bool warn) {
    // Words point into this copy, each ended by the NUL that replaced its space.
    copy.clear();
    // A null or empty string leaves the copy empty and yields no words. The result points into
    // this buffer, so the caller must keep copy alive and unchanged for as long as it uses the
    // words.
    if (option_string && *option_string) copy.assign(option_string, option_string + std::strlen(option_string) + 1);
    std::vector<const char*> words;
    for (char* word = copy.empty() ? nullptr : copy.data(); word;) {
        // Tested before a word is added, so the message appears only when something is left over,
        // not when the string holds just the permitted number.
        if (static_cast<int>(words.size()) >= MAX_OPTION_STRING_WORDS) {
            if (warn)
                std::fprintf(stderr, "Warning: KORBOPT holds more than %d words, the rest is ignored\n",
                             MAX_OPTION_STRING_WORDS);
            break;
        }
        words.push_back(word);
        // Spaces are the only separators and quotes have no meaning, so a value in KORBOPT cannot
        // contain a space. "-V 2 -h" becomes three words.
        char* space = std::strchr(word, ' ');
        if (space) *space = '\0';
        word = space ? space + 1 : nullptr;
    }
    return words;
}

}  // namespace

int input_name_index(int argc, const char* const* argv) {
    // Looks at the command line only, not at KORBOPT. The callback does nothing because just the
    // position matters, and the walk ends at the first name.
    return walk_arguments(argc, argv, true, [](const char*, char) {});
}

// Finds out whether the run is to be quiet without changing any settings or printing messages.
// KORBOPT's words go before the command line's, so --quiet in KORBOPT is overruled by --brief on
// the command line.
bool quiet_run_requested(const char* option_string, int argc, const char* const* argv) {
    std::vector<char> copy;
    std::vector<const char*> words = option_string_words(option_string, copy, false);
    // The walk starts at index 1, so a program name has to fill index 0.
    words.insert(words.begin(), argc > 0 ? argv[0] : "korb");
    for (int i = 1; i < argc; ++i) words.push_back(argv[i]);
    // The options that set the verbosity; the last one given counts.
    bool quiet = false;
    // Goes on past file names, since options may follow them. For a one-letter option word is
    // empty and matches none of the names, so only letter counts.
    walk_arguments(static_cast<int>(words.size()), words.data(), false, [&](const char* word, char letter) {
        if (strcasecmp(word, "quiet") == 0 || strcasecmp(word, "silent") == 0)
            quiet = true;
        else if (strcasecmp(word, "brief") == 0 || strcasecmp(word, "verbose") == 0 || letter == 'S')
            quiet = false;
    });
    return quiet;
}

int parse_command_line(EncoderFlags& flags, FrontEndOptions& fe, const char* option_string, int argc,
                       const char* const* argv, std::string& in_path, std::string& out_path,
                       std::vector<std::string>* nogap_names, int* nogap_count) {
    // Must outlive the call of parse_words, as the words from KORBOPT are pointers into it.
    std::vector<char> copy;
    std::vector<const char*> words = option_string_words(option_string, copy, true);
    words.insert(words.begin(), argc > 0 ? argv[0] : "korb");
    // Taken before the command line is appended, so it is the index of its first word.
    const int command_line_from = static_cast<int>(words.size());
    for (int i = 1; i < argc; ++i) words.push_back(argv[i]);
    int count = static_cast<int>(words.size());
    // Ends the vector with a null pointer as in the argv of main; count was taken before and
    // leaves it out.
    words.push_back(nullptr);
    return parse_words(flags, fe, count, words.data(), command_line_from, in_path, out_path, nogap_names,
                       nogap_count);
}

int preset_by_name(EncoderFlags& flags, bool fast, bool cbr, const char* name,
                   const char* program_name) {
    // The guide goes to standard output, yet the result is PARSE_FAILED so that the caller goes no
    // further. Together with "fast" or "cbr" the word is not treated this way.
    if (!fast && !cbr && std::strcmp(name, "help") == 0) {
        print_preset_help(stdout);
        return PARSE_FAILED;
    }
    bool mono = false;
    int alias_kbps = 0;
    std::optional<double> number;
    // The name is tried in three ways: as an alias for a bitrate, which may also ask for mono; as
    // a named preset, where 0 means there is none; and last as a plain number.
    if (preset_bitrate_for_name(name, alias_kbps, mono)) {
        number = alias_kbps;
    } else {
        if (int preset = preset_number_for_name(name, fast)) {
            apply_preset(flags, preset);
            return PARSE_OK;
        }
        number = whole_number_in(name);
    }
    // "fast" goes only with named presets, so with a bitrate it is an invalid profile. 0 and
    // negative numbers end here too, while 5 or 400 get the range message below.
    if (!number || *number <= 0 || fast) {
        print_invalid_profile(stderr, program_name);
        return PARSE_FAILED;
    }
    if (*number < 8 || *number > 320) {
        print_preset_out_of_range(stderr, program_name);
        return PARSE_FAILED;
    }
    int kbps = static_cast<int>(*number);
    // For cbr the preset is applied for the bitrate that frame_bitrate_nearest returns, so preset
    // and coded rate agree. Without cbr any whole number from 8 to 320 is used as it is.
    if (cbr) {
        int coded = frame_bitrate_nearest(kbps);
        if (coded != kbps)
            std::fprintf(stderr, "Note: --preset cbr %d is coded at the nearest bitrate, %d kbps\n", kbps, coded);
        kbps = coded;
    }
    apply_preset(flags, kbps);
    // These come after apply_preset so that they hold whatever mode or channels the preset may
    // set.
    if (cbr) set_vbr_mode(flags, Cbr);
    if (mono) set_channel_mode(flags, Mono);
    return PARSE_OK;
}

// Built from the parser's own tables, in table order with the one-letter options first, so a new
// option appears here by itself.
std::vector<std::string> option_names() {
    std::vector<std::string> names;
    for (const ShortOption& option : short_options) names.push_back(std::string("-") + option.letter);
    for (const LongOption& option : long_options) names.push_back(std::string("--") + option.name);
    return names;
}

int resample_rate_from_text(const char* value) {
    // Text that is no number becomes 0, which matches no case and ends in the message and a result
    // of 0.
    double khz = decimal_number_in(value).value_or(0);
    // Numbers from 1000 up are taken as Hz: 44100 becomes 44.1. 999 still counts as kHz and is
    // refused.
    if (khz >= 1000) khz *= 0.001;
    // Rounding to whole kHz lets "22", "22.05" and "22050" all meet case 22 and give 22050.
    switch (round_even(khz)) {
        case 8: return 8000;
        case 11: return 11025;
        case 12: return 12000;
        case 16: return 16000;
        case 22: return 22050;
        case 24: return 24000;
        case 32: return 32000;
        case 44: return 44100;
        case 48: return 48000;
        default: std::fprintf(stderr, "Illegal resample frequency: %.3f kHz\n", khz); return 0;
    }
}

}  // namespace korb
