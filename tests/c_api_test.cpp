// The C interface of include/korb/korb.h: one case per named error, the
// settled values beside the untouched settings, the caller's sample arrays
// left as they were, streams equal to those of the encoder's own entry
// points and files equal to the korb program's.
#include <korb/korb.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "c_api/handle.h"
#include "library_encode.h"
#include "mp3_decode.h"
#include "run_program.h"
#include "signals.h"
#include "temp_dir.h"

namespace korb::test {
namespace {

// Owns one encoder for the length of a test. The destructor runs also when a fatal assertion
// returns early, and copying is deleted because two owners would free the same pointer.
struct Handle {
    // Open to the tests on purpose of access: CApiClone frees this encoder and puts a clone in its
    // place, which the destructor then frees.
    korb_encoder* enc = korb_encoder_new();
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { korb_encoder_free(enc); }
};

// Encodes interleaved 16-bit samples in blocks and flushes (keeping the
// buffered samples for a next file when continuing); the bytes of every call,
// or a test failure.
std::vector<uint8_t> encode_pcm(korb_encoder* enc, const Pcm& pcm, int block = 1152, bool continuing = false) {
    // Callers configure the encoder before this. One buffer, sized by
    // korb_encoder_max_output_bytes for a block, serves each encode call and also the flush, and
    // only the bytes reported as written are appended to the result.
    std::vector<uint8_t> mp3;
    std::vector<uint8_t> out(korb_encoder_max_output_bytes(enc, block));
    // The position counts sample frames, not array elements. With 44100 frames and blocks of 1152
    // there are 38 full blocks up to 43776, and the last call gets the remaining 324.
    for (size_t pos = 0; pos < pcm.frames(); pos += block) {
        const int n = static_cast<int>(std::min<size_t>(block, pcm.frames() - pos));
        // The pointer moves by frames times channels, since the samples are interleaved: in
        // stereo, frame 1152 begins at element 2304. The count passed stays in frames.
        const int written = korb_encode_int16_interleaved(enc, pcm.samples.data() + pos * pcm.channels, n,
                                                          out.data(), static_cast<int>(out.size()));
        EXPECT_GE(written, 0) << korb_strerror(written);
        // A negative result is an error code, and using it as a length below would form an
        // iterator before the start of the buffer. What was gathered so far is returned without a
        // flush.
        if (written < 0) return mp3;
        mp3.insert(mp3.end(), out.begin(), out.begin() + written);
    }
    // A continuing flush is accepted only with the header frame turned off, so a caller asking for
    // it must have done that before configuring.
    const int written = continuing ? korb_encoder_flush_continuing(enc, out.data(), static_cast<int>(out.size()))
                                   : korb_encoder_flush(enc, out.data(), static_cast<int>(out.size()));
    EXPECT_GE(written, 0) << korb_strerror(written);
    // The test for a positive count leaves out both an empty flush and an error code, which the
    // expectation above has already reported.
    if (written > 0) mp3.insert(mp3.end(), out.begin(), out.begin() + written);
    return mp3;
}

// Places the header frame over its reservation.
void place_header_frame(korb_encoder* enc, std::vector<uint8_t>& mp3, size_t at) {
    // A null buffer of size 0 asks for the length alone. It needs a flushed stream: before the
    // flush the answer is KORB_ERR_NOT_FLUSHED.
    const int length = korb_encoder_get_header_frame(enc, nullptr, 0);
    ASSERT_GT(length, 0) << korb_strerror(length);
    // Checked before the write, so that the frame cannot run past the end of the vector. The
    // offset is the length of whatever tag stands before the frame, 0 without one. These
    // assertions leave only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
    // as well.
    ASSERT_LE(at + length, mp3.size());
    ASSERT_EQ(korb_encoder_get_header_frame(enc, mp3.data() + at, length), length);
}

// ---- one case per named error ----

struct ErrorCase {
    // Becomes the last part of the test's name, for which GoogleTest demands letters, digits or
    // underscores and no duplicates in the table.
    const char* name;
    int expected;
    // Returns the code under test. Results of the preparing calls inside are dropped, so a
    // preparation that fails shows up as a different code from the last call.
    std::function<int(korb_encoder*)> call;  // on a fresh encoder
};

int configured(korb_encoder* enc) { return korb_encoder_configure(enc); }

// The array holds 4096 stereo frames, so a count may go up to 4096. The cases also pass -1 to
// provoke an error and 0 to encode nothing. The output buffer is large, so that its size is not
// what gets refused.
int encode_silence(korb_encoder* enc, int count) {
    std::vector<int16_t> pcm(2 * 4096);
    std::vector<uint8_t> out(200000);
    return korb_encode_int16_interleaved(enc, pcm.data(), count, out.data(), static_cast<int>(out.size()));
}

// Takes a fresh encoder through configure, 4096 frames and the final flush, stopping at the first
// error. It configures by itself, so settings that close on configuring must be made before
// calling it.
int flushed(korb_encoder* enc) {
    std::vector<uint8_t> out(200000);
    if (int r = configured(enc); r < 0) return r;
    if (int r = encode_silence(enc, 4096); r < 0) return r;
    return korb_encoder_flush(enc, out.data(), static_cast<int>(out.size()));
}

// Each entry brings a fresh encoder into the state where one thing is wrong and returns the code
// of the last call. When adding an entry, keep the other arguments valid, or another check may
// answer first.
const ErrorCase error_cases[] = {
    {"NullHandle", KORB_ERR_NULL_POINTER, [](korb_encoder*) { return korb_encoder_configure(nullptr); }},
    {"NullSamples", KORB_ERR_NULL_POINTER,
     [](korb_encoder* enc) {
         configured(enc);
         // Large enough for ten samples, so that the null sample pointers are the one thing to
         // refuse.
         uint8_t out[100000];
         return korb_encode_float_planar(enc, nullptr, nullptr, 10, out, sizeof out);
     }},
    {"EncodeBeforeConfigure", KORB_ERR_NOT_CONFIGURED, [](korb_encoder* enc) { return encode_silence(enc, 100); }},
    {"SettledValueBeforeConfigure", KORB_ERR_NOT_CONFIGURED,
     [](korb_encoder* enc) { return korb_encoder_get_output_rate(enc); }},
    {"SmallBuffer", KORB_ERR_BUFFER_TOO_SMALL,
     [](korb_encoder* enc) {
         configured(enc);
         std::vector<int16_t> pcm(2 * 1152);
         // At the default 128 kbit/s a frame has 417 bytes, so 1000 bytes would hold two of them,
         // and the refusal is expected all the same. A caller must therefore size the buffer with
         // korb_encoder_max_output_bytes and not from the bitrate.
         uint8_t out[1000];
         return korb_encode_int16_interleaved(enc, pcm.data(), 1152, out, sizeof out);
     }},
    {"SmallTagBuffer", KORB_ERR_BUFFER_TOO_SMALL,
     [](korb_encoder* enc) {
         korb_encoder_set_title(enc, "Title");
         // An ID3v1 tag has a fixed 128 bytes, so 100 cannot hold it. The encoder is not
         // configured here: the tag getters answer without that.
         uint8_t out[100];
         return korb_encoder_get_id3v1_tag(enc, out, sizeof out);
     }},
    {"SettingAfterConfigure", KORB_ERR_CONFIGURED,
     [](korb_encoder* enc) {
         // Configuring closes the encoder's settings. The bitrate 192 is itself valid, as
         // RefusedSettingKeepsTheOldValue shows, so only the moment is wrong.
         configured(enc);
         return korb_encoder_set_bitrate(enc, 192);
     }},
    {"TagAfterSamples", KORB_ERR_STREAM_STARTED,
     [](korb_encoder* enc) {
         configured(enc);
         // A hundred samples are less than one frame of 1152, yet they begin the stream, and from
         // then on tags are refused.
         encode_silence(enc, 100);
         return korb_encoder_set_title(enc, "late");
     }},
    {"ConfigureAfterSamples", KORB_ERR_STREAM_STARTED,
     [](korb_encoder* enc) {
         configured(enc);
         // A second configure is tried after samples went in, which would otherwise change the
         // settled values in the middle of a stream.
         encode_silence(enc, 100);
         return korb_encoder_configure(enc);
     }},
    {"EncodeAfterFlush", KORB_ERR_FLUSHED,
     [](korb_encoder* enc) {
         // Without a call to korb_encoder_start_next_file the flushed encoder takes no more
         // samples.
         flushed(enc);
         return encode_silence(enc, 100);
     }},
    {"HeaderFrameBeforeFlush", KORB_ERR_NOT_FLUSHED,
     [](korb_encoder* enc) {
         configured(enc);
         // The samples fill more than three frames of 1152, so frames exist, but the header frame
         // is not given out until the flush.
         encode_silence(enc, 4096);
         return korb_encoder_get_header_frame(enc, nullptr, 0);
     }},
    {"ThreeChannels", KORB_ERR_INVALID_CHANNELS, [](korb_encoder* enc) { return korb_encoder_set_channels(enc, 3); }},
    {"InputRate", KORB_ERR_INVALID_INPUT_RATE, [](korb_encoder* enc) { return korb_encoder_set_input_rate(enc, 999); }},
    {"OutputRate", KORB_ERR_INVALID_OUTPUT_RATE,
     [](korb_encoder* enc) { return korb_encoder_set_output_rate(enc, 44000); }},
    {"Bitrate", KORB_ERR_INVALID_BITRATE, [](korb_encoder* enc) { return korb_encoder_set_bitrate(enc, 100); }},
    {"BitrateOfTheOtherVersion", KORB_ERR_INVALID_BITRATE,
     [](korb_encoder* enc) {
         // 320 kbit/s exists in MPEG 1 but not at 22050 Hz, where MPEG 2 Layer III ends at 160.
         // The error is expected from configure, where bitrate and output rate are judged
         // together.
         korb_encoder_set_output_rate(enc, 22050);
         korb_encoder_set_bitrate(enc, 320);
         return korb_encoder_configure(enc);
     }},
    {"VbrLimitsCrossed", KORB_ERR_INVALID_BITRATE,
     [](korb_encoder* enc) { return korb_encoder_set_vbr_limits(enc, 256, 128); }},
    {"RateControl", KORB_ERR_INVALID_RATE_CONTROL,
     [](korb_encoder* enc) { return korb_encoder_set_rate_control(enc, 1); }},
    {"VbrQuality", KORB_ERR_INVALID_VBR_QUALITY,
     [](korb_encoder* enc) { return korb_encoder_set_vbr_quality(enc, 10); }},
    {"Quality", KORB_ERR_INVALID_QUALITY, [](korb_encoder* enc) { return korb_encoder_set_quality(enc, 10); }},
    {"Mode", KORB_ERR_INVALID_MODE, [](korb_encoder* enc) { return korb_encoder_set_mode(enc, 5); }},
    {"Preset", KORB_ERR_INVALID_PRESET, [](korb_encoder* enc) { return korb_encoder_set_preset(enc, 1000); }},
    {"Lowpass", KORB_ERR_INVALID_FREQUENCY, [](korb_encoder* enc) { return korb_encoder_set_lowpass(enc, 50001); }},
    {"Highpass", KORB_ERR_INVALID_FREQUENCY, [](korb_encoder* enc) { return korb_encoder_set_highpass(enc, -1); }},
    {"Scale", KORB_ERR_INVALID_SCALE, [](korb_encoder* enc) { return korb_encoder_set_scale(enc, NAN); }},
    {"Switch", KORB_ERR_INVALID_SWITCH, [](korb_encoder* enc) { return korb_encoder_set_crc(enc, 2); }},
    {"Emphasis", KORB_ERR_INVALID_EMPHASIS, [](korb_encoder* enc) { return korb_encoder_set_emphasis(enc, 2); }},
    {"SampleCount", KORB_ERR_INVALID_SAMPLE_COUNT,
     [](korb_encoder* enc) {
         // Configured first, so that the negative count is refused and not the missing
         // configuration.
         configured(enc);
         return encode_silence(enc, -1);
     }},
    {"Utf8", KORB_ERR_INVALID_UTF8, [](korb_encoder* enc) { return korb_encoder_set_artist(enc, "caf\xe9"); }},
    {"TextTooLong", KORB_ERR_TEXT_TOO_LONG,
     [](korb_encoder* enc) { return korb_encoder_set_comment(enc, std::string(KORB_TAG_TEXT_MAX + 1, 'a').c_str()); }},
    {"Year", KORB_ERR_INVALID_YEAR, [](korb_encoder* enc) { return korb_encoder_set_year(enc, 0); }},
    {"TrackTotal", KORB_ERR_INVALID_TRACK, [](korb_encoder* enc) { return korb_encoder_set_track(enc, 5, 4); }},
    {"Genre", KORB_ERR_UNKNOWN_GENRE, [](korb_encoder* enc) { return korb_encoder_set_genre(enc, "Jaz"); }},
    {"Id3Versions", KORB_ERR_INVALID_ID3_VERSIONS,
     [](korb_encoder* enc) { return korb_encoder_set_id3_versions(enc, 4); }},
    {"HeaderFrameOff", KORB_ERR_NO_HEADER_FRAME,
     [](korb_encoder* enc) {
         // Made before flushed(), which configures the encoder and so closes this setting. The
         // stream then ends properly but has no header frame to hand out.
         korb_encoder_set_header_frame(enc, 0);
         flushed(enc);
         return korb_encoder_get_header_frame(enc, nullptr, 0);
     }},
    {"PresetOutOfRange", KORB_ERR_PRESET_OUT_OF_RANGE,
     [](korb_encoder* enc) { return korb_encoder_set_preset_name(enc, "cbr 400"); }},
    {"PresetName", KORB_ERR_INVALID_PRESET,
     [](korb_encoder* enc) { return korb_encoder_set_preset_name(enc, "fast 128"); }},
    {"AthType", KORB_ERR_INVALID_TUNING, [](korb_encoder* enc) { return korb_encoder_set_ath_type(enc, 6); }},
    {"ShortBlocks", KORB_ERR_INVALID_TUNING,
     [](korb_encoder* enc) { return korb_encoder_set_short_blocks(enc, 4); }},
    {"Interchannel", KORB_ERR_INVALID_TUNING,
     [](korb_encoder* enc) { return korb_encoder_set_interchannel_ratio(enc, 1.5f); }},
    {"MaskStep", KORB_ERR_INVALID_TUNING,
     [](korb_encoder* enc) { return korb_encoder_add_mask_step(enc, KORB_MASK_SFB21 + 1, 4); }},
    {"ReservoirSwitch", KORB_ERR_INVALID_SWITCH,
     [](korb_encoder* enc) { return korb_encoder_set_bit_reservoir(enc, 2); }},
    {"FreeFormatBitrate", KORB_ERR_INVALID_BITRATE,
     [](korb_encoder* enc) { return korb_encoder_set_free_format(enc, 641); }},
    {"ChannelOfTheScale", KORB_ERR_INVALID_CHANNELS,
     [](korb_encoder* enc) { return korb_encoder_set_channel_scale(enc, 2, 0.5f); }},
    {"ChannelScale", KORB_ERR_INVALID_SCALE,
     [](korb_encoder* enc) { return korb_encoder_set_channel_scale(enc, 1, 2e6f); }},
    {"TuningAfterConfigure", KORB_ERR_CONFIGURED,
     [](korb_encoder* enc) {
         // The tuning calls close with the configuration as the bitrate does. The value given is a
         // valid one, used in the program cases below.
         configured(enc);
         return korb_encoder_set_short_blocks(enc, KORB_SHORT_BLOCKS_NONE);
     }},
    {"KnownLength", KORB_ERR_INVALID_SAMPLE_COUNT,
     [](korb_encoder* enc) { return korb_encoder_set_sample_count(enc, -2); }},
    {"KnownLengthAfterSamples", KORB_ERR_STREAM_STARTED,
     [](korb_encoder* enc) {
         // Unlike the bitrate, the sample count is tested here against the start of the stream:
         // after configuring and 100 samples the code is the one for a started stream.
         configured(enc);
         encode_silence(enc, 100);
         return korb_encoder_set_sample_count(enc, 44100);
     }},
    {"Picture", KORB_ERR_INVALID_PICTURE,
     [](korb_encoder* enc) {
         // 106 bytes beginning with the signature of a GIF, so that the kind of the picture is at
         // fault and not an empty or tiny array.
         const std::string gif = "GIF89a" + std::string(100, 'x');
         return korb_encoder_set_front_cover(enc, reinterpret_cast<const uint8_t*>(gif.data()), gif.size());
     }},
    {"PictureTooLarge", KORB_ERR_PICTURE_TOO_LARGE,
     [](korb_encoder* enc) {
         // One byte over the limit.
         std::vector<uint8_t> jpeg(KORB_PICTURE_MAX + 1, 0);
         // The start of a JPEG, so that the size is the only reason for a refusal and the kind of
         // picture passes.
         jpeg[0] = 0xFF, jpeg[1] = 0xD8, jpeg[2] = 0xFF;
         return korb_encoder_set_front_cover(enc, jpeg.data(), jpeg.size());
     }},
    {"NextFileBeforeFlush", KORB_ERR_NOT_FLUSHED,
     [](korb_encoder* enc) {
         // The next file may start only after a flush has ended the one before, even though
         // samples have been coded.
         configured(enc);
         encode_silence(enc, 4096);
         return korb_encoder_start_next_file(enc);
     }},
    {"ContinuingWithAHeaderFrame", KORB_ERR_HEADER_FRAME_ON,
     [](korb_encoder* enc) {
         std::vector<uint8_t> out(200000);
         // The header frame is left at its default, which is on, and that is what the continuing
         // flush refuses.
         configured(enc);
         encode_silence(enc, 4096);
         return korb_encoder_flush_continuing(enc, out.data(), static_cast<int>(out.size()));
     }},
    {"EncodeAfterContinuingFlush", KORB_ERR_FLUSHED,
     [](korb_encoder* enc) {
         std::vector<uint8_t> out(200000);
         // Needed before configuring: with the header frame on, the continuing flush would be
         // refused as in the case above, and the encoder would not be in the flushed state this
         // case is about.
         korb_encoder_set_header_frame(enc, 0);
         configured(enc);
         encode_silence(enc, 4096);
         korb_encoder_flush_continuing(enc, out.data(), static_cast<int>(out.size()));
         // Even a flush that keeps samples for the next file ends this one: encoding goes on only
         // after korb_encoder_start_next_file.
         return encode_silence(enc, 100);
     }},
    {"GainBeforeFlush", KORB_ERR_NOT_FLUSHED,
     [](korb_encoder* enc) {
         // Turned on so that the missing flush is the reason for the error and not a gain that was
         // not asked for.
         korb_encoder_set_replay_gain(enc, 1);
         configured(enc);
         korb_replay_gain gain;
         return korb_encoder_get_track_gain(enc, &gain);
     }},
    {"NoReplayGain", KORB_ERR_NO_REPLAY_GAIN,
     [](korb_encoder* enc) {
         // Replay gain stays off, as it is by default, so after the flush there is no gain to
         // give.
         flushed(enc);
         korb_replay_gain gain;
         return korb_encoder_get_album_gain(enc, &gain);
     }},
    {"FileWithoutTheStream", KORB_ERR_FILE,
     [](korb_encoder* enc) {
         flushed(enc);
         // The file is open and writable but empty: it holds none of the encoder's bytes over
         // which a header frame could be written.
         FILE* file = std::tmpfile();
         const int result = korb_encoder_write_header_frame_to_file(enc, file);
         std::fclose(file);
         return result;
     }},
};

// The instantiation puts EveryError/ before this name, so the plain tests below that are also
// called CApiError form a suite of their own.
class CApiError : public testing::TestWithParam<ErrorCase> {};

// Compares the code, and then asks that its text begin with the name of the error. That a refused
// value leaves the older one in place is tested for the bitrate in RefusedSettingKeepsTheOldValue.
TEST_P(CApiError, IsNamedAndChangesNothing) {
    const ErrorCase& c = GetParam();
    Handle h;
    ASSERT_NE(h.enc, nullptr);
    const int result = c.call(h.enc);
    EXPECT_EQ(result, c.expected) << korb_strerror(result);
    const std::string text = korb_strerror(c.expected);
    // A backward search starting at position 0 can match only there, which makes this a test of
    // the prefix.
    EXPECT_EQ(text.rfind("KORB_ERR_", 0), 0u) << text;
}

INSTANTIATE_TEST_SUITE_P(EveryError, CApiError, testing::ValuesIn(error_cases),
                         [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// The errors of the encoder's own results, which no setting brings about.
TEST(CApiError, EncoderResultsHaveTheirNames) {
    // The encoder's own results are small negative numbers with other meanings than the public
    // codes, and error_of translates between the two. Five pairs are fixed here.
    EXPECT_EQ(c_api::error_of(-1), KORB_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(c_api::error_of(-2), KORB_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(c_api::error_of(-3), KORB_ERR_NOT_CONFIGURED);
    EXPECT_EQ(c_api::error_of(-4), KORB_ERR_PSY_MODEL);
    EXPECT_EQ(c_api::error_of(-9), KORB_ERR_INTERNAL);
    // Walks down from KORB_OK to KORB_ERR_LAST, so the codes must follow each other without a gap.
    // A code without its text would give "unknown korb_error code", which has no colon, and fail.
    for (int code = KORB_OK; code >= KORB_ERR_LAST; --code)
        EXPECT_NE(std::string(korb_strerror(code)).find(": "), std::string::npos) << code;
    // Positive results are byte counts elsewhere in the interface, so 1 is no error code and gets
    // the text for unknown ones.
    EXPECT_EQ(std::string(korb_strerror(1)), "unknown korb_error code");
}

// A refused setting keeps the value before it.
TEST(CApiError, RefusedSettingKeepsTheOldValue) {
    Handle h;
    // 192 differs from the default of 128, so the final check tells a kept value from one that
    // fell back to the default.
    ASSERT_EQ(korb_encoder_set_bitrate(h.enc, 192), KORB_OK);
    EXPECT_EQ(korb_encoder_set_bitrate(h.enc, 100), KORB_ERR_INVALID_BITRATE);
    // The getter answers only after configuring, so the value is read back through the settled
    // copy.
    ASSERT_EQ(korb_encoder_configure(h.enc), KORB_OK);
    EXPECT_EQ(korb_encoder_get_bitrate(h.enc), 192);
}

// ---- settled values ----

TEST(CApiConfigure, SettlesACopyAndLeavesTheSettingsAsGiven) {
    // No setting is made, so this fixes both the defaults and what the encoder makes of them. A
    // change of a default has to be carried over here.
    Handle h;
    ASSERT_EQ(korb_encoder_configure(h.enc), KORB_OK);
    EXPECT_EQ(korb_encoder_get_output_rate(h.enc), 44100);
    // The version is given times ten: 10 for MPEG 1, 20 for MPEG 2 and 25 for MPEG 2.5.
    EXPECT_EQ(korb_encoder_get_mpeg_version(h.enc), 10);
    EXPECT_EQ(korb_encoder_get_rate_control(h.enc), KORB_CBR);
    EXPECT_EQ(korb_encoder_get_bitrate(h.enc), 128);
    EXPECT_EQ(korb_encoder_get_mode(h.enc), KORB_JOINT_STEREO);
    EXPECT_EQ(korb_encoder_get_quality(h.enc), 5);
    EXPECT_EQ(korb_encoder_get_samples_per_frame(h.enc), 1152);
    EXPECT_EQ(korb_encoder_get_delay(h.enc), 576);
    // The padding depends on where the samples end, so it is still 0 here. After a flush the
    // stream tests compare it with the encoder's own figure.
    EXPECT_EQ(korb_encoder_get_padding(h.enc), 0);
    EXPECT_GT(korb_encoder_get_lowpass(h.enc), 15000);
    // The length of a 128 kbit/s frame at 44100 Hz: 144 * 128000 / 44100 = 417.96, cut to 417.
    EXPECT_EQ(korb_encoder_get_header_frame_size(h.enc), 417);

    // What the caller gave is as it was: the encoder's choices live in the copy.
    const EncoderFlags& given = h.enc->settings;
    // Read from the structure behind the handle, since the public getters give the settled values.
    // The -1, the 0 and the NotSet constants mark what the caller left open: quality is still -1
    // here while the getter above gave 5.
    EXPECT_EQ(given.quality_level, -1);
    EXPECT_EQ(given.channel_mode, NotSet);
    EXPECT_EQ(given.bitrate_kbps, 0);
    EXPECT_EQ(given.compression_target, 0.0f);
    EXPECT_EQ(given.lowpass_hz, 0);
    EXPECT_EQ(given.output_rate_hz, 0);
    EXPECT_EQ(given.short_block_mode, ShortBlocksNotSet);
}

// One output rate with the version, times ten, and the frame length that follow from it.
struct VersionCase {
    int output_rate;
    int expected_version;
    int samples_per_frame;
};

class CApiVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(CApiVersion, FollowsTheOutputRate) {
    Handle h;
    ASSERT_EQ(korb_encoder_set_output_rate(h.enc, GetParam().output_rate), KORB_OK);
    // Variable bitrate also lets one case list serve the three versions without choosing a bitrate
    // that each of them has.
    ASSERT_EQ(korb_encoder_set_rate_control(h.enc, KORB_VBR), KORB_OK);
    ASSERT_EQ(korb_encoder_configure(h.enc), KORB_OK);
    EXPECT_EQ(korb_encoder_get_mpeg_version(h.enc), GetParam().expected_version);
    EXPECT_EQ(korb_encoder_get_samples_per_frame(h.enc), GetParam().samples_per_frame);
    // With a variable bitrate there is no single figure, so the getter gives 0 and the limits
    // carry the information.
    EXPECT_EQ(korb_encoder_get_bitrate(h.enc), 0);
    EXPECT_GT(korb_encoder_get_vbr_max_bitrate(h.enc), korb_encoder_get_vbr_min_bitrate(h.enc));
}

// One rate from each version: 32000 is MPEG 1 with 1152 samples in a frame, 22050 is MPEG 2 and
// 8000 is MPEG 2.5, both with 576.
INSTANTIATE_TEST_SUITE_P(Rates, CApiVersion,
                         testing::Values(VersionCase{32000, 10, 1152}, VersionCase{22050, 20, 576},
                                         VersionCase{8000, 25, 576}));

// ---- the caller's arrays ----

enum class Layout { Interleaved, Planar };
// Crossed with the two layouts this gives the six variants of the test below. A type added here
// needs its branch in the switch there and a new count of streams.
enum class Type { Int16, Int32, Float };

// The number of input channels and the mode of the stream are separate, so that a stereo input can
// be coded as mono.
struct ArraysCase {
    const char* name;
    int channels;  // of the input
    int mode;
};

const ArraysCase array_cases[] = {
    {"Stereo", 2, KORB_STEREO},       {"JointStereo", 2, KORB_JOINT_STEREO},
    {"MonoFromStereo", 2, KORB_MONO}, {"DualChannel", 2, KORB_DUAL_CHANNEL},
    {"Mono", 1, KORB_MONO},
};

// Feeds the same samples as every type in every layout, each time checking
// that the arrays given are unchanged after every call; all six streams are
// the same.
class CApiInputArrays : public testing::TestWithParam<ArraysCase> {};

// Each variant is a complete encode with an encoder of its own, so that no buffered samples pass
// from one to the next and the streams can be compared whole.
TEST_P(CApiInputArrays, AreUnchangedAndGiveOneStream) {
    const ArraysCase& c = GetParam();
    // 6912 sample frames, the length of six MPEG frames, all handed over in a single call.
    const Pcm pcm = music_like(44100, c.channels, 1152 * 6);
    const size_t n = pcm.frames();
    std::vector<std::vector<uint8_t>> streams;
    for (Type type : {Type::Int16, Type::Int32, Type::Float}) {
        for (Layout layout : {Layout::Interleaved, Layout::Planar}) {
            Handle h;
            ASSERT_EQ(korb_encoder_set_channels(h.enc, c.channels), KORB_OK);
            ASSERT_EQ(korb_encoder_set_mode(h.enc, c.mode), KORB_OK);
            ASSERT_EQ(korb_encoder_set_quality(h.enc, 7), KORB_OK);
            ASSERT_EQ(korb_encoder_configure(h.enc), KORB_OK);
            // Every value a type holds: 16-bit values shifted, and floats
            // of 16-bit values, exact in either.
            std::vector<int16_t> i16[2];
            // Index 0 is the left or only channel and index 1 the right, which stays empty for
            // mono input.
            std::vector<int32_t> i32[2];
            std::vector<float> f32[2];
            for (int ch = 0; ch < c.channels; ++ch)
                for (size_t i = 0; i < n; ++i) {
                    const int16_t s = pcm.samples[i * c.channels + ch];
                    i16[ch].push_back(s);
                    // The 16-bit value is widened to int before the product, and even the lowest
                    // fits: -32768 * 65536 is -2147483648, the smallest 32-bit value.
                    i32[ch].push_back(s * 65536);
                    // Division by a power of two is exact in a float, which has 24 bits of
                    // precision: -32768 becomes -1.0 and 16384 becomes 0.5. Any rounding here
                    // would make the streams differ.
                    f32[ch].push_back(s / 32768.0f);
                }
            // Takes the pair of planes by reference, so one body serves the three sample types.
            // With one channel the result equals the first plane.
            auto interleave = [&](auto& planes) {
                // Indexing the array gives a reference type, which has to be stripped before a new
                // vector of that type can be made.
                std::remove_reference_t<decltype(planes[0])> all;
                for (size_t i = 0; i < n; ++i)
                    for (int ch = 0; ch < c.channels; ++ch) all.push_back(planes[ch][i]);
                return all;
            };
            auto i16_all = interleave(i16);
            auto i32_all = interleave(i32);
            auto f32_all = interleave(f32);
            // Copies taken before the encoder sees anything. For mono the right plane and its copy
            // are both empty and compare equal.
            const auto i16_kept = i16_all, i16_left = i16[0], i16_right = i16[1];
            const auto i32_kept = i32_all, i32_left = i32[0], i32_right = i32[1];
            const auto f32_kept = f32_all, f32_left = f32[0], f32_right = f32[1];

            // Sized for the whole input at once, because all samples go in with one call. The
            // flush uses the same buffer after its contents have been copied out.
            std::vector<uint8_t> out(korb_encoder_max_output_bytes(h.enc, static_cast<int>(n)));
            const int cap = static_cast<int>(out.size());
            const int count = static_cast<int>(n);
            const bool planar = layout == Layout::Planar;
            // Input of one channel has no right plane, and the planar calls are given a null
            // pointer for it.
            auto right_of = [&](auto& planes) { return c.channels == 2 ? planes[1].data() : nullptr; };
            int written = 0;
            // The count is in samples per channel for both layouts, so the same number goes to all
            // six calls.
            switch (type) {
                case Type::Int16:
                    written = planar ? korb_encode_int16_planar(h.enc, i16[0].data(), right_of(i16), count, out.data(), cap)
                                     : korb_encode_int16_interleaved(h.enc, i16_all.data(), count, out.data(), cap);
                    break;
                case Type::Int32:
                    written = planar ? korb_encode_int32_planar(h.enc, i32[0].data(), right_of(i32), count, out.data(), cap)
                                     : korb_encode_int32_interleaved(h.enc, i32_all.data(), count, out.data(), cap);
                    break;
                case Type::Float:
                    written = planar ? korb_encode_float_planar(h.enc, f32[0].data(), right_of(f32), count, out.data(), cap)
                                     : korb_encode_float_interleaved(h.enc, f32_all.data(), count, out.data(), cap);
                    break;
            }
            ASSERT_GE(written, 0) << korb_strerror(written);
            // Copied before the flush, which writes from the start of the same buffer.
            std::vector<uint8_t> mp3(out.begin(), out.begin() + written);
            written = korb_encoder_flush(h.enc, out.data(), cap);
            ASSERT_GE(written, 0) << korb_strerror(written);
            mp3.insert(mp3.end(), out.begin(), out.begin() + written);
            streams.push_back(mp3);

            // Compared after the flush, so a change made by either call would be seen. The arrays
            // of the types not used in this round are compared too.
            EXPECT_EQ(i16_all, i16_kept);
            EXPECT_EQ(i16[0], i16_left);
            EXPECT_EQ(i16[1], i16_right);
            EXPECT_EQ(i32_all, i32_kept);
            EXPECT_EQ(i32[0], i32_left);
            EXPECT_EQ(i32[1], i32_right);
            EXPECT_EQ(f32_all, f32_kept);
            EXPECT_EQ(f32[0], f32_left);
            EXPECT_EQ(f32[1], f32_right);
        }
    }
    // Three types times two layouts. Fatal, since the lines below read the first element.
    ASSERT_EQ(streams.size(), 6u);
    // The first stream, interleaved 16-bit, is the measure for the other five.
    for (size_t i = 1; i < streams.size(); ++i) EXPECT_EQ(streams[i], streams[0]) << "variant " << i;
    // Decoding one stream is enough, because the six have just been compared. It shows that they
    // are a readable stream and not merely equal to each other.
    const Decoded d = decode_mpg123(streams[0]);
    EXPECT_EQ(d.errors, 0);
    // The mode decides and not the input: stereo input coded as mono decodes to one channel.
    EXPECT_EQ(d.channels, c.mode == KORB_MONO ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(EveryChannelMode, CApiInputArrays, testing::ValuesIn(array_cases),
                         [](const testing::TestParamInfo<ArraysCase>& info) { return info.param.name; });

// ---- streams against the encoder's own entry points ----

// The bytes of a JPEG picture as far as the tags look at them.
std::vector<uint8_t> small_jpeg() {
    // Only the marker at the start is that of a JPEG and the rest is filler, so these bytes cannot
    // be decoded as a picture. Both sides of a comparison take their cover from here and so get
    // the same bytes.
    std::vector<uint8_t> bytes(2000, 0x55);
    bytes[0] = 0xFF, bytes[1] = 0xD8, bytes[2] = 0xFF, bytes[3] = 0xE0;
    return bytes;
}

// The same settings written twice, through the C interface and on the encoder's own flags. The two
// must be kept in step, or a difference in the table would look like a difference in the streams.
struct StreamCase {
    const char* name;
    std::function<void(korb_encoder*)> c_settings;
    std::function<void(EncoderFlags&)> settings;
};

const StreamCase stream_cases[] = {
    {"Cbr128", [](korb_encoder* e) { korb_encoder_set_bitrate(e, 128); },
     [](EncoderFlags& f) { set_bitrate_kbps(f, 128); }},
    {"Vbr2",
     [](korb_encoder* e) {
         // KORB_VBR corresponds to VbrSearch on the other side, and KORB_VBR_NEW is left to the
         // program cases.
         korb_encoder_set_rate_control(e, KORB_VBR);
         korb_encoder_set_vbr_quality(e, 2);
     },
     [](EncoderFlags& f) {
         set_vbr_mode(f, VbrSearch);
         set_vbr_quality(f, 2);
     }},
    {"PresetStandardWithTags",
     [](korb_encoder* e) {
         korb_encoder_set_preset(e, KORB_PRESET_STANDARD);
         // 38 characters, while the title field of an ID3v1 tag holds 30, so the full text fits
         // only in the version 2 tag.
         korb_encoder_set_title(e, "A title of more than thirty characters");
         korb_encoder_set_artist(e, "Ærtist");
         // The C interface takes numbers where the encoder's own functions take text: 1999 beside
         // "1999", and track 5 with a total of 0, meaning none given, beside "5".
         korb_encoder_set_year(e, 1999);
         korb_encoder_set_track(e, 5, 0);
         korb_encoder_set_genre(e, "jazz");
     },
     [](EncoderFlags& f) {
         // The plain number that KORB_PRESET_STANDARD has to match.
         apply_preset(f, 1001);
         id3_set_title(f, "A title of more than thirty characters");
         id3_set_artist(f, "Ærtist");
         id3_set_year(f, "1999");
         id3_set_track(f, "5");
         id3_set_genre(f, "jazz");
     }},
    {"AlbumArtistAndCover",
     [](korb_encoder* e) {
         korb_encoder_set_title(e, "Title");
         korb_encoder_set_album_artist(e, "Various");
         // The vector ends with this function while the tag is read later, so the case relies on
         // the encoder keeping its own copy of the picture.
         const std::vector<uint8_t> cover = small_jpeg();
         korb_encoder_set_front_cover(e, cover.data(), cover.size());
         korb_encoder_set_id3v2_padding(e, 1);
     },
     [](EncoderFlags& f) {
         id3_set_title(f, "Title");
         id3_set_album_artist(f, "Various");
         const std::vector<uint8_t> cover = small_jpeg();
         id3_set_picture(f, cover.data(), cover.size());
         id3_pad_v2(f);
     }},
    {"Abr96Mono22",
     [](korb_encoder* e) {
         // The input is 44100 Hz stereo, so this case also goes through the mixing to mono and the
         // change of rate to 22050.
         korb_encoder_set_rate_control(e, KORB_ABR);
         korb_encoder_set_abr_bitrate(e, 96);
         korb_encoder_set_mode(e, KORB_MONO);
         korb_encoder_set_output_rate(e, 22050);
         korb_encoder_set_comment(e, "short");
     },
     [](EncoderFlags& f) {
         set_vbr_mode(f, Abr);
         set_abr_kbps(f, 96);
         set_channel_mode(f, Mono);
         set_output_rate_hz(f, 22050);
         id3_set_comment(f, "short");
     }},
};

class CApiStream : public testing::TestWithParam<StreamCase> {};

// The file a client of the encoder's own entry points writes (its header
// frame written into the file) is the C interface's stream with the header
// frame placed, and the same again through the file convenience.
TEST_P(CApiStream, IsTheEncodersOwnWithTheHeaderFramePlaced) {
    const StreamCase& c = GetParam();
    // No case sets an input rate or channel count, so the samples have to fit the defaults of
    // 44100 Hz and two channels.
    const Pcm pcm = music_like(44100, 2, 44100);
    TempDir dir;
    const LibraryEncode reference = encode_to_file(dir / "reference.mp3", pcm, c.settings);
    // Keeps two empty or nearly empty results from passing as equal.
    ASSERT_GT(reference.mp3.size(), 1000u);

    Handle h;
    c.c_settings(h.enc);
    ASSERT_EQ(korb_encoder_configure(h.enc), KORB_OK);
    std::vector<uint8_t> mp3 = encode_pcm(h.enc, pcm);
    // The sizes agree before the header frame is placed, because its room is already reserved in
    // the stream. Fatal, as the steps below write into that room.
    ASSERT_EQ(mp3.size(), reference.mp3.size());
    // The first call gives the length and the second fills the buffer and must return the same
    // length.
    std::vector<uint8_t> v2(korb_encoder_get_id3v2_tag(h.enc, nullptr, 0));
    ASSERT_EQ(korb_encoder_get_id3v2_tag(h.enc, v2.data(), static_cast<int>(v2.size())), static_cast<int>(v2.size()));
    // The version 2 tag opens the stream, so its length is also the offset of the reserved header
    // frame.
    EXPECT_TRUE(std::equal(v2.begin(), v2.end(), mp3.begin()));
    // Kept because place_header_frame changes the stream, and the file part below has to start
    // from one whose header frame is still only reserved.
    const std::vector<uint8_t> reserved = mp3;
    ASSERT_NO_FATAL_FAILURE(place_header_frame(h.enc, mp3, v2.size()));
    EXPECT_EQ(mp3, reference.mp3);
    // Known only now that the flush has fixed where the last frame ends.
    EXPECT_EQ(korb_encoder_get_padding(h.enc), reference.padding_samples);

    const std::string path = dir / "c_api.mp3";
    write_file(path, reserved);
    // Opens for update without emptying the file. A mode beginning with w would throw away the
    // stream just written.
    FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(korb_encoder_write_header_frame_to_file(h.enc, file), KORB_OK);
    // Closed before the comparison, so that buffered bytes reach the file before it is read back.
    std::fclose(file);
    EXPECT_EQ(read_file(path), reference.mp3);
}

// Without the tags in the stream, the caller placing them (and the header
// frame) makes the same file.
TEST_P(CApiStream, WithTheTagsPlacedByTheCallerIsTheSame) {
    const StreamCase& c = GetParam();
    const Pcm pcm = music_like(44100, 2, 44100);
    TempDir dir;
    const LibraryEncode reference = encode_to_file(dir / "reference.mp3", pcm, c.settings);

    Handle h;
    c.c_settings(h.enc);
    // The stream then begins with the reserved header frame, which is why it is placed at offset 0
    // below and not after a tag.
    ASSERT_EQ(korb_encoder_set_tags_in_stream(h.enc, 0), KORB_OK);
    ASSERT_EQ(korb_encoder_configure(h.enc), KORB_OK);
    std::vector<uint8_t> stream = encode_pcm(h.enc, pcm);
    ASSERT_NO_FATAL_FAILURE(place_header_frame(h.enc, stream, 0));
    // The tags can still be fetched when the stream is finished, although setting them ended with
    // the first samples.
    std::vector<uint8_t> v2(korb_encoder_get_id3v2_tag(h.enc, nullptr, 0));
    korb_encoder_get_id3v2_tag(h.enc, v2.data(), static_cast<int>(v2.size()));
    std::vector<uint8_t> v1(korb_encoder_get_id3v1_tag(h.enc, nullptr, 0));
    korb_encoder_get_id3v1_tag(h.enc, v1.data(), static_cast<int>(v1.size()));
    // The order is fixed by the formats: version 2 tag first, then the stream, then the version 1
    // tag, which readers look for in the last 128 bytes. A length of 0 simply adds nothing.
    std::vector<uint8_t> file = v2;
    file.insert(file.end(), stream.begin(), stream.end());
    file.insert(file.end(), v1.begin(), v1.end());
    EXPECT_EQ(file, reference.mp3);
}

INSTANTIATE_TEST_SUITE_P(Settings, CApiStream, testing::ValuesIn(stream_cases),
                         [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

// Tags may come after the configuration, up to the first samples.
TEST(CApiTags, MayBeSetAfterConfiguring) {
    // Two encoders with the same tags, one given them before configuring and one after, must
    // produce the same bytes.
    Handle early, late;
    korb_encoder_set_title(early.enc, "Title");
    korb_encoder_set_track(early.enc, 3, 0);
    ASSERT_EQ(korb_encoder_configure(early.enc), KORB_OK);
    ASSERT_EQ(korb_encoder_configure(late.enc), KORB_OK);
    EXPECT_EQ(korb_encoder_set_title(late.enc, "Title"), KORB_OK);
    EXPECT_EQ(korb_encoder_set_track(late.enc, 3, 0), KORB_OK);
    const Pcm pcm = music_like(44100, 2, 11025);
    EXPECT_EQ(encode_pcm(late.enc, pcm), encode_pcm(early.enc, pcm));
}

// No samples begin no stream.
TEST(CApiTags, MayBeSetAfterEncodingNoSamples) {
    Handle h;
    ASSERT_EQ(korb_encoder_configure(h.enc), KORB_OK);
    // The call succeeds and writes 0 bytes. Compare the case TagAfterSamples, where 100 samples
    // are enough to close the tags.
    EXPECT_EQ(encode_silence(h.enc, 0), 0);
    EXPECT_EQ(korb_encoder_set_title(h.enc, "Title"), KORB_OK);
}

// A number of tracks goes into the version 2 tag, which it asks for.
TEST(CApiTags, TrackTotalAsksForTheVersion2Tag) {
    Handle h;
    // The version 1 tag has no place for a total, so the 12 can be kept only in the version 2 tag.
    // The encoder is not configured in this test.
    ASSERT_EQ(korb_encoder_set_track(h.enc, 5, 12), KORB_OK);
    std::vector<uint8_t> v2(korb_encoder_get_id3v2_tag(h.enc, nullptr, 0));
    // The header of an ID3v2 tag alone takes 10 bytes, so a larger size means that there is
    // something in it.
    ASSERT_GT(v2.size(), 10u);
    korb_encoder_get_id3v2_tag(h.enc, v2.data(), static_cast<int>(v2.size()));
    const std::string tag(v2.begin(), v2.end());
    const size_t frame = tag.find("TRCK");
    ASSERT_NE(frame, std::string::npos);
    // A version 2 frame starts with 4 bytes of name, 4 of size and 2 of flags, followed by one
    // byte for the text encoding, so the text begins at 4 + 4 + 2 + 1 = 11.
    EXPECT_EQ(tag.substr(frame + 11, 4), "5/12");
    std::vector<uint8_t> v1(128);
    ASSERT_EQ(korb_encoder_get_id3v1_tag(h.enc, v1.data(), 128), 128);
    // ID3v1.1 keeps the track number as a plain byte at position 126, just before the genre in the
    // last one.
    EXPECT_EQ(v1[126], 5);
}


// ---- files against the korb program's ----

// The program's options and the same settings through the C interface; the
// inputs are one file, or a nogap list of two, each file's stream a file of
// its own.
struct ProgramCase {
    const char* name;
    // One element for each argument, so "--preset cbr phone" takes three.
    std::vector<std::string> options;
    std::function<void(korb_encoder*)> c_settings;
    // Splits the music into two inputs and flushes the first in the continuing way, which requires
    // c_settings to turn the header frame off.
    bool nogap = false;
    // Also fetches the track gain after the flush and writes it into the file, for which
    // c_settings must turn replay gain on.
    bool replay_gain = false;
};

// The comparison is byte for byte, so c_settings must also state what an option implies. The units
// differ in places between the command line and the interface, as noted in the cases.
const ProgramCase program_cases[] = {
    {"PresetStandard", {"--preset", "standard"},
     [](korb_encoder* e) { korb_encoder_set_preset_name(e, "standard"); }},
    {"PresetCbrPhone", {"--preset", "cbr", "phone"},
     [](korb_encoder* e) { korb_encoder_set_preset_name(e, "cbr phone"); }},
    {"Tarvo", {"--tarvo"}, [](korb_encoder* e) { korb_encoder_set_preset_name(e, "tarvo"); }},
    {"Vbr2StrictMinimum", {"-V", "2", "-F", "-b", "96"},
     [](korb_encoder* e) {
         korb_encoder_set_rate_control(e, KORB_VBR);
         korb_encoder_set_vbr_quality(e, 2);
         korb_encoder_set_bitrate(e, 96);  // -b beside -V is also the minimum
         korb_encoder_set_vbr_limits(e, 96, 0);
         korb_encoder_set_vbr_strict_minimum(e, 1);
     }},
    {"FreeFormat", {"--freeformat", "-b", "200"}, [](korb_encoder* e) { korb_encoder_set_free_format(e, 200); }},
    {"NoReservoirNoShortBlocks",
     {"--nores", "--noshort", "-q", "2", "--athtype", "2", "--athlower", "3", "--scale-l", "0.8",
      "--lowpass-width", "1", "--highpass", "100", "--highpass-width", "0.05", "-X", "3", "--cwlimit", "12",
      "--notemp", "--interch", "0.25", "-m", "f"},
     [](korb_encoder* e) {
         korb_encoder_set_bit_reservoir(e, 0);
         // No option in the list names the frame padding. It stands here beside the reservoir, and
         // without it the settings would not match those of the option list.
         korb_encoder_set_frame_padding(e, KORB_PADDING_OFF);
         korb_encoder_set_short_blocks(e, KORB_SHORT_BLOCKS_NONE);
         korb_encoder_set_quality(e, 2);
         korb_encoder_set_ath_type(e, 2);
         korb_encoder_set_ath_lower(e, 3);
         korb_encoder_set_channel_scale(e, 0, 0.8f);
         // The option counts in kilohertz and the interface in hertz: a width of 1 becomes 1000,
         // and 0.05 for the highpass becomes 50. The highpass itself is written as 100 on both
         // sides.
         korb_encoder_set_lowpass_width(e, 1000);
         korb_encoder_set_highpass(e, 100);
         korb_encoder_set_highpass_width(e, 50);
         korb_encoder_set_noise_comparison(e, 3);
         // The same factor of a thousand: --cwlimit 12 is 12000 here.
         korb_encoder_set_tonality_limit(e, 12000);
         korb_encoder_set_temporal_masking(e, 0);
         korb_encoder_set_interchannel_ratio(e, 0.25f);
         // The single option "-m f" needs two calls, joint stereo as the mode and the forcing of
         // mid/side on top of it.
         korb_encoder_set_force_mid_side(e, 1);
         korb_encoder_set_mode(e, KORB_JOINT_STEREO);
     }},
    {"PsyTuneAllShort", {"--vbr-new", "--xtpsytune", "--xt-bass", "1.5", "--xt-sfb21", "-2", "--allshort"},
     [](korb_encoder* e) {
         korb_encoder_set_rate_control(e, KORB_VBR_NEW);
         // Seven calls stand for five options: none of the options names the strong noise shaping
         // or the noise comparison, which are stated here to match the program.
         korb_encoder_set_tuned_model(e, 1);
         korb_encoder_set_strong_noise_shaping(e, 1);
         korb_encoder_set_noise_comparison(e, 1);
         // Steps are quarters of the option's unit: 1.5 * 4 = 6 for the bass and -2 * 4 = -8 for
         // sfb21 below.
         korb_encoder_add_mask_step(e, KORB_MASK_BASS, 6);
         korb_encoder_add_mask_step(e, KORB_MASK_SFB21, -8);
         korb_encoder_set_short_blocks(e, KORB_SHORT_BLOCKS_ONLY);
     }},
    {"TagsAndCover", {"--ta", "Artist", "--tt", "Title", "--ti", "cover.jpg", "--pad-id3v2", "--space-id3v1"},
     [](korb_encoder* e) {
         korb_encoder_set_artist(e, "Artist");
         korb_encoder_set_title(e, "Title");
         // The same bytes that the test writes to cover.jpg for the program to read.
         const std::vector<uint8_t> cover = small_jpeg();
         korb_encoder_set_front_cover(e, cover.data(), cover.size());
         korb_encoder_set_id3v2_padding(e, 1);
         korb_encoder_set_id3v1_spaces(e, 1);
     }},
    {"ReplayGain", {"--replaygain", "--tt", "Title"},
     [](korb_encoder* e) {
         korb_encoder_set_replay_gain(e, 1);
         korb_encoder_set_title(e, "Title");
     },
     false, true},
    {"Nogap", {"-V", "4", "--nogap"},
     [](korb_encoder* e) {
         // No quality is set beside "-V 4", so this case also relies on 4 being the default
         // quality of the interface.
         korb_encoder_set_rate_control(e, KORB_VBR);
         korb_encoder_set_header_frame(e, 0);  // as the program turns it off for a nogap list
     },
     true},
};

class CApiProgram : public testing::TestWithParam<ProgramCase> {};

// Boundaries inside frames, so that the first file hands samples on.
TEST_P(CApiProgram, WritesTheProgramsFiles) {
    const ProgramCase& c = GetParam();
    TempDir dir;
    // Written for each case, though only the one with a cover reads it.
    write_file(dir / "cover.jpg", small_jpeg());
    const Pcm music = music_like(44100, 2, 44100 * 2);
    std::vector<Pcm> inputs;
    if (c.nogap) {
        // 30011 = 26 * 1152 + 59, so the cut falls 59 samples into a frame. In the interleaved
        // array it is at element 60022, which keeps left and right together.
        const size_t split = 30011;
        inputs.push_back({music.rate, music.channels, {music.samples.begin(), music.samples.begin() + split * 2}});
        inputs.push_back({music.rate, music.channels, {music.samples.begin() + split * 2, music.samples.end()}});
    } else {
        inputs.push_back(music);
    }
    std::vector<std::string> args = {"-S"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string name = "in" + std::to_string(i) + ".wav";
        write_wav(dir / name, inputs[i]);
        // Names without a directory, because the program is run inside the temporary one.
        args.push_back(name);
    }
    // A single input names its output. A nogap list does not, and the files compared below are
    // in0.mp3 and in1.mp3, named after the inputs.
    if (!c.nogap) args.push_back("in0.mp3");
    const RunResult korb = run_korb(args, dir.path);
    ASSERT_EQ(korb.status, 0) << korb.err;

    // One encoder serves the whole list, since the samples left over from the first file have to
    // reach the second.
    Handle h;
    c.c_settings(h.enc);
    ASSERT_EQ(korb_encoder_configure(h.enc), KORB_OK);
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            // Allowed only because the previous round ended in a flush.
            ASSERT_EQ(korb_encoder_start_next_file(h.enc), KORB_OK);
        }
        // All inputs but the last are flushed in the continuing way. A single input is also the
        // last and gets the final flush.
        std::vector<uint8_t> mp3 = encode_pcm(h.enc, inputs[i], 1152, i + 1 < inputs.size());
        const std::string path = dir / ("c_api" + std::to_string(i) + ".mp3");
        write_file(path, mp3);
        FILE* file = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        // The size is 0 when the header frame is off, as in the nogap case, and there is then
        // nothing to write over.
        if (korb_encoder_get_header_frame_size(h.enc) > 0) {
            EXPECT_EQ(korb_encoder_write_header_frame_to_file(h.enc, file), KORB_OK);
        }
        if (c.replay_gain) {
            korb_replay_gain gain;
            // The gain is available from the flush on, which encode_pcm has just made.
            ASSERT_EQ(korb_encoder_get_track_gain(h.enc, &gain), KORB_OK);
            EXPECT_TRUE(gain.track_known);
            EXPECT_EQ(korb_write_replay_gain_to_file(file, &gain), KORB_OK);
        }
        std::fclose(file);
        // Compared as a plain truth value, so that a difference gives a short message and not a
        // print of the contents.
        EXPECT_TRUE(read_file(path) == read_file(dir / ("in" + std::to_string(i) + ".mp3")))
            << "the files differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Options, CApiProgram, testing::ValuesIn(program_cases),
                         [](const testing::TestParamInfo<ProgramCase>& info) { return info.param.name; });

// After a final flush the next file is a stream of its own: a player takes
// the samples of that file alone, framed as a fresh encoder frames them.
TEST(CApiFiles, NextFileAfterAFinalFlushStartsAfresh) {
    const Pcm first = music_like(44100, 2, 30011), second = music_like(44100, 2, 20000, 7);
    // One encoder is used for both files and the other for the second file only, which makes it
    // the measure for a fresh start.
    Handle one, fresh;
    ASSERT_EQ(korb_encoder_configure(one.enc), KORB_OK);
    ASSERT_EQ(korb_encoder_configure(fresh.enc), KORB_OK);
    // Ends with the final flush, so no samples are held over. The bytes themselves are not needed.
    encode_pcm(one.enc, first);
    ASSERT_EQ(korb_encoder_start_next_file(one.enc), KORB_OK);
    // The new file opens the tags again, although this encoder has already taken samples. The
    // title also makes the two files differ in their bytes, so the comparison below is made on
    // decoded results.
    ASSERT_EQ(korb_encoder_set_title(one.enc, "Second"), KORB_OK);
    std::vector<uint8_t> again = encode_pcm(one.enc, second), alone = encode_pcm(fresh.enc, second);
    // The length of the title's tag is the offset of the header frame in this file. The fresh
    // encoder has no tags, so its frame lies at 0.
    const int tag = korb_encoder_get_id3v2_tag(one.enc, nullptr, 0);
    ASSERT_NO_FATAL_FAILURE(place_header_frame(one.enc, again, tag));
    ASSERT_NO_FATAL_FAILURE(place_header_frame(fresh.enc, alone, 0));
    EXPECT_EQ(korb_encoder_get_padding(one.enc), korb_encoder_get_padding(fresh.enc));
    const Decoded decoded = decode_mpg123_gapless(again), reference = decode_mpg123_gapless(alone);
    EXPECT_EQ(decoded.errors, 0);
    // Gapless decoding cuts off the delay and padding noted in the header frame, so exactly the
    // 20000 samples of the second file must remain. Samples left from the first would raise the
    // count.
    EXPECT_EQ(decoded.sample_frames(), second.frames());
    EXPECT_EQ(decoded.frames, reference.frames);
}

// The histogram counts every frame coded, the estimate follows the sample
// count, and the album gain covers both files.
TEST(CApiFiles, HistogramEstimateAndAlbumGain) {
    Handle h;
    korb_encoder_set_rate_control(h.enc, KORB_VBR);
    korb_encoder_set_replay_gain(h.enc, 1);
    // Required by the continuing flush of the first file.
    korb_encoder_set_header_frame(h.enc, 0);
    ASSERT_EQ(korb_encoder_set_sample_count(h.enc, 44100), KORB_OK);
    ASSERT_EQ(korb_encoder_configure(h.enc), KORB_OK);
    // 44100 / 1152 is 38.28, so the samples alone reach into a 39th frame. The expected 40 leaves
    // room beyond them.
    EXPECT_EQ(korb_encoder_get_estimated_frames(h.enc), 40);
    encode_pcm(h.enc, sine(44100, 2, 997, -20, 44100), 1152, true);
    // The modes are one flat array with four counters in a row for each bitrate, so bitrate i uses
    // the elements 4 * i to 4 * i + 3.
    int kbps[KORB_HISTOGRAM_BITRATES], frames[KORB_HISTOGRAM_BITRATES], modes[4 * KORB_HISTOGRAM_BITRATES],
        totals[4];
    ASSERT_EQ(korb_encoder_get_histogram(h.enc, kbps, frames, modes, totals), KORB_OK);
    int sum = 0, mode_sum = 0;
    for (int i = 0; i < KORB_HISTOGRAM_BITRATES; ++i) {
        sum += frames[i];
        // The histogram leaves out index 0, which stands for free format in MPEG, so its entry i
        // belongs to bitrate index i + 1. The 10 is the version, MPEG 1.
        EXPECT_EQ(kbps[i], korb_mpeg_bitrate(10, i + 1));
        mode_sum += modes[4 * i] + modes[4 * i + 1] + modes[4 * i + 2] + modes[4 * i + 3];
    }
    EXPECT_EQ(sum, korb_encoder_get_frames(h.enc));
    // The same frames added up in two ways, by bitrate and by mode. A frame missing from either
    // count breaks the equality.
    EXPECT_EQ(mode_sum, totals[0] + totals[1] + totals[2] + totals[3]);
    korb_replay_gain track;
    // Fetched before the next file starts, because the same call gives the gain of the second file
    // further down.
    ASSERT_EQ(korb_encoder_get_track_gain(h.enc, &track), KORB_OK);
    ASSERT_EQ(korb_encoder_start_next_file(h.enc), KORB_OK);
    encode_pcm(h.enc, sine(44100, 2, 997, -6, 44100));
    korb_replay_gain loud, album;
    ASSERT_EQ(korb_encoder_get_track_gain(h.enc, &loud), KORB_OK);
    ASSERT_EQ(korb_encoder_get_album_gain(h.enc, &album), KORB_OK);
    ASSERT_TRUE(track.track_known && loud.track_known && album.album_known);
    // The first tone is at -20 and the second at -6, so the quieter one needs the larger gain.
    EXPECT_GT(track.track_gain_db, loud.track_gain_db);
    // The loud file's blocks dominate the album's gated loudness.
    EXPECT_GE(album.album_gain_db, loud.track_gain_db - 0.01);
    EXPECT_LT(album.album_gain_db, track.track_gain_db);
    // A peak is not averaged: the album has the larger of the two, which comes from the louder
    // file.
    EXPECT_EQ(album.album_peak, loud.track_peak);
}

// The sink is called with a format and its arguments but no pointer of the caller's, so the text
// has to be reached through a global. It must point to a string whenever a message can arrive.
std::string* sink_text = nullptr;
void into_sink_text(const char* format, va_list args) {
    char line[512];
    // Cuts a message longer than 511 characters and still ends it with a zero, so a longer report
    // line would be compared incomplete.
    std::vsnprintf(line, sizeof line, format, args);
    *sink_text += line;
}

// The configuration report goes through the info sink.
TEST(CApiReport, GoesThroughTheInfoSink) {
    std::string text;
    sink_text = &text;
    Handle h;
    ASSERT_EQ(korb_encoder_set_message_sinks(h.enc, into_sink_text, nullptr, nullptr), KORB_OK);
    // Chosen for the warning it brings into the report, which is looked for below.
    korb_encoder_set_free_format(h.enc, 128);
    EXPECT_EQ(korb_encoder_print_configuration(h.enc, 0), KORB_ERR_NOT_CONFIGURED);
    ASSERT_EQ(korb_encoder_configure(h.enc), KORB_OK);
    ASSERT_EQ(korb_encoder_print_configuration(h.enc, 1), KORB_OK);
    // The string is local to this test, so the global must not keep its address after the test
    // returns.
    sink_text = nullptr;
    // The report has to begin with this line. The address is taken from the library, so the test
    // need not repeat it.
    EXPECT_EQ(text.rfind(std::string("KORB version 3.90.3 (") + korb_project_address() + ")\n", 0), 0u) << text;
    EXPECT_NE(text.find("Warning: many decoders cannot handle free format bitstreams\n"), std::string::npos);
    EXPECT_NE(text.find("\tusing short blocks: channel coupled\n"), std::string::npos) << text;
}

// A copy has the settings and tags of the encoder it was made from.
TEST(CApiClone, EncodesAsTheOriginal) {
    Handle h;
    korb_encoder_set_preset_name(h.enc, "extreme");
    korb_encoder_set_title(h.enc, "Title");
    Handle copy;
    // Every handle creates an encoder, so the one made for the copy is freed first. The handle
    // then owns the clone, and each of the two is freed once.
    korb_encoder_free(copy.enc);
    copy.enc = korb_encoder_clone(h.enc);
    ASSERT_NE(copy.enc, nullptr);
    // The clone was made before configuring, so the two are configured separately and must settle
    // on the same values.
    ASSERT_EQ(korb_encoder_configure(h.enc), KORB_OK);
    ASSERT_EQ(korb_encoder_configure(copy.enc), KORB_OK);
    const Pcm pcm = music_like(44100, 2, 22050);
    EXPECT_TRUE(encode_pcm(copy.enc, pcm) == encode_pcm(h.enc, pcm));
}

TEST(CApiText, PictureKindAndUtf8) {
    const std::vector<uint8_t> jpeg = small_jpeg();
    EXPECT_EQ(std::string(korb_picture_mime(jpeg.data(), jpeg.size())), "image/jpeg");
    // Skipping one byte moves the JPEG marker away from the start, and an unknown kind gives a
    // null pointer and not a default type.
    EXPECT_EQ(korb_picture_mime(jpeg.data() + 1, jpeg.size() - 1), nullptr);
    // The length is in bytes: three letters and a two-byte character make 5.
    EXPECT_EQ(korb_utf8_is_well_formed("caf\xc3\xa9", 5), 1);
    // The byte E9 alone opens a three-byte sequence whose other bytes are missing, as a Latin-1
    // text would have it.
    EXPECT_EQ(korb_utf8_is_well_formed("caf\xe9", 4), 0);
    int genres = 0;
    // A lambda without captures converts to the plain function pointer of a C interface, so the
    // counter travels through the user pointer.
    korb_list_genres([](int, const char*, void* user) { ++*static_cast<int*>(user); }, &genres);
    EXPECT_EQ(genres, 148);
}

}  // namespace
}  // namespace korb::test
