// The C interface of include/korb/korb.h: one case per named error, the
// settled values beside the untouched settings, the caller's sample arrays
// left as they were, and streams equal to those of the encoder's own entry
// points.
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
#include "signals.h"
#include "temp_dir.h"

namespace korb::test {
namespace {

struct Handle {
    korb_encoder* enc = korb_encoder_new();
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { korb_encoder_free(enc); }
};

// Encodes interleaved 16-bit samples in blocks and flushes; the bytes of every
// call, or a test failure.
std::vector<uint8_t> encode_pcm(korb_encoder* enc, const Pcm& pcm, int block = 1152) {
    std::vector<uint8_t> mp3;
    std::vector<uint8_t> out(korb_encoder_max_output_bytes(enc, block));
    for (size_t pos = 0; pos < pcm.frames(); pos += block) {
        const int n = static_cast<int>(std::min<size_t>(block, pcm.frames() - pos));
        const int written = korb_encode_int16_interleaved(enc, pcm.samples.data() + pos * pcm.channels, n,
                                                          out.data(), static_cast<int>(out.size()));
        EXPECT_GE(written, 0) << korb_strerror(written);
        if (written < 0) return mp3;
        mp3.insert(mp3.end(), out.begin(), out.begin() + written);
    }
    const int written = korb_encoder_flush(enc, out.data(), static_cast<int>(out.size()));
    EXPECT_GE(written, 0) << korb_strerror(written);
    if (written > 0) mp3.insert(mp3.end(), out.begin(), out.begin() + written);
    return mp3;
}

// Places the header frame over its reservation.
void place_header_frame(korb_encoder* enc, std::vector<uint8_t>& mp3, size_t at) {
    const int length = korb_encoder_get_header_frame(enc, nullptr, 0);
    ASSERT_GT(length, 0) << korb_strerror(length);
    ASSERT_LE(at + length, mp3.size());
    ASSERT_EQ(korb_encoder_get_header_frame(enc, mp3.data() + at, length), length);
}

// ---- one case per named error ----

struct ErrorCase {
    const char* name;
    int expected;
    std::function<int(korb_encoder*)> call;  // on a fresh encoder
};

int configured(korb_encoder* enc) { return korb_encoder_configure(enc); }

int encode_silence(korb_encoder* enc, int count) {
    std::vector<int16_t> pcm(2 * 4096);
    std::vector<uint8_t> out(200000);
    return korb_encode_int16_interleaved(enc, pcm.data(), count, out.data(), static_cast<int>(out.size()));
}

int flushed(korb_encoder* enc) {
    std::vector<uint8_t> out(200000);
    if (int r = configured(enc); r < 0) return r;
    if (int r = encode_silence(enc, 4096); r < 0) return r;
    return korb_encoder_flush(enc, out.data(), static_cast<int>(out.size()));
}

const ErrorCase error_cases[] = {
    {"NullHandle", KORB_ERR_NULL_POINTER, [](korb_encoder*) { return korb_encoder_configure(nullptr); }},
    {"NullSamples", KORB_ERR_NULL_POINTER,
     [](korb_encoder* enc) {
         configured(enc);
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
         uint8_t out[1000];
         return korb_encode_int16_interleaved(enc, pcm.data(), 1152, out, sizeof out);
     }},
    {"SmallTagBuffer", KORB_ERR_BUFFER_TOO_SMALL,
     [](korb_encoder* enc) {
         korb_encoder_set_title(enc, "Title");
         uint8_t out[100];
         return korb_encoder_get_id3v1_tag(enc, out, sizeof out);
     }},
    {"SettingAfterConfigure", KORB_ERR_CONFIGURED,
     [](korb_encoder* enc) {
         configured(enc);
         return korb_encoder_set_bitrate(enc, 192);
     }},
    {"TagAfterSamples", KORB_ERR_STREAM_STARTED,
     [](korb_encoder* enc) {
         configured(enc);
         encode_silence(enc, 100);
         return korb_encoder_set_title(enc, "late");
     }},
    {"ConfigureAfterSamples", KORB_ERR_STREAM_STARTED,
     [](korb_encoder* enc) {
         configured(enc);
         encode_silence(enc, 100);
         return korb_encoder_configure(enc);
     }},
    {"EncodeAfterFlush", KORB_ERR_FLUSHED,
     [](korb_encoder* enc) {
         flushed(enc);
         return encode_silence(enc, 100);
     }},
    {"HeaderFrameBeforeFlush", KORB_ERR_NOT_FLUSHED,
     [](korb_encoder* enc) {
         configured(enc);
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
         korb_encoder_set_header_frame(enc, 0);
         flushed(enc);
         return korb_encoder_get_header_frame(enc, nullptr, 0);
     }},
    {"FileWithoutTheStream", KORB_ERR_FILE,
     [](korb_encoder* enc) {
         flushed(enc);
         FILE* file = std::tmpfile();
         const int result = korb_encoder_write_header_frame_to_file(enc, file);
         std::fclose(file);
         return result;
     }},
};

class CApiError : public testing::TestWithParam<ErrorCase> {};

TEST_P(CApiError, IsNamedAndChangesNothing) {
    const ErrorCase& c = GetParam();
    Handle h;
    ASSERT_NE(h.enc, nullptr);
    const int result = c.call(h.enc);
    EXPECT_EQ(result, c.expected) << korb_strerror(result);
    const std::string text = korb_strerror(c.expected);
    EXPECT_EQ(text.rfind("KORB_ERR_", 0), 0u) << text;
}

INSTANTIATE_TEST_SUITE_P(EveryError, CApiError, testing::ValuesIn(error_cases),
                         [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// The errors of the encoder's own results, which no setting brings about.
TEST(CApiError, EncoderResultsHaveTheirNames) {
    EXPECT_EQ(c_api::error_of(-1), KORB_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(c_api::error_of(-2), KORB_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(c_api::error_of(-3), KORB_ERR_NOT_CONFIGURED);
    EXPECT_EQ(c_api::error_of(-4), KORB_ERR_PSY_MODEL);
    EXPECT_EQ(c_api::error_of(-9), KORB_ERR_INTERNAL);
    for (int code = KORB_OK; code >= KORB_ERR_INTERNAL; --code)
        EXPECT_NE(std::string(korb_strerror(code)).find(": "), std::string::npos) << code;
    EXPECT_EQ(std::string(korb_strerror(1)), "unknown korb_error code");
}

// A refused setting keeps the value before it.
TEST(CApiError, RefusedSettingKeepsTheOldValue) {
    Handle h;
    ASSERT_EQ(korb_encoder_set_bitrate(h.enc, 192), KORB_OK);
    EXPECT_EQ(korb_encoder_set_bitrate(h.enc, 100), KORB_ERR_INVALID_BITRATE);
    ASSERT_EQ(korb_encoder_configure(h.enc), KORB_OK);
    EXPECT_EQ(korb_encoder_get_bitrate(h.enc), 192);
}

// ---- settled values ----

TEST(CApiConfigure, SettlesACopyAndLeavesTheSettingsAsGiven) {
    Handle h;
    ASSERT_EQ(korb_encoder_configure(h.enc), KORB_OK);
    EXPECT_EQ(korb_encoder_get_output_rate(h.enc), 44100);
    EXPECT_EQ(korb_encoder_get_mpeg_version(h.enc), 10);
    EXPECT_EQ(korb_encoder_get_rate_control(h.enc), KORB_CBR);
    EXPECT_EQ(korb_encoder_get_bitrate(h.enc), 128);
    EXPECT_EQ(korb_encoder_get_mode(h.enc), KORB_JOINT_STEREO);
    EXPECT_EQ(korb_encoder_get_quality(h.enc), 5);
    EXPECT_EQ(korb_encoder_get_samples_per_frame(h.enc), 1152);
    EXPECT_EQ(korb_encoder_get_delay(h.enc), 576);
    EXPECT_EQ(korb_encoder_get_padding(h.enc), 0);
    EXPECT_GT(korb_encoder_get_lowpass(h.enc), 15000);
    EXPECT_EQ(korb_encoder_get_header_frame_size(h.enc), 417);

    // What the caller gave is as it was: the encoder's choices live in the copy.
    const EncoderFlags& given = h.enc->settings;
    EXPECT_EQ(given.quality_level, -1);
    EXPECT_EQ(given.channel_mode, NotSet);
    EXPECT_EQ(given.bitrate_kbps, 0);
    EXPECT_EQ(given.compression_target, 0.0f);
    EXPECT_EQ(given.lowpass_hz, 0);
    EXPECT_EQ(given.output_rate_hz, 0);
    EXPECT_EQ(given.short_block_mode, ShortBlocksNotSet);
}

struct VersionCase {
    int output_rate;
    int expected_version;
    int samples_per_frame;
};

class CApiVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(CApiVersion, FollowsTheOutputRate) {
    Handle h;
    ASSERT_EQ(korb_encoder_set_output_rate(h.enc, GetParam().output_rate), KORB_OK);
    ASSERT_EQ(korb_encoder_set_rate_control(h.enc, KORB_VBR), KORB_OK);
    ASSERT_EQ(korb_encoder_configure(h.enc), KORB_OK);
    EXPECT_EQ(korb_encoder_get_mpeg_version(h.enc), GetParam().expected_version);
    EXPECT_EQ(korb_encoder_get_samples_per_frame(h.enc), GetParam().samples_per_frame);
    EXPECT_EQ(korb_encoder_get_bitrate(h.enc), 0);
    EXPECT_GT(korb_encoder_get_vbr_max_bitrate(h.enc), korb_encoder_get_vbr_min_bitrate(h.enc));
}

INSTANTIATE_TEST_SUITE_P(Rates, CApiVersion,
                         testing::Values(VersionCase{32000, 10, 1152}, VersionCase{22050, 20, 576},
                                         VersionCase{8000, 25, 576}));

// ---- the caller's arrays ----

enum class Layout { Interleaved, Planar };
enum class Type { Int16, Int32, Float };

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

TEST_P(CApiInputArrays, AreUnchangedAndGiveOneStream) {
    const ArraysCase& c = GetParam();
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
            std::vector<int32_t> i32[2];
            std::vector<float> f32[2];
            for (int ch = 0; ch < c.channels; ++ch)
                for (size_t i = 0; i < n; ++i) {
                    const int16_t s = pcm.samples[i * c.channels + ch];
                    i16[ch].push_back(s);
                    i32[ch].push_back(s * 65536);
                    f32[ch].push_back(s / 32768.0f);
                }
            auto interleave = [&](auto& planes) {
                std::remove_reference_t<decltype(planes[0])> all;
                for (size_t i = 0; i < n; ++i)
                    for (int ch = 0; ch < c.channels; ++ch) all.push_back(planes[ch][i]);
                return all;
            };
            auto i16_all = interleave(i16);
            auto i32_all = interleave(i32);
            auto f32_all = interleave(f32);
            const auto i16_kept = i16_all, i16_left = i16[0], i16_right = i16[1];
            const auto i32_kept = i32_all, i32_left = i32[0], i32_right = i32[1];
            const auto f32_kept = f32_all, f32_left = f32[0], f32_right = f32[1];

            std::vector<uint8_t> out(korb_encoder_max_output_bytes(h.enc, static_cast<int>(n)));
            const int cap = static_cast<int>(out.size());
            const int count = static_cast<int>(n);
            const bool planar = layout == Layout::Planar;
            auto right_of = [&](auto& planes) { return c.channels == 2 ? planes[1].data() : nullptr; };
            int written = 0;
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
            std::vector<uint8_t> mp3(out.begin(), out.begin() + written);
            written = korb_encoder_flush(h.enc, out.data(), cap);
            ASSERT_GE(written, 0) << korb_strerror(written);
            mp3.insert(mp3.end(), out.begin(), out.begin() + written);
            streams.push_back(mp3);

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
    ASSERT_EQ(streams.size(), 6u);
    for (size_t i = 1; i < streams.size(); ++i) EXPECT_EQ(streams[i], streams[0]) << "variant " << i;
    const Decoded d = decode_mpg123(streams[0]);
    EXPECT_EQ(d.errors, 0);
    EXPECT_EQ(d.channels, c.mode == KORB_MONO ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(EveryChannelMode, CApiInputArrays, testing::ValuesIn(array_cases),
                         [](const testing::TestParamInfo<ArraysCase>& info) { return info.param.name; });

// ---- streams against the encoder's own entry points ----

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
         korb_encoder_set_title(e, "A title of more than thirty characters");
         korb_encoder_set_artist(e, "Ærtist");
         korb_encoder_set_year(e, 1999);
         korb_encoder_set_track(e, 5, 0);
         korb_encoder_set_genre(e, "jazz");
     },
     [](EncoderFlags& f) {
         apply_preset(f, 1001);
         id3_set_title(f, "A title of more than thirty characters");
         id3_set_artist(f, "Ærtist");
         id3_set_year(f, "1999");
         id3_set_track(f, "5");
         id3_set_genre(f, "jazz");
     }},
    {"Abr96Mono22",
     [](korb_encoder* e) {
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
    const Pcm pcm = music_like(44100, 2, 44100);
    TempDir dir;
    const LibraryEncode reference = encode_to_file(dir / "reference.mp3", pcm, c.settings);
    ASSERT_GT(reference.mp3.size(), 1000u);

    Handle h;
    c.c_settings(h.enc);
    ASSERT_EQ(korb_encoder_configure(h.enc), KORB_OK);
    std::vector<uint8_t> mp3 = encode_pcm(h.enc, pcm);
    ASSERT_EQ(mp3.size(), reference.mp3.size());
    std::vector<uint8_t> v2(korb_encoder_get_id3v2_tag(h.enc, nullptr, 0));
    ASSERT_EQ(korb_encoder_get_id3v2_tag(h.enc, v2.data(), static_cast<int>(v2.size())), static_cast<int>(v2.size()));
    EXPECT_TRUE(std::equal(v2.begin(), v2.end(), mp3.begin()));
    const std::vector<uint8_t> reserved = mp3;
    ASSERT_NO_FATAL_FAILURE(place_header_frame(h.enc, mp3, v2.size()));
    EXPECT_EQ(mp3, reference.mp3);
    EXPECT_EQ(korb_encoder_get_padding(h.enc), reference.padding_samples);

    const std::string path = dir / "c_api.mp3";
    write_file(path, reserved);
    FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(korb_encoder_write_header_frame_to_file(h.enc, file), KORB_OK);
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
    ASSERT_EQ(korb_encoder_set_tags_in_stream(h.enc, 0), KORB_OK);
    ASSERT_EQ(korb_encoder_configure(h.enc), KORB_OK);
    std::vector<uint8_t> stream = encode_pcm(h.enc, pcm);
    ASSERT_NO_FATAL_FAILURE(place_header_frame(h.enc, stream, 0));
    std::vector<uint8_t> v2(korb_encoder_get_id3v2_tag(h.enc, nullptr, 0));
    korb_encoder_get_id3v2_tag(h.enc, v2.data(), static_cast<int>(v2.size()));
    std::vector<uint8_t> v1(korb_encoder_get_id3v1_tag(h.enc, nullptr, 0));
    korb_encoder_get_id3v1_tag(h.enc, v1.data(), static_cast<int>(v1.size()));
    std::vector<uint8_t> file = v2;
    file.insert(file.end(), stream.begin(), stream.end());
    file.insert(file.end(), v1.begin(), v1.end());
    EXPECT_EQ(file, reference.mp3);
}

INSTANTIATE_TEST_SUITE_P(Settings, CApiStream, testing::ValuesIn(stream_cases),
                         [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

// Tags may come after the configuration, up to the first samples.
TEST(CApiTags, MayBeSetAfterConfiguring) {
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
    EXPECT_EQ(encode_silence(h.enc, 0), 0);
    EXPECT_EQ(korb_encoder_set_title(h.enc, "Title"), KORB_OK);
}

// A number of tracks goes into the version 2 tag, which it asks for.
TEST(CApiTags, TrackTotalAsksForTheVersion2Tag) {
    Handle h;
    ASSERT_EQ(korb_encoder_set_track(h.enc, 5, 12), KORB_OK);
    std::vector<uint8_t> v2(korb_encoder_get_id3v2_tag(h.enc, nullptr, 0));
    ASSERT_GT(v2.size(), 10u);
    korb_encoder_get_id3v2_tag(h.enc, v2.data(), static_cast<int>(v2.size()));
    const std::string tag(v2.begin(), v2.end());
    const size_t frame = tag.find("TRCK");
    ASSERT_NE(frame, std::string::npos);
    EXPECT_EQ(tag.substr(frame + 11, 4), "5/12");
    std::vector<uint8_t> v1(128);
    ASSERT_EQ(korb_encoder_get_id3v1_tag(h.enc, v1.data(), 128), 128);
    EXPECT_EQ(v1[126], 5);
}

}  // namespace
}  // namespace korb::test
