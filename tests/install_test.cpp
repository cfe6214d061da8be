// Installing KORB as a user does (`cmake --install` into a fresh prefix) and
// building another program against the installed library with nothing but
// what pkg-config says.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <set>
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

// Installs the build tree into a temporary prefix for each test and examines the result from
// outside: the files and links, pkg-config's answers, the exported symbols, and programs in C, C++
// and Python that use the library. An Installed object owns the directory, and
// install_into_fresh_prefix must run before its libdir or pkg-config environment is used. Tool
// output is split into words at white space, so flags can be compared or passed on one by one. The
// encoding tests then judge the MP3 itself, by decoding it or by comparing it with the korb
// program's output.
std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Uses lstat, which does not follow links, so a symbolic link to a regular file does not count.
bool is_file(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Gives the text stored in the link, not the resolved path, and an empty string when the path is
// missing or no link. readlink writes no terminating zero, hence the explicit length.
std::string link_target(const std::string& path) {
    char target[4096];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, n) : std::string();
}

// An install prefix of its own, removed with everything in it at the end.
struct Installed {
    // Must be declared before prefix, whose initializer reads it.
    std::string dir = temp_dir();
    std::string prefix = dir + "/prefix";
    // Empty, like the environment below, until install_into_fresh_prefix fills it in.
    std::string libdir;
    std::vector<std::string> pkg_config_env;
    // Hand the object on by reference: a copy would delete the directory when it goes out of
    // scope, under the original.
    ~Installed() { test::remove_temp_dir(dir); }
};

// Returns void because gtest's ASSERT macros need that. A fatal failure leaves only this function,
// so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
void install_into_fresh_prefix(Installed& in) {
    const BuildTree& tree = build_tree();
    in.libdir = in.prefix + "/" + tree.install_libdir;
    // pkg-config searches this path ahead of its default directories, so a korb.pc installed on
    // the system does not get in the way.
    in.pkg_config_env = {"PKG_CONFIG_PATH=" + in.libdir + "/pkgconfig"};
    RunResult r = run_command({tree.cmake, "--install", tree.build_dir, "--prefix", in.prefix});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
}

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
    // The C interface is the one header installed.
    EXPECT_EQ(read_file(in.prefix + "/include/korb/korb.h"), read_file(build_tree().source_dir + "/include/korb/korb.h"));
    // Collects whatever headers lie under include, so that a second one installed by accident
    // fails the comparison.
    std::vector<std::string> headers;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(in.prefix + "/include"))
        if (entry.is_regular_file()) headers.push_back(entry.path().string());
    EXPECT_EQ(headers, std::vector<std::string>{in.prefix + "/include/korb/korb.h"});

    if (build_tree().shared_library) {
        // The linker's name points at the name programs load, which points at the file.
        const std::string& version = build_tree().abi_version;
        // The part before the first dot, so 3.1.4 would give 3; without a dot find returns npos
        // and the whole string is used.
        const std::string major = version.substr(0, version.find('.'));
        // The targets are bare file names: a link holding an absolute path fails here, as it would
        // break once the prefix is moved.
        EXPECT_EQ(link_target(in.libdir + "/libkorb.so"), "libkorb.so." + major);
        EXPECT_EQ(link_target(in.libdir + "/libkorb.so." + major), "libkorb.so." + version);
        EXPECT_TRUE(is_file(in.libdir + "/libkorb.so." + version));
        // The linker copies the soname into each program it links, and the loader looks for that
        // name. It therefore has to equal the name of the link checked above.
        RunResult soname = run_command({"readelf", "-d", in.libdir + "/libkorb.so." + version});
        ASSERT_EQ(soname.status, 0) << soname.err;
        EXPECT_NE(soname.out.find("Library soname: [libkorb.so." + major + "]"), std::string::npos) << soname.out;
    }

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

    // The library needs no other package's headers: its header is C and
    // the decoders are not part of it.
    RunResult flags = pkg_config(in, {"--cflags", "--libs"});
    ASSERT_EQ(flags.status, 0) << flags.err;
    // The loudness meter's library, which every configuration refers to,
    // comes along (libebur128 is C; its flags are those pkg-config gives).
    RunResult meter_flags = run_command({"pkg-config", "--cflags", "libebur128"});
    ASSERT_EQ(meter_flags.status, 0) << meter_flags.err;
    RunResult meter_libs = run_command({"pkg-config", "--libs-only-l", "libebur128"});
    ASSERT_EQ(meter_libs.status, 0) << meter_libs.err;
    // The comparison is exact, order included: compiler flags first, then the library directory,
    // -lkorb and the meter's libraries. These come after -lkorb because a linker reading static
    // archives from left to right resolves korb's references only from what follows.
    std::vector<std::string> expected = {"-I" + in.prefix + "/include"};
    for (const std::string& w : words_of(meter_flags.out)) expected.push_back(w);
    expected.insert(expected.end(), {"-L" + in.libdir, "-lkorb"});
    for (const std::string& w : words_of(meter_libs.out)) expected.push_back(w);
    EXPECT_EQ(words_of(flags.out), expected);
    RunResult requires_private = pkg_config(in, {"--print-requires-private"});
    ASSERT_EQ(requires_private.status, 0) << requires_private.err;
    EXPECT_EQ(requires_private.out, "");

    // A static link also needs what the library itself links, the C++
    // run-time library among it.
    RunResult static_flags = pkg_config(in, {"--static", "--libs"});
    ASSERT_EQ(static_flags.status, 0) << static_flags.err;
    std::vector<std::string> words = words_of(static_flags.out);
    // Guards the access to words[1]. Only --libs is asked for, so the first word is the -L option
    // and -lkorb comes second.
    ASSERT_GE(words.size(), 3u);
    EXPECT_EQ(words[1], "-lkorb");
    EXPECT_NE(std::find(words.begin(), words.end(), "-lm"), words.end()) << static_flags.out;
    EXPECT_NE(std::find(words.begin(), words.end(), "-lstdc++"), words.end()) << static_flags.out;
    // The decoder serves the program and not the library, so a static link must not ask for it.
    EXPECT_EQ(std::find(words.begin(), words.end(), "-lmpg123"), words.end()) << static_flags.out;
}

