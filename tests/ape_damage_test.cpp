// Damaged Monkey's Audio files: cut short, bytes flipped in the header, the
// seek table and the frames, fields that lie about the length. The decoder
// must neither crash nor hang nor read outside its buffers (the sanitizer
// build watches that); it refuses the file, or delivers what it can, with a
// damaged frame as silence of its length.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ape/ape_decoder.h"
#include "ape_fixtures.h"
#include "mp3_decode.h"
#include "signals.h"
#include "temp_dir.h"

namespace korb {
namespace {

using test::ApeContent;
using Bytes = std::vector<uint8_t>;

constexpr size_t FRAME = 73728;
constexpr size_t LAST_FRAME = 3000;
constexpr size_t TOTAL = FRAME + LAST_FRAME;
// The layout of the fixture: descriptor, header, a seek table of two
// entries, the 44-byte WAVE header, the frames.
constexpr size_t MD5_AT = 36;
constexpr size_t HEADER_AT = 52;
constexpr size_t SEEK_TABLE_AT = 76;
constexpr size_t FRAMES_AT = 128;

uint32_t le32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void put_le32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_le16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

bool silent(const Bytes& pcm, size_t from, size_t to) {
    return std::all_of(pcm.begin() + static_cast<long>(from), pcm.begin() + static_cast<long>(to),
                       [](uint8_t b) { return b == 0; });
}

bool same(const Bytes& a, const Bytes& b, size_t from, size_t to) {
    return std::equal(a.begin() + static_cast<long>(from), a.begin() + static_cast<long>(to),
                      b.begin() + static_cast<long>(from));
}

class ApeDamage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::jmac_available()) GTEST_SKIP() << "jmac is not installed";
        test::ApeSource source = test::ape_source(1, 16, ApeContent::Music, FRAME);
        test::add_ape_content(source, ApeContent::Music, LAST_FRAME, 2);
        test::ApeFixture fixture = test::ape_fixture(source, 1);
        ASSERT_FALSE(fixture.ape.empty());
        original = test::read_file(fixture.ape);
        expected = test::wave_data(source);
        ASSERT_EQ(le32(original, 16), 8u) << "two seek table entries";
        ASSERT_EQ(le32(original, SEEK_TABLE_AT), FRAMES_AT);
        second_frame = le32(original, SEEK_TABLE_AT + 4);
        dir = test::temp_dir();
    }
    void TearDown() override {
        if (!dir.empty()) test::remove_temp_dir(dir);
    }

    // Decodes the bytes as a file and checks that no more came out than its
    // header claims.
    test::ApeDecoded decode(const Bytes& bytes) {
        std::string path = dir + "/damaged.ape";
        test::write_file(path, bytes);
        test::ApeDecoded decoded = test::decode_ape(path);
        for (int r : decoded.results) EXPECT_TRUE(r == APE_OK || r == APE_ERROR_DAMAGED_FRAME) << r;
        ApeOpenError error;
        ApeDecoderHandle decoder = ape_decompress_create(path, error);
        EXPECT_EQ(decoder != nullptr, decoded.opened);
        if (decoder) {
            int64_t claimed = ape_decompress_get_info(*decoder, APE_INFO_TOTAL_BLOCKS);
            int64_t align = ape_decompress_get_info(*decoder, APE_INFO_CHANNELS) *
                            ape_decompress_get_info(*decoder, APE_INFO_BYTES_PER_SAMPLE);
            EXPECT_LE(static_cast<int64_t>(decoded.pcm.size()), claimed * align);
            EXPECT_EQ(decoded.pcm.size() % static_cast<size_t>(align), 0u);
        }
        return decoded;
    }

    // A frame (in bytes of PCM, from..to) either as the source has it or,
    // when its damage was found, silent.
    void expect_exact_or_silent(const test::ApeDecoded& d, size_t from, size_t to) {
        ASSERT_GE(d.pcm.size(), to);
        EXPECT_TRUE(same(d.pcm, expected, from, to) || (d.any_damage() && silent(d.pcm, from, to)));
    }

    Bytes original;
    Bytes expected;
    size_t second_frame = 0;
    std::string dir;
};

TEST_F(ApeDamage, UndamagedFileDecodesExactly) {
    test::ApeDecoded d = decode(original);
    ASSERT_TRUE(d.opened);
    EXPECT_FALSE(d.any_damage());
    EXPECT_EQ(d.pcm, expected);
}

// Every cut inside the descriptor, header and seek table is refused; a cut
// in the WAVE header or a frame leaves a file that delivers what it can.
TEST_F(ApeDamage, CutShortAnywhere) {
    std::vector<size_t> cuts;
    for (size_t n = 0; n < FRAMES_AT + 16; ++n) cuts.push_back(n);
    for (size_t n : {second_frame - 1, second_frame, second_frame + 1, second_frame + 40,
                     original.size() - 5, original.size() - 1})
        cuts.push_back(n);
    for (size_t n = FRAMES_AT + 16; n < second_frame; n += second_frame / 7) cuts.push_back(n);
    for (size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        test::ApeDecoded d = decode(Bytes(original.begin(), original.begin() + static_cast<long>(cut)));
        if (cut < SEEK_TABLE_AT + 8) {
            EXPECT_FALSE(d.opened);
            continue;
        }
        if (!d.opened) continue;
        if (cut <= FRAMES_AT) {
            EXPECT_TRUE(d.pcm.empty());
        } else if (cut <= second_frame) {
            // Only the first frame begins in the file.
            EXPECT_EQ(d.pcm.size(), FRAME * 2);
            expect_exact_or_silent(d, 0, FRAME * 2);
            if (cut + 4 < second_frame) {
                EXPECT_TRUE(d.any_damage());
            }
        } else {
            EXPECT_EQ(d.pcm.size(), TOTAL * 2);
            EXPECT_TRUE(same(d.pcm, expected, 0, FRAME * 2));
            expect_exact_or_silent(d, FRAME * 2, TOTAL * 2);
        }
    }
}

