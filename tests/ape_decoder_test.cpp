// KORB's Monkey's Audio decoder against files made by jmac: every sample
// exactly as in the source WAVE, at every level, width and channel count, and
// seeking by block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ape/ape_decoder.h"
#include "ape/ape_header.h"
#include "ape_fixtures.h"
#include "mp3_decode.h"
#include "signals.h"
#include "temp_dir.h"

namespace korb {
namespace {

using test::ApeContent;
using test::ApeSource;
using Bytes = std::vector<uint8_t>;

constexpr size_t FRAME = 73728;  // blocks per frame of levels 1 to 3

struct Stretch {
    ApeContent content;
    size_t blocks;
};

struct ExactCase {
    const char* name;
    int channels;
    int bits;
    std::vector<Stretch> stretches;
    int level;
};

ApeSource source_of(const ExactCase& c) {
    ApeSource source;
    source.channels = c.channels;
    source.bits = c.bits;
    uint32_t seed = 1;
    for (const Stretch& s : c.stretches) test::add_ape_content(source, s.content, s.blocks, seed++);
    return source;
}

// The index of the first byte that differs, or -1.
long first_difference(const Bytes& a, const Bytes& b) {
    auto m = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return m.first == a.end() && m.second == b.end() ? -1 : static_cast<long>(m.first - a.begin());
}

class ApeExact : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ApeExact, DecodesEveryByteOfTheSource) {
    if (!test::jmac_available()) GTEST_SKIP() << "jmac is not installed";
    const ExactCase& c = GetParam();
    ApeSource source = source_of(c);
    test::ApeFixture fixture = test::ape_fixture(source, c.level);
    ASSERT_FALSE(fixture.ape.empty()) << "jmac made no file";

    ApeOpenError error;
    ApeDecoderHandle decoder = ape_decompress_create(fixture.ape, error);
    ASSERT_TRUE(decoder) << "error " << error.code;
    EXPECT_EQ(ape_decompress_get_info(*decoder, APE_INFO_SAMPLE_RATE), 44100);
    EXPECT_EQ(ape_decompress_get_info(*decoder, APE_INFO_BITS_PER_SAMPLE), c.bits);
    EXPECT_EQ(ape_decompress_get_info(*decoder, APE_INFO_BYTES_PER_SAMPLE), c.bits / 8);
    EXPECT_EQ(ape_decompress_get_info(*decoder, APE_INFO_CHANNELS), c.channels);
    EXPECT_EQ(ape_decompress_get_info(*decoder, APE_INFO_TOTAL_BLOCKS), static_cast<int64_t>(source.blocks()));

