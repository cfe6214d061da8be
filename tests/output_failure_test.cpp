// Output failures as a user meets them: a full disk or device, an output that
// cannot be created partway through a nogap list, an input that fails before
// the first frame. No failure is reported as success, no audio of a finished
// file is lost, and no empty output is left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mp3_decode.h"
#include "run_program.h"
#include "signals.h"
#include "stream_check.h"
#include "temp_dir.h"
#include "text_search.h"

namespace korb {
namespace {

using test::contains;
using test::TempDir;

const std::string WRITE_ERROR = "Error writing mp3 output \n";

constexpr size_t SHORT_SAMPLES = 2205;   // 0.05 s: the whole stream fits in one stdio buffer
constexpr size_t LONG_SAMPLES = 44100;   // 1 s, about 16 kB at 128 kbps

struct WriteFailureCase {
    const char* name;
    std::vector<std::string> args;  // after -S, the input is in.wav
    size_t samples;
    std::string stdout_path;
    long long file_size_limit;
};

class WriteFailures : public testing::TestWithParam<WriteFailureCase> {};

TEST_P(WriteFailures, EndWithStatus1AndTheMessage) {
    const WriteFailureCase& c = GetParam();
    TempDir dir;
    test::write_wav(dir / "in.wav", test::sine(44100, 2, 440, -12, c.samples));
    test::RunOptions options;
    options.dir = dir.path;
    options.stdout_path = c.stdout_path;
    options.file_size_limit = c.file_size_limit;
    std::vector<std::string> args = {"-S", "in.wav"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    test::RunResult r = test::run_korb(args, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, WRITE_ERROR)) << r.err;
    // Told once, and no header frame is written into the broken file.
    EXPECT_EQ(r.err.find(WRITE_ERROR), r.err.rfind(WRITE_ERROR)) << r.err;
    EXPECT_FALSE(contains(r.err, "KORB Tag")) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFailures,
    testing::Values(WriteFailureCase{"FullDevice", {"/dev/full"}, SHORT_SAMPLES, "", -1},
                    WriteFailureCase{"FullStandardOutput", {"-"}, SHORT_SAMPLES, "/dev/full", -1},
                    // The final flush and the bytes still buffered at the end.
                    WriteFailureCase{"FullDiskAtTheEnd", {"out.mp3"}, SHORT_SAMPLES, "", 1000},
                    WriteFailureCase{"FullDiskWhileEncoding", {"out.mp3"}, LONG_SAMPLES, "", 8000},
                    WriteFailureCase{"FullDiskWithVariableBitrate", {"-V", "4", "out.mp3"}, SHORT_SAMPLES, "",
                                     1000}),
    [](const testing::TestParamInfo<WriteFailureCase>& info) { return std::string(info.param.name); });

// The decoded length of a file that was finished as the last of its stream:
// every input sample is there, after the encoder's and the decoder's delay.
void expect_complete(const std::string& path, size_t input_samples) {
    test::Decoded d = test::decode_mpg123(test::read_file(path));
    EXPECT_EQ(d.errors, 0);
    EXPECT_EQ(d.frames, test::expected_frames(input_samples, 1152)) << path;
}

TEST(NogapFailures, RunStatusIsThatOfTheFirstFailingFile) {
    TempDir dir;
    test::write_wav(dir / "long.wav", test::sine(44100, 2, 440, -12, LONG_SAMPLES));
    test::write_wav(dir / "short.wav", test::sine(44100, 2, 440, -12, SHORT_SAMPLES));
    test::RunOptions options;
    options.dir = dir.path;
    options.file_size_limit = 8000;  // the first output does not fit, the second does
    test::RunResult r = test::run_korb({"-S", "--nogap", "long.wav", "short.wav"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, WRITE_ERROR)) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "short.mp3"));
}

