// The VBR header frame's byte count and seek table as a stream checker and a
// player read them, with and without ID3 tags around the stream.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "mp3_decode.h"
#include "run_program.h"
#include "signals.h"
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

// mp3val's warnings and errors about the file, one per line. A file without
// any tag always gets the remark that it has none.
std::string stream_complaints(const std::string& path, bool tags) {
    const RunResult r = run_command({"mp3val", path});
    const std::string output = r.out + r.err;
    if (output.find("MPEG frames") == std::string::npos) return "mp3val did not check the file: " + output;
    std::istringstream report(output);
    std::string line, complaints;
    while (std::getline(report, line)) {
        if (line.rfind("WARNING", 0) != 0 && line.rfind("ERROR", 0) != 0) continue;
        if (!tags && line.find("No supported tags in the file") != std::string::npos) continue;
        complaints += line + "\n";
    }
    return complaints;
}

TEST_P(StreamByteCount, CountTheStreamAloneAndSeekToEveryPercent) {
    const StreamByteCountCase c = GetParam();
    const std::string dir = temp_dir();
    write_wav(dir + "/in.wav", music_like(44100, 2, 44100 * 2, 5));
    std::vector<std::string> args = c.rate_control;
    if (c.tags) args.insert(args.end(), {"--add-id3v2", "--tt", "Title", "--tc", std::string(2000, 'c')});
    args.insert(args.end(), {"in.wav", "out.mp3"});
    RunResult r = run_korb(args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(stream_complaints(dir + "/out.mp3", c.tags), "");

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

INSTANTIATE_TEST_SUITE_P(RateControlAndTags, StreamByteCount,
                         ::testing::Values(StreamByteCountCase{cbr, false}, StreamByteCountCase{cbr, true},
                                           StreamByteCountCase{abr, false}, StreamByteCountCase{abr, true},
                                           StreamByteCountCase{vbr, false}, StreamByteCountCase{vbr, true}));

}  // namespace
}  // namespace korb::test
