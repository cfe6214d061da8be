// Finding the first frame of an MPEG audio input: behind an Album ID block,
// ID3 version 2 tags and whatever other bytes stand before it.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>

namespace korb {

// By bitrate index: bit m set means that channel mode m (0 stereo, 1 joint
// stereo, 2 dual channel, 3 mono) is not allowed with that bitrate in MPEG-1
// Layer II.
constexpr std::array<uint8_t, 16> LAYER2_FORBIDDEN_MODES = {0, 7, 7, 7, 0, 7, 0, 0,
                                                            0, 0, 0, 8, 8, 8, 8, 8};

// The four bytes can begin a frame: sync word, no reserved version, layer,
// bitrate or rate index, and for MPEG-1 Layer II an allowed bitrate and mode
// pair.
bool is_mpeg_frame_header(const uint8_t bytes[4]);

// The first frame header and the bytes behind it that the search has
// already read from the stream.
struct FirstFrameStart {
    std::array<uint8_t, 10> bytes{};  // the header in the first four
    size_t count = 0;
};

// Reads the stream up to the first four bytes that pass is_mpeg_frame_header;
// the stream then stands behind start's bytes. A leading Album ID block
// ("Album ID found.  length=%i \n") and leading ID3 version 2 tags are
// skipped by their declared sizes, everything else byte by byte. False at the
// end of the stream.
bool find_first_frame(FILE* stream, FirstFrameStart& start);

}  // namespace korb
