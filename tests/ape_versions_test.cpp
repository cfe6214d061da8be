// Monkey's Audio files of the versions before 3990 (and 3990 files with short
// frames), which no encoder at hand writes: made by the tests' own writer,
// checked against jmac's decoder, and decoded exactly by KORB's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ape/ape_decoder.h"
#include "ape_fixtures.h"
#include "ape_writer.h"
#include "mp3_decode.h"
#include "run_program.h"
#include "signals.h"
#include "temp_dir.h"

namespace korb {
namespace {

using test::ApeContent;
using test::ApeSource;
using Bytes = std::vector<uint8_t>;

// The product is 294912. The frame cases below use it as the size of their first two content
// blocks as well, so each kind of content fills exactly one frame.
constexpr size_t OLD_FRAME = 73728 * 4;  // blocks per frame of every version before 3980

struct VersionCase {
    int version;
    int level;
    int channels;
    int bits;
    ApeContent content;
};

// The cast value indexes the list of names, so the list must keep the order and length of
// ApeContent. A mono 8-bit case of version 3950 at level 3000 starts as v3950_level3000_mono8_.
// Googletest rejects duplicate names, so two cases must differ in a printed field.
std::string case_name(const ::testing::TestParamInfo<VersionCase>& info) {
    const VersionCase& c = info.param;
    static const char* contents[] = {"music", "noise", "square", "silence", "same", "first_silent", "second_silent"};
    return std::string("v") + std::to_string(c.version) + "_level" + std::to_string(c.level) + "_" +
           (c.channels == 2 ? "stereo" : "mono") + std::to_string(c.bits) + "_" +
           contents[static_cast<int>(c.content)];
}

class ApeVersions : public ::testing::TestWithParam<VersionCase> {
protected:
    void SetUp() override { dir = test::temp_dir(); }
    // Runs after a failed ASSERT too, so the early return in the test body leaves no directory
    // behind.
    void TearDown() override { test::remove_temp_dir(dir); }
    std::string dir;
};

TEST_P(ApeVersions, DecodeExactly) {
    const VersionCase& c = GetParam();
    ApeSource source = test::ape_source(c.channels, c.bits, c.content, 2000);
    // The music continues the same source after the first 2000 blocks, so even the Silence case
    // ends in samples that must be decoded, and the content changes midway.
    test::add_ape_content(source, ApeContent::Music, 1000, 2);
    Bytes file = test::write_ape(source, {c.version, c.level});
    std::string path = dir + "/old.ape";
    test::write_file(path, file);
    test::ApeDecoded d = test::decode_ape(path);
    ASSERT_TRUE(d.opened) << d.error.code;
    EXPECT_FALSE(d.any_damage());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both byte arrays.
    EXPECT_TRUE(d.pcm == test::wave_data(source));
}

// The fields vary together instead of as a full product: the twelve cases still cover each level
// from 1000 to 5000 and each pairing of mono or stereo with 8, 16 and 24 bits.
INSTANTIATE_TEST_SUITE_P(
    Writer, ApeVersions,
    ::testing::Values(VersionCase{3950, 1000, 2, 16, ApeContent::Music},
                      VersionCase{3950, 3000, 1, 8, ApeContent::Music},
                      VersionCase{3950, 5000, 2, 24, ApeContent::Noise},
                      VersionCase{3960, 2000, 2, 16, ApeContent::Square},
                      VersionCase{3960, 4000, 1, 16, ApeContent::Music},
                      VersionCase{3970, 4000, 2, 8, ApeContent::Music},
                      VersionCase{3970, 5000, 1, 24, ApeContent::Music},
                      VersionCase{3980, 1000, 1, 24, ApeContent::Noise},
                      VersionCase{3980, 2000, 2, 16, ApeContent::SameChannels},
                      VersionCase{3980, 5000, 2, 16, ApeContent::Music},
                      VersionCase{3989, 3000, 2, 24, ApeContent::Music},
                      VersionCase{3990, 4000, 2, 16, ApeContent::Silence}),
    case_name);

// Several frames with the kinds the frame flags mark: at 3950 and 3970 (the
// old layout, and up to 3950 frames that share their boundary bytes), 3980
// and 3990 (the writer's frames are short there). jmac reads them as KORB does,
// which shows that the writer writes what the encoders of those versions wrote.
struct FramesCase {
    int version;
    size_t frame;
    bool wave_header = true;
};

class ApeVersionFrames : public ::testing::TestWithParam<FramesCase> {};

TEST_P(ApeVersionFrames, DecodeAsJmacDecodes) {
    // Without jmac the whole test is skipped, the check of KORB's own decoder included.
    if (!test::jmac_available()) GTEST_SKIP() << "jmac is not installed";
    const FramesCase& c = GetParam();
    // Silence fills the first frame and equal channels the second; the music makes up the rest.
    // With frames of 4000 blocks that is 13000 blocks, so the last frame holds only 1000; with
    // OLD_FRAME the third and last holds 5000.
    ApeSource source = test::ape_source(2, 16, ApeContent::Silence, c.frame);
    test::add_ape_content(source, ApeContent::SameChannels, c.frame);
    test::add_ape_content(source, ApeContent::Music, 5000, 2);
    test::ApeWriterOptions options{c.version, 1000, static_cast<uint32_t>(c.frame), c.wave_header};
    Bytes file = test::write_ape(source, options);
    // This compares complete wave files, header included, also for the cases written without a
    // wave header. The KORB check below compares sample data only.
    EXPECT_TRUE(test::jmac_decode(file) == test::wave_file(source));

    std::string dir = test::temp_dir();
    test::write_file(dir + "/frames.ape", file);
    test::ApeDecoded d = test::decode_ape(dir + "/frames.ape");
    // Removed before the ASSERT, which would return early; this fixture has no TearDown to do it.
    // The decoded result is already in memory.
    test::remove_temp_dir(dir);
    ASSERT_TRUE(d.opened);
    EXPECT_FALSE(d.any_damage());
    EXPECT_TRUE(d.pcm == test::wave_data(source));
}

INSTANTIATE_TEST_SUITE_P(Writer, ApeVersionFrames,
                         ::testing::Values(FramesCase{3950, OLD_FRAME}, FramesCase{3970, OLD_FRAME},
                                           FramesCase{3980, 4000}, FramesCase{3990, 4000},
                                           FramesCase{3970, OLD_FRAME, false}, FramesCase{3990, 4000, false}),
                         [](const ::testing::TestParamInfo<FramesCase>& info) {
                             // The suffix is needed because 3970 and 3990 each occur with and
                             // without the header.
                             return std::string("v") + std::to_string(info.param.version) +
                                    (info.param.wave_header ? "" : "_without_wave_header");
                         });

TEST(ApeOldVersionProgram, SameStreamAsFromTheWaveSource) {
    ApeSource source = test::ape_source(2, 16, ApeContent::Music, 20000);
    std::string dir = test::temp_dir();
    test::write_file(dir + "/old.ape", test::write_ape(source, {3970, 3000}));
    test::write_file(dir + "/old.wav", test::wave_file(source));
    test::RunResult from_ape = test::run_korb({"-q", "9", dir + "/old.ape", dir + "/ape.mp3"});
    test::RunResult from_wave = test::run_korb({"-q", "9", dir + "/old.wav", dir + "/wave.mp3"});
    // EXPECT rather than ASSERT lets both runs report their error text and still reaches the
    // cleanup at the end.
    EXPECT_EQ(from_ape.status, 0) << from_ape.err;
    EXPECT_EQ(from_wave.status, 0) << from_wave.err;
    // The MP3 files must match byte for byte, so any trace of the input format in the output would
    // fail here, not just different audio.
    EXPECT_TRUE(test::read_file(dir + "/ape.mp3") == test::read_file(dir + "/wave.mp3"));
    test::remove_temp_dir(dir);
}

}  // namespace
}  // namespace korb
