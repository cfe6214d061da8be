// --threads: one thread and two make the same stream, byte for byte, at the
// settings where the second thread analyses ahead and shares granules.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mp3_decode.h"
#include "run_program.h"
#include "signals.h"
#include "temp_dir.h"

namespace korb {
namespace {

using test::TempDir;

// The settings are extra command-line arguments placed between the --threads option and the file
// names; an empty list runs the encoder's defaults. The name becomes part of the test's name, so
// it must be unique and hold letters, digits and underscores only.
struct ThreadsCase {
    const char* name;
    std::vector<std::string> settings;
};

class ThreadsOption : public testing::TestWithParam<ThreadsCase> {};

TEST_P(ThreadsOption, OneAndTwoThreadsMakeTheSameStream) {
    const ThreadsCase& c = GetParam();
    TempDir dir;
    test::write_wav(dir / "in.wav", test::music_like(44100, 2, 3 * 44100));
    std::vector<std::vector<uint8_t>> streams;
    // The two runs share the input and settings and differ in the thread count and the output name
    // (out1.mp3, out2.mp3).
    for (const char* threads : {"1", "2"}) {
        const std::string out = std::string("out") + threads + ".mp3";
        std::vector<std::string> args = {"--quiet", "--threads", threads};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        args.insert(args.end(), {"in.wav", out});
        const test::RunResult r = test::run_korb(args, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        streams.push_back(test::read_file(dir / out));
    }
    // Two equal but nearly empty streams would otherwise pass the comparison below.
    ASSERT_GT(streams[0].size(), 10000u);
    // Comparing inside EXPECT_TRUE keeps the stream bytes out of the failure message.
    EXPECT_TRUE(streams[0] == streams[1]);
}

INSTANTIATE_TEST_SUITE_P(Settings, ThreadsOption,
                         testing::Values(ThreadsCase{"Default", {}}, ThreadsCase{"Vbr2", {"-V", "2"}},
                                         ThreadsCase{"PresetStandard", {"--preset", "standard"}},
                                         ThreadsCase{"Quality9", {"-q", "9"}}),
                         [](const testing::TestParamInfo<ThreadsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korb
