// The VBR header frame: reservation, frame log, and the frame as written into
// the finished file, byte by byte.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "captured_messages.h"
#include "configured_encoder.h"
#include "crc_reference.h"
#include "mp3_decode.h"
#include "signals.h"
#include "tags/id3.h"
#include "tags/raw_bytes.h"
#include "tags/vbr_header.h"
#include "temp_dir.h"

namespace korb {
namespace {

using test::ConfiguredEncoder;
using test::crc16_arc;
using test::write_file;
using Bytes = std::vector<uint8_t>;

// The reference ISO 11172-3 frame CRC over header bytes 2-3 and the side information.
uint16_t iso_frame_crc(const Bytes& frame, size_t at, int side_info_end) {
    // The register starts with all bits set and takes each byte from its highest bit down. The
    // polynomial 0x8005 is applied when the bit shifted out differs from the data bit.
    uint16_t crc = 0xFFFF;
    auto feed = [&](uint8_t byte) {
        for (int bit = 7; bit >= 0; --bit) {
            bool top = crc & 0x8000;
            crc = static_cast<uint16_t>(crc << 1);
            if (top != static_cast<bool>((byte >> bit) & 1)) crc ^= 0x8005;
        }
    };
    feed(frame[at + 2]);
    feed(frame[at + 3]);
    // Bytes 4 and 5 hold the CRC itself and are skipped, so a caller may compute it before or
    // after storing it. side_info_end counts from the start of the frame and is exclusive.
    for (int i = 6; i < side_info_end; ++i) feed(frame[at + i]);
    return crc;
}

const int mpeg1_kbps[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
const int mpeg2_kbps[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

// Stores the most significant byte first, so 15 becomes 00 00 00 0F. The buffer is not grown: four
// bytes from the offset on must already exist.
void put_be32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The default mode opens an existing file for reading and writing without cutting it off. A file
// that cannot be opened gives -100, which cannot be confused with the 0 and -1 the tests expect
// from the header writer.
int rewrite_header(EncoderFlags& flags, const std::string& path, const char* mode = "r+b") {
    FILE* f = std::fopen(path.c_str(), mode);
    if (!f) return -100;
    int result = write_vbr_header_to_file(flags, f);
    std::fclose(f);
    return result;
}

// One output file as the encoder produces it: the version 2 tag and the
// reserved frame, the audio frames (here empty frames of the given bitrate
// indexes, copied out with the music CRC), then the version 1 tag.
struct Stream {
    Bytes bytes;
    // Also the offset of the reserved frame in the bytes; 0 without a version 2 tag.
    int id3_v2_bytes = 0;
    // Covers the audio frames alone, not the tags or the reserved frame.
    uint16_t music_crc = 0;
    std::vector<int> kbps;  // of the audio frames
};

// Calls the tag functions in the order a real file needs, with frames made here in place of
// encoded audio. The first header is used as given, so its bitrate index must equal the first
// entry of the list; the check on the parsed header catches a mismatch.
Stream encode_stream(ConfiguredEncoder& e, const std::array<uint8_t, 4>& first_header,
                     const std::vector<int>& bitrate_indexes) {
    EncoderFlags& f = e.flags();
    Stream s;
    // A negative result counts as no tag, so the offset of the reserved frame is never below zero.
    s.id3_v2_bytes = std::max(id3_write_v2(f.state->config, f.state->output, f.state->tags.id3), 0);
    reserve_vbr_header(f, f.state->config, f.state->output, f.state->tags);
    s.bytes = e.take_bytes();
    const int side_info = e.state().config.side_info_bytes;
    for (size_t i = 0; i < bitrate_indexes.size(); ++i) {
        int index = bitrate_indexes[i];
        Bytes header(first_header.begin(), first_header.end());
        // The mask 0x0D keeps the sample rate and private bits and clears the padding bit, so
        // later frames are unpadded. With a first byte of 0x4A and index 8 this gives 0x80 | 0x08
        // = 0x88.
        if (i > 0) header[2] = static_cast<uint8_t>((index << 4) | (first_header[2] & 0x0D));
        test::FrameHeader h;
        EXPECT_TRUE(test::parse_frame_header(header, 0, h));
        EXPECT_EQ(h.bitrate_index, index);
        Bytes frame(static_cast<size_t>(h.length), 0);
        std::copy(header.begin(), header.end(), frame.begin());
        if (h.protected_by_crc) {
            uint16_t crc = iso_frame_crc(frame, 0, side_info);
            frame[4] = static_cast<uint8_t>(crc >> 8);
            frame[5] = static_cast<uint8_t>(crc);
        }
        // No audio is encoded here, so the index that the encoder would have chosen is set by
        // hand; log_vbr_frame below is given this value.
        e.state().coding.bitrate_index = index;
        append_raw_bytes(f.state->config, f.state->output, frame.data(), frame.size());
        Bytes out = e.take_bytes(true);
        // The previous value is the seed for the next frame, so the result is one CRC over all
        // audio frames together, starting from 0.
        s.music_crc = crc16_arc(out.data(), out.size(), s.music_crc);
        s.bytes.insert(s.bytes.end(), out.begin(), out.end());
        s.kbps.push_back(h.bitrate_kbps);
        log_vbr_frame(f, f.state->config, f.state->tags, f.state->coding.bitrate_index);
    }
    f.padding_samples = 1727;  // as the final flush leaves it after one real sample
    // The version 1 tag is written after the last CRC update, which keeps it out of the music CRC.
    id3_write_v1(f.state->config, f.state->output, f.state->tags.id3);
    Bytes v1 = e.take_bytes();
    s.bytes.insert(s.bytes.end(), v1.begin(), v1.end());
    return s;
}

// The seek table of a file: for each percent of the frames, the offset of
// the frame that starts there from the start of the header frame, in 256ths
// of the stream (the header frame and the audio frames, without the tags).
// Frames take bytes in proportion to their bitrates; the audio starts
// header_frame_bytes into the stream.
std::array<uint8_t, 100> seek_table(const std::vector<int>& kbps, double header_frame_bytes, double audio_bytes,
                                    double stream_bytes) {
    // before[k] is the sum of the bitrates of the frames ahead of frame k. Divided by the total,
    // it gives the share of the audio bytes that lies before that frame. The list must not be
    // empty, or k below would be -1.
    std::vector<double> before;
    double sum = 0;
    for (int k : kbps) {
        before.push_back(sum);
        sum += k;
    }
    std::array<uint8_t, 100> table{};
    const int n = static_cast<int>(kbps.size());
    for (int i = 1; i < 100; ++i) {
        // The division truncates, so with 20 frames the entries 5 to 9 all point at frame 1. Entry
        // 0 is left at zero.
        int k = std::min(i * n / 100, n - 1);
        double offset = header_frame_bytes + audio_bytes * before[k] / sum;
        // For 20 frames of 1044 bytes behind a header frame of 1044 bytes, entry 50 is frame 10 at
        // offset 1044 + 10440 = 11484 of 21924, which is 134.1 in 256ths and is stored as 134. The
        // cap keeps the value within one byte.
        table[i] = static_cast<uint8_t>(std::min(std::nearbyint(offset * 256.0 / stream_bytes), 255.0));
    }
    return table;
}

struct HeaderCase {
    const char* name;
    std::function<void(EncoderFlags&)> settings;
    std::vector<int> bitrate_indexes;      // audio frames
    std::array<uint8_t, 4> first_header;   // of the first audio frame
    std::array<uint8_t, 4> header_bytes;   // expected in the header frame
    // Length of the reserved header frame, which may differ from that of the audio frames.
    int frame_bytes;
    // Where the marker starts, counted from the start of the header frame; the positions of all
    // other tag fields follow from it.
    int tag_offset;
    // "Xing" for the variable and average bitrate cases, "Info" for the constant ones.
    const char* marker;
    // Falls by one per step of the quality level: 58 at level 2 and 55 at level 5 where the VBR
    // quality is left alone.
    int quality;
    // 1 for constant bitrate, 2 for Abr, 3 for VbrSearch and 4 for VbrDirect.
    int method;
    // In units of 100 Hz, so 17000 Hz is 170.
    int lowpass;
    // The ATH formula is in the low bits: formula 3 with the tuned model and tuned safe joint both
    // on gives 3 + 16 + 32 = 51.
    int flags;
    // The constant or average bitrate in kbps, 0 for the two variable modes. It has one byte, so
    // 320 is stored as 255.
    int bitrate;
    // Several small fields added into one byte. Joint stereo from 44.1 kHz input gives 1 + 4 * 3 +
    // 64 = 77; automatic mid/side from 48 kHz gives 1 + 4 * 5 + 64 * 2 = 149.
    int misc;
};

// Appends to the list passed in, so the inner call comes first: repeat(14, 50, repeat(5, 50)) is
// fifty entries of 5 followed by fifty of 14.
std::vector<int> repeat(int index, int count, std::vector<int> before = {}) {
    before.insert(before.end(), static_cast<size_t>(count), index);
    return before;
}

class VbrHeaderFrame : public testing::TestWithParam<HeaderCase> {};

// Builds the whole expected frame with this test's own CRC and seek table code, then compares it
// byte by byte with what was written into the file.
TEST_P(VbrHeaderFrame, EveryByteOfTheWrittenFrame) {
    const HeaderCase& c = GetParam();
    ConfiguredEncoder e(c.settings);
    ASSERT_EQ(e.configure_result(), 0);
    EncoderFlags& f = e.flags();
    Stream s = encode_stream(e, c.first_header, c.bitrate_indexes);
    // A wrong length would shift every offset used below, so the test stops here instead of going
    // on.
    ASSERT_EQ(f.header_frame_bytes, c.frame_bytes);
    ASSERT_EQ(f.write_vbr_header, 1);
    EXPECT_EQ(f.frames_logged, static_cast<int>(c.bitrate_indexes.size()));

    const std::string path = test::temp_dir() + "/out.mp3";
    write_file(path, s.bytes);
    ASSERT_EQ(rewrite_header(f, path), 0);
    Bytes file = test::read_file(path);
    // The header must be written over the reserved bytes, not inserted. Equal sizes also keep the
    // range comparisons below within both buffers.
    ASSERT_EQ(file.size(), s.bytes.size());
    // Everything outside the reserved frame stays as it was.
    const size_t at = static_cast<size_t>(s.id3_v2_bytes);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + at, s.bytes.begin()));
    EXPECT_TRUE(std::equal(file.begin() + at + c.frame_bytes, file.end(), s.bytes.begin() + at + c.frame_bytes));

    const int t = c.tag_offset;
    const bool v1 = id3_v1_wanted(e.state().tags.id3);
    // Starts as zeros, so any byte of the frame not filled in below is expected to be zero.
    Bytes expected(static_cast<size_t>(c.frame_bytes), 0);
    std::copy(c.header_bytes.begin(), c.header_bytes.end(), expected.begin());
    std::copy(c.marker, c.marker + 4, expected.begin() + t);
    // All four low flag bits are set: frame count, byte count, seek table and quality are present.
    put_be32(expected, t + 4, 15);
    // Counts the audio frames without the header frame, which is why the frame listing at the end
    // finds one more.
    put_be32(expected, t + 8, static_cast<uint32_t>(c.bitrate_indexes.size()));
    // The byte count is the stream's: the tags are not MPEG data.
    const double stream_bytes = static_cast<double>(file.size() - at - (v1 ? 128 : 0));
    put_be32(expected, t + 12, static_cast<uint32_t>(stream_bytes));
    auto table = seek_table(s.kbps, c.frame_bytes, stream_bytes - c.frame_bytes, stream_bytes);
    std::copy(table.begin(), table.end(), expected.begin() + t + 16);
    // The frame CRC range reaches into the first bytes of the tag, so the marker has to be in
    // place before this step.
    if (f.crc_protected) {
        uint16_t crc = iso_frame_crc(expected, 0, e.state().config.side_info_bytes);
        expected[4] = static_cast<uint8_t>(crc >> 8);
        expected[5] = static_cast<uint8_t>(crc);
    }
    put_be32(expected, t + 116, static_cast<uint32_t>(c.quality));
    const std::string encoder = "KORB3.90.";
    // Nine characters fill offsets 120 to 128; the method byte follows directly at 129.
    std::copy(encoder.begin(), encoder.end(), expected.begin() + t + 120);
    expected[t + 129] = static_cast<uint8_t>(c.method);
    expected[t + 130] = static_cast<uint8_t>(c.lowpass);
    expected[t + 139] = static_cast<uint8_t>(c.flags);
    expected[t + 140] = static_cast<uint8_t>(c.bitrate);
    // Two 12-bit numbers share three bytes: 576 is 0x240 and 1727 is 0x6BF, together 24 06 BF.
    expected[t + 141] = 0x24;  // delay 576, padding 1727
    expected[t + 142] = 0x06;
    expected[t + 143] = 0xBF;
    expected[t + 144] = static_cast<uint8_t>(c.misc);
    put_be32(expected, t + 148, static_cast<uint32_t>(file.size() - at - (v1 ? 128 : 0)));
    expected[t + 152] = static_cast<uint8_t>(s.music_crc >> 8);
    expected[t + 153] = static_cast<uint8_t>(s.music_crc);
    // Must come last: it covers everything from the frame's first byte up to this field, including
    // the frame CRC and the music CRC. With the tag at 36 that is 190 bytes.
    uint16_t tag_crc = crc16_arc(expected.data(), static_cast<size_t>(t + 154));
    expected[t + 154] = static_cast<uint8_t>(tag_crc >> 8);
    expected[t + 155] = static_cast<uint8_t>(tag_crc);

    for (int i = 0; i < c.frame_bytes; ++i)
        EXPECT_EQ(file[at + i], expected[i]) << "byte " << i << " (tag offset " << t << ")";

    // A player sees the header frame followed by the audio frames.
    auto frames = test::list_frames(file);
    ASSERT_EQ(frames.size(), c.bitrate_indexes.size() + 1);
    EXPECT_EQ(frames[0].offset, at);
    EXPECT_EQ(frames[0].length, c.frame_bytes);
    if (f.crc_protected) {
        EXPECT_EQ(test::decode_mad(file).errors, 0);
    }
}

const std::string comment_for_1000_byte_tag(952, 'c');  // 10 + TSSE 23 + COMM 15 + 952

INSTANTIATE_TEST_SUITE_P(
    Layouts, VbrHeaderFrame,
    testing::Values(
        // MPEG-1 44.1 kHz VBR stereo behind a 1000-byte version 2 tag; the
        // first audio frame is padded, the header frame is not.
        HeaderCase{"Mpeg1VbrWithId3Tags",
                   [](EncoderFlags& f) {
                       // The header frame uses index 9, 128 kbps: 144 * 128000 / 44100 gives 417
                       // bytes after truncation. The audio starts at index 5 and moves to 14, so
                       // the seek table is far from a straight line.
                       set_vbr_mode(f, VbrDirect);
                       set_quality_level(f, 2);
                       set_lowpass_hz(f, 19500);
                       set_channel_mode(f, JointStereo);
                       set_ath_formula(f, 3);
                       set_tuned_model(f, 1);
                       set_tuned_safe_joint(f, 1);
                       id3_set_comment(f, comment_for_1000_byte_tag.c_str());
                   },
                   repeat(14, 50, repeat(5, 50)), {0xFF, 0xFB, 0x52, 0x44}, {0xFF, 0xFB, 0x90, 0x44}, 417, 36,
                   "Xing", 58, 4, 196, 3 + 16 + 32, 0, 1 + 4 * 3 + 64},
        HeaderCase{"Mpeg1Cbr320",
                   [](EncoderFlags& f) {
                       // The header frame has the stream's own bitrate: 144 * 320000 / 44100 gives
                       // 1044 bytes.
                       set_bitrate_kbps(f, 320);
                       set_quality_level(f, 2);
                       set_lowpass_hz(f, 20500);
                       set_channel_mode(f, Stereo);
                   },
                   repeat(14, 20), {0xFF, 0xFB, 0xE0, 0x04}, {0xFF, 0xFB, 0xE0, 0x04}, 1044, 36, "Info", 58, 1, 206,
                   2, 255, 1 + 4 * 1 + 64},
        // MPEG-2.5 8 kHz mono: 32 kbps gives 288 bytes; input rates up to
        // 32 kHz count as unwise.
        HeaderCase{"Mpeg25MonoVbr",
                   [](EncoderFlags& f) {
                       set_input_channels(f, 1);
                       set_input_rate_hz(f, 8000);
                       set_output_rate_hz(f, 8000);
                       set_vbr_mode(f, VbrSearch);
                       set_vbr_quality(f, 2);
                       set_quality_level(f, 3);
                       set_lowpass_hz(f, 3000);
                   },
                   repeat(8, 7, repeat(4, 3)), {0xFF, 0xE3, 0x4A, 0xC4}, {0xFF, 0xE3, 0x48, 0xC4}, 288, 13, "Xing", 77,
                   3, 30, 4, 0, 1 + 32},
        // With CRC the tag stays at 36 and the frame CRC covers its first bytes.
        HeaderCase{"Mpeg1CbrWithCrc",
                   [](EncoderFlags& f) {
                       // The second header byte is 0xFA instead of 0xFB because a cleared
                       // protection bit announces a CRC.
                       set_bitrate_kbps(f, 128);
                       set_crc_protected(f, 1);
                       set_channel_mode(f, JointStereo);
                       set_force_mid_side(f, 1);
                       set_quality_level(f, 5);
                       set_lowpass_hz(f, 17000);
                   },
                   repeat(9, 30), {0xFF, 0xFA, 0x92, 0x64}, {0xFF, 0xFA, 0x90, 0x64}, 417, 36, "Info", 55, 1, 170, 2,
                   128, 1 + 4 * 4 + 64},
        // MPEG-2 22.05 kHz mono at 32 kbps: its 104-byte frame cannot hold
        // the tag, so the header frame is coded at 56 kbps (182 bytes; 48 kbps
        // gives 156 < 15 + 156), with its CRC.
        HeaderCase{"Mpeg2MonoLowCbrWithCrc",
                   [](EncoderFlags& f) {
                       set_input_channels(f, 1);
                       set_input_rate_hz(f, 22050);
                       set_output_rate_hz(f, 22050);
                       set_bitrate_kbps(f, 32);
                       set_crc_protected(f, 1);
                       set_quality_level(f, 5);
                       set_lowpass_hz(f, 7000);
                   },
                   repeat(4, 20), {0xFF, 0xF2, 0x42, 0xC4}, {0xFF, 0xF2, 0x70, 0xC4}, 182, 13, "Info", 55, 1, 70, 2,
                   32, 1 + 32},
        // 48 kHz ABR with automatic mid/side and a version 1 tag only.
        HeaderCase{"Mpeg1AbrAutoMidSide",
                   [](EncoderFlags& f) {
                       // 144 * 128000 / 48000 is exactly 384 bytes. The header frame is coded at
                       // 128 kbps although the average asked for is 200, and the bitrate byte
                       // holds the 200.
                       set_input_rate_hz(f, 48000);
                       set_vbr_mode(f, Abr);
                       set_abr_kbps(f, 200);
                       set_auto_mid_side(f, 1);
                       set_quality_level(f, 2);
                       set_lowpass_hz(f, 19000);
                       id3_set_title(f, "Title");
                   },
                   repeat(13, 5, repeat(11, 5)), {0xFF, 0xFB, 0xB6, 0x04}, {0xFF, 0xFB, 0x94, 0x04}, 384, 36, "Xing",
                   58, 2, 190, 2, 200, 1 + 4 * 5 + 64 * 2}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(VbrHeaderReservation, SwitchedOffWhenTheFrameWouldNotFit) {
    ConfiguredEncoder e([](EncoderFlags& f) {
        set_input_rate_hz(f, 8000);
        set_output_rate_hz(f, 8000);
        set_free_format_stream(f, 1);
        // At 8 kHz a frame of 640 kbps takes 72 * 640000 / 8000 = 5760 bytes. The length is still
        // recorded, but the header is switched off and no bytes are put out.
        set_bitrate_kbps(f, 640);
    });
    ASSERT_EQ(e.configure_result(), 0);
    reserve_vbr_header(e.flags(), e.state().config, e.state().output, e.state().tags);
    EXPECT_EQ(e.flags().header_frame_bytes, 5760);  // above 2880
    EXPECT_EQ(e.flags().write_vbr_header, 0);
    EXPECT_TRUE(e.take_bytes().empty());

    const std::string path = test::temp_dir() + "/out.mp3";
    // The content is no MPEG data and has one repeated value, so any write into the file would
    // show.
    const Bytes bytes(500, 0x55);
    write_file(path, bytes);
    EXPECT_EQ(rewrite_header(e.flags(), path), 0);  // nothing to do
    EXPECT_EQ(test::read_file(path), bytes);
}

// A constant bitrate whose frame cannot hold the tag reserves the frame of
// the smallest bitrate that can.
TEST(VbrHeaderReservation, LowConstantBitrateTakesTheSmallestBitrateThatHoldsTheTag) {
    struct Case {
        int rate, channels, kbps, header_frame_bytes;
    };
    for (const Case& c : {Case{24000, 2, 8, 192},    // 64 kbps: 56 kbps gives 168 < 21 + 156
                          Case{8000, 1, 8, 216},     // 24 kbps: 16 kbps gives 144 < 13 + 156
                          Case{22050, 1, 32, 182},   // 56 kbps
                          Case{48000, 2, 32, 192},   // 64 kbps: exactly 36 + 156
                          Case{32000, 1, 32, 180},   // 40 kbps: 21 + 156 = 177
                          Case{44100, 2, 64, 208}}) {  // its own bitrate holds the tag
        SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.channels << " ch " << c.kbps << " kbps");
        ConfiguredEncoder e([&](EncoderFlags& f) {
            set_input_rate_hz(f, c.rate);
            set_output_rate_hz(f, c.rate);
            set_input_channels(f, c.channels);
            set_bitrate_kbps(f, c.kbps);
        });
        ASSERT_EQ(e.configure_result(), 0);
        reserve_vbr_header(e.flags(), e.state().config, e.state().output, e.state().tags);
        EXPECT_EQ(e.flags().header_frame_bytes, c.header_frame_bytes);
        EXPECT_EQ(e.flags().write_vbr_header, 1);
        // The reservation puts out exactly one frame length of zeros and nothing else; the real
        // header is written over them later.
        EXPECT_EQ(e.take_bytes(), Bytes(static_cast<size_t>(c.header_frame_bytes), 0));
    }
}

// No rate or bitrate is set, and the variable bitrate stream reserves 417 bytes, the length of an
// unpadded 128 kbps frame at 44.1 kHz.
TEST(VbrHeaderReservation, ZeroBytesOfTheFrameLength) {
    ConfiguredEncoder e([](EncoderFlags& f) { set_vbr_mode(f, VbrDirect); });
    reserve_vbr_header(e.flags(), e.state().config, e.state().output, e.state().tags);
    EXPECT_EQ(e.flags().header_frame_bytes, 417);
    EXPECT_EQ(e.take_bytes(), Bytes(417, 0));
}

TEST(VbrFrameLog, FullLogKeepsEverySecondEntry) {
    ConfiguredEncoder e([](EncoderFlags& f) { set_vbr_mode(f, VbrDirect); });
    EncoderFlags& f = e.flags();
    EncoderState& st = e.state();
    reserve_vbr_header(f, f.state->config, f.state->output, f.state->tags);
    st.coding.bitrate_index = 9;  // 128 kbps
    // One entry is stored per frame up to here; the next call is the one that triggers the
    // thinning.
    for (int i = 0; i < 399; ++i) log_vbr_frame(f, f.state->config, f.state->tags, f.state->coding.bitrate_index);
    EXPECT_EQ(st.tags.log_count, 399);
    EXPECT_EQ(st.tags.log_step, 1);
    log_vbr_frame(f, f.state->config, f.state->tags, f.state->coding.bitrate_index);
    EXPECT_EQ(st.tags.log_count, 200);
    EXPECT_EQ(st.tags.log_step, 2);
    // Entries are running sums of the bitrates. After thinning, entry 0 covers two frames (256)
    // and entry 199 covers all 400 (51200).
    for (int j = 0; j < 200; ++j) ASSERT_EQ(st.tags.frame_log[j], 128 * 2 * (j + 1)) << j;
    // At step 2 these 400 frames add 200 entries, which brings the log to 400 again and halves it
    // a second time. Each entry now covers four frames.
    for (int i = 0; i < 400; ++i) log_vbr_frame(f, f.state->config, f.state->tags, f.state->coding.bitrate_index);
    EXPECT_EQ(st.tags.log_count, 200);
    EXPECT_EQ(st.tags.log_step, 4);
    // 800 is a multiple of the step, so no frame is left waiting for an entry.
    EXPECT_EQ(st.tags.log_pending, 0);
    EXPECT_EQ(st.tags.log_sum, 128 * 800);
    EXPECT_EQ(f.frames_logged, 800);
    for (int j = 0; j < 200; ++j) ASSERT_EQ(st.tags.frame_log[j], 128 * 4 * (j + 1)) << j;
}

// A run writing two files from one encoder: the second file's header counts
// its own frames, and its seek table and music CRC cover its own audio.
TEST(VbrHeaderFrame, SecondFileOfARunDescribesItselfOnly) {
    ConfiguredEncoder e([](EncoderFlags& f) {
        set_vbr_mode(f, VbrDirect);
        id3_set_title(f, "Track");
    });
    EncoderFlags& f = e.flags();
    const std::string dir = test::temp_dir();
    Stream first = encode_stream(e, {0xFF, 0xFB, 0xE0, 0x44}, repeat(14, 80));
    write_file(dir + "/1.mp3", first.bytes);
    ASSERT_EQ(rewrite_header(f, dir + "/1.mp3"), 0);

    // Fewer frames than the first file (40 against 80) and another bitrate pattern, so a count,
    // sum or CRC carried over from the first file would show up.
    Stream second = encode_stream(e, {0xFF, 0xFB, 0x50, 0x44}, repeat(14, 10, repeat(5, 30)));
    write_file(dir + "/2.mp3", second.bytes);
    ASSERT_EQ(rewrite_header(f, dir + "/2.mp3"), 0);

    struct Expect {
        std::string path;
        const Stream& stream;
    };
    for (const Expect& x : {Expect{dir + "/1.mp3", first}, Expect{dir + "/2.mp3", second}}) {
        Bytes file = test::read_file(x.path);
        // The checks below read up to byte 191, so a shorter file must stop the test first.
        ASSERT_GE(file.size(), 417u);
        const int t = 36;
        auto be32 = [&](int at) {
            return static_cast<uint32_t>(file[at] << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3]);
        };
        EXPECT_EQ(be32(t + 8), x.stream.kbps.size()) << x.path;
        EXPECT_EQ(be32(t + 12), file.size() - 128) << x.path;
        // The title gives each file a version 1 tag of 128 bytes, which is taken off the stream
        // length; the audio length also leaves out the 417-byte header frame.
        auto table = seek_table(x.stream.kbps, 417, file.size() - 417 - 128, file.size() - 128);
        EXPECT_TRUE(std::equal(table.begin(), table.end(), file.begin() + t + 16)) << x.path;
        EXPECT_EQ(be32(t + 148), file.size() - 128) << x.path;
        EXPECT_EQ(file[t + 152] << 8 | file[t + 153], x.stream.music_crc) << x.path;
        // Computed from the bytes in the file, so it shows that the stored value agrees with the
        // header as finally written.
        EXPECT_EQ(file[t + 154] << 8 | file[t + 155], crc16_arc(file.data(), t + 154)) << x.path;
    }
}

class VbrHeaderFile : public testing::Test {
protected:
    // Prepares a valid stream of ten 128 kbps frames but writes no file; the tests write their own
    // variant of it to the path.
    void SetUp() override {
        stream = encode_stream(e, {0xFF, 0xFB, 0x90, 0x44}, repeat(9, 10));
        path = test::temp_dir() + "/out.mp3";
    }
    ConfiguredEncoder e{[](EncoderFlags& f) { set_vbr_mode(f, VbrDirect); }};
    Stream stream;
    std::string path;
};

TEST_F(VbrHeaderFile, GarbageId3SizeFailsWithoutTouchingTheFile) {
    for (uint8_t size_byte : {0x7F, 0xFF}) {
        Bytes bytes = stream.bytes;
        // A version 2 tag header of ten bytes whose last four are the size, seven bits per byte.
        // Four times 0x7F claims 268435455 bytes, far beyond the file; 0xFF also sets the top
        // bits, which such a size must leave clear.
        const Bytes id3 = {'I', 'D', '3', 3, 0, 0, size_byte, size_byte, size_byte, size_byte};
        bytes.insert(bytes.begin(), id3.begin(), id3.end());
        write_file(path, bytes);
        EXPECT_EQ(rewrite_header(e.flags(), path), -1);
        EXPECT_EQ(test::read_file(path), bytes);
    }
}

TEST_F(VbrHeaderFile, FileShorterThanTheReservedFrameFails) {
    // Keeps the 417 reserved bytes and two bytes of the first audio frame, so not even a whole
    // four-byte audio header follows.
    Bytes bytes(stream.bytes.begin(), stream.bytes.begin() + 419);
    write_file(path, bytes);
    EXPECT_EQ(rewrite_header(e.flags(), path), -1);
    EXPECT_EQ(test::read_file(path), bytes);
    // An empty file must also be reported as a failure.
    write_file(path, Bytes{});
    EXPECT_EQ(rewrite_header(e.flags(), path), -1);
}

TEST_F(VbrHeaderFile, FailedWriteAndMissingFileFail) {
    write_file(path, stream.bytes);
    // Opened for reading only: the stream can be examined, but writing the header fails and the
    // file stays as it was.
    EXPECT_EQ(rewrite_header(e.flags(), path, "rb"), -1);
    EXPECT_EQ(test::read_file(path), stream.bytes);
    EXPECT_EQ(write_vbr_header_to_file(e.flags(), nullptr), -1);
}

TEST(VbrHeaderFileWithoutFrames, NothingLoggedFails) {
    ConfiguredEncoder e([](EncoderFlags& f) { set_vbr_mode(f, VbrDirect); });
    reserve_vbr_header(e.flags(), e.state().config, e.state().output, e.state().tags);
    const std::string path = test::temp_dir() + "/out.mp3";
    Bytes bytes = e.take_bytes();
    // Makes the file longer than the reserved frame, so its size is not what causes the failure;
    // no frame has been logged.
    bytes.resize(1000, 0xFF);
    write_file(path, bytes);
    EXPECT_EQ(rewrite_header(e.flags(), path), -1);
    EXPECT_EQ(test::read_file(path), bytes);
}

TEST(VbrHeaderNotice, StartAndDoneWhenTheHeaderIsOn) {
    // The captured text is shared between tests, so it is emptied before use.
    test::captured_messages.clear();
    ConfiguredEncoder e([](EncoderFlags& f) { f.message_sink = test::capture_message; });
    // The argument 1 gives the opening text and 0 the closing one; together they form a single
    // line.
    vbr_header_notice(e.flags(), 1);
    vbr_header_notice(e.flags(), 0);
    EXPECT_EQ(test::captured_messages, "Writing KORB Tag...done\n");
    test::captured_messages.clear();
    // With the header switched off the notice stays silent.
    set_write_vbr_header(e.flags(), 0);
    vbr_header_notice(e.flags(), 1);
    EXPECT_EQ(test::captured_messages, "");
}

}  // namespace
}  // namespace korb
