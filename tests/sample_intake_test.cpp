// The streaming interface: look-ahead, flushing, padding, buffer limits.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "korb.h"
#include "library_encode.h"
#include "mp3_decode.h"
#include "signals.h"

namespace korb::test {
namespace {

// Drives the encoder through its streaming calls and checks the byte counts, frame counts and
// streams that come back. An encoder is set up, configured with derive_configuration, fed blocks
// of samples, flushed and closed, in that order; the stream is the bytes of each call joined
// together, the flush included. This helper does the setup and closing for tests that need only
// silence, while the others go through encode_with_library or make the calls themselves.
struct Encoder {
    EncoderFlags* f = encoder_new();
    std::vector<uint8_t> out = std::vector<uint8_t>(16384);
    std::vector<int32_t> zeros = std::vector<int32_t>(4096, 0);
    explicit Encoder(int rate = 44100, int quality = 9) {
        set_input_rate_hz(*f, rate);
        set_quality_level(*f, quality);
        EXPECT_EQ(derive_configuration(*f), 0);
    }
    ~Encoder() { encoder_close(f); }
    // The same silent array serves both channels, so count must not exceed its 4096 samples.
    int feed(int count) { return encode_samples_int32(*f, zeros.data(), zeros.data(), count, out.data(), 16384); }
};

TEST(SampleIntake, FirstFrameNeedsTheLookAhead) {
    struct Case {
        // Samples to feed, and the frames that must be done afterwards. At 44100 Hz, 1486 samples
        // complete the first frame and 1485 do not; at 22050 Hz the step lies between 909 and 910.
        int rate, samples, frames;
    };
    // Look-ahead 2014 (MPEG-1) or 1438 samples, of which 528 are already buffered.
    for (Case c : {Case{44100, 2014 - 528, 1}, Case{44100, 2014 - 529, 0}, Case{22050, 1438 - 528, 1},
                   Case{22050, 1438 - 529, 0}}) {
        Encoder e(c.rate);
        int fed = 0;
        while (fed < c.samples) {
            // Feeding in pieces, here 1000 and then 486, shows that the count carries over from
            // call to call.
            int n = std::min(c.samples - fed, 1000);
            ASSERT_GE(e.feed(n), 0);
            fed += n;
        }
        EXPECT_EQ(get_frames_done(*e.f), c.frames) << c.rate << " " << c.samples;
    }
}

TEST(SampleIntake, ZeroSamplesDoNothing) {
    Encoder e;
    EXPECT_EQ(e.feed(0), 0);
    EXPECT_EQ(get_frames_done(*e.f), 0);
}

TEST(SampleIntake, OneSampleFlushesIntoTwoFrames) {
    Encoder e;
    // The first call hands over the reserved header frame.
    int bytes = e.feed(1);
    // An unpadded frame at 128 kbps and 44.1 kHz: 144000 * 128 / 44100 is 417.96, rounded down.
    ASSERT_EQ(bytes, 417);
    std::vector<uint8_t> mp3(e.out.begin(), e.out.begin() + bytes);
    bytes = flush_final(*e.f, e.out.data(), 16384);
    ASSERT_GT(bytes, 0);
    mp3.insert(mp3.end(), e.out.begin(), e.out.begin() + bytes);
    EXPECT_EQ(get_frames_done(*e.f), 2);
    // Two frames hold 2304 samples. One is the input and 1727 are padding, which leaves 576 that
    // are neither.
    EXPECT_EQ(get_padding_samples(*e.f), 1727);
    // Only the two audio frames are expected here and from the decoder; the 417 reserved bytes in
    // front add no frame and no samples.
    EXPECT_EQ(list_frames(mp3).size(), 2u);
    Decoded d = decode_mad(mp3);
    EXPECT_EQ(d.errors, 0);
    EXPECT_EQ(d.sample_frames(), 2304u);
}

TEST(SampleIntake, PaddingKeepsTheBitrateExact) {
    // 128 kbps at 44.1 kHz: 417.96 bytes a frame, so 42300 of every 44100 frames are padded
    // and the first frame is not.
    Pcm pcm = silence(44100, 2, 441 * 1152 - 1728);
    LibraryEncode enc = encode_with_library(pcm, [](EncoderFlags& f) { set_quality_level(f, 9); });
    std::vector<FrameHeader> frames = list_frames(enc.mp3);
    ASSERT_EQ(frames.size(), 441u);
    EXPECT_EQ(frames[0].padding, 0);
    EXPECT_EQ(frames[1].padding, 1);
    int padded = 0;
    double total = 0;
    for (size_t n = 0; n < frames.size(); ++n) {
        padded += frames[n].padding;
        total += frames[n].length;
        double exact = (n + 1) * 144000.0 * 128 / 44100;
        // The running size may never be a whole byte off the exact rate. The first frame has 417
        // bytes against 417.96, and after 441 frames both sides meet at 441 * 417 + 423 = 184320.
        ASSERT_LT(std::fabs(total - exact), 1.0) << "frame " << n;
    }
    EXPECT_EQ(padded, 423);  // ceil(440 * 42300 / 44100)
}

TEST(SampleIntake, PaddingPolicies) {
    Pcm pcm = silence(44100, 2, 20 * 1152);
    for (int mode : {PaddingOff, PaddingAll}) {
        LibraryEncode enc = encode_with_library(pcm, [&](EncoderFlags& f) {
            set_quality_level(f, 9);
            set_padding_mode(f, mode);
        });
        // At this rate the exact policy mixes frames with and without padding, so a uniform stream
        // shows that the mode took effect.
        for (const FrameHeader& h : list_frames(enc.mp3)) ASSERT_EQ(h.padding, mode == PaddingAll ? 1 : 0);
    }
}

TEST(SampleIntake, TooSmallBufferLosesNothing) {
    Pcm pcm = music_like(44100, 2, 30 * 1152);
    LibraryEncode reference = encode_with_library(pcm, [](EncoderFlags& f) { set_quality_level(f, 9); });

    EncoderFlags* f = encoder_new();
    set_quality_level(*f, 9);
    set_sample_count(*f, static_cast<uint32_t>(pcm.frames()));
    ASSERT_EQ(derive_configuration(*f), 0);
    std::vector<uint8_t> out(16384), mp3;
    std::vector<int32_t> left(1152), right(1152);
    int refused = 0;
    for (size_t pos = 0; pos < pcm.frames(); pos += 1152) {
        for (int i = 0; i < 1152; ++i) {
            // Multiplying by 65536 moves a 16-bit sample to the top of the 32-bit range that the
            // entry expects.
            left[i] = pcm.samples[(pos + i) * 2] * 65536;
            right[i] = pcm.samples[(pos + i) * 2 + 1] * 65536;
        }
        // Every fifth call offers only 10 bytes of room.
        int capacity = (pos / 1152) % 5 == 4 ? 10 : 16384;
        int bytes = encode_samples_int32(*f, left.data(), right.data(), 1152, out.data(), capacity);
        // A refused call has still taken its samples, so the loop goes on to the next block;
        // feeding the same block again would put it in the stream twice. The bytes held back come
        // out of a later call.
        if (capacity == 10 && bytes == -1) {
            ++refused;
            continue;
        }
        ASSERT_GE(bytes, 0);
        mp3.insert(mp3.end(), out.begin(), out.begin() + bytes);
    }
    // The last block, number 29 counting from 0, is also offered only 10 bytes, so whatever it
    // could not deliver has to come from this flush.
    int bytes = flush_final(*f, out.data(), 16384);
    ASSERT_GE(bytes, 0);
    mp3.insert(mp3.end(), out.begin(), out.begin() + bytes);
    encoder_close(f);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(mp3, reference.mp3);
}

TEST(SampleIntake, ClosedOrUnconfiguredEncoderAnswersMinusThree) {
    // The struct belongs to the test, not to encoder_new, so it can still be passed in after
    // encoder_close to see the answer.
    EncoderFlags f;
    ASSERT_EQ(encoder_init(f), 0);
    std::vector<int32_t> samples(1152, 0);
    std::vector<uint8_t> out(16384);
    EXPECT_EQ(encode_samples_int32(f, samples.data(), samples.data(), 1152, out.data(), 16384), -3);
    ASSERT_EQ(derive_configuration(f), 0);
    EXPECT_GE(encode_samples_int32(f, samples.data(), samples.data(), 1152, out.data(), 16384), 0);
    EXPECT_EQ(encoder_close(&f), 0);
    EXPECT_EQ(encode_samples_int32(f, samples.data(), samples.data(), 1152, out.data(), 16384), -3);
    EXPECT_EQ(flush_final(f, out.data(), 16384), -3);
}

// The mix to mono happens in the encoder's own arrays: the caller's come
// back as they were, and the stream is that of the 32-bit entry, which mixes
// in a copy too.
TEST(SampleIntake, FloatEntryMixesStereoToMonoWithoutTouchingTheCallersArrays) {
    std::vector<uint8_t> streams[2];
    for (int entry = 0; entry < 2; ++entry) {
        EncoderFlags* f = encoder_new();
        set_channel_mode(*f, Mono);
        set_quality_level(*f, 9);
        ASSERT_EQ(derive_configuration(*f), 0);
        std::vector<float> left(4000), right(4000);
        std::vector<int32_t> left32(4000), right32(4000);
        for (int i = 0; i < 4000; ++i) {
            // Whole numbers, so the casts below lose nothing and both entries get the same signal.
            // The two channels differ, which makes the mix to mono matter.
            left[i] = static_cast<float>(1000 + i % 700);
            right[i] = static_cast<float>(3000 - i % 900);
            left32[i] = static_cast<int32_t>(left[i]) * 65536;
            right32[i] = static_cast<int32_t>(right[i]) * 65536;
        }
        const std::vector<float> left_before = left, right_before = right;
        std::vector<uint8_t> out(65536);
        int n = entry == 0 ? encode_samples_float(*f, left.data(), right.data(), 4000, out.data(), 65536)
                           : encode_samples_int32(*f, left32.data(), right32.data(), 4000, out.data(), 65536);
        ASSERT_GE(n, 0);
        streams[entry].assign(out.begin(), out.begin() + n);
        n = flush_final(*f, out.data(), 65536);
        ASSERT_GE(n, 0);
        streams[entry].insert(streams[entry].end(), out.begin(), out.begin() + n);
        // This tells something only for entry 0, the one pass that hands the float arrays to the
        // encoder.
        EXPECT_EQ(left, left_before);
        EXPECT_EQ(right, right_before);
        encoder_close(f);
    }
    EXPECT_EQ(streams[0], streams[1]);
}

}  // namespace
}  // namespace korb::test
