// The option parser: clusters, values, limits, names and the nogap list,
// presets and tag fields, and the splitting of the KORBOPT words.
#include "options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frontend_options.h"
#include "korb.h"
#include "state.h"

namespace korb {
namespace {

struct Encoder {
    EncoderFlags* flags = encoder_new();
    ~Encoder() { encoder_close(flags); }
};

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
    int result;
    std::function<void(const Parsed&)> check;
    const char* message = "";  // expected on standard error
    int nogap_capacity = NOGAP_MAX_FILES;
};

const FrontEndOptions& fe = frontend_options;

// The program name, the arguments and the closing null pointer, as main gets them.
std::vector<const char*> command_line(const std::vector<const char*>& args) {
    std::vector<const char*> argv{"korb"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    return argv;
}

void run_cases(const std::vector<ParseCase>& cases) {
    for (const ParseCase& c : cases) {
        std::string joined;
        for (const char* a : c.args) joined += std::string(" ") + a;
        SCOPED_TRACE("korb" + joined);

        frontend_options = FrontEndOptions{};
        Encoder e;
        std::vector<const char*> argv = command_line(c.args);
        std::string in_path, out_path;
        std::vector<std::string> names;
        int count = c.nogap_capacity;

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int result = parse_arguments(*e.flags, static_cast<int>(argv.size()) - 1, argv.data(),
                                     in_path, out_path, &names, &count);
        testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();

        EXPECT_EQ(result, c.result);
        // A case without a message writes nothing.
        if (*c.message == '\0') {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        }
        if (c.check) c.check(Parsed{*e.flags, result, in_path, out_path, names, count, err});
    }
}

TEST(OptionParser, HandlesTheEdgeCasesOfItsWords) {
    const std::vector<ParseCase> cases = {
        {{"-hS", "in.wav"},
         0,
         [](const Parsed& p) {
             EXPECT_EQ(p.flags.quality_level, 2);
             EXPECT_EQ(fe.silent_level, 1);
         }},
        {{"-b128", "in.wav"},
         0,
         [](const Parsed& p) {
             EXPECT_EQ(p.flags.bitrate_kbps, 128);
             EXPECT_EQ(p.flags.vbr_min_kbps, 128);
         }},
        {{"-b", "128", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.bitrate_kbps, 128); }},
        {{"in.wav", "-b"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.bitrate_kbps, 0); }},
        {{"-V12", "in.wav"},
         0,
         [](const Parsed& p) {
             EXPECT_EQ(p.flags.vbr_quality, 9);
             EXPECT_EQ(p.flags.vbr_mode, Rh);
         }},
        {{"--abr", "128", "-V", "3", "in.wav"},
         0,
         [](const Parsed& p) {
             EXPECT_EQ(p.flags.vbr_mode, Abr);
             EXPECT_EQ(p.flags.vbr_quality, 3);
             EXPECT_EQ(p.flags.abr_kbps, 128);
         }},
        {{"--ABR", "192000", "in.wav"},
         0,
         [](const Parsed& p) {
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
         [](const Parsed& p) { EXPECT_EQ((p.flags.psy_tune_bits >> 2) & 63, 54); }},
        {{"in.wav", "out.mp3", "more.wav"}, -1, nullptr, "korb: excess arg more.wav\n"},
        {{"song.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.out_path, "song.wav.mp3"); }},
        {{"--decode", "song.wav"},
         0,
         [](const Parsed& p) { EXPECT_EQ(p.out_path, "song.wav.wav"); }},
        {{"in.wav", "-"},
         0,
         [](const Parsed& p) {
             EXPECT_EQ(p.out_path, "-");
             EXPECT_EQ(p.flags.write_vbr_header, 0);
         }},
        {{"-"},
         0,
         [](const Parsed& p) {
             EXPECT_EQ(p.in_path, "-");
             EXPECT_EQ(p.out_path, "-");
             EXPECT_EQ(fe.silent_level, 1);  // no progress display for standard input
         }},
        {{"--nogap", "a.wav", "b.wav"},
         0,
         [](const Parsed& p) {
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
             EXPECT_EQ(p.in_path, "in.wav");
             EXPECT_EQ(p.out_path, "in.wav.mp3");
             EXPECT_EQ(p.err.find("unrec"), std::string::npos);
         }},
        {{"-e", "x", "in.wav"}, -1, nullptr, "korb: -e emp must be n/5/c not x\n"},
        {{"-m", "q", "in.wav"}, -1, nullptr, "korb: -m mode must be s/d/j/f/m not q\n"},
        {{"-mf", "in.wav"},
         0,
         [](const Parsed& p) {
             EXPECT_EQ(p.flags.channel_mode, JointStereo);
             EXPECT_EQ(p.flags.force_mid_side, 1);
         }},
        {{"-a", "in.wav"},
         0,
         [](const Parsed& p) {
             EXPECT_EQ(p.flags.channel_mode, Mono);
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

TEST(OptionParser, FloatingPointOptionsRefuseNaNAndInfinities) {
    struct Option {
        const char* name;
        const char* message;
    };
    const std::vector<Option> options = {
        {"-s", "Must specify a finite number with -s\n"},
        {"--resample", "Illegal resample frequency: "},
        {"--tune", "Must specify a finite number with --tune\n"},
        {"--athlower", "Must specify a finite number with --athlower\n"},
        {"--athaa-sensitivity", "Must specify a finite number with --athaa-sensitivity\n"},
        {"--scale", "Must specify --scale x with -1000000 <= x <= 1000000\n"},
        {"--scale-l", "Must specify --scale-l x with -1000000 <= x <= 1000000\n"},
        {"--scale-r", "Must specify --scale-r x with -1000000 <= x <= 1000000\n"},
        {"--interch", "Must specify a finite number with --interch\n"},
        {"--xtmsfix", "Must specify a finite number with --xtmsfix\n"},
        {"--xt-bass", "Must specify a finite number with --xt-bass\n"},
        {"--xt-alto", "Must specify a finite number with --xt-alto\n"},
        {"--xt-treble", "Must specify a finite number with --xt-treble\n"},
        {"--xt-sfb21", "Must specify a finite number with --xt-sfb21\n"},
        {"--disptime", "Must specify a finite number with --disptime\n"},
        {"--lowpass", "Must specify lowpass with --lowpass freq, freq >= 0.001 kHz\n"},
        {"--lowpass-width", "Must specify lowpass width with --lowpass-width freq, freq >= 0 kHz\n"},
        {"--highpass", "Must specify highpass with --highpass freq, freq >= 0.001 kHz\n"},
        {"--highpass-width", "Must specify highpass width with --highpass-width freq, freq >= 0 kHz\n"},
        {"--cwlimit", "Must specify cwlimit with --cwlimit freq, freq >= 0.001 kHz\n"},
        {"--comp", "Must specify compression ratio >= 1.0\n"},
    };
    std::vector<ParseCase> cases;
    for (const Option& o : options)
        for (const char* value : {"nan", "inf", "-inf", "1e400", "-nan"})
            cases.push_back({{o.name, value, "in.wav"}, -1, nullptr, o.message});
    run_cases(cases);
}

TEST(OptionParser, InputGainsStayWithinWhatTheEncoderCanScale) {
    run_cases({
        {{"--scale", "1e30", "in.wav"}, -1, nullptr, "Must specify --scale x with -1000000 <= x <= 1000000\n"},
        {{"--scale-l", "-2e6", "in.wav"}, -1, nullptr, "Must specify --scale-l x with -1000000 <= x <= 1000000\n"},
        {{"--scale", "1e6", "--scale-r", "-1e6", "in.wav"},
         0,
         [](const Parsed& p) {
             EXPECT_EQ(p.flags.input_gain, 1e6f);
             EXPECT_EQ(p.flags.input_gain_right, -1e6f);
         }},
        {{"--scale", "0.5", "in.wav"}, 0, [](const Parsed& p) { EXPECT_EQ(p.flags.input_gain, 0.5f); }},
    });
}

const Id3Settings& id3(const Parsed& p) { return p.flags.state->id3; }

TEST(OptionParser, AppliesPresetsByName) {
    const std::vector<ParseCase> cases = {
        {{"--preset", "fast", "standard", "in.wav"},
         0,
         [](const Parsed& p) {  // preset 1004
             EXPECT_EQ(p.flags.vbr_mode, Mtrh);
             EXPECT_EQ(p.flags.preset_tuning, 3);
             EXPECT_EQ(p.flags.lowpass_hz, 19000);
             EXPECT_EQ(p.flags.vbr_min_kbps, 128);
             EXPECT_EQ(p.in_path, "in.wav");
         }},
        {{"--preset", "standard", "in.wav"},
         0,
         [](const Parsed& p) {  // 1001
             EXPECT_EQ(p.flags.vbr_mode, Rh);
             EXPECT_EQ(p.flags.preset_tuning, 3);
             EXPECT_EQ(p.flags.lowpass_hz, 19000);
         }},
        {{"--alt-preset", "fast", "extreme", "in.wav"},
         0,
         [](const Parsed& p) {  // 1005
             EXPECT_EQ(p.flags.vbr_mode, Mtrh);
             EXPECT_EQ(p.flags.preset_tuning, 2);
             EXPECT_EQ(p.flags.lowpass_hz, 19500);
         }},
        {{"--preset", "fast", "medium", "in.wav"},
         0,
         [](const Parsed& p) {  // 1007
             EXPECT_EQ(p.flags.vbr_mode, Mtrh);
             EXPECT_EQ(p.flags.vbr_quality, 3);
             EXPECT_EQ(p.flags.lowpass_hz, 18000);
         }},
        {{"--preset", "insane", "in.wav"},
         0,
         [](const Parsed& p) {  // 1003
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
             EXPECT_EQ(p.flags.abr_kbps, 192);
             EXPECT_EQ(p.flags.bitrate_kbps, 192);
             EXPECT_EQ(p.flags.lowpass_hz, 19500);
             EXPECT_EQ(p.flags.channel_mode, JointStereo);
         }},
        {{"--preset", "185", "in.wav"},
         0,
         [](const Parsed& p) {
             EXPECT_EQ(p.flags.vbr_mode, Abr);
             EXPECT_EQ(p.flags.abr_kbps, 185);
         }},
        // A constant bitrate that no frame can have is coded at the nearest one.
        {{"--preset", "cbr", "185", "in.wav"},
         0,
         [](const Parsed& p) {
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
             EXPECT_EQ(p.flags.input_channels, 1);
         }},
        {{"--preset", "cbr", "mw-us", "in.wav"},
         0,
         [](const Parsed& p) {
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
             EXPECT_EQ(p.flags.vbr_mode, Mtrh);
             EXPECT_EQ(p.flags.vbr_quality, 1);
             EXPECT_EQ(p.flags.lowpass_hz, 19500);
             EXPECT_EQ(p.flags.vbr_min_kbps, 96);
         }},
    };
    run_cases(cases);
}

TEST(OptionParser, DeprecatedPresetOptionsWarn) {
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
        run_cases({{{c.option, "in.wav"},
                    0,
                    [&](const Parsed& p) {
                        EXPECT_EQ(p.flags.vbr_mode, Abr);
                        EXPECT_EQ(p.flags.abr_kbps, c.kbps);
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
             EXPECT_EQ(id3(p).genre, 8);
             EXPECT_EQ(id3(p).flags, ID3_WANTED);
         }},
        {{"--tg", "147", "--add-id3v2", "--pad-id3v2", "--space-id3v1", "in.wav"},
         0,
         [](const Parsed& p) {
             EXPECT_EQ(id3(p).genre, 147);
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
    frontend_options = FrontEndOptions{};
    Encoder e;
    std::string in_path, out_path;
    const char* first[] = {"korba", "--tt", "From the environment", "--tn", "3", nullptr};
    const char* second[] = {"korb", "in.wav", nullptr};
    testing::internal::CaptureStderr();
    parse_arguments(*e.flags, 5, first, in_path, out_path, nullptr, nullptr);
    EXPECT_EQ(e.flags->state->id3.title, "From the environment");
    EXPECT_EQ(parse_arguments(*e.flags, 2, second, in_path, out_path, nullptr, nullptr), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(e.flags->state->id3.title, "");
    EXPECT_EQ(e.flags->state->id3.track, 0);
    EXPECT_EQ(e.flags->state->id3.flags, 0);
}

struct StringCase {
    std::string text;
    int result;
    std::string in_path, out_path;
    std::function<void(const EncoderFlags&)> check;
    const char* message = "";
};

std::string repeated(const char* word, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += std::string(word) + " ";
    return text;
}

TEST(OptionString, CutsWordsAtEverySingleSpace) {
    const std::vector<StringCase> cases = {
        {"-b 160 -h in.wav out.mp3", 0, "in.wav", "out.mp3",
         [](const EncoderFlags& f) {
             EXPECT_EQ(f.bitrate_kbps, 160);
             EXPECT_EQ(f.quality_level, 2);
         }},
        // Two spaces make an empty word: -b takes it, and 160 is a name.
        {"-b  160 in.wav", 0, "160", "in.wav",
         [](const EncoderFlags& f) { EXPECT_EQ(f.bitrate_kbps, 0); }},
        // 126 words fit; a 127th is dropped with a warning.
        {repeated("-h", 124) + "in.wav out.mp3", 0, "in.wav", "out.mp3", nullptr},
        {repeated("-h", 125) + "in.wav out.mp3", 0, "in.wav", "in.wav.mp3", nullptr,
         "Warning: KORBOPT holds more than 126 words, the rest is ignored\n"},
        {"--nogap a.wav", -1, "", "", nullptr, "Error: --nogap is not allowed in KORBOPT, only on the command line\n"},
        {"-h", -1, "", "", nullptr, "usage: korba [options] <infile> [outfile]\n"},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        frontend_options = FrontEndOptions{};
        Encoder e;
        std::string in_path, out_path;
        testing::internal::CaptureStderr();
        const char* argv[] = {"korba", nullptr};
        int result = parse_command_line(*e.flags, c.text.c_str(), 1, argv, in_path, out_path, nullptr, nullptr);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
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

void parse_combined(const char* option_string, const std::vector<const char*>& args, CombinedParse& p) {
    frontend_options = FrontEndOptions{};
    std::vector<const char*> argv = command_line(args);
    std::string out_path;
    int count = NOGAP_MAX_FILES;
    testing::internal::CaptureStderr();
    p.result = parse_command_line(*p.e.flags, option_string, static_cast<int>(argv.size()) - 1, argv.data(),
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
             EXPECT_EQ(f.state->id3.artist, "Artist");
             EXPECT_EQ(f.state->id3.title, "Title");
             EXPECT_EQ(f.state->id3.flags, ID3_WANTED);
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
        EXPECT_EQ(p.err, c.message);
        EXPECT_EQ(p.names, c.names);
    }
}

}  // namespace
}  // namespace korb
