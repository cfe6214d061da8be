// The option parser: clusters, values, limits, names and the nogap list,
// presets and tag fields, and the splitting of the KORBOPT words.
#include "options.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "frontend_options.h"
#include "korb.h"
#include "state.h"

namespace korb {
namespace {

// Owns one set of encoder flags and closes it on leaving the scope, also when a failed assertion
// returns early. It must not be copied, as both copies would close the same flags.
struct Encoder {
    EncoderFlags* flags = encoder_new();
    ~Encoder() { encoder_close(flags); }
};

// What a check gets to see of one parse. flags refers to the Encoder of the running case in
// run_cases, so a check must not keep it for later; the strings and names are copies.
struct Parsed {
    const EncoderFlags& flags;
    int result;
    std::string in_path, out_path;
    std::vector<std::string> nogap_names;
    int nogap_count;
    std::string err;
};

struct ParseCase {
    std::vector<const char*> args;  // after the program name
    // The cases use three results: 0 when the program can go on, -1 for a refused command line or
    // one that shows the usage, and -2 for --help and --genre-list, which ask for information.
    int result;
    // May be nullptr where the result and the message say enough; run_cases tests for that before
    // the call.
    std::function<void(const Parsed&)> check;
    const char* message = "";  // expected on standard error
    // Goes into the parser as the room for names in the list. One case lowers it to 1 so that its
    // two names do not fit.
    int nogap_capacity = NOGAP_MAX_FILES;
};

// The front-end settings of the last parse, which the checks read.
FrontEndOptions parsed_options;
// The checks read the settings through this constant reference, so they cannot change them by
// accident. It is global, which lets lambdas without captures reach it.
const FrontEndOptions& fe = parsed_options;

// The program name, the arguments and the closing null pointer, as main gets them.
std::vector<const char*> command_line(const std::vector<const char*>& args) {
    // The vector holds pointers, not copies, so the texts must live until the parse is over.
    // Callers pass size() - 1 as the count, because the closing null pointer is not an argument.
    std::vector<const char*> argv{"korb"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    return argv;
}

// Runs one parse per case with fresh settings, compares the result and the error output, and then
// hands both to the case's own check. A failure in one case does not stop the following ones.
void run_cases(const std::vector<ParseCase>& cases) {
    for (const ParseCase& c : cases) {
        std::string joined;
        for (const char* a : c.args) joined += std::string(" ") + a;
        SCOPED_TRACE("korb" + joined);

        // parsed_options is shared by the whole file, so a value set in one case would otherwise
        // still stand in the next. The encoder's flags need no such reset, as each case makes its
        // own Encoder.
        parsed_options = FrontEndOptions{};
        Encoder e;
        std::vector<const char*> argv = command_line(c.args);
        std::string in_path, out_path;
        std::vector<std::string> names;
        // The count is passed both ways: it goes in as the capacity and comes back as the number
        // of names, 2 for a.wav and b.wav. When the list is refused for want of room it comes back
        // as -1.
        int count = c.nogap_capacity;

        // Standard output is captured to keep usage and help texts out of the test log and is then
        // dropped. The messages that are checked go to standard error.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int result = parse_arguments(*e.flags, parsed_options, static_cast<int>(argv.size()) - 1, argv.data(),
                                     in_path, out_path, &names, &count);
        testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();

        EXPECT_EQ(result, c.result);
        // A case without a message writes nothing.
        if (*c.message == '\0') {
            EXPECT_EQ(err, "");
        } else {
            // The message may be a fragment, so a case can name the part that matters and leave
            // out, for example, the usage text around it.
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        }
        // The check runs while e is still alive, since Parsed refers to its flags. A check of its
        // own can also look at parts of err that the message does not cover.
        if (c.check) c.check(Parsed{*e.flags, result, in_path, out_path, names, count, err});
    }
}

TEST(OptionParser, HandlesTheEdgeCasesOfItsWords) {
    // Frequencies may be given in kHz or Hz: --lowpass takes 17 and 17000 alike as 17000 Hz, and
    // -s takes 44.1 as 44100 Hz. --highpass 20 is 20 Hz, however, not 20 kHz. A lowpass of 60000
    // stops the parse, while --resample 45 prints its complaint, leaves the output rate at 0 and
    // goes on. An output name is made by adding to the whole input name, so song.wav becomes
    // song.wav.mp3, or song.wav.wav when decoding.
    const std::vector<ParseCase> cases = {
        {{"-hS", "in.wav"},
         0,
         [](const Parsed& p) {
             // One word carries two options: h sets the quality level to 2 and S the silent level
             // to 1. A letter without a value lets the next letter of the word be read.
             EXPECT_EQ(p.flags.quality_level, 2);
             EXPECT_EQ(fe.silent_level, 1);
         }},
        {{"-b128", "in.wav"},
         0,
         [](const Parsed& p) {
             // The value may stand in the same word as its letter. One -b sets two fields, the
             // constant bitrate and the lower limit of a variable one, whichever mode is chosen in
             // the end.
             EXPECT_EQ(p.flags.bitrate_kbps, 128);
             EXPECT_EQ(p.flags.vbr_min_kbps, 128);
         }},
        {{"-b", "128", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.bitrate_kbps, 128); }},
        // -b as the last argument takes the empty value, which is no number.
        {{"in.wav", "-b"}, -1, nullptr, "korb: -b must be a whole number, not \"\"\n"},
        {{"-V12", "in.wav"},
         0,
         [](const Parsed& p) {
             // 12 is beyond the scale and is held at 9 instead of being refused. -V also switches
             // to a variable bitrate, which the next case shows it does not do after --abr.
             EXPECT_EQ(p.flags.vbr_quality, 9);
             EXPECT_EQ(p.flags.vbr_mode, VbrSearch);
         }},
        {{"--abr", "128", "-V", "3", "in.wav"},
         0,
         [](const Parsed& p) {
             // -V sets the quality but leaves the mode that --abr has chosen, although it comes
             // later on the command line.
             EXPECT_EQ(p.flags.vbr_mode, Abr);
             EXPECT_EQ(p.flags.vbr_quality, 3);
             EXPECT_EQ(p.flags.abr_kbps, 128);
         }},
        {{"--ABR", "192000", "in.wav"},
         0,
         [](const Parsed& p) {
             // Long options are matched without regard to case. 192000 is taken as bits per second
             // and becomes 192 kbps; a value of 4 is raised to 8, the lowest bitrate.
             EXPECT_EQ(p.flags.vbr_mode, Abr);
             EXPECT_EQ(p.flags.abr_kbps, 192);
         }},
        {{"--abr", "4", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.abr_kbps, 8); }},
        {{"--lowpass", "17", "in.wav"},
         0,
         [](const Parsed& p) { EXPECT_EQ(p.flags.lowpass_hz, 17000); }},
        {{"--lowpass", "17000", "in.wav"},
         0,
         [](const Parsed& p) { EXPECT_EQ(p.flags.lowpass_hz, 17000); }},
        {{"--lowpass", "60000", "in.wav"},
         -1,
         nullptr,
         "Must specify lowpass with --lowpass freq, freq >= 0.001 kHz\n"},
        {{"--highpass", "20", "in.wav"},
         0,
         [](const Parsed& p) { EXPECT_EQ(p.flags.highpass_hz, 20); }},
        {{"-s", "44.1", "in.wav"},
         0,
         [](const Parsed& p) { EXPECT_EQ(p.flags.input_rate_hz, 44100); }},
        {{"-s", "11025", "in.wav"},
         0,
         [](const Parsed& p) { EXPECT_EQ(p.flags.input_rate_hz, 11025); }},
        {{"--resample", "44.1", "in.wav"},
         0,
         [](const Parsed& p) { EXPECT_EQ(p.flags.output_rate_hz, 44100); }},
        {{"--resample", "44100", "in.wav"},
         0,
         [](const Parsed& p) { EXPECT_EQ(p.flags.output_rate_hz, 44100); }},
        {{"--resample", "45", "in.wav"},
         0,
         [](const Parsed& p) { EXPECT_EQ(p.flags.output_rate_hz, 0); },
         "Illegal resample frequency: 45.000 kHz\n"},
        {{"--xt-bass", "-2.5", "in.wav"},
         0,
         [](const Parsed& p) { EXPECT_EQ(p.flags.tuned_model.bass_step, -10); }},
        {{"in.wav", "out.mp3", "more.wav"}, -1, nullptr, "korb: excess arg more.wav\n"},
        {{"song.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.out_path, "song.wav.mp3"); }},
        {{"--decode", "song.wav"},
         0,
         [](const Parsed& p) { EXPECT_EQ(p.out_path, "song.wav.wav"); }},
        {{"in.wav", "-"},
         0,
         [](const Parsed& p) {
             EXPECT_EQ(p.out_path, "-");
             // A VBR header holds totals that are known at the end of the encode, so writing it
             // means going back to the start of the output. Standard output may not allow that, so
             // the header is switched off.
             EXPECT_EQ(p.flags.write_vbr_header, 0);
         }},
        {{"-"},
         0,
         [](const Parsed& p) {
             EXPECT_EQ(p.in_path, "-");
             // With the dash as its input and no second name the program writes to standard output
             // as well, where a named input would get an output name made from it.
             EXPECT_EQ(p.out_path, "-");
             EXPECT_EQ(fe.silent_level, 1);  // no progress display for standard input
         }},
        {{"--nogap", "a.wav", "b.wav"},
         0,
         [](const Parsed& p) {
             // After --nogap the names go to the list in the order given, and none of them is
             // taken as an output file, so both paths stay empty. With --nogapout, out_path holds
             // the directory instead.
             EXPECT_EQ(p.nogap_names, (std::vector<std::string>{"a.wav", "b.wav"}));
             EXPECT_EQ(p.nogap_count, 2);
             EXPECT_EQ(p.in_path, "");
             EXPECT_EQ(p.out_path, "");
         }},
        {{"--nogapout", "dir", "--nogap", "a.wav"},
         0,
         [](const Parsed& p) { EXPECT_EQ(p.out_path, "dir"); }},
        {{"--nogap", "a.wav", "b.wav"},
         -1,
         [](const Parsed& p) { EXPECT_EQ(p.nogap_count, -1); },
         "Error: 'nogap option'.  Calling program does not allow nogap option, or\n",
         1},
        {{"-h"}, -1, nullptr, "usage: korb [options] <infile> [outfile]\n"},
        {{"-zh", "in.wav"}, -1, nullptr, "korb: unrec option z\n"},
        // A mistyped word stops the parse as a mistyped letter does.
        {{"--tilte", "x", "in.wav"},
         -1,
         [](const Parsed& p) { EXPECT_NE(p.err.find("usage: korb [options] <infile> [outfile]\n"), std::string::npos); },
         "korb: unrec option --tilte\n"},
        {{"--bogus", "in.wav"}, -1, nullptr, "korb: unrec option --bogus\n"},
        // A tag option takes its value, which is no file name.
        {{"--tt", "title", "in.wav"},
         0,
         [](const Parsed& p) {
             // If the value of --tt were taken for a file name, title would become the input and
             // in.wav the output.
             EXPECT_EQ(p.in_path, "in.wav");
             EXPECT_EQ(p.out_path, "in.wav.mp3");
             EXPECT_EQ(p.err.find("unrec"), std::string::npos);
         }},
        {{"-e", "x", "in.wav"}, -1, nullptr, "korb: -e emp must be n/5/c not x\n"},
        {{"-m", "q", "in.wav"}, -1, nullptr, "korb: -m mode must be s/d/j/f/m not q\n"},
        {{"-mf", "in.wav"},
         0,
         [](const Parsed& p) {
             // f is joint stereo with mid/side coding forced, so one mode letter sets two fields.
             EXPECT_EQ(p.flags.channel_mode, JointStereo);
             EXPECT_EQ(p.flags.force_mid_side, 1);
         }},
        {{"-a", "in.wav"},
         0,
         [](const Parsed& p) {
             EXPECT_EQ(p.flags.channel_mode, Mono);
             // -a mixes two input channels down to one, so the input count stays at 2 while the
             // mode is mono. -mm in the next case says that the input itself has one channel.
             EXPECT_EQ(p.flags.input_channels, 2);
         }},
        {{"-mm", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.input_channels, 1); }},
        {{"--comp", "0.5", "in.wav"}, -1, nullptr, "Must specify compression ratio >= 1.0\n"},
        {{"--freeformat", "-b", "700", "in.wav"},
         -1,
         nullptr,
         "For free format, specify a bitrate between 8 and 640 kbps\n"},
        {{"-V", "2", "--help"}, -2, nullptr},
        {{"-?"}, -1, nullptr, "  Input options:\n"},
        {{"--ogginput", "in.wav"}, 0, [](const Parsed&) { EXPECT_EQ(fe.input_format, INPUT_OGG); }},
        {{"in.ogg"}, 0, [](const Parsed&) { EXPECT_EQ(fe.input_format, INPUT_OGG); }},
        {{"in.FLAC"}, 0, [](const Parsed&) { EXPECT_EQ(fe.input_format, INPUT_FLAC); }},
        {{"--ogg", "in.wav"}, -1, nullptr, "Error: KORB not compiled with Vorbis Encoder support\n"},
    };
    run_cases(cases);
}

// Every option that takes a number reads it by one rule: the whole text is a
// decimal number (a whole one where the option counts), within the option's
// bounds. Anything else stops the parse with a message naming the option and
// the value; the clamps of -q, -V, --abr and --xt-* stay for numbers.
TEST(OptionParser, NumberOptionsTakeNumbersOnly) {
    const std::string WHOLE = "a whole number", NUMBER = "a number";
    const std::string TRACK = "a track number from 1 to 255, or one and the number of tracks as 3/12";
    // One row per option. The generated cases below build the expected message from the
    // requirement, so its wording has to match the program's to the letter.
    struct NumberOption {
        const char* name;
        std::string requirement;  // as a refusal names it
        // Set for options that print a message of their own when a number is out of range. Text
        // that is no number still gets the common refusal, so both messages occur for such an
        // option.
        const char* own_range_message = nullptr;  // of an option that checks its range itself
    };
    const std::vector<NumberOption> options = {
        {"-b", WHOLE},
        {"-B", WHOLE},
        {"-q", WHOLE},
        {"-V", WHOLE},
        {"-X", WHOLE + " from 0 to 7"},
        {"-s", NUMBER},
        {"--resample", NUMBER},
        {"--tune", NUMBER},
        {"--abr", WHOLE + " from 1 to 2147483647"},
        {"--bitwidth", WHOLE},
        {"--decode-mp3delay", WHOLE},
        {"--athlower", NUMBER},
        {"--athtype", WHOLE + " from 0 to 5"},
        {"--athaa-type", WHOLE},
        {"--athaa-loudapprox", WHOLE + " from 1 to 2"},
        {"--athaa-sensitivity", NUMBER},
        {"--scale", NUMBER + " from -1000000 to 1000000"},
        {"--scale-l", NUMBER + " from -1000000 to 1000000"},
        {"--scale-r", NUMBER + " from -1000000 to 1000000"},
        {"--ty", WHOLE + " from 1 to 9999"},
        {"--tn", TRACK},
        {"--lowpass", NUMBER, "Must specify lowpass with --lowpass freq, freq >= 0.001 kHz\n"},
        {"--lowpass-width", NUMBER, "Must specify lowpass width with --lowpass-width freq, freq >= 0 kHz\n"},
        {"--highpass", NUMBER, "Must specify highpass with --highpass freq, freq >= 0.001 kHz\n"},
        {"--highpass-width", NUMBER, "Must specify highpass width with --highpass-width freq, freq >= 0 kHz\n"},
        {"--cwlimit", NUMBER, "Must specify cwlimit with --cwlimit freq, freq >= 0.001 kHz\n"},
        {"--comp", NUMBER, "Must specify compression ratio >= 1.0\n"},
        {"--temporal-masking", WHOLE},
        {"--interch", NUMBER + " from 0 to 1"},
        {"--xtmsfix", NUMBER},
        {"--xt-bass", NUMBER},
        {"--xt-alto", NUMBER},
        {"--xt-treble", NUMBER},
        {"--xt-sfb21", NUMBER},
        {"--disptime", NUMBER},
    };
    // Builds the complete line, such as korb: -q must be a whole number, not "abc", with the
    // refused text quoted as it was given. An empty value shows as a pair of quotes.
    auto refusal = [](const std::string& option, const std::string& requirement, const std::string& value) {
        return "korb: " + option + " must be " + requirement + ", not \"" + value + "\"\n";
    };
    // The bounds of the setting's type, named when a number lies beyond them.
    auto beyond = [&](const std::string& requirement) {
        // An option without bounds of its own still ends at those of an int, and they are named
        // when a number passes them: -q 99999999999 is answered with the range, -q abc without it.
        // -X keeps its 0 to 7 for both.
        if (requirement == WHOLE) return WHOLE + " from -2147483648 to 2147483647";
        // The bounds are those of a float in six significant digits. 1e400 lies beyond even a
        // double, so the conversion overflows and has to be noticed before the value is narrowed.
        if (requirement == NUMBER) return NUMBER + " from -3.40282e+38 to 3.40282e+38";
        // A requirement that already names a range is used unchanged.
        return requirement;
    };
    std::deque<std::string> messages;  // kept in place for the cases' pointers
    std::vector<ParseCase> cases;
    auto refused = [&](const char* option, const char* value, const std::string& message) {
        // The case below keeps a bare pointer to this text. Adding to the end of a deque leaves
        // the strings before it where they are; a vector would move them as it grows and leave the
        // pointers dangling.
        messages.push_back(message);
        cases.push_back({{option, value, "in.wav"}, -1, nullptr, messages.back().c_str()});
    };
    for (const NumberOption& o : options) {
        // rfind with position 0 tests whether the text begins with "a whole number", with or
        // without a range after it. The track requirement is worded differently but takes whole
        // numbers too, so it is named separately.
        const bool whole = o.requirement.rfind(WHOLE, 0) == 0 || o.requirement == TRACK;
        // The C library's strtod would read nan, inf, 0x10 and a leading space as numbers and
        // would stop without complaint before the rest of 5junk, so the parser has to be stricter
        // than that. -nan and -inf begin with a dash and must still be taken as the option's
        // value, not as letters of another option.
        for (const char* text : {"abc", "", "5junk", "nan", "-nan", "inf", "-inf", "0x10", " 5", "5 ", "1,5"})
            refused(o.name, text, refusal(o.name, o.requirement, text));
        if (whole) {
            // 1e3 is a whole value, but the notation is refused where an option counts. The same
            // text is fine for the others, as --scale -1e6 shows further down.
            for (const char* text : {"2.5", "1e3", "1e308"}) refused(o.name, text, refusal(o.name, o.requirement, text));
            // 99999999999 is a well-formed whole number that does not fit into 32 bits. It must be
            // refused and not cut down to some other number.
            refused(o.name, "99999999999", refusal(o.name, beyond(o.requirement), "99999999999"));
        } else {
            // Both signs are tried, as an overflow ends in plus or minus infinity. Options with a
            // range message of their own print that one here, since the text is a number, merely
            // one out of range.
            for (const char* text : {"1e400", "-1e400"})
                refused(o.name, text,
                        o.own_range_message ? o.own_range_message : refusal(o.name, beyond(o.requirement), text));
        }
    }

    // Numbers at and beyond the bounds, and the clamps.
    const std::vector<ParseCase> numbers = {
        {{"-q", "12", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.quality_level, 9); }},
        {{"-q", "-3", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.quality_level, 0); }},
        {{"-q", "+4", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.quality_level, 4); }},
        {{"-V", "-1", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.vbr_quality, 0); }},
        {{"-b", "0", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.bitrate_kbps, 0); }},
        {{"-X", "7", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.noise_comparison, 7); }},
        {{"-X", "8", "in.wav"}, -1, nullptr, "korb: -X must be a whole number from 0 to 7, not \"8\"\n"},
        {{"-X-1", "in.wav"}, -1, nullptr, "korb: -X must be a whole number from 0 to 7, not \"-1\"\n"},
        {{"-s", "48", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.input_rate_hz, 48000); }},
        {{"--abr", "0", "in.wav"}, -1, nullptr, "korb: --abr must be a whole number from 1 to 2147483647, not \"0\"\n"},
        {{"--abr", "-128", "in.wav"}, -1, nullptr, "must be a whole number from 1 to 2147483647, not \"-128\"\n"},
        {{"--abr", "1", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.abr_kbps, 8); }},
        {{"--abr", "500", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.abr_kbps, 320); }},
        {{"--athtype", "5", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.ath_formula, 5); }},
        {{"--athtype", "6", "in.wav"}, -1, nullptr, "korb: --athtype must be a whole number from 0 to 5, not \"6\"\n"},
        {{"--athtype", "-1", "in.wav"}, -1, nullptr, "korb: --athtype must be a whole number from 0 to 5, not \"-1\"\n"},
        {{"--athaa-type", "7", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.ath_adjust_type, 7); }},
        {{"--athaa-loudapprox", "1", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.ath_loudness_approx, 1); }},
        {{"--athaa-loudapprox", "3", "in.wav"},
         -1,
         nullptr,
         "korb: --athaa-loudapprox must be a whole number from 1 to 2, not \"3\"\n"},
        {{"--interch", "1", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.interchannel_ratio, 1.0f); }},
        {{"--interch", "1.5", "in.wav"}, -1, nullptr, "korb: --interch must be a number from 0 to 1, not \"1.5\"\n"},
        {{"--temporal-masking", "2", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.temporal_masking, 1); }},
        {{"--temporal-masking", "0", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.temporal_masking, 0); }},
        {{"--decode-mp3delay", "-5", "in.wav"},
         0,
         [](const Parsed&) {
             // A negative delay is allowed. The separate flag tells a delay that was given from
             // the default, which the number alone could not do for a value equal to it.
             EXPECT_EQ(fe.decode_delay, -5);
             EXPECT_TRUE(fe.decode_delay_set);
         }},
        {{"--xt-bass", "100", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.tuned_model.bass_step, 31); }},
        {{"--disptime", "-1", "in.wav"}, 0, [](const Parsed&) { EXPECT_EQ(fe.update_interval, -1.0f); }},
        {{"--ty", "9999", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.state->tags.id3.year, 9999); }},
        {{"--ty", "12345", "in.wav"}, -1, nullptr, "korb: --ty must be a whole number from 1 to 9999, not \"12345\"\n"},
        {{"--ty", "0", "in.wav"}, -1, nullptr, "korb: --ty must be a whole number from 1 to 9999, not \"0\"\n"},
        {{"--scale", "-1e6", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.input_gain, -1e6f); }},
        {{"--scale", "1000001", "in.wav"},
         -1,
         nullptr,
         "korb: --scale must be a number from -1000000 to 1000000, not \"1000001\"\n"},
        {{"--lowpass", "0.5e1", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.lowpass_hz, 5000); }},
        {{"--resample", "22.05", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.output_rate_hz, 22050); }},
        // A track and the number of tracks; a later --tn replaces both.
        {{"--tn", "3/12", "in.wav"},
         0,
         [](const Parsed& p) {
             // One value fills two fields, split at the slash. Each part has to lie between 1 and
             // 255 and the track may not exceed the total, so 255/255 is taken while 5/3, 3/0 and
             // 3/ are refused below.
             EXPECT_EQ(p.flags.state->tags.id3.track, 3);
             EXPECT_EQ(p.flags.state->tags.id3.track_total, 12);
         }},
        {{"--tn", "3/12", "--tn", "4", "in.wav"},
         0,
         [](const Parsed& p) {
             EXPECT_EQ(p.flags.state->tags.id3.track, 4);
             EXPECT_EQ(p.flags.state->tags.id3.track_total, 0);
         }},
        {{"--tn", "255/255", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.state->tags.id3.track, 255); }},
        {{"--tn", "256", "in.wav"}, -1, nullptr, "korb: --tn must be a track number from 1 to 255, or one and the number of tracks as 3/12, not \"256\"\n"},
        {{"--tn", "0", "in.wav"}, -1, nullptr, "track number from 1 to 255, or one and the number of tracks as 3/12, not \"0\"\n"},
        {{"--tn", "3/0", "in.wav"}, -1, nullptr, "number of tracks as 3/12, not \"3/0\"\n"},
        {{"--tn", "3/256", "in.wav"}, -1, nullptr, "number of tracks as 3/12, not \"3/256\"\n"},
        {{"--tn", "5/3", "in.wav"}, -1, nullptr, "number of tracks as 3/12, not \"5/3\"\n"},
        {{"--tn", "3/", "in.wav"}, -1, nullptr, "number of tracks as 3/12, not \"3/\"\n"},
        {{"--tn", "/12", "in.wav"}, -1, nullptr, "number of tracks as 3/12, not \"/12\"\n"},
        {{"--tn", "3/12/1", "in.wav"}, -1, nullptr, "number of tracks as 3/12, not \"3/12/1\"\n"},
        // A preset's bitrate is a whole number too; other names are profiles.
        {{"--preset", "192junk", "in.wav"}, -1, nullptr, "Error: You did not enter a valid profile"},
        {{"--preset", "128.5", "in.wav"}, -1, nullptr, "Error: You did not enter a valid profile"},
        {{"--preset", "99999999999", "in.wav"}, -1, nullptr, "out of the valid range for this preset"},
    };
    // The hand-written cases join the generated ones and run through the same function. Among them
    // are numbers that are moved to a limit and not refused: -q 12 becomes 9, --abr 500 becomes
    // 320, and --temporal-masking 2 becomes 1. --xt-bass counts in quarter steps, so 100 would be
    // 400 and is held at 31, as -2.5 gave -10 above.
    cases.insert(cases.end(), numbers.begin(), numbers.end());
    run_cases(cases);
}

