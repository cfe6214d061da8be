// The program as a user runs it: texts and exit statuses, the start-of-file
// report, and the names of the outputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver.h"
#include "mp3_decode.h"
#include "run_program.h"
#include "signals.h"

namespace korb {
namespace {

using test::run_korb;

const std::string START_LINES =
    "+ Modification for Cuesheet Support Version 0.5.3\n"
    "+ Modification for Monkey's Audio (APE) Support.\n";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A fresh directory, removed with everything in it at the end of the test.
struct TempDir {
    std::string path = test::temp_dir();
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void write_short_wav(const std::string& path) {
    test::write_wav(path, test::sine(44100, 2, 440, -12, 4410));
}

TEST(Program, WithoutArgumentsPrintsTheShortUsage) {
    test::RunResult r = run_korb({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(START_LINES, 0), 0u) << r.err;
    EXPECT_TRUE(contains(r.err, "\n\nKORB version ")) << r.err;
    EXPECT_TRUE(contains(r.err, " [options] <infile> [outfile]\n")) << r.err;
    EXPECT_TRUE(contains(r.err, " -?\"              for a complete options list\n\n")) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(Program, HelpTextsEndTheRun) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        std::string out, err;  // expected in the streams
    };
    const std::vector<Case> cases = {
        {{"--help"}, {}, 0, "    -V n            quality setting for VBR.  default n=4\n", ""},
        {{"-V", "2", "--help"}, {}, 0, "default n=2\n", ""},
        {{"--help"}, {"KORBOPT=-V 3"}, 0, "default n=3\n", ""},
        {{"--longhelp"}, {}, 0, "  Input options:\n", ""},
        {{"--version"}, {}, 0, "GNU Lesser General Public", ""},
        {{"-?"}, {}, 1, "", "  Input options:\n"},
        {{"-b", "128"}, {}, 1, "", "usage: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        test::RunResult r = run_korb(c.args, "", c.env);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(contains(r.out, c.out)) << r.out;
        EXPECT_TRUE(contains(r.err, c.err)) << r.err;
    }
}

TEST(Program, LongHelpWithPausesWaitsForAKeyAfterEachSection) {
    TempDir dir;
    std::ofstream(dir / "keys") << "\n\n\n\n\n\n\n";
    test::RunResult r = run_korb({"--?"}, "", {}, dir / "keys");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.out, "(must precede --nogap)\n\n  Operational options:\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "default automatic\n\n  ID3 tag options:\n")) << r.out;
}

TEST(Program, MissingInputFileEndsWithStatus1) {
    TempDir dir;
    test::RunResult r = run_korb({"missing.wav"}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "Could not find \"missing.wav\".\n")) << r.err;
}

TEST(Program, RefusesToWriteOverItsInput) {
    TempDir dir;
    write_short_wav(dir / "a.wav");
    std::vector<uint8_t> before = test::read_file(dir / "a.wav");
    for (const char* output : {"a.wav", "./a.wav"}) {
        SCOPED_TRACE(output);
        test::RunResult r = run_korb({"a.wav", output}, dir.path);
        EXPECT_EQ(r.status, 255);  // -1
        EXPECT_TRUE(ends_with(r.err, "Input file and Output file are the same. Abort.\n")) << r.err;
        EXPECT_EQ(test::read_file(dir / "a.wav"), before);
    }
}

TEST(Program, RefusedConfigurationPrintsTheBitrateTable) {
    TempDir dir;
    write_short_wav(dir / "a.wav");
    test::RunResult r = run_korb({"-b", "100", "a.wav", "a.mp3"}, dir.path);
    EXPECT_EQ(r.status, 255);  // -1 from the encoder
    EXPECT_TRUE(ends_with(r.err,
                          "\nMPEG-2.5 layer III sample frequencies (kHz):   8  12  11.025\n"
                          "bitrates (kbps):  8 16 24 32 40 48 56 64 80 96 112 128 144 160\n\n"
                          "fatal error during initialization\n"))
        << r.err;
}

TEST(Program, StartOfFileReportNamesInputAndOutput) {
    TempDir dir;
    std::string in40 = std::string(36, 'i') + ".wav";
    std::string out26 = std::string(22, 'o') + ".mp3";
    write_short_wav(dir / in40);
    struct Case {
        std::vector<std::string> args;
        std::string stdin_path;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"-S", in40, out26}, "", "Encoding " + in40 + "\n      to " + out26 + "\n"},
        {{"-S", in40, out26.substr(1)}, "", "Encoding " + in40 + " to " + out26.substr(1) + "\n"},
        {{"-"}, dir / in40, "Encoding <stdin> to <stdout>\n"},
        {{"-S", in40, "cbr.mp3"},
         "",
         "Encoding as 44.1 kHz 128 kbps j-stereo MPEG-1 Layer III (11x) qval="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        test::RunResult r = run_korb(c.args, dir.path, {}, c.stdin_path);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.err, c.line)) << r.err;
    }
}

TEST(NogapNames, FollowTheInputOrTheOutputDirectory) {
    struct Case {
        bool use_directory;
        const char* input;
        const char* directory;
        const char* output;
    };
    for (Case c : {
             Case{true, "x/one.wav", "out", "out/one.mp3"},
             Case{true, "two.WAV", "out", "out/two.WAV.mp3"},
             Case{true, "x/one.wav", "out/", "out/one.mp3"},
             Case{true, "two.wav", "out/", "out/two.mp3"},
             Case{false, "x/one.wav", "", "x/one.mp3"},
             Case{false, "song.flac", "", "song.flac.mp3"},
             Case{false, "wav", "", "wav.mp3"},
         }) {
        SCOPED_TRACE(c.input);
        std::string output = "stale";
        make_nogap_output_name(c.use_directory, c.input, output, c.directory);
        EXPECT_EQ(output, c.output);
    }
}

TEST(Program, NogapListWritesOneOutputPerInput) {
    TempDir dir;
    std::filesystem::create_directories(dir / "x");
    std::filesystem::create_directories(dir / "out");
    write_short_wav(dir / "x/one.wav");
    write_short_wav(dir / "two.WAV");
    test::RunResult r =
        run_korb({"-S", "--nogapout", "out", "--nogap", "x/one.wav", "two.WAV"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(
        contains(r.err, "Note: Disabling VBR Xing/Info tag since it interferes with --nogap\n"))
        << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "out/one.mp3"));
    EXPECT_TRUE(std::filesystem::exists(dir / "out/two.WAV.mp3"));

    r = run_korb({"-S", "--nogap", "x/one.wav", "two.WAV"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "x/one.mp3"));
    EXPECT_TRUE(std::filesystem::exists(dir / "two.WAV.mp3"));
}

}  // namespace
}  // namespace korb
