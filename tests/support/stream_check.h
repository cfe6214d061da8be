// Checking whole encoded streams: every frame's header, the reservoir's
// main-data placement, and both decoders' view of the stream.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "korb.h"
#include "mp3_decode.h"

namespace korb::test {

constexpr int DECODER_DELAY = 529;
constexpr int ENCODER_DELAY = 576;

// Samples at the output rate that input_samples samples at the input rate become.
size_t resampled_length(size_t input_samples, int input_rate, int output_rate);

// Frames a stream of samples samples (at the output rate) gives.
int expected_frames(size_t samples, int samples_per_frame);

// Every frame's main data lies inside the main-data area of the frames before
// it and its own, without overlapping the frame before.
void expect_valid_reservoir(const std::vector<FrameHeader>& frames, bool no_reservoir);

struct StreamCase {
    int input_rate;
    int output_rate;  // 0: no --resample
    int kbps;         // 0: any bitrate (variable and average bitrates)
    int mode;         // ChannelMode, or -1 for the default
    bool force_ms = false;
    bool crc = false;
    bool no_reservoir = false;
    bool free_format = false;
    int channels = 2;
    int quality = 9;  // -1: the default
};

std::string describe(const StreamCase& c);

// Encodes a music-like quarter second with the case's settings (and more,
// applied last) and checks the headers, the reservoir and that both decoders
// read every frame without error.
void check_stream(const StreamCase& c, const std::function<void(EncoderFlags&)>& more = {});

}  // namespace korb::test