TEST(OptionParser, InputGainsStayWithinWhatTheEncoderCanScale) {
    run_cases({
        {{"--scale", "1e30", "in.wav"}, -1, nullptr, "korb: --scale must be a number from -1000000 to 1000000, not \"1e30\"\n"},
        {{"--scale-l", "-2e6", "in.wav"}, -1, nullptr, "korb: --scale-l must be a number from -1000000 to 1000000, not \"-2e6\"\n"},
        {{"--scale", "1e6", "--scale-r", "-1e6", "in.wav"},
         0,
         [](const Parsed& p) {
             // The limits themselves are still allowed, on both sides. 1e6 and 0.5 can be held
             // exactly in a float, so comparing for equality is sound here. --scale and --scale-r
             // fill separate fields, and neither overwrites the other.
             EXPECT_EQ(p.flags.input_gain, 1e6f);
             EXPECT_EQ(p.flags.input_gain_right, -1e6f);
         }},
        {{"--scale", "0.5", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.input_gain, 0.5f); }},
    });
}

// Refers into the encoder's state, so the result holds no longer than the parse it came from.
const Id3Settings& id3(const Parsed& p) { return p.flags.state->tags.id3; }

TEST(OptionParser, AppliesPresetsByName) {
    const std::vector<ParseCase> cases = {
        {{"--preset", "fast", "standard", "in.wav"},
         0,
         [](const Parsed& p) {  // preset 1004
             // "fast" is a modifier that makes the option take a second word, and in.wav after it
             // must still be the input. Compared with plain "standard" in the next case, the
             // tuning and the lowpass stay the same and the mode changes from VbrSearch to
             // VbrDirect.
             EXPECT_EQ(p.flags.vbr_mode, VbrDirect);
             EXPECT_EQ(p.flags.preset_tuning, 3);
             EXPECT_EQ(p.flags.lowpass_hz, 19000);
             EXPECT_EQ(p.flags.vbr_min_kbps, 128);
             EXPECT_EQ(p.in_path, "in.wav");
         }},
        {{"--preset", "standard", "in.wav"},
         0,
         [](const Parsed& p) {  // 1001
             EXPECT_EQ(p.flags.vbr_mode, VbrSearch);
             EXPECT_EQ(p.flags.preset_tuning, 3);
             EXPECT_EQ(p.flags.lowpass_hz, 19000);
         }},
        {{"--alt-preset", "fast", "extreme", "in.wav"},
         0,
         [](const Parsed& p) {  // 1005
             // The modifier works with "extreme" and "medium" too, but "fast insane" and "fast
             // 192" are refused further down, as a constant or average bitrate has no faster
             // variable mode to choose.
             EXPECT_EQ(p.flags.vbr_mode, VbrDirect);
             EXPECT_EQ(p.flags.preset_tuning, 2);
             EXPECT_EQ(p.flags.lowpass_hz, 19500);
         }},
        {{"--preset", "fast", "medium", "in.wav"},
         0,
         [](const Parsed& p) {  // 1007
             EXPECT_EQ(p.flags.vbr_mode, VbrDirect);
             EXPECT_EQ(p.flags.vbr_quality, 3);
             EXPECT_EQ(p.flags.lowpass_hz, 18000);
         }},
        {{"--preset", "insane", "in.wav"},
         0,
         [](const Parsed& p) {  // 1003
             // This profile is a constant bitrate and not a variable one. A plain --preset 320 in
             // the next case ends with the same tuning of 1.
             EXPECT_EQ(p.flags.vbr_mode, Cbr);
             EXPECT_EQ(p.flags.bitrate_kbps, 320);
             EXPECT_EQ(p.flags.preset_tuning, 1);
         }},
        {{"--preset", "320", "in.wav"},
         0,
         [](const Parsed& p) { EXPECT_EQ(p.flags.preset_tuning, 1); }},
        {{"--preset", "cbr", "192", "in.wav"},
         0,
         [](const Parsed& p) {
             EXPECT_EQ(p.flags.vbr_mode, Cbr);
             // The bitrate stands in both fields, although the constant mode is the one in force.
             EXPECT_EQ(p.flags.abr_kbps, 192);
             EXPECT_EQ(p.flags.bitrate_kbps, 192);
             EXPECT_EQ(p.flags.lowpass_hz, 19500);
             EXPECT_EQ(p.flags.channel_mode, JointStereo);
         }},
        {{"--preset", "185", "in.wav"},
         0,
         [](const Parsed& p) {
             // Without "cbr" the number is an average over frames of different sizes, so 185 is
             // kept as given and no note is printed.
             EXPECT_EQ(p.flags.vbr_mode, Abr);
             EXPECT_EQ(p.flags.abr_kbps, 185);
         }},
        // A constant bitrate that no frame can have is coded at the nearest one.
        {{"--preset", "cbr", "185", "in.wav"},
         0,
         [](const Parsed& p) {
             // The note is printed when the number had to be changed, so 24 passes silently. 20 is
             // equally far from 16 and 24 and goes to the lower one; 300 lies between 256 and 320
             // and goes to 320.
             EXPECT_EQ(p.flags.vbr_mode, Cbr);
             EXPECT_EQ(p.flags.bitrate_kbps, 192);
             EXPECT_EQ(p.flags.lowpass_hz, 19500);  // the tuning of 192 as well
         },
         "Note: --preset cbr 185 is coded at the nearest bitrate, 192 kbps\n"},
        {{"--preset", "cbr", "20", "in.wav"},
         0,
         [](const Parsed& p) { EXPECT_EQ(p.flags.bitrate_kbps, 16); },
         "Note: --preset cbr 20 is coded at the nearest bitrate, 16 kbps\n"},
        {{"--preset", "cbr", "24", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.bitrate_kbps, 24); }},
        {{"--preset", "cbr", "300", "in.wav"},
         0,
         [](const Parsed& p) { EXPECT_EQ(p.flags.bitrate_kbps, 320); },
         "Note: --preset cbr 300 is coded at the nearest bitrate, 320 kbps\n"},
        {{"--preset", "8", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.abr_kbps, 8); }},
        {{"--preset", "phone", "in.wav"},
         0,
         [](const Parsed& p) {
             EXPECT_EQ(p.flags.vbr_mode, Abr);
             EXPECT_EQ(p.flags.abr_kbps, 16);
             EXPECT_EQ(p.flags.channel_mode, Mono);
             // The mono voice profile sets the number of input channels to 1 along with the mode.
             EXPECT_EQ(p.flags.input_channels, 1);
         }},
        {{"--preset", "cbr", "mw-us", "in.wav"},
         0,
         [](const Parsed& p) {
             // Named profiles take the "cbr" modifier as numbers do: the name supplies the bitrate
             // and the channel mode, the modifier the constant mode.
             EXPECT_EQ(p.flags.vbr_mode, Cbr);
             EXPECT_EQ(p.flags.bitrate_kbps, 40);
             EXPECT_EQ(p.flags.channel_mode, Mono);
         }},
        {{"--preset", "sw", "in.wav"},
         0,
         [](const Parsed& p) {
             EXPECT_EQ(p.flags.abr_kbps, 24);
             EXPECT_EQ(p.flags.channel_mode, Mono);
         }},
        {{"--preset", "tape", "in.wav"},
         0,
         [](const Parsed& p) {
             EXPECT_EQ(p.flags.abr_kbps, 112);
             // Unlike the mono profiles before it, this one sets a joint stereo mode together with
             // its bitrate.
             EXPECT_EQ(p.flags.channel_mode, JointStereo);
         }},
        {{"--preset", "studio", "in.wav"},
         0,
         [](const Parsed& p) { EXPECT_EQ(p.flags.abr_kbps, 256); }},
        // Options after the preset change its settings again.
        {{"--preset", "standard", "--lowpass", "16", "in.wav"},
         0,
         [](const Parsed& p) { EXPECT_EQ(p.flags.lowpass_hz, 16000); }},
        {{"--preset", "5", "in.wav"},
         -1,
         nullptr,
         "Error: The bitrate specified is out of the valid range for this preset\n\n"
         "When using this mode you must enter a value between \"32\" and \"320\"\n\n"
         "For further information try: \"korb --preset help\"\n"},
        {{"--preset", "321", "in.wav"}, -1, nullptr, "out of the valid range"},
        {{"--preset", "fast", "192", "in.wav"},
         -1,
         nullptr,
         "Error: You did not enter a valid profile and/or options with --preset\n"},
        {{"--preset", "fast", "insane", "in.wav"}, -1, nullptr, "did not enter a valid profile"},
        {{"--preset", "Standard", "in.wav"}, -1, nullptr, "did not enter a valid profile"},
        {{"in.wav", "--preset"}, -1, nullptr, "did not enter a valid profile"},
        // "help" with a modifier is just an invalid name.
        {{"--preset", "cbr", "help", "in.wav"}, -1, nullptr, "did not enter a valid profile"},
        {{"--tarvo", "in.wav"},
         0,
         [](const Parsed& p) {  // 1000
             EXPECT_EQ(p.flags.vbr_mode, VbrDirect);
             EXPECT_EQ(p.flags.vbr_quality, 1);
             EXPECT_EQ(p.flags.lowpass_hz, 19500);
             EXPECT_EQ(p.flags.vbr_min_kbps, 96);
         }},
    };
    run_cases(cases);
}

