// The option parser: clusters, values, limits, names and the nogap list, and
// the splitting of the KORBOPT words.
#include "options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frontend_options.h"
#include "korb.h"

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
        {{"--bogus", "in.wav"}, 0, nullptr, "korb: unrec option --bogus\n"},
        // Tag options are not known yet: the value becomes a file name.
        {{"--tt", "title", "in.wav"},
         0,
         [](const Parsed& p) {
             EXPECT_EQ(p.in_path, "title");
             EXPECT_EQ(p.out_path, "in.wav");
         },
         "korb: unrec option --tt\n"},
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
        {{"--ogginput", "in.wav"}, -1, nullptr, "Error: KORB not compiled with Vorbis support\n"},
    };

    for (const ParseCase& c : cases) {
        std::string joined;
        for (const char* a : c.args) joined += std::string(" ") + a;
        SCOPED_TRACE("korb" + joined);

        frontend_options = FrontEndOptions{};
        Encoder e;
        std::vector<const char*> argv{"korb"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(nullptr);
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
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        if (c.check) c.check(Parsed{*e.flags, result, in_path, out_path, names, count, err});
    }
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
        {"--nogap a.wav", -1, "", "", nullptr, "Error: 'nogap option'."},
        {"-h", -1, "", "", nullptr, "usage: korba [options] <infile> [outfile]\n"},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        frontend_options = FrontEndOptions{};
        Encoder e;
        std::string in_path, out_path;
        testing::internal::CaptureStderr();
        int result = parse_option_string(*e.flags, c.text.c_str(), in_path, out_path);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(in_path, c.in_path);
        EXPECT_EQ(out_path, c.out_path);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        if (*c.message == '\0') {
            EXPECT_EQ(err.find("Warning"), std::string::npos) << err;
        }
        if (c.check) c.check(*e.flags);
    }
}

}  // namespace
}  // namespace korb
