/*
 * Runs PCM through the library from configuration to final flush and collects the bytes and
 * counters. Both entry points share one setup step and one feeding loop. They differ at the end:
 * one offers the open encoder to a callback, the other writes a file, has the header frame filled
 * in and reads the result back.
 */
#include "library_encode.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "mp3_decode.h"

namespace korb::test {

void feed_and_flush(EncoderFlags& f, const Pcm& pcm, std::vector<uint8_t>& mp3, int block) {
    std::vector<int32_t> left(block), right(block);
    std::vector<uint8_t> out(16384);
    size_t frames = pcm.frames();
    // With 2500 frames and a block of 1152 the calls get 1152, 1152 and 196 samples per channel.
    for (size_t pos = 0; pos < frames; pos += block) {
        int n = static_cast<int>(std::min<size_t>(block, frames - pos));
        for (int i = 0; i < n; ++i) {
            // Multiplying by 65536 moves 16-bit values to the top of the 32-bit range: 1 becomes
            // 65536 and -32768 becomes the smallest int32.
            left[i] = pcm.samples[(pos + i) * pcm.channels] * 65536;
            right[i] = pcm.channels == 2 ? pcm.samples[(pos + i) * 2 + 1] * 65536 : 0;
        }
        int bytes = encode_samples_int32(f, left.data(), right.data(), n, out.data(), static_cast<int>(out.size()));
        EXPECT_GE(bytes, 0);
        if (bytes < 0) return;
        mp3.insert(mp3.end(), out.begin(), out.begin() + bytes);
    }
    int bytes = flush_final(f, out.data(), static_cast<int>(out.size()));
    EXPECT_GE(bytes, 0);
    if (bytes > 0) mp3.insert(mp3.end(), out.begin(), out.begin() + bytes);
}

namespace {

// Creates the encoder with the input's properties and the settings, and configures it.
EncoderFlags* configured(const Pcm& pcm, const std::function<void(EncoderFlags&)>& settings, LibraryEncode& r) {
    // The settings run last before configuration, so they can override the input's properties. On
    // success the caller owns the encoder; on refusal it is closed here and null is returned.
    EncoderFlags* f = encoder_new();
    set_input_channels(*f, pcm.channels);
    set_input_rate_hz(*f, pcm.rate);
    set_sample_count(*f, static_cast<uint32_t>(pcm.frames()));
    settings(*f);
    r.configure_result = derive_configuration(*f);
    if (r.configure_result == 0) return f;
    encoder_close(f);
    return nullptr;
}

void take_results(const EncoderFlags& f, LibraryEncode& r) {
    r.padding_samples = get_padding_samples(f);
    r.frames_done = get_frames_done(f);
    r.samples_per_frame = get_samples_per_frame(f);
}

}  // namespace

LibraryEncode encode_with_library(const Pcm& pcm, const std::function<void(EncoderFlags&)>& settings,
                                  int block, const FinishEncode& finish) {
    LibraryEncode r;
    EncoderFlags* f = configured(pcm, settings, r);
    if (!f) return r;
    feed_and_flush(*f, pcm, r.mp3, block);
    // The counters are read after the flush, and before the callback can change the encoder's
    // state.
    take_results(*f, r);
    if (finish) finish(*f, r.mp3);
    encoder_close(f);
    return r;
}

LibraryEncode encode_to_file(const std::string& path, const Pcm& pcm,
                             const std::function<void(EncoderFlags&)>& settings) {
    LibraryEncode r;
    EncoderFlags* f = configured(pcm, settings, r);
    if (!f) return r;
    feed_and_flush(*f, pcm, r.mp3);
    // The mode allows reading as well as writing, so the header step can go back over what is
    // already in the file.
    FILE* file = std::fopen(path.c_str(), "w+b");
    EXPECT_NE(file, nullptr);
    if (file) {
        EXPECT_EQ(std::fwrite(r.mp3.data(), 1, r.mp3.size(), file), r.mp3.size());
        write_vbr_header_to_file(*f, file);
        // Closing writes out the stdio buffer; reading the path before that could miss bytes.
        std::fclose(file);
        r.mp3 = read_file(path);
    }
    take_results(*f, r);
    encoder_close(f);
    return r;
}

}  // namespace korb::test