// Each byte of the descriptor, header and seek table flipped in turn: the
// file is refused, or decoded within the length its header claims. (Not the
// MD5, which the decoder does not read: each frame has a CRC of its own.)
TEST_F(ApeDamage, FlippedHeaderBytes) {
    for (size_t at = 0; at < SEEK_TABLE_AT + 8; ++at) {
        if (at >= MD5_AT && at < MD5_AT + 16) continue;
        SCOPED_TRACE("byte " + std::to_string(at));
        Bytes bytes = original;
        bytes[at] ^= 0xFF;
        decode(bytes);
    }
}

TEST_F(ApeDamage, FlippedFrameBytesSilenceThatFrameOnly) {
    // Not the file's eighth byte of the frame: it is the encoder's dummy
    // byte, which carries nothing.
    for (size_t at : {size_t{0}, size_t{3}, size_t{5}, size_t{8}, size_t{9}, size_t{100}, size_t{5000},
                      second_frame - FRAMES_AT - 200}) {
        SCOPED_TRACE("frame byte " + std::to_string(at));
        Bytes bytes = original;
        bytes[FRAMES_AT + at] ^= 0x5A;
        test::ApeDecoded d = decode(bytes);
        ASSERT_TRUE(d.opened);
        EXPECT_TRUE(d.any_damage());
        ASSERT_EQ(d.pcm.size(), expected.size());
        EXPECT_TRUE(silent(d.pcm, 0, FRAME * 2));
        EXPECT_TRUE(same(d.pcm, expected, FRAME * 2, TOTAL * 2));
    }
}

struct Lie {
    const char* name;
    size_t at;
    uint32_t value;
    bool is_16_bit;
};

class ApeLyingHeader : public ApeDamage, public ::testing::WithParamInterface<Lie> {};

TEST_P(ApeLyingHeader, NeverDeliversMoreThanItClaims) {
    const Lie& lie = GetParam();
    Bytes bytes = original;
    lie.is_16_bit ? put_le16(bytes, lie.at, lie.value) : put_le32(bytes, lie.at, lie.value);
    decode(bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ApeLyingHeader,
    ::testing::Values(Lie{"final_frame_longer", HEADER_AT + 8, FRAME, false},
                      Lie{"final_frame_shorter", HEADER_AT + 8, 100, false},
                      Lie{"final_frame_none", HEADER_AT + 8, 0, false},
                      Lie{"more_frames_than_the_seek_table", HEADER_AT + 12, 3, false},
                      Lie{"frames_of_the_largest_size", HEADER_AT + 4, 4 * 1179648, false},
                      Lie{"frames_too_large", HEADER_AT + 4, 4 * 1179648 + 1, false},
                      Lie{"frames_twice_as_long", HEADER_AT + 4, 2 * FRAME, false},
                      Lie{"stereo", HEADER_AT + 18, 2, true},
                      Lie{"three_channels", HEADER_AT + 18, 3, true},
                      Lie{"24_bit", HEADER_AT + 16, 24, true},
                      Lie{"level_6000", HEADER_AT, 6000, true},
                      Lie{"frame_data_without_end", 24, 0xFFFFFFFF, false},
                      Lie{"seek_table_of_a_billion", 16, 0xFFFFFFF0, false},
                      Lie{"second_frame_past_the_end", SEEK_TABLE_AT + 4, 0x7FFFFFFF, false},
                      Lie{"second_frame_before_the_first", SEEK_TABLE_AT + 4, 10, false},
                      Lie{"first_frame_at_the_second", SEEK_TABLE_AT, 0, false}),
    [](const ::testing::TestParamInfo<Lie>& info) { return std::string(info.param.name); });

TEST_F(ApeDamage, SecondFrameMissingFromTheSeekTable) {
    Bytes bytes = original;
    put_le32(bytes, SEEK_TABLE_AT + 4, 0x7FFFFFFF);
    test::ApeDecoded d = decode(bytes);
    ASSERT_TRUE(d.opened);
    // The frame it pointed at is not there: the file ends after the first.
    EXPECT_EQ(d.pcm.size(), FRAME * 2);
    EXPECT_TRUE(same(d.pcm, expected, 0, FRAME * 2));
}

TEST_F(ApeDamage, OtherVersionsAreNamed) {
    for (uint32_t version : {3930u, 3949u, 3991u, 4000u}) {
        Bytes bytes = original;
        put_le16(bytes, 4, version);
        test::ApeDecoded d = decode(bytes);
        EXPECT_FALSE(d.opened);
        EXPECT_EQ(d.error.code, APE_ERROR_UNSUPPORTED_VERSION);
        EXPECT_EQ(d.error.version, static_cast<int>(version));
    }
}

// Inputs that once made the decoder misbehave (found by the fuzz target).
TEST(ApeFuzzFindings, DecodeWithoutHarm) {
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KORB_TEST_DATA_DIR "/ape")) {
        SCOPED_TRACE(entry.path().string());
        test::ApeDecoded d = test::decode_ape(entry.path().string());
        for (int r : d.results) EXPECT_TRUE(r == APE_OK || r == APE_ERROR_DAMAGED_FRAME) << r;
        ++files;
    }
    EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace korb