TEST(OptionParser, DeprecatedPresetOptionsWarn) {
    // The expected warning is built from word and not from option, because --PHONE has to be
    // answered with the lower-case name.
    struct Case {
        const char* option;
        const char* word;
        int kbps;
        bool mono;
    };
    for (Case c : {Case{"--phone", "phone", 16, true}, Case{"--voice", "voice", 56, true},
                   Case{"--radio", "radio", 112, false}, Case{"--tape", "tape", 112, false},
                   Case{"--cd", "cd", 192, false}, Case{"--studio", "studio", 256, false},
                   Case{"--PHONE", "phone", 16, true}}) {
        std::string warning = std::string("Warning: --") + c.word +
                              " is deprecated, use --preset " + c.word + " instead!";
        // The check captures c and warning by reference, and the case keeps a pointer into
        // warning. Both are valid because run_cases has finished with them before this pass of the
        // loop ends.
        run_cases({{{c.option, "in.wav"},
                    0,
                    [&](const Parsed& p) {
                        EXPECT_EQ(p.flags.vbr_mode, Abr);
                        EXPECT_EQ(p.flags.abr_kbps, c.kbps);
                        // Comparing two truth values tests both directions: the mono presets must
                        // set Mono and the others must not.
                        EXPECT_EQ(p.flags.channel_mode == Mono, c.mono);
                        // No line end follows the warning.
                        EXPECT_EQ(p.err, warning);
                    },
                    warning.c_str()}});
    }
}

