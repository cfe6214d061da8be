// The VBR header frame's byte count and seek table as a stream checker and a
// player read them, with and without ID3 tags around the stream.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "library_encode.h"
#include "mp3_decode.h"
#include "mp3val_check.h"
#include "run_program.h"
#include "signals.h"
#include "tables/stream_tables.h"
#include "temp_dir.h"

namespace korb::test {
namespace {

struct StreamByteCountCase {
    std::vector<std::string> rate_control;
    bool tags;  // an ID3 version 2 tag with a 2000-byte comment, and a version 1 tag
};
void PrintTo(const StreamByteCountCase& c, std::ostream* os) {
    for (const std::string& word : c.rate_control) *os << word << " ";
    *os << (c.tags ? "with both tags" : "without tags");
}

class StreamByteCount : public ::testing::TestWithParam<StreamByteCountCase> {};

uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

TEST_P(StreamByteCount, CountTheStreamAloneAndSeekToEveryPercent) {
    const StreamByteCountCase c = GetParam();
    const std::string dir = temp_dir();
    write_wav(dir + "/in.wav", music_like(44100, 2, 44100 * 2, 5));
    std::vector<std::string> args = c.rate_control;
    if (c.tags) args.insert(args.end(), {"--add-id3v2", "--tt", "Title", "--tc", std::string(2000, 'c')});
    args.insert(args.end(), {"in.wav", "out.mp3"});
    RunResult r = run_korb(args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(stream_complaints({dir + "/out.mp3"}, c.tags)[0], "");

    const std::vector<uint8_t> file = read_file(dir + "/out.mp3");
    const std::vector<FrameHeader> frames = list_frames(file);
    ASSERT_GE(frames.size(), 50u);
    const FrameHeader& head = frames[0];
    const size_t v2_bytes = head.offset, v1_bytes = c.tags ? 128 : 0;
    if (c.tags) {
        ASSERT_GT(v2_bytes, 2000u);
        ASSERT_EQ(std::memcmp(&file[file.size() - 128], "TAG", 3), 0);
    }
    const uint8_t* tag = &file[head.offset + head.side_info_bytes - 2 * head.protected_by_crc];
    ASSERT_TRUE(std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0);
    const uint32_t stream_bytes = be32(tag + 12);
    EXPECT_EQ(stream_bytes, file.size() - v2_bytes - v1_bytes);

    // A player seeking to p % goes to entry p of the table, in 256ths of the
    // byte count from the header frame, and plays from the next frame there.
    const uint8_t* toc = tag + 16;
    const size_t audio_frames = frames.size() - 1;
    for (int p = 1; p < 100; ++p) {
        const double at = v2_bytes + toc[p] / 256.0 * stream_bytes;
        size_t landed = 1;
        while (landed < frames.size() && static_cast<double>(frames[landed].offset) < at) ++landed;
        const long wanted = static_cast<long>(p * audio_frames / 100);
        EXPECT_LE(std::labs(static_cast<long>(landed - 1) - wanted), 1) << p << " %";
    }
}

const std::vector<std::string> cbr = {"-b", "128"}, abr = {"--abr", "128"}, vbr = {"-V", "2"};
// 22.05 kHz mono at 32 kbps: the header frame has a bitrate of its own.
const std::vector<std::string> low_cbr = {"-m", "m", "--resample", "22.05", "-b", "32"};

INSTANTIATE_TEST_SUITE_P(RateControlAndTags, StreamByteCount,
                         ::testing::Values(StreamByteCountCase{cbr, false}, StreamByteCountCase{cbr, true},
                                           StreamByteCountCase{low_cbr, false}, StreamByteCountCase{low_cbr, true},
                                           StreamByteCountCase{abr, false}, StreamByteCountCase{abr, true},
                                           StreamByteCountCase{vbr, false}, StreamByteCountCase{vbr, true}));

// Every constant bitrate of every output rate, mono and stereo: the file
// starts with a header frame, a gapless player gives exactly the input's
// length, and mp3val finds nothing wrong. Where the stream's own frame is
// too small for the tag, the header frame takes the smallest bitrate of the
// MPEG version whose frame holds it; everywhere else its own.
TEST(HeaderFrameAtEveryConstantBitrate, GaplessLengthAndACleanStream) {
    const TempDir dir;
    std::vector<std::string> paths, names;
    for (int rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}) {
        const bool mpeg1 = rate >= 32000;
        const std::array<int, 15>& table = bitrate_table[mpeg1 ? 1 : 0];
        const int per_kbps = mpeg1 ? 144000 : 72000;  // frame bytes = per_kbps * kbps / rate
        for (int channels : {1, 2}) {
            const int tag_bytes = (mpeg1 ? (channels == 1 ? 21 : 36) : (channels == 1 ? 13 : 21)) + 156;
            int smallest_holding = 0;
            for (int i = 14; i >= 1; --i)
                if (per_kbps * table[i] / rate >= tag_bytes) smallest_holding = table[i];
            // Nine frames and a part of one (mp3val wants ten frames or so
            // before it takes the file for MPEG audio).
            const Pcm pcm = music_like(rate, channels, static_cast<size_t>((mpeg1 ? 1152 : 576) * 9 + 101), 3);
            for (int index = 1; index <= 14; ++index) {
                const int kbps = table[index];
                const std::string name = std::to_string(rate) + "Hz-" + std::to_string(channels) + "ch-" +
                                         std::to_string(kbps) + "kbps";
                SCOPED_TRACE(name);
                const std::string path = dir / (name + ".mp3");
                const LibraryEncode r = encode_to_file(path, pcm, [&](EncoderFlags& f) {
                    set_output_rate_hz(f, rate);
                    set_bitrate_kbps(f, kbps);
                });
                ASSERT_EQ(r.configure_result, 0);
                paths.push_back(path);
                names.push_back(name);

                const std::vector<FrameHeader> frames = list_frames(r.mp3);
                ASSERT_GE(frames.size(), 2u);
                const FrameHeader& head = frames[0];
                ASSERT_EQ(head.offset, 0u);
                const uint8_t* tag = &r.mp3[head.side_info_bytes];
                EXPECT_EQ(std::memcmp(tag, "Info", 4), 0);
                const bool own_holds = per_kbps * kbps / rate >= tag_bytes;
                EXPECT_EQ(head.bitrate_kbps, own_holds ? kbps : smallest_holding);
                EXPECT_EQ(head.length, per_kbps * head.bitrate_kbps / rate);
                for (size_t i = 1; i < frames.size(); ++i) ASSERT_EQ(frames[i].bitrate_kbps, kbps) << "frame " << i;
                EXPECT_EQ(be32(tag + 8), frames.size() - 1);  // the audio frames
                EXPECT_EQ(be32(tag + 12), r.mp3.size());

                const Decoded d = decode_mpg123_gapless(r.mp3);
                EXPECT_EQ(d.rate, rate);
                EXPECT_EQ(d.channels, channels);
                EXPECT_EQ(d.sample_frames(), pcm.frames());
            }
        }
    }
    const std::vector<std::string> complaints = stream_complaints(paths, false);
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(complaints[i], "") << names[i];
}

}  // namespace
}  // namespace korb::test
