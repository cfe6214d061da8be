// Decoding the encoder's output with two independent decoders, and reading
// frame headers straight from the bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace korb::test {

std::vector<uint8_t> read_file(const std::string& path);

struct Decoded {
    int rate = 0;
    int channels = 0;
    long frames = 0;   // audio frames decoded
    long stream_frames = -1;  // libmpg123 only: the stream's length in frames as it understands it
    int errors = 0;    // decoding errors the decoder reported (CRC errors included)
    std::vector<float> samples;  // interleaved, full scale +-1.0
    size_t sample_frames() const { return channels ? samples.size() / channels : 0; }
};

// libmpg123 without gapless trimming, so every frame's samples come out.
Decoded decode_mpg123(const std::vector<uint8_t>& mp3);
// libmpg123 as a gapless player uses it: the encoder delay and padding that
// the header frame states, and the decoder's own delay, are cut off.
Decoded decode_mpg123_gapless(const std::vector<uint8_t>& mp3);

// libmpg123 without gapless trimming in its own 16-bit output, as decode mode writes it.
struct Decoded16 {
    int rate = 0;
    int channels = 0;
    long frames = 0;
    std::vector<int16_t> samples;  // interleaved
    size_t sample_frames() const { return channels ? samples.size() / channels : 0; }
};
Decoded16 decode_mpg123_int16(const std::vector<uint8_t>& mp3);
// libmad; also checks every CRC.
Decoded decode_mad(const std::vector<uint8_t>& mp3);

// The side-information fields of one granule and channel that tests look at.
struct GranuleSide {
    int part2_3_length = 0;
    int big_values = 0;  // pairs, as written
    int global_gain = 0;
    int block_type = 0;
    int mixed_block_flag = 0;
};
struct FrameHeader {
    size_t offset = 0;
    int mpeg_version = 0;  // 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5
    int bitrate_index = 0;
    int bitrate_kbps = 0;
    int rate = 0;
    int padding = 0;
    int mode = 0;
    int mode_extension = 0;
    int protected_by_crc = 0;
    int copyright = 0;
    int original = 0;
    int emphasis = 0;
    int length = 0;  // bytes of the frame, 0 for free format
    int main_data_begin = 0;
    int granule_count = 0;          // 2 for MPEG-1, 1 otherwise
    GranuleSide granules[2][2]{};   // [granule][channel]
    int side_info_bytes = 0;        // header, CRC and side information
    int channels() const { return mode == 3 ? 1 : 2; }
    int main_data_bits() const;
};

// Parses the header and main_data_begin at offset; false when no valid header is there.
bool parse_frame_header(const std::vector<uint8_t>& bytes, size_t offset, FrameHeader& out);
// Walks the stream frame by frame from its first frame; free-format frames are
// found by searching the next sync word with the same fixed header fields.
std::vector<FrameHeader> list_frames(const std::vector<uint8_t>& mp3);

}  // namespace korb::test