// The tone_encoder's own signal: round(16383.5 sin(2 pi hz i / 44100)) in both channels.
Pcm tone_encoders_input(size_t frames, double hz) {
    Pcm pcm;
    for (size_t i = 0; i < frames; ++i) {
        // Has to stay the same formula as in both tone_encoder sources, or the comparison below
        // measures the difference between the formulas. At 440 Hz, sample 25 is close to the peak:
        // 16383.5 * sin(1.5672) rounds to 16383, half of full scale.
        auto s = static_cast<int16_t>(std::lround(16383.5 * std::sin(2 * M_PI * hz * i / 44100)));
        // Pushed twice, for left and right: frame i is at 2i and 2i + 1.
        pcm.samples.push_back(s);
        pcm.samples.push_back(s);
    }
    return pcm;
}

struct ProgramCase {
    const char* name;
    const char* source;  // under tests/install
    bool c;              // built with the C compiler, as C99 with every warning an error
};

class InstallProgram : public testing::TestWithParam<ProgramCase> {};

TEST_P(InstallProgram, BuiltWithPkgConfigEncodesATone) {
    const BuildTree& tree = build_tree();
    const ProgramCase& c = GetParam();
    Installed in;
    ASSERT_NO_FATAL_FAILURE(install_into_fresh_prefix(in));
    // Without a shared library the program links the static one, which
    // needs what it links itself.
    RunResult flags = tree.shared_library ? pkg_config(in, {"--cflags", "--libs"})
                                          : pkg_config(in, {"--cflags", "--static", "--libs"});
    ASSERT_EQ(flags.status, 0) << flags.err;

    // Only the installed header and library, and for C++ the compiler's
    // default language standard; a sanitizer build adds its own link
    // options, since the library it installed needs their run-time support.
    const std::string program = in.prefix + "/tone_encoder";
    std::vector<std::string> compile{c.c ? tree.cc : tree.cxx};
    if (c.c) compile.insert(compile.end(), {"-std=c99", "-pedantic-errors", "-Wall", "-Wextra", "-Werror"});
    // The source goes before the library flags, since a linker takes from a static archive only
    // what earlier inputs have already asked for.
    compile.insert(compile.end(), {tree.source_dir + "/tests/install/" + c.source, "-o", program});
    for (const std::string& w : words_of(flags.out)) compile.push_back(w);
    // The C program calls sin and lround itself, and the flags for a shared korb do not promise
    // -lm. The C++ compiler driver links the math library on its own.
    if (c.c) compile.push_back("-lm");
    for (const std::string& w : words_of(tree.link_options)) compile.push_back(w);
    RunResult built = run_command(compile);
    ASSERT_EQ(built.status, 0) << built.out << built.err;

    const size_t frames = 44100;
    const double hz = 440;
    const std::string mp3_path = in.prefix + "/tone.mp3";
    // The prefix is not on the loader's search path, so the shared library has to be pointed out
    // at run time.
    RunResult run = run_command({program, mp3_path, std::to_string(frames), "440"}, "",
                                {"LD_LIBRARY_PATH=" + in.libdir});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(version_short()) + "\n");
    // libkorb.a lies in the same directory, so a successful run alone does not show which library
    // was linked. The NEEDED entry does, and it must carry the soname with the major version.
    if (tree.shared_library) {
        RunResult needed = run_command({"readelf", "-d", program});
        EXPECT_NE(needed.out.find("[libkorb.so." + tree.abi_version.substr(0, tree.abi_version.find('.')) + "]"),
                  std::string::npos)
            << needed.out;
    }

    const std::vector<uint8_t> mp3 = read_file(mp3_path);
    const std::vector<FrameHeader> headers = list_frames(mp3);
    // Guards headers[0] and asks for at least one audio frame behind the header frame.
    ASSERT_GT(headers.size(), 1u);
    const std::string first_frame(mp3.begin() + headers[0].offset,
                                  mp3.begin() + headers[0].offset + headers[0].length);
    // "Info" is the mark of this header frame in a constant bitrate stream; a variable one carries
    // "Xing".
    EXPECT_NE(first_frame.find("Info"), std::string::npos) << "no VBR header frame";
    for (const FrameHeader& h : headers) {
        EXPECT_EQ(h.bitrate_kbps, 128);
        EXPECT_EQ(h.rate, 44100);
    }

    const Decoded d = decode_mpg123(mp3);
    EXPECT_EQ(d.errors, 0);
    EXPECT_EQ(d.channels, 2);
    // The decoder reads the header frame as information and gives no sound for it, hence one frame
    // less at 1152 samples each.
    EXPECT_EQ(d.sample_frames(), (headers.size() - 1) * 1152);
    // The encoder and the decoder both delay the signal, so input sample i comes out at i +
    // offset. The length check below keeps that index inside the decoded samples.
    const size_t offset = ENCODER_DELAY + DECODER_DELAY;
    ASSERT_GE(d.sample_frames(), frames + offset);

    // The tone comes back in place in both channels, away from the ends.
    const Pcm pcm = tone_encoders_input(frames, hz);
    for (int channel = 0; channel < 2; ++channel) {
        double signal = 0, error = 0;
        // Compares frames 4410 to 39689, the middle 80 percent, where the start and end of the
        // tone have no influence.
        for (size_t i = frames / 10; i < frames * 9 / 10; ++i) {
            double in_sample = pcm.samples[i * 2 + channel] / 32768.0;
            double out_sample = d.samples[(i + offset) * 2 + channel];
            signal += in_sample * in_sample;
            error += (out_sample - in_sample) * (out_sample - in_sample);
        }
        // The error may hold 1 percent of the signal's energy. That also pins the position: at 440
        // Hz a shift of one sample alone costs about 0.4 percent, but two cost about 1.6 and fail.
        EXPECT_LT(error, signal * 0.01) << "channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, InstallProgram,
                         testing::Values(ProgramCase{"C", "tone_encoder.c", true},
                                         ProgramCase{"Cxx", "tone_encoder.cpp", false}),
                         [](const testing::TestParamInfo<ProgramCase>& info) { return info.param.name; });