    std::vector<int> results;
    Bytes decoded = test::read_all_blocks(*decoder, &results);
    Bytes expected = test::wave_data(source);
    EXPECT_EQ(decoded.size(), expected.size());
    EXPECT_EQ(first_difference(decoded, expected), -1);
    EXPECT_TRUE(std::all_of(results.begin(), results.end(), [](int r) { return r == APE_OK; }));
}

// Levels 1 to 3 write frames of 73728 blocks, level 4 of four times and level 5
// of sixteen times as many: the 80000-block files have two frames (the last
// one short) at the lower levels and one short frame at the higher ones.
INSTANTIATE_TEST_SUITE_P(
    Levels, ApeExact,
    ::testing::Values(
        ExactCase{"stereo16_fast", 2, 16, {{ApeContent::Music, 80000}}, 1},
        ExactCase{"stereo16_normal", 2, 16, {{ApeContent::Music, 80000}}, 2},
        ExactCase{"stereo16_high", 2, 16, {{ApeContent::Music, 80000}}, 3},
        ExactCase{"stereo16_extra_high", 2, 16, {{ApeContent::Music, 80000}}, 4},
        ExactCase{"stereo16_insane", 2, 16, {{ApeContent::Music, 80000}}, 5},
        ExactCase{"short_stereo16_normal", 2, 16, {{ApeContent::Music, 40000}}, 2},
        ExactCase{"mono16_fast", 1, 16, {{ApeContent::Music, 40000}}, 1},
        ExactCase{"mono16_normal", 1, 16, {{ApeContent::Music, 40000}}, 2},
        ExactCase{"mono16_high", 1, 16, {{ApeContent::Music, 40000}}, 3},
        ExactCase{"mono16_extra_high", 1, 16, {{ApeContent::Music, 40000}}, 4},
        ExactCase{"mono16_insane", 1, 16, {{ApeContent::Music, 40000}}, 5},
        ExactCase{"stereo24_fast", 2, 24, {{ApeContent::Music, 40000}}, 1},
        ExactCase{"stereo24_normal", 2, 24, {{ApeContent::Music, 40000}}, 2},
        ExactCase{"stereo24_high", 2, 24, {{ApeContent::Music, 40000}}, 3},
        ExactCase{"stereo24_extra_high", 2, 24, {{ApeContent::Music, 40000}}, 4},
        ExactCase{"stereo24_insane", 2, 24, {{ApeContent::Music, 40000}}, 5},
        ExactCase{"mono8_normal", 1, 8, {{ApeContent::Music, 40000}}, 2},
        ExactCase{"mono8_insane", 1, 8, {{ApeContent::Music, 40000}}, 5},
        ExactCase{"stereo8_high", 2, 8, {{ApeContent::Music, 40000}}, 3},
        // Values beyond the pivot's 16 bits, and escapes, almost everywhere.
        ExactCase{"mono24_noise_fast", 1, 24, {{ApeContent::Noise, 30000}}, 1},
        ExactCase{"stereo24_noise_extra_high", 2, 24, {{ApeContent::Noise, 30000}}, 4},
        // Saturated filter windows and the widest differences between the channels.
        ExactCase{"stereo16_noise_square_normal", 2, 16, {{ApeContent::Noise, 20000}, {ApeContent::Square, 20000}}, 2},
        ExactCase{"stereo16_noise_square_insane", 2, 16, {{ApeContent::Noise, 20000}, {ApeContent::Square, 20000}}, 5},
        // One frame of each kind the encoder marks in the frame's flags:
        // silence, both channels the same, either channel silent, and a
        // plain one, then a short frame.
        ExactCase{"stereo16_frame_kinds",
                  2,
                  16,
                  {{ApeContent::Silence, FRAME},
                   {ApeContent::SameChannels, FRAME},
                   {ApeContent::FirstSilent, FRAME},
                   {ApeContent::SecondSilent, FRAME},
                   {ApeContent::Music, 5000}},
                  1},
        ExactCase{"mono16_silent_frame", 1, 16, {{ApeContent::Music, FRAME}, {ApeContent::Silence, FRAME}, {ApeContent::Music, 1000}}, 2}),
    [](const ::testing::TestParamInfo<ExactCase>& info) { return std::string(info.param.name); });

class ApeSeek : public ::testing::TestWithParam<uint64_t> {};

TEST_P(ApeSeek, DeliversFromTheBlockSought) {
    if (!test::jmac_available()) GTEST_SKIP() << "jmac is not installed";
    ApeSource source = test::ape_source(2, 16, ApeContent::Music, 80000);
    test::ApeFixture fixture = test::ape_fixture(source, 1);
    ASSERT_FALSE(fixture.ape.empty());
    ApeOpenError error;
    ApeDecoderHandle decoder = ape_decompress_create(fixture.ape, error);
    ASSERT_TRUE(decoder);

    // Reading a little first shows that the seek goes to the block itself, not
    // forward from where the decoder stands.
    Bytes some(100 * 4);
    int got = 0;
    ASSERT_EQ(ape_decompress_get_data(*decoder, some.data(), 100, got), APE_OK);
    uint64_t block = GetParam();
    ASSERT_EQ(ape_decompress_seek(*decoder, block), APE_OK);
    Bytes expected = test::wave_data(source);
    expected.erase(expected.begin(), expected.begin() + static_cast<long>(block * 4));
    EXPECT_EQ(first_difference(test::read_all_blocks(*decoder), expected), -1);
}

INSTANTIATE_TEST_SUITE_P(Blocks, ApeSeek,
                         ::testing::Values(0, 1, 1151, FRAME - 1, FRAME, FRAME + 1, 79999, 80000));

TEST(ApeSeekPastTheEnd, LeavesNothingToRead) {
    if (!test::jmac_available()) GTEST_SKIP() << "jmac is not installed";
    ApeSource source = test::ape_source(2, 16, ApeContent::Music, 40000);
    test::ApeFixture fixture = test::ape_fixture(source, 2);
    ASSERT_FALSE(fixture.ape.empty());
    ApeOpenError error;
    ApeDecoderHandle decoder = ape_decompress_create(fixture.ape, error);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(ape_decompress_seek(*decoder, 40001), APE_ERROR_SEEK);
    EXPECT_TRUE(test::read_all_blocks(*decoder).empty());
    // A seek back makes the decoder usable again.
    EXPECT_EQ(ape_decompress_seek(*decoder, 39000), APE_OK);
    EXPECT_EQ(test::read_all_blocks(*decoder).size(), 1000u * 4);
}

// Tag editors put an ID3 version 2 tag in front of the file; every offset
// counts from the "MAC " signature behind it.
TEST(ApeOpen, SkipsALeadingId3v2Tag) {
    if (!test::jmac_available()) GTEST_SKIP() << "jmac is not installed";
    ApeSource source = test::ape_source(2, 16, ApeContent::Music, 80000);
    test::ApeFixture fixture = test::ape_fixture(source, 1);
    ASSERT_FALSE(fixture.ape.empty());
    // A tag of 10 + 0x201 bytes (a synchsafe size), then a footer of 10.
    const uint8_t header[10] = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 4, 1};
    const size_t tag_length = 10 + 0x201 + 10;
    Bytes file = test::read_file(fixture.ape);
    Bytes tagged(tag_length + file.size(), 0);
    std::copy(std::begin(header), std::end(header), tagged.begin());
    std::copy(file.begin(), file.end(), tagged.begin() + tag_length);
    std::string dir = test::temp_dir();
    test::write_file(dir + "/tagged.ape", tagged);
    test::ApeDecoded d = test::decode_ape(dir + "/tagged.ape");
    test::remove_temp_dir(dir);
    ASSERT_TRUE(d.opened);
    EXPECT_FALSE(d.any_damage());
    EXPECT_TRUE(d.pcm == test::wave_data(source));
}

