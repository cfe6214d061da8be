// Encoding test signals through the library's entry points.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "korb.h"
#include "signals.h"

namespace korb::test {

struct LibraryEncode {
    int configure_result = 0;
    std::vector<uint8_t> mp3;
    int padding_samples = 0;
    int frames_done = 0;
    int samples_per_frame = 0;
};

// Runs after the final flush, with the encoder still open, on the whole stream.
using FinishEncode = std::function<void(EncoderFlags&, const std::vector<uint8_t>& mp3)>;

// Encodes pcm in blocks of block samples per channel, with the settings applied
// after the input's channels, rate and length. A refused configuration leaves
// its code in configure_result and no bytes; a failing call is a test failure.
LibraryEncode encode_with_library(const Pcm& pcm, const std::function<void(EncoderFlags&)>& settings,
                                  int block = 1152, const FinishEncode& finish = {});

// Feeds pcm to a configured encoder and flushes it, appending the bytes to mp3.
void feed_and_flush(EncoderFlags& flags, const Pcm& pcm, std::vector<uint8_t>& mp3, int block = 1152);

// As a client writing a file does: encodes into path and has the VBR header
// frame written into the finished file. The result's mp3 is the file's content.
LibraryEncode encode_to_file(const std::string& path, const Pcm& pcm,
                             const std::function<void(EncoderFlags&)>& settings);

}  // namespace korb::test