TEST(NogapFailures, ListStoppedByAnOutputFinishesThePreviousFileWhole) {
    TempDir dir;
    test::write_wav(dir / "a.wav", test::music_like(44100, 2, LONG_SAMPLES));
    test::write_wav(dir / "b.wav", test::music_like(44100, 2, LONG_SAMPLES, 2));
    std::filesystem::create_directory(dir / "b.mp3");  // cannot be created as a file
    test::RunResult r = test::run_korb({"-S", "--nogap", "a.wav", "b.wav"}, dir.path);
    EXPECT_EQ(r.status, 255);  // -1
    EXPECT_TRUE(contains(r.err, "Can't init outfile 'b.mp3'\n")) << r.err;
    expect_complete(dir / "a.mp3", LONG_SAMPLES);
}

TEST(NogapFailures, ListStoppedByAnInputFinishesThePreviousFileWhole) {
    struct Case {
        const char* input;
        const char* message;
    };
    for (const Case& c : {Case{"missing.wav", "Could not find \"missing.wav\".\n"},
                          Case{"folder.wav", "Error reading input file\n"}}) {
        SCOPED_TRACE(c.input);
        TempDir dir;
        test::write_wav(dir / "a.wav", test::music_like(44100, 2, LONG_SAMPLES));
        std::filesystem::create_directory(dir / "folder.wav");
        test::RunResult r = test::run_korb({"-S", "--nogap", "a.wav", c.input}, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        expect_complete(dir / "a.mp3", LONG_SAMPLES);
        const std::string stem = std::string(c.input).substr(0, std::string(c.input).size() - 4);
        EXPECT_FALSE(std::filesystem::exists(dir / (stem + ".mp3")));
    }
}

// Both files of the list write the same output: the first is finished whole
// before the second writes over it, as if they had been encoded one by one.
TEST(NogapFailures, ListWritingOneOutputTwiceEndsWithTheLastFileWhole) {
    TempDir dir;
    test::write_wav(dir / "a.wav", test::music_like(44100, 2, LONG_SAMPLES));
    test::RunResult r = test::run_korb({"-S", "--nogap", "a.wav", "a.wav"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    expect_complete(dir / "a.mp3", LONG_SAMPLES);
}

struct EarlyFailureCase {
    const char* name;
    std::vector<std::string> args;  // the output is out.mp3
    int status;
    const char* message;
};

class FailuresBeforeTheFirstFrame : public testing::TestWithParam<EarlyFailureCase> {};

TEST_P(FailuresBeforeTheFirstFrame, LeaveNoOutputBehind) {
    const EarlyFailureCase& c = GetParam();
    TempDir dir;
    test::write_wav(dir / "in.wav", test::sine(44100, 2, 440, -12, SHORT_SAMPLES));
    std::filesystem::create_directory(dir / "folder");
    std::vector<std::string> args = c.args;
    args.push_back("out.mp3");
    test::RunResult r = test::run_korb(args, dir.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mp3"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailuresBeforeTheFirstFrame,
    testing::Values(EarlyFailureCase{"DirectoryAsInput", {"-S", "folder"}, 1, "Error reading input file\n"},
                    EarlyFailureCase{"RefusedConfiguration", {"-S", "-b", "100", "in.wav"}, 255,
                                     "fatal error during initialization\n"},
                    EarlyFailureCase{"UnsupportedWidth", {"-S", "-r", "--bitwidth", "12", "in.wav"}, 1,
                                     "Only 8, 16, 24 and 32 bit input files supported \n"}),
    [](const testing::TestParamInfo<EarlyFailureCase>& info) { return std::string(info.param.name); });

TEST(FailuresBeforeTheFirstFrame, AnOutputThatExistedBeforeIsNotRemoved) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    test::write_wav(dir / "out.mp3", test::silence(44100, 1, 10));
    test::RunResult r = test::run_korb({"-S", "folder", "out.mp3"}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "out.mp3"));
}

}  // namespace
}  // namespace korb
