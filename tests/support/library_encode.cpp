#include "library_encode.h"

#include <gtest/gtest.h>

namespace korb::test {

LibraryEncode encode_with_library(const Pcm& pcm, const std::function<void(EncoderFlags&)>& settings,
                                  int block, const FinishEncode& finish) {
    LibraryEncode r;
    EncoderFlags* f = encoder_new();
    set_input_channels(*f, pcm.channels);
    set_input_rate_hz(*f, pcm.rate);
    set_sample_count(*f, static_cast<uint32_t>(pcm.frames()));
    settings(*f);
    r.configure_result = derive_configuration(*f);
    if (r.configure_result != 0) {
        encoder_close(f);
        return r;
    }
    std::vector<int32_t> left(block), right(block);
    std::vector<uint8_t> out(16384);
    size_t frames = pcm.frames();
    for (size_t pos = 0; pos < frames; pos += block) {
        int n = static_cast<int>(std::min<size_t>(block, frames - pos));
        for (int i = 0; i < n; ++i) {
            left[i] = pcm.samples[(pos + i) * pcm.channels] * 65536;
            right[i] = pcm.channels == 2 ? pcm.samples[(pos + i) * 2 + 1] * 65536 : 0;
        }
        int bytes = encode_samples_int32(*f, left.data(), right.data(), n, out.data(), static_cast<int>(out.size()));
        EXPECT_GE(bytes, 0);
        if (bytes < 0) break;
        r.mp3.insert(r.mp3.end(), out.begin(), out.begin() + bytes);
    }
    int bytes = flush_final(*f, out.data(), static_cast<int>(out.size()));
    EXPECT_GE(bytes, 0);
    if (bytes > 0) r.mp3.insert(r.mp3.end(), out.begin(), out.begin() + bytes);
    r.padding_samples = get_padding_samples(*f);
    r.frames_done = get_frames_done(*f);
    r.samples_per_frame = get_samples_per_frame(*f);
    if (finish) finish(*f, r.mp3);
    encoder_close(f);
    return r;
}

}  // namespace korb::test