// The shared library exports its C interface, every call the header
// declares and nothing else.
TEST(Install, SharedLibraryExportsTheCInterfaceAlone) {
    const BuildTree& tree = build_tree();
    if (!tree.shared_library) GTEST_SKIP() << "configured without -DBUILD_SHARED_LIBS=ON";
    Installed in;
    ASSERT_NO_FATAL_FAILURE(install_into_fresh_prefix(in));
    // Lists the dynamic symbols the library defines itself; those it imports are left out.
    RunResult nm = run_command({"nm", "-D", "--defined-only", in.libdir + "/libkorb.so." + tree.abi_version});
    ASSERT_EQ(nm.status, 0) << nm.err;
    std::set<std::string> exported;
    std::istringstream lines(nm.out);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> words = words_of(line);
        ASSERT_FALSE(words.empty());
        // rfind with position 0 tests for a prefix. A mangled C++ name starts with _Z and fails
        // here.
        EXPECT_EQ(words.back().rfind("korb_", 0), 0u) << line;
        // A line reads address, type, name, so the type is the word before the last. T is a global
        // function; exported data or weak symbols have other letters.
        EXPECT_EQ(words[words.size() - 2], "T") << line;
        exported.insert(words.back());
    }
    std::set<std::string> declared;
    const std::vector<uint8_t> header = read_file(in.prefix + "/include/korb/korb.h");
    const std::string text(header.begin(), header.end());
    // Takes the first korb_ name followed by a parenthesis after KORB_EXPORT, without crossing a
    // semicolon. In a declaration returning korb_encoder* the type is passed over, as no
    // parenthesis follows it, and korb_encoder_new is captured.
    const std::regex call(R"(KORB_EXPORT[^;]*?\b(korb_\w+)\s*\()");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it)
        declared.insert((*it)[1]);
    // A pattern that no longer fits the header would find little or nothing; this lower bound
    // reports that directly.
    EXPECT_GT(declared.size(), 50u);
    EXPECT_EQ(exported, declared);
}

