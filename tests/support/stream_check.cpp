/*
 * Encodes generated music with the settings of one StreamCase, lists the frames of the result and
 * holds each header against values derived from those settings. The frame list then goes through a
 * bit-level walk of the reservoir, and the same bytes go through mpg123 and mad, whose frame and
 * sample counts must agree with the list. The expected frame count is worked out separately from
 * the input length, so a lost or extra frame shows.
 */
#include "stream_check.h"

#include <gtest/gtest.h>

#include "library_encode.h"
#include "signals.h"

namespace korb::test {

size_t resampled_length(size_t input_samples, int input_rate, int output_rate) {
    if (input_rate == output_rate) return input_samples;
    // Rounds up, so a started output sample counts: 11802 samples from 44100 to 32000 Hz make
    // 8563.8, hence 8564.
    return (input_samples * output_rate + input_rate - 1) / input_rate;
}

int expected_frames(size_t samples, int samples_per_frame) {
    // The input and 1728 further samples, rounded up to whole frames: 11802 + 1728 = 13530 samples
    // fill 11.7 frames of 1152, so 12.
    return static_cast<int>((1728 + samples + samples_per_frame - 1) / samples_per_frame);
}

void expect_valid_reservoir(const std::vector<FrameHeader>& frames, bool no_reservoir) {
    long area_before = 0;  // main-data bytes of all earlier frames
    long previous_end_bits = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        const FrameHeader& h = frames[k];
        if (no_reservoir) {
            EXPECT_EQ(h.main_data_begin, 0) << "frame " << k;
        }
        // main_data_begin counts back over main-data bytes only, so headers and side information
        // of earlier frames are left out of the sum.
        long start_bits = (area_before - h.main_data_begin) * 8;
        // A gap after the previous frame's data is allowed; starting before its end is not.
        EXPECT_GE(start_bits, previous_end_bits) << "frame " << k << " overlaps the frame before";
        long end_bits = start_bits + h.main_data_bits();
        area_before += h.length - h.side_info_bytes;
        EXPECT_LE(end_bits, area_before * 8) << "frame " << k << " runs past its own frame";
        previous_end_bits = end_bits;
    }
}


std::string describe(const StreamCase& c) {
    return std::to_string(c.input_rate) + "->" + std::to_string(c.output_rate) + " " +
           std::to_string(c.kbps) + "kbps mode " + std::to_string(c.mode) + (c.force_ms ? " -m f" : "") +
           (c.crc ? " -p" : "") + (c.no_reservoir ? " --nores" : "") + (c.free_format ? " --freeformat" : "") +
           " ch " + std::to_string(c.channels) + " q " + std::to_string(c.quality);
}

void check_stream(const StreamCase& c, const std::function<void(EncoderFlags&)>& more) {
    SCOPED_TRACE(describe(c));
    Pcm pcm = music_like(c.input_rate, c.channels, c.input_rate / 4 + 777);
    LibraryEncode enc = encode_with_library(pcm, [&](EncoderFlags& f) {
        if (c.quality >= 0) set_quality_level(f, c.quality);
        set_bitrate_kbps(f, c.kbps);
        if (c.output_rate) set_output_rate_hz(f, c.output_rate);
        if (c.mode >= 0) set_channel_mode(f, c.mode);
        // Comes after the mode setting, so joint stereo replaces whatever c.mode chose.
        if (c.force_ms) {
            set_force_mid_side(f, 1);
            set_channel_mode(f, JointStereo);
        }
        set_crc_protected(f, c.crc);
        if (c.no_reservoir) {
            set_no_reservoir(f, 1);
            set_padding_mode(f, PaddingOff);
        }
        set_free_format_stream(f, c.free_format);
        if (more) more(f);
    });
    ASSERT_EQ(enc.configure_result, 0);
    const int rate = c.output_rate ? c.output_rate : c.input_rate;
    const int spf = rate > 24000 ? 1152 : 576;
    std::vector<FrameHeader> frames = list_frames(enc.mp3);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(static_cast<int>(frames.size()),
              expected_frames(resampled_length(pcm.frames(), c.input_rate, rate), spf));
    EXPECT_EQ(static_cast<int>(frames.size()), enc.frames_done);
    const int version = rate >= 32000 ? 1 : rate >= 16000 ? 2 : 25;
    // Mono wins over forced mid/side; -1 leaves the mode unchecked when the case does not fix it.
    const int expected_mode = c.channels == 1 || c.mode == 3 ? 3 : c.force_ms ? 1 : c.mode >= 0 ? c.mode : -1;
    for (const FrameHeader& h : frames) {
        ASSERT_EQ(h.mpeg_version, version);
        ASSERT_EQ(h.rate, rate);
        if (c.free_format) {
            ASSERT_EQ(h.bitrate_index, 0);
        } else if (c.kbps > 0) {
            ASSERT_EQ(h.bitrate_kbps, c.kbps);
        }
        ASSERT_EQ(h.protected_by_crc, c.crc ? 1 : 0);
        if (expected_mode >= 0) {
            ASSERT_EQ(h.mode, expected_mode);
        }
        if (c.force_ms) {
            // Extension 2 means mid/side on and intensity stereo off.
            ASSERT_EQ(h.mode_extension, 2);
        }
        if (h.mode != 1) {
            ASSERT_EQ(h.mode_extension, 0);
        }
        ASSERT_EQ(h.original, 1);
    }
    expect_valid_reservoir(frames, c.no_reservoir);

    Decoded a = decode_mpg123(enc.mp3);
    Decoded b = decode_mad(enc.mp3);
    EXPECT_EQ(a.errors, 0);
    EXPECT_EQ(b.errors, 0);
    EXPECT_EQ(a.frames, static_cast<long>(frames.size()));
    EXPECT_EQ(b.frames, static_cast<long>(frames.size()));
    EXPECT_EQ(a.rate, rate);
    // Nothing is trimmed for delay, so each frame must come out as a full spf samples.
    EXPECT_EQ(a.sample_frames(), frames.size() * spf);
    EXPECT_EQ(b.sample_frames(), frames.size() * spf);
}

}  // namespace korb::test
