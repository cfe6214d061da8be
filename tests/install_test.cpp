// Installing KORB as a user does (`cmake --install` into a fresh prefix) and
// building another program against the installed library with nothing but
// what pkg-config says.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "build_tree.h"
#include "korb.h"
#include "mp3_decode.h"
#include "run_program.h"
#include "signals.h"
#include "stream_check.h"
#include "temp_dir.h"

namespace korb::test {
namespace {

// Installs the build into a temporary prefix for each test and examines the result from outside,
// through files, links and separate processes. install_into_fresh_prefix has to run first, since
// it fills in the library directory and the environment that the pkg-config calls use. The last
// test goes the whole way: it compiles the tone program with the flags pkg-config prints, runs it,
// decodes its MP3 file and compares the sound with the same tone computed here.
std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// lstat doesn't follow links, so a symbolic link doesn't count as a file even when it points at
// one.
bool is_file(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string link_target(const std::string& path) {
    char target[4096];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    // readlink writes no terminating zero, so the string is built from the returned length. A path
    // that is missing or no link gives an empty string.
    return n > 0 ? std::string(target, n) : std::string();
}

// An install prefix of its own, removed with everything in it at the end.
struct Installed {
    std::string dir = temp_dir();
    // Members are initialized in the order of their declaration, so dir must stay above prefix.
    std::string prefix = dir + "/prefix";
    std::string libdir;
    std::vector<std::string> pkg_config_env;
    // This also runs when an ASSERT leaves the test early. Pass the struct by reference: a copy
    // would remove the directory while the original still uses it.
    ~Installed() { test::remove_temp_dir(dir); }
};

// ASSERT needs a function returning void, and a failure leaves only this function. Callers
// therefore wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
void install_into_fresh_prefix(Installed& in) {
    const BuildTree& tree = build_tree();
    in.libdir = in.prefix + "/" + tree.install_libdir;
    in.pkg_config_env = {"PKG_CONFIG_PATH=" + in.libdir + "/pkgconfig"};
    RunResult r = run_command({tree.cmake, "--install", tree.build_dir, "--prefix", in.prefix});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
}

// The exit status isn't checked here; each caller does that before it uses the output.
RunResult pkg_config(const Installed& in, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"pkg-config"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("korb");
    return run_command(argv, "", in.pkg_config_env);
}

TEST(Install, PutsEveryPartInItsPlace) {
    Installed in;
    ASSERT_NO_FATAL_FAILURE(install_into_fresh_prefix(in));
    for (const std::string& path :
         {in.prefix + "/bin/korb", in.prefix + "/share/man/man1/korb.1",
          in.prefix + "/include/korb/korb.h", in.libdir + "/libkorb.a", in.libdir + "/pkgconfig/korb.pc"})
        EXPECT_TRUE(is_file(path)) << path;
    EXPECT_EQ(read_file(in.prefix + "/share/man/man1/korb.1"), read_file(build_tree().manual_page));

    if (build_tree().shared_library) {
        // The linker's name points at the name programs load, which points at the file.
        const std::string major = std::to_string(version_short()[0] - '0');
        EXPECT_EQ(link_target(in.libdir + "/libkorb.so"), "libkorb.so." + major);
        EXPECT_EQ(link_target(in.libdir + "/libkorb.so." + major),
                  std::string("libkorb.so.") + version_short());
        EXPECT_TRUE(is_file(in.libdir + "/libkorb.so." + version_short()));
    }

    // No library path is passed, unlike for the tone program below: the installed program has to
    // start without one.
    RunResult help = run_command({in.prefix + "/bin/korb", "--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_NE(help.out.find("usage:"), std::string::npos);
}

TEST(Install, PkgConfigNamesThePrefixAndTheVersion) {
    Installed in;
    ASSERT_NO_FATAL_FAILURE(install_into_fresh_prefix(in));
    RunResult version = pkg_config(in, {"--modversion"});
    ASSERT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, std::string(version_short()) + "\n");

    RunResult flags = pkg_config(in, {"--cflags", "--libs"});
    ASSERT_EQ(flags.status, 0) << flags.err;
    // The compile flags of the MPEG decoder the library requires come along.
    RunResult decoder_flags = run_command({"pkg-config", "--cflags", "libmpg123"});
    ASSERT_EQ(decoder_flags.status, 0) << decoder_flags.err;
    // The order matters, as whole lists are compared: the library's own include path, the
    // decoder's flags, if it has some, then the link flags. Splitting into words keeps spacing out
    // of the comparison.
    std::vector<std::string> expected = {"-I" + in.prefix + "/include"};
    for (const std::string& w : words_of(decoder_flags.out)) expected.push_back(w);
    expected.insert(expected.end(), {"-L" + in.libdir, "-lkorb"});
    EXPECT_EQ(words_of(flags.out), expected);

    // A static link also needs what the library itself links.
    RunResult static_flags = pkg_config(in, {"--static", "--libs"});
    ASSERT_EQ(static_flags.status, 0) << static_flags.err;
    std::vector<std::string> words = words_of(static_flags.out);
    ASSERT_GE(words.size(), 3u);
    // The library stands right after its -L path and before what it depends on, because a static
    // linker resolves symbols from left to right.
    EXPECT_EQ(words[1], "-lkorb");
    EXPECT_NE(std::find(words.begin(), words.end(), "-lm"), words.end()) << static_flags.out;
    EXPECT_NE(std::find(words.begin(), words.end(), "-lmpg123"), words.end()) << static_flags.out;
}

// The tone_encoder's own signal: round(16383.5 sin(2 pi hz i / 44100)) in both channels.
Pcm tone_encoders_input(size_t frames, double hz) {
    Pcm pcm;
    for (size_t i = 0; i < frames; ++i) {
        // This must stay the same formula as in tone_encoder.cpp, or the comparison of the sound
        // fails. That program multiplies the value by 65536 for its 32-bit input; here it stays at
        // 16 bits.
        auto s = static_cast<int16_t>(std::lround(16383.5 * std::sin(2 * M_PI * hz * i / 44100)));
        pcm.samples.push_back(s);
        pcm.samples.push_back(s);
    }
    return pcm;
}

TEST(Install, AProgramBuiltWithPkgConfigEncodesATone) {
    const BuildTree& tree = build_tree();
    Installed in;
    ASSERT_NO_FATAL_FAILURE(install_into_fresh_prefix(in));
    RunResult flags = pkg_config(in, {"--cflags", "--libs"});
    ASSERT_EQ(flags.status, 0) << flags.err;

    // Only the installed header and library, and the compiler's default
    // language standard; a sanitizer build adds its own link options, since
    // the library it installed needs their run-time support.
    const std::string program = in.prefix + "/tone_encoder";
    std::vector<std::string> compile{tree.cxx, tree.source_dir + "/tests/install/tone_encoder.cpp",
                                     "-o", program};
    // The flags follow the source file, since a linker may pass over a library named before the
    // code that needs it.
    for (const std::string& w : words_of(flags.out)) compile.push_back(w);
    for (const std::string& w : words_of(tree.link_options)) compile.push_back(w);
    RunResult built = run_command(compile);
    ASSERT_EQ(built.status, 0) << built.out << built.err;

    const size_t frames = 44100;
    const double hz = 440;
    const std::string mp3_path = in.prefix + "/tone.mp3";
    // The loader doesn't search the temporary prefix by itself, so a shared libkorb is found only
    // through this variable.
    RunResult run = run_command({program, mp3_path, std::to_string(frames), "440"}, "",
                                {"LD_LIBRARY_PATH=" + in.libdir});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(version_short()) + "\n");

    const std::vector<uint8_t> mp3 = read_file(mp3_path);
    const std::vector<FrameHeader> headers = list_frames(mp3);
    // One frame holds the VBR header, so there must be at least one more with sound.
    ASSERT_GT(headers.size(), 1u);
    const std::string first_frame(mp3.begin() + headers[0].offset,
                                  mp3.begin() + headers[0].offset + headers[0].length);
    // "Info" marks the header frame of a constant-bitrate file, where a variable one has "Xing".
    EXPECT_NE(first_frame.find("Info"), std::string::npos) << "no VBR header frame";
    for (const FrameHeader& h : headers) {
        EXPECT_EQ(h.bitrate_kbps, 128);
        EXPECT_EQ(h.rate, 44100);
    }

    const Decoded d = decode_mpg123(mp3);
    EXPECT_EQ(d.errors, 0);
    EXPECT_EQ(d.channels, 2);
    // The header frame gives no sound, and each other frame gives 1152 samples per channel.
    EXPECT_EQ(d.sample_frames(), (headers.size() - 1) * 1152);
    // Encoder and decoder both delay the sound: input sample i comes out at i + offset. The check
    // below keeps that index inside the decoded data.
    const size_t offset = ENCODER_DELAY + DECODER_DELAY;
    ASSERT_GE(d.sample_frames(), frames + offset);

    // The tone comes back in place in both channels, away from the ends.
    const Pcm pcm = tone_encoders_input(frames, hz);
    for (int channel = 0; channel < 2; ++channel) {
        double signal = 0, error = 0;
        // Leaves out the first and last tenth, so samples 4410 to 39689 are compared.
        for (size_t i = frames / 10; i < frames * 9 / 10; ++i) {
            double in_sample = pcm.samples[i * 2 + channel] / 32768.0;
            double out_sample = d.samples[(i + offset) * 2 + channel];
            signal += in_sample * in_sample;
            error += (out_sample - in_sample) * (out_sample - in_sample);
        }
        // The energy of the error must stay under 1% of the signal's, that is, at least 20 dB
        // below it.
        EXPECT_LT(error, signal * 0.01) << "channel " << channel;
    }
}

}  // namespace
}  // namespace korb::test
