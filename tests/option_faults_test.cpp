// Option values that cannot be encoded are refused before any frame, with a
// message and status 1; a preset bitrate that no frame can have is coded at
// the nearest one. The real program is run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mp3_decode.h"
#include "run_program.h"
#include "signals.h"
#include "temp_dir.h"
#include "text_search.h"

namespace korb {
namespace {

using test::contains;
using test::TempDir;

// The message is a part of the expected error output, not the whole of it. The name becomes part
// of the test's name and has to be unique among the cases.
struct RefusalCase {
    const char* name;
    std::vector<std::string> options;
    const char* message;
};

class RefusedOptions : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedOptions, EndWithStatus1BeforeAnyFrame) {
    const RefusalCase& c = GetParam();
    TempDir dir;
    test::write_wav(dir / "in.wav", test::music_like(44100, 2, 11025));
    std::vector<std::string> args = {"-S"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The file names come after the case's options, so an option that takes a value finds its own
    // value there and not in.wav.
    args.insert(args.end(), {"in.wav", "out.mp3"});
    test::RunResult r = test::run_korb(args, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    // The refusal has to come from the check of the options; a value that got through and upset
    // the encoder later would show up as an internal error.
    EXPECT_FALSE(contains(r.err, "internal error")) << r.err;
    // A refused run leaves no output file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mp3"));
}

const char* const MIN_ABOVE_MAX = "Error: minimum bitrate 256 kbps is above the maximum 128 kbps\n";
// The text stops at the opening quote so that one constant serves nan, inf and 1e30, and it starts
// after the program's name. TRACK_RANGE is cut in the same way.
const char* const SCALE_RANGE = ": --scale must be a number from -1000000 to 1000000, not \"";
const char* const TRACK_RANGE =
    ": --tn must be a track number from 1 to 255, or one and the number of tracks as 3/12, not \"";

// The three cases with -b 256 and -B 128 differ in the mode, by -V, --abr and --vbr-new, since the
// limits have to be compared in each of them. The file missing.txt is not created in the
// directory, so opening it fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOptions,
    testing::Values(RefusalCase{"ScaleNaN", {"--scale", "nan"}, SCALE_RANGE},
                    RefusalCase{"ScaleInfinity", {"--scale", "inf"}, SCALE_RANGE},
                    RefusalCase{"ScaleHuge", {"--scale", "1e30"}, SCALE_RANGE},
                    RefusalCase{"TuneNaN", {"--tune", "nan"}, ": --tune must be a number, not \"nan\"\n"},
                    RefusalCase{"AverageBitrateNoNumber", {"--abr", "abc"}, ": --abr must be a whole number"},
                    RefusalCase{"AverageBitrateZero", {"--abr", "0"}, ": --abr must be a whole number"},
                    RefusalCase{"AverageBitrateFloat", {"--abr", "1e9"}, ": --abr must be a whole number"},
                    RefusalCase{"QualityJunk", {"-q", "5junk"}, ": -q must be a whole number, not \"5junk\"\n"},
                    RefusalCase{"VariableQualityEmpty", {"-V", ""}, ": -V must be a whole number, not \"\"\n"},
                    RefusalCase{"ThreadsThree", {"--threads", "3"},
                                ": --threads must be a whole number from 1 to 2, not \"3\"\n"},
                    RefusalCase{"ThreadsZero", {"--threads", "0"},
                                ": --threads must be a whole number from 1 to 2, not \"0\"\n"},
                    RefusalCase{"ThreadsNoNumber", {"--threads", "two"},
                                ": --threads must be a whole number from 1 to 2, not \"two\"\n"},
                    RefusalCase{"AthTypeHuge", {"--athtype", "1e308"}, ": --athtype must be a whole number from 0 to 5"},
                    RefusalCase{"YearNoNumber", {"--ty", "abc"}, ": --ty must be a whole number from 1 to 9999"},
                    RefusalCase{"TrackBeyond255", {"--tn", "256"}, TRACK_RANGE},
                    RefusalCase{"TrackNoNumber", {"--tn", "three"}, TRACK_RANGE},
                    RefusalCase{"UnknownLongOption", {"--tilte", "x"}, ": unrec option --tilte\n"},
                    RefusalCase{"UnknownLongOptionShowsTheUsage", {"--bogus"}, "usage: "},
                    RefusalCase{"MissingPsyTuneFile", {"--xtpsytune2", "missing.txt"},
                                "xtpsytune2 : error opening missing.txt\n"},
                    RefusalCase{"VariableMinimumAboveMaximum", {"-V", "2", "-b", "256", "-B", "128"}, MIN_ABOVE_MAX},
                    RefusalCase{"AverageMinimumAboveMaximum", {"--abr", "192", "-b", "256", "-B", "128"},
                                MIN_ABOVE_MAX},
                    RefusalCase{"NewVariableMinimumAboveMaximum", {"--vbr-new", "-b", "256", "-B", "128"},
                                MIN_ABOVE_MAX}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(BitrateLimits, DoNotConcernDecoding) {
    TempDir dir;
    test::write_wav(dir / "in.wav", test::music_like(44100, 2, 11025));
    // A plain encode supplies the file to decode. The limits come in with the second run, where
    // the same -V 2 -b 256 -B 128 that stops an encode above has to be ignored.
    ASSERT_EQ(test::run_korb({"-S", "in.wav", "in.mp3"}, dir.path).status, 0);
    test::RunResult r = test::run_korb({"-S", "--decode", "-V", "2", "-b", "256", "-B", "128", "in.mp3", "out.wav"},
                                       dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(contains(r.err, "minimum bitrate")) << r.err;
    // A plain WAVE header takes 44 bytes, so a larger file holds decoded samples too.
    EXPECT_GT(test::read_file(dir / "out.wav").size(), 44u);
}

TEST(PresetCbr, OtherBitratesAreCodedAtTheNearestOne) {
    TempDir dir;
    test::write_wav(dir / "in.wav", test::music_like(44100, 2, 11025));
    // At 44100 Hz a Layer III frame can have 160 or 192 kbps but nothing between them. 185 is 25
    // away from the first and 7 from the second, so 192 is expected.
    test::RunResult r = test::run_korb({"-S", "--preset", "cbr", "185", "in.wav", "out.mp3"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "Note: --preset cbr 185 is coded at the nearest bitrate, 192 kbps\n")) << r.err;
    std::vector<test::FrameHeader> frames = test::list_frames(test::read_file(dir / "out.mp3"));
    // Without this the loop below would pass on a file that holds no frames.
    ASSERT_GT(frames.size(), 2u);
    // The bitrate is read from the frame headers themselves, so the note on standard error and the
    // stream have to agree.
    for (const test::FrameHeader& h : frames) EXPECT_EQ(h.bitrate_kbps, 192);
}

}  // namespace
}  // namespace korb