TEST(OptionParser, SetsTheTagFields) {
    run_cases({
        {{"--tt", "Title", "--ta", "Artist", "--tl", "Album", "--ty", "1999", "--tc", "Comment",
          "--tn", "7", "--tg", "jazz", "in.wav"},
         0,
         [](const Parsed& p) {
             EXPECT_EQ(id3(p).title, "Title");
             EXPECT_EQ(id3(p).artist, "Artist");
             EXPECT_EQ(id3(p).album, "Album");
             EXPECT_EQ(id3(p).year, 1999);
             EXPECT_EQ(id3(p).comment, "Comment");
             EXPECT_EQ(id3(p).track, 7);
             // Genre names are matched without regard to case and stored as their number in the
             // ID3v1 list, where Jazz is 8.
             EXPECT_EQ(id3(p).genre, 8);
             // Setting a field marks a tag as wanted. The options that choose one tag version do
             // not: --id3v2-only alone leaves ID3_V2_ONLY as the sole flag below.
             EXPECT_EQ(id3(p).flags, ID3_WANTED);
         }},
        {{"--tg", "147", "--add-id3v2", "--pad-id3v2", "--space-id3v1", "in.wav"},
         0,
         [](const Parsed& p) {
             EXPECT_EQ(id3(p).genre, 147);
             // These flags add up. --id3v1-only in the next case works the other way and takes
             // back the ID3_ADD_V2 set before it, so the order of the options matters. 147 is the
             // last genre number accepted; 148 is refused below.
             EXPECT_EQ(id3(p).flags, ID3_WANTED | ID3_ADD_V2 | ID3_PAD_V2 | ID3_SPACE_V1);
         }},
        {{"--add-id3v2", "--id3v1-only", "in.wav"},
         0,
         [](const Parsed& p) { EXPECT_EQ(id3(p).flags, ID3_V1_ONLY); }},
        {{"--id3v2-only", "in.wav"},
         0,
         [](const Parsed& p) { EXPECT_EQ(id3(p).flags, ID3_V2_ONLY); }},
        {{"--tg", "Nonsense", "in.wav"},
         -1,
         [](const Parsed& p) { EXPECT_EQ(id3(p).genre, ID3_NO_GENRE); },
         "Unknown genre: Nonsense.  Specify genre name or number\n"},
        {{"--tg", "148", "in.wav"}, -1, nullptr, "Unknown genre: 148.  Specify genre"},
        {{"--genre-list", "in.wav"}, -2, nullptr},
    });
}