// Frame data past 4 GiB makes the 32-bit seek table entries wrap; each entry
// smaller than the one before has gone once more round.
TEST(ApeOpen, SeekTableEntriesWrapPastFourGigabytes) {
    Bytes file(52 + 24 + 12 + 100, 0);
    auto put32 = [&file](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto put16 = [&file](size_t at, uint32_t v) {
        file[at] = static_cast<uint8_t>(v);
        file[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    std::memcpy(file.data(), "MAC ", 4);
    put16(4, 3990);
    put32(8, 52);
    put32(12, 24);
    put32(16, 12);          // three seek table entries
    put32(28, 1);           // frame data of more than 4 GiB
    put16(52, 2000);        // level
    put32(56, 73728);       // blocks per frame
    put32(60, 100);         // in the last frame
    put32(64, 3);           // frames
    put16(68, 16);
    put16(70, 2);
    put32(72, 44100);
    put32(76, 88);
    put32(80, 0xF0000000u);
    put32(84, 0x10);        // past 2^32
    std::string dir = test::temp_dir();
    test::write_file(dir + "/big.ape", file);
    FILE* f = std::fopen((dir + "/big.ape").c_str(), "rb");
    ApeStreamInfo info;
    int version = 0;
    EXPECT_EQ(read_ape_header(f, info, version), APE_OK);
    std::fclose(f);
    test::remove_temp_dir(dir);
    EXPECT_EQ(info.total_blocks, 2u * 73728 + 100);
    ASSERT_EQ(info.frame_starts.size(), 3u);
    EXPECT_EQ(info.frame_starts[1], 0xF0000000u);
    EXPECT_EQ(info.frame_starts[2], 0x100000010u);
    // The file holds only the first frame's start.
    EXPECT_EQ(info.present_frames, 1u);
}

TEST(ApeOpen, RefusesWhatIsNotAMonkeysAudioFile) {
    ApeOpenError error;
    EXPECT_FALSE(ape_decompress_create("/nonexistent/x.ape", error));
    EXPECT_EQ(error.code, APE_ERROR_OPEN);
    EXPECT_FALSE(ape_decompress_create("/dev/null", error));
    EXPECT_EQ(error.code, APE_ERROR_INVALID);
}

}  // namespace
}  // namespace korb
