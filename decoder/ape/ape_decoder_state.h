// What an open Monkey's Audio decoder holds: the file, its facts, the
// reconstruction state of both channels and the frame being delivered.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "ape/ape_entropy.h"
#include "ape/ape_header.h"
#include "ape/ape_nn_filter.h"
#include "ape/ape_predictor.h"

namespace korb {

struct ApeChannel {
    std::array<ApeNnFilter, 3> filters;  // in the order of decoding
    int filter_count = 0;
    ApePredictor predictor;
    ApeValueState values;
};

struct ApeFileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

struct ApeDecoder {
    std::unique_ptr<FILE, ApeFileCloser> file;
    ApeStreamInfo info;
    // X (the mid signal, or the one channel) and Y (the difference).
    std::array<ApeChannel, 2> channels;
    std::vector<uint8_t> frame_bytes;  // the frame's coded bytes in reading order
    // The decoded frame, laid out as in a WAVE file; allocated without
    // clearing, since decoding writes every byte it delivers.
    std::unique_ptr<uint8_t[]> pcm;
    size_t pcm_capacity = 0;
    uint32_t next_frame = 0;
    uint32_t pcm_blocks = 0;     // blocks decoded into pcm
    uint32_t pcm_position = 0;   // the next of them to deliver
    uint32_t skip_blocks = 0;    // to drop from the next frame decoded, after a seek
};

}  // namespace korb