TEST(OptionParser, EveryParseStartsWithEmptyTagFields) {
    parsed_options = FrontEndOptions{};
    // One Encoder serves both parses on purpose, where run_cases makes a new one for each. Fields
    // left over from the first parse could not show up otherwise.
    Encoder e;
    std::string in_path, out_path;
    const char* first[] = {"korba", "--tt", "From the environment", "--tn", "3", nullptr};
    const char* second[] = {"korb", "in.wav", nullptr};
    testing::internal::CaptureStderr();
    // The count of 5 leaves out the closing null pointer. This command line names no input file,
    // so its result is not looked at; what matters is the tag fields it leaves behind.
    parse_arguments(*e.flags, parsed_options, 5, first, in_path, out_path, nullptr, nullptr);
    EXPECT_EQ(e.flags->state->tags.id3.title, "From the environment");
    EXPECT_EQ(parse_arguments(*e.flags, parsed_options, 2, second, in_path, out_path, nullptr, nullptr), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(e.flags->state->tags.id3.title, "");
    EXPECT_EQ(e.flags->state->tags.id3.track, 0);
    // The flags must be cleared along with the fields, or the second command line would still ask
    // for a tag although it names nothing to put in one.
    EXPECT_EQ(e.flags->state->tags.id3.flags, 0);
}

// One text as it would stand in KORBOPT, with the outcome of parsing it without further arguments.
// An empty message means that nothing may be printed, as in ParseCase.
struct StringCase {
    std::string text;
    int result;
    std::string in_path, out_path;
    std::function<void(const EncoderFlags&)> check;
    const char* message = "";
};

std::string repeated(const char* word, int times) {
    std::string text;
    // A space follows the last word too, so the caller can append the next word directly. Another
    // space at that point would make an empty word, since words are cut at single spaces.
    for (int i = 0; i < times; ++i) text += std::string(word) + " ";
    return text;
}

TEST(OptionString, CutsWordsAtEverySingleSpace) {
    // The limit is tested on both sides: 124 words and two file names make 126, which fit. With
    // 125 the output name is the 127th word; it is dropped, and the output name is made from the
    // input name instead.
    const std::vector<StringCase> cases = {
        {"-b 160 -h in.wav out.mp3", 0, "in.wav", "out.mp3",
         [](const EncoderFlags& f) {
             EXPECT_EQ(f.bitrate_kbps, 160);
             EXPECT_EQ(f.quality_level, 2);
         }},
        // Two spaces make an empty word: -b takes it, and it is no number.
        {"-b  160 in.wav", -1, "", "", nullptr, "korba: -b must be a whole number, not \"\"\n"},
        // 126 words fit; a 127th is dropped with a warning.
        {repeated("-h", 124) + "in.wav out.mp3", 0, "in.wav", "out.mp3", nullptr},
        {repeated("-h", 125) + "in.wav out.mp3", 0, "in.wav", "in.wav.mp3", nullptr,
         "Warning: KORBOPT holds more than 126 words, the rest is ignored\n"},
        {"--nogap a.wav", -1, "", "", nullptr, "Error: --nogap is not allowed in KORBOPT, only on the command line\n"},
        {"-h", -1, "", "", nullptr, "usage: korba [options] <infile> [outfile]\n"},
    };
    for (const StringCase& c : cases) {
        // The trace is cut to 60 characters, as the texts with more than a hundred words would
        // flood the log.
        SCOPED_TRACE(c.text.substr(0, 60));
        parsed_options = FrontEndOptions{};
        Encoder e;
        std::string in_path, out_path;
        testing::internal::CaptureStderr();
        // The command line holds the program's name alone, so the words come from the text. The
        // name korba returns in the messages, which shows that they use argv[0].
        const char* argv[] = {"korba", nullptr};
        int result = parse_command_line(*e.flags, parsed_options, c.text.c_str(), 1, argv, in_path, out_path, nullptr, nullptr);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        // The paths are compared for failed parses as well. In the case with two spaces the parse
        // stops at -b, before in.wav is reached, so both have to be empty.
        EXPECT_EQ(in_path, c.in_path);
        EXPECT_EQ(out_path, c.out_path);
        if (*c.message == '\0') {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        }
        if (c.check) c.check(*e.flags);
    }
}

// parse_command_line of an option string and a command line, with room for a nogap list.
struct CombinedParse {
    Encoder e;
    int result = 0;
    std::string err, in_path;
    std::vector<std::string> names;
};

// Fills a result that the caller has made, because the Encoder inside it must not be copied. It
// starts from default front-end settings, as run_cases does.
void parse_combined(const char* option_string, const std::vector<const char*>& args, CombinedParse& p) {
    parsed_options = FrontEndOptions{};
    std::vector<const char*> argv = command_line(args);
    // The output name is of no interest to the callers, so it is not passed on.
    std::string out_path;
    int count = NOGAP_MAX_FILES;
    testing::internal::CaptureStderr();
    p.result = parse_command_line(*p.e.flags, parsed_options, option_string, static_cast<int>(argv.size()) - 1, argv.data(),
                                  p.in_path, out_path, &p.names, &count);
    p.err = testing::internal::GetCapturedStderr();
}

// KORBOPT's words and the command line are one command line, KORBOPT's words first.
TEST(OptionString, CombinesWithTheCommandLineAsItsFirstWords) {
    struct Case {
        const char* option_string;
        std::vector<const char*> args;  // after the program name
        std::function<void(const EncoderFlags&)> check;
    };
    const std::vector<Case> cases = {
        // The downmix flag of -a holds for the command line's raw input: two channels in.
        {"-a", {"-r", "in.raw"},
         [](const EncoderFlags& f) {
             EXPECT_EQ(f.channel_mode, Mono);
             EXPECT_EQ(f.input_channels, 2);
         }},
        {"--ta Artist", {"--tt", "Title", "in.wav"},
         [](const EncoderFlags& f) {
             // Both fields survive although they come from different sources. A parse begins by
             // emptying the tag fields, so two parses in a row would lose the artist; the words
             // have to be joined and parsed once.
             EXPECT_EQ(f.state->tags.id3.artist, "Artist");
             EXPECT_EQ(f.state->tags.id3.title, "Title");
             EXPECT_EQ(f.state->tags.id3.flags, ID3_WANTED);
         }},
        {"--preset 128", {"in.wav"},
         [](const EncoderFlags& f) {
             EXPECT_EQ(f.vbr_mode, Abr);
             EXPECT_EQ(f.abr_kbps, 128);
         }},
        // The command line comes later and so wins.
        {"--preset standard -V 5", {"-V", "1", "in.wav"}, [](const EncoderFlags& f) { EXPECT_EQ(f.vbr_quality, 1); }},
        {"-b 160", {"-b", "192", "in.wav"}, [](const EncoderFlags& f) { EXPECT_EQ(f.bitrate_kbps, 192); }},
        {"--silent", {"in.wav"}, [](const EncoderFlags&) { EXPECT_EQ(fe.silent_level, 10); }},
        {"", {"-h", "in.wav"}, [](const EncoderFlags& f) { EXPECT_EQ(f.quality_level, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option_string);
        CombinedParse p;
        parse_combined(c.option_string, c.args, p);
        EXPECT_EQ(p.result, 0);
        EXPECT_EQ(p.err, "");  // no usage text for the option string's words alone
        // The last argument of each case is the input file, so back() gives the expected path.
        EXPECT_EQ(p.in_path, c.args.back());
        c.check(*p.e.flags);
    }
}

// A --nogap among KORBOPT's words would make a list of the command line's
// input and output names; the list belongs to the command line alone.
TEST(OptionString, NogapIsRefusedThereAndTakenOnTheCommandLine) {
    struct Case {
        const char* option_string;
        std::vector<const char*> args;  // after the program name
        int result;
        std::vector<std::string> names;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"--nogap", {"a.wav", "o.mp3"}, -1, {}, "Error: --nogap is not allowed in KORBOPT, only on the command line\n"},
        {"-h --NOGAP", {"a.wav"}, -1, {}, "Error: --nogap is not allowed in KORBOPT, only on the command line\n"},
        {"-h", {"--nogap", "a.wav", "b.wav"}, 0, {"a.wav", "b.wav"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option_string);
        CombinedParse p;
        parse_combined(c.option_string, c.args, p);
        EXPECT_EQ(p.result, c.result);
        // The complete output is compared, so the refusal must come without the usage text, and
        // the accepted case must print nothing.
        EXPECT_EQ(p.err, c.message);
        // A refused --nogap must not have collected a.wav and o.mp3 before it stopped; the list
        // has to be empty.
        EXPECT_EQ(p.names, c.names);
    }
}

}  // namespace
}  // namespace korb
