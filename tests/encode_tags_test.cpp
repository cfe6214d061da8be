// Finished files as players read them: the VBR header frame, its gapless
// delay and padding, files of one run, and the tuned model's streams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "bitstream/crc16.h"
#include "library_encode.h"
#include "mp3_decode.h"
#include "run_program.h"
#include "signals.h"
#include "stream_check.h"
#include "temp_dir.h"

namespace korb::test {
namespace {

// The fields of a VBR header frame that these tests read.
struct HeaderFrame {
    // Stays false, with the other fields at their zero defaults, when the file has no frames or
    // its first frame has no marker, so the tests check it before they rely on a number.
    bool found = false;
    std::string kind;  // "Xing" or "Info"
    uint32_t frames = 0, bytes = 0, music_length = 0;
    uint8_t seek[100]{};
    int delay = 0, padding = 0;
    uint16_t music_crc = 0;
    size_t length = 0;  // bytes of the header frame
};

// The first byte is widened before the shift because, promoted to a signed int, a value of 128 or
// more would run into the sign bit at 24 places. The other three bytes fit an int.
uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Searches the first frame for the marker instead of computing its place, which moves with the
// size of the side information. The search starts behind the 4-byte frame header, and the 156
// bytes required after each candidate keep every read below, up to p[153], inside the file.
HeaderFrame read_header_frame(const std::vector<uint8_t>& file) {
    HeaderFrame h;
    std::vector<FrameHeader> frames = list_frames(file);
    if (frames.empty()) return h;
    const size_t start = frames[0].offset;
    for (size_t t = start + 4; t + 156 <= file.size() && t < start + 48; ++t) {
        if (std::memcmp(&file[t], "Xing", 4) != 0 && std::memcmp(&file[t], "Info", 4) != 0) continue;
        const uint8_t* p = &file[t];
        h.found = true;
        h.kind.assign(reinterpret_cast<const char*>(p), 4);
        // The fixed offsets from here on hold for a tag with frame count, byte count and seek
        // table all present, after four marker bytes and four bytes of flags.
        h.frames = be32(p + 8);
        h.bytes = be32(p + 12);
        std::memcpy(h.seek, p + 16, 100);
        // Delay and padding are 12 bits each, packed into three bytes. A delay of 576 is 0x240:
        // 0x24 in the first byte and 0 in the upper half of the second, whose lower half begins
        // the padding.
        h.delay = p[141] << 4 | p[142] >> 4;
        h.padding = (p[142] & 15) << 8 | p[143];
        h.music_length = be32(p + 148);
        h.music_crc = static_cast<uint16_t>(p[152] << 8 | p[153]);
        h.length = frames[0].length;
        break;
    }
    return h;
}

TEST(HeaderFrame, DecodersSkipItAndTakeTheFrameCountFromIt) {
    const std::string dir = temp_dir();
    Pcm pcm = music_like(44100, 2, 44100);
    LibraryEncode enc = encode_to_file(dir + "/a.mp3", pcm, [](EncoderFlags&) {});
    HeaderFrame h = read_header_frame(enc.mp3);
    ASSERT_TRUE(h.found);
    EXPECT_EQ(h.kind, "Info");
    // The frame list includes the header frame, which carries no audio.
    const size_t audio_frames = list_frames(enc.mp3).size() - 1;
    EXPECT_EQ(h.frames, audio_frames);
    EXPECT_EQ(h.bytes, enc.mp3.size());
    Decoded d = decode_mpg123(enc.mp3);
    EXPECT_EQ(d.errors, 0);
    // A decoder that played the header frame as music would report one frame more here and 1152
    // more samples below.
    EXPECT_EQ(d.frames, static_cast<long>(audio_frames));
    EXPECT_EQ(d.stream_frames, static_cast<long>(audio_frames));
    EXPECT_EQ(d.sample_frames(), audio_frames * 1152);
}

bool has_header_frame(const std::vector<uint8_t>& mp3) { return read_header_frame(mp3).found; }

// The last run is the control: the same input without -t and into a named file does get the header
// frame, so the two absences before it come from the option and the output.
TEST(HeaderFrame, NoneWithMinusTOrOnStandardOutput) {
    const std::string dir = temp_dir();
    write_wav(dir + "/in.wav", music_like(44100, 2, 20000));
    RunResult t = run_korb({"-t", "in.wav", "t.mp3"}, dir);
    ASSERT_EQ(t.status, 0) << t.err;
    std::vector<uint8_t> with_t = read_file(dir + "/t.mp3");
    EXPECT_FALSE(has_header_frame(with_t));
    // Nothing is subtracted here: a header frame left in the stream without its marker would show
    // up as one frame too many.
    EXPECT_EQ(list_frames(with_t).size(), static_cast<size_t>(expected_frames(20000, 1152)));

    RunResult piped = run_korb({"in.wav", "-"}, dir);
    ASSERT_EQ(piped.status, 0) << piped.err;
    std::vector<uint8_t> out(piped.out.begin(), piped.out.end());
    EXPECT_FALSE(has_header_frame(out));
    EXPECT_EQ(decode_mpg123(out).errors, 0);
    EXPECT_EQ(list_frames(out).size(), static_cast<size_t>(expected_frames(20000, 1152)));

    RunResult file = run_korb({"in.wav", "f.mp3"}, dir);
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_TRUE(has_header_frame(read_file(dir + "/f.mp3")));
}

// Offsets of the audio frames, for the seek table.
std::vector<size_t> audio_offsets(const std::vector<uint8_t>& file) {
    std::vector<size_t> offsets;
    std::vector<FrameHeader> frames = list_frames(file);
    for (size_t i = 1; i < frames.size(); ++i) offsets.push_back(frames[i].offset);
    return offsets;
}

// The music CRC covers the bytes between the header frame and an ID3 version 1 tag.
uint16_t music_crc_of(const std::vector<uint8_t>& file, size_t header_end, bool id3v1) {
    // An ID3 version 1 tag takes the last 128 bytes of a file.
    size_t end = file.size() - (id3v1 ? 128 : 0);
    return crc16_arc_update(0, file.data() + header_end, end - header_end);
}

TEST(HeaderFrame, EveryFileOfARunDescribesItselfOnly) {
    const std::string dir = temp_dir();
    EncoderFlags* f = encoder_new();
    // The title gives both streams the 128-byte tag at their end that the size and CRC checks
    // below leave out.
    id3_set_title(*f, "Two files");
    ASSERT_EQ(derive_configuration(*f), 0);
    // The streams differ in length and content, so a count, CRC or seek table carried over from
    // the first would not fit the second.
    const Pcm first = music_like(44100, 2, 44100 * 3, 1), second = sine(44100, 2, 660, -12, 44100);
    for (int file = 0; file < 2; ++file) {
        if (file > 0) {
            // Both resets wait until the first file's header is written, because that header is
            // made from the encoder's state for the stream just finished.
            restart_bitstream(*f);
            reset_sample_intake(*f);
        }
        const Pcm& pcm = file == 0 ? first : second;
        std::vector<uint8_t> mp3;
        feed_and_flush(*f, pcm, mp3);
        const std::string path = dir + "/" + std::to_string(file) + ".mp3";
        FILE* out = std::fopen(path.c_str(), "w+b");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(mp3.data(), 1, mp3.size(), out), mp3.size());
        ASSERT_EQ(write_vbr_header_to_file(*f, out), 0);
        // Closing writes out what the stream still buffers, so the read below sees the whole file.
        std::fclose(out);

        std::vector<uint8_t> written = read_file(path);
        HeaderFrame h = read_header_frame(written);
        ASSERT_TRUE(h.found) << "file " << file;
        std::vector<size_t> offsets = audio_offsets(written);
        EXPECT_EQ(h.frames, offsets.size()) << "file " << file;
        EXPECT_EQ(h.bytes, written.size() - 128);  // the stream without its ID3 version 1 tag
        EXPECT_EQ(h.music_length, written.size() - 128);
        EXPECT_EQ(h.music_crc, music_crc_of(written, offsets.front(), true)) << "file " << file;
        // Whatever the frames hold beyond the 576 samples of delay and the input is padding: 44100
        // samples in 40 frames would leave 46080 - 576 - 44100 = 1404.
        EXPECT_EQ(h.padding, static_cast<int>(offsets.size() * 1152 - 576 - pcm.frames()));
        // At a constant bitrate the frames are evenly spaced: entry i stands at i % of the audio.
        for (int i = 1; i < 100; ++i) {
            double at = h.seek[i] / 256.0 * h.bytes;
            double frame = offsets[i * offsets.size() / 100];
            // An entry cannot be finer than 1/256 of the stream. Below 107520 bytes that step is
            // under 420 bytes, and the fixed allowance applies instead.
            EXPECT_NEAR(at, frame, std::max(h.bytes / 256.0, 420.0)) << "file " << file << " entry " << i;
        }
        EXPECT_EQ(decode_mpg123(written).errors, 0);
    }
    encoder_close(f);
}

// The gapless promise: without the delay and padding of the tag (and the
// decoder's own delay) exactly the input's samples remain, in place.
TEST(HeaderFrame, DelayAndPaddingLeaveExactlyTheInput) {
    const std::string dir = temp_dir();
    // The short lengths lie at or next to the granule and frame sizes, 576 and 1152, where a
    // rounding slip in the padding would show. Only the longest goes on to the waveform
    // comparison.
    for (size_t n : {1, 575, 576, 1152, 1153, 100000}) {
        Pcm pcm = music_like(44100, 2, n, 3);
        LibraryEncode enc = encode_to_file(dir + "/g.mp3", pcm, [](EncoderFlags&) {});
        HeaderFrame h = read_header_frame(enc.mp3);
        ASSERT_TRUE(h.found) << n;
        EXPECT_EQ(h.delay, 576);
        Decoded d = decode_mpg123(enc.mp3);
        ASSERT_EQ(d.sample_frames(), h.frames * 1152u) << n;
        const long start = h.delay + DECODER_DELAY;
        // The decoder's delay pushes the signal back, so that much less of the padding is left at
        // the end. It cancels out of end - start, which therefore tests the tag's padding; the
        // position itself is tested by the shifts below.
        const long end = static_cast<long>(d.sample_frames()) - (h.padding - DECODER_DELAY);
        ASSERT_EQ(end - start, static_cast<long>(n)) << n;
        if (n < 100000) continue;
        // In place: the decoded signal matches the input best without any shift.
        auto error_at = [&](long shift) {
            double e = 0;
            // The margin of 2000 samples keeps the shifted index in range and the abrupt ends of
            // the input out of the sum.
            for (long i = 2000; i < static_cast<long>(n) - 2000; ++i) {
                // Samples are interleaved, so the factor 2 picks the left channel; the division
                // brings the 16-bit input to the decoder's scale.
                double diff = d.samples[(start + i + shift) * 2] - pcm.samples[i * 2] / 32768.0;
                e += diff * diff;
            }
            return e;
        };
        // Lossy coding leaves some error even in perfect alignment, so the errors are compared
        // with each other and not with a fixed limit.
        for (long shift : {-2, -1, 1, 2}) EXPECT_LT(error_at(0), error_at(shift)) << shift;
    }
}

TEST(TunedModel, EncodesCleanlyOverRatesAndModes) {
    auto tuned = [](EncoderFlags& f) {
        set_tuned_model(f, 1);
        set_strong_noise_shaping(f, 1);
        set_noise_comparison(f, 1);
    };
    struct RateCase {
        int rate, kbps;
    };
    // The rates span MPEG-1, MPEG-2 and MPEG-2.5. With four modes and two quality settings each,
    // the seven pairs make 56 streams.
    for (RateCase r : {RateCase{44100, 128}, RateCase{48000, 160}, RateCase{32000, 96}, RateCase{22050, 64},
                       RateCase{16000, 32}, RateCase{11025, 24}, RateCase{8000, 16}})
        for (int mode : {-1, int{Stereo}, int{JointStereo}, int{Mono}})
            for (int quality : {-1, 2}) {
                StreamCase c{r.rate, r.rate, r.kbps, mode};
                c.quality = quality;
                check_stream(c, tuned);
            }
    // The pe smoothing of the tuned model runs at average bitrates too.
    for (int rate : {44100, 22050})
        check_stream({rate, rate, 0, -1}, [&](EncoderFlags& f) {
            // The case itself names 0 kbps; the bitrate comes from the average set here, 128 at
            // 44100 Hz and 48 at 22050 Hz.
            tuned(f);
            set_vbr_mode(f, Abr);
            set_abr_kbps(f, rate == 44100 ? 128 : 48);
        });
}

}  // namespace
}  // namespace korb::test
