// Reading and checking the header of a Monkey's Audio file: the stream's
// facts and where each frame lies.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

namespace korb {

// The oldest and newest file versions this decoder reads.
constexpr int APE_OLDEST_VERSION = 3950;
constexpr int APE_NEWEST_VERSION = 3990;
// Files from 3980 on have the descriptor-and-header layout, the newer
// filter adaptation and the MD5; 3990 has the newer value coding.
constexpr int APE_DESCRIPTOR_VERSION = 3980;
constexpr int APE_PIVOT_CODING_VERSION = 3990;

// The largest frame any encoder writes is 73728 * 16 blocks (the insane
// level); four times that still decodes, larger headers are refused so that a
// damaged one cannot ask for unbounded memory.
constexpr uint32_t APE_MAX_BLOCKS_PER_FRAME = 4 * 73728 * 16;

struct ApeStreamInfo {
    int version = 0;
    int compression_level = 0;  // 1000 fast ... 5000 insane
    int bits_per_sample = 0;    // 8, 16 or 24
    int channels = 0;           // 1 or 2
    uint32_t sample_rate = 0;
    uint32_t blocks_per_frame = 0;
    uint32_t final_frame_blocks = 0;
    uint32_t total_frames = 0;
    uint64_t total_blocks = 0;
    // File offsets: each frame's first byte, and the end of the frame data.
    // The frame data is a run of 32-bit words counted from the first frame.
    std::vector<uint64_t> frame_starts;
    uint64_t data_end = 0;
    uint64_t file_size = 0;
    // Frames up to the last one that begins inside the frame data: fewer
    // than total_frames when the file is cut short or the header claims
    // frames that are not there.
    uint32_t present_frames = 0;

    int block_align() const { return channels * (bits_per_sample / 8); }
    uint32_t frame_blocks(uint32_t frame) const {
        return frame + 1 == total_frames ? final_frame_blocks : blocks_per_frame;
    }
};

// Reads the header of the open file. APE_OK, APE_ERROR_INVALID (not Monkey's
// Audio, or damaged), APE_ERROR_UNSUPPORTED_VERSION (version set),
// APE_ERROR_UNSUPPORTED_CHANNELS (info.channels set) or APE_ERROR_OPEN (a
// read failed).
int read_ape_header(FILE* file, ApeStreamInfo& info, int& version);

}  // namespace korb