// A program in another language, Python through ctypes, drives the
// installed shared library: its stream, with the header frame placed, is
// the korb program's with the same settings, byte for byte.
struct PythonCase {
    const char* name;
    // The same setting is given twice, here as options of the program and below as arguments of
    // the script. Change both together, or the streams rightly differ.
    std::vector<std::string> korb_options;
    std::vector<std::string> script_setting;
};

class InstallPython : public testing::TestWithParam<PythonCase> {};

TEST_P(InstallPython, EncodesAsTheProgramDoes) {
    const BuildTree& tree = build_tree();
    if (!tree.shared_library) GTEST_SKIP() << "configured without -DBUILD_SHARED_LIBS=ON";
    if (!tree.link_options.empty()) GTEST_SKIP() << "a sanitizer build's library needs its run-time preloaded";
    Installed in;
    ASSERT_NO_FATAL_FAILURE(install_into_fresh_prefix(in));
    const std::string wav = in.dir + "/in.wav";
    write_wav(wav, music_like(44100, 2, 44100 * 3));

    const std::string expected = in.dir + "/korb.mp3";
    std::vector<std::string> args = GetParam().korb_options;
    args.insert(args.end(), {wav, expected});
    RunResult korb = run_command([&] {
        std::vector<std::string> argv{in.prefix + "/bin/korb"};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }());
    ASSERT_EQ(korb.status, 0) << korb.err;

    const std::string written = in.dir + "/python.mp3";
    // The script loads the library by its soname link, the name a linked program would look for,
    // and not by the full version.
    std::vector<std::string> argv{"python3", tree.source_dir + "/tests/install/ctypes_encode.py",
                                  in.libdir + "/libkorb.so." + tree.abi_version.substr(0, tree.abi_version.find('.')),
                                  wav, written};
    argv.insert(argv.end(), GetParam().script_setting.begin(), GetParam().script_setting.end());
    RunResult python = run_command(argv);
    ASSERT_EQ(python.status, 0) << python.out << python.err;
    EXPECT_EQ(python.out, std::string(version_short()) + "\n");
    const std::vector<uint8_t> stream = read_file(written);
    // Keeps two empty or cut-off files from passing as equal. Three seconds at 128 kbit/s make
    // about 48000 bytes.
    ASSERT_GT(stream.size(), 10000u);
    // Compared inside EXPECT_TRUE so that a failure does not print thousands of bytes.
    EXPECT_TRUE(stream == read_file(expected)) << "the streams differ";
}

// The last case passes the preset to the program as two words but to the script as the single
// argument "fast standard".
INSTANTIATE_TEST_SUITE_P(Settings, InstallPython,
                         testing::Values(PythonCase{"Cbr128", {"-b", "128"}, {"bitrate", "128"}},
                                         PythonCase{"Vbr2", {"-V", "2"}, {"vbr", "2"}},
                                         PythonCase{"FastStandard", {"--preset", "fast", "standard"},
                                                    {"preset", "fast standard"}}),
                         [](const testing::TestParamInfo<PythonCase>& info) { return info.param.name; });

}  // namespace
}  // namespace korb::test
