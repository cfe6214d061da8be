// The analysis on a second thread: the stream is the one a single thread
// makes, byte for byte, whatever the settings and the size of the blocks fed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "library_encode.h"
#include "state.h"

namespace korb {
namespace {

using test::encode_with_library;
using test::Pcm;

// Encodes the same signal with the analysis ahead switched off and on, and requires identical
// bytes. The table covers settings and block sizes on one input, a further test carries samples
// over from one input to the next, and the last chooses the threads through the public call.
// Whether a second thread really ran is read from the encoder's state before it is closed, because
// equal streams alone would also result if it had never started. That check needs a machine with
// two hardware threads; the comparison of streams does not.
struct PipelineCase {
    // Also becomes part of the test's name, so it has to be unique and made of letters, digits and
    // underscores.
    const char* name;
    int rate;
    int channels;
    std::function<void(EncoderFlags&)> settings;
    // Samples per call. 333 needs several calls for one frame of 1152, while 2000 at 44100 Hz
    // become about 1000 at 22050 Hz, more than one MPEG-2 frame of 576.
    int block = 1152;
    bool pipelined = true;  // whether the settings allow the analysis ahead
};

// GoogleTest finds this by argument type and prints the name when a case fails; without it the
// struct would be shown as raw bytes.
void PrintTo(const PipelineCase& c, std::ostream* os) { *os << c.name; }

class PipelinedStream : public testing::TestWithParam<PipelineCase> {};

// Encodes the case's signal with the analysis ahead allowed or not, and tells
// whether the encoder ran it on a second thread.
std::vector<uint8_t> encode(const PipelineCase& c, bool parallel, bool& used_thread) {
    // One second of signal, as the length in samples equals the rate.
    const Pcm pcm = test::music_like(c.rate, c.channels, c.rate);
    auto settings = [&](EncoderFlags& f) {
        c.settings(f);
        // Set after the case's own settings, so that none of them can override the choice under
        // test.
        f.state->parallel_analysis = parallel;
    };
    // Runs while the encoder still exists, which reading its state requires.
    auto finish = [&](EncoderFlags& f, const std::vector<uint8_t>&) { used_thread = f.state->second_thread != nullptr; };
    test::LibraryEncode r = encode_with_library(pcm, settings, c.block, finish);
    // A fatal assertion cannot be used in a function that returns a value, so the caller checks
    // the stream's size before it compares.
    EXPECT_EQ(r.configure_result, 0);
    return r.mp3;
}

TEST_P(PipelinedStream, IsTheSingleThreadStream) {
    const PipelineCase& c = GetParam();
    // The first flag starts at the opposite of what is expected, so the test fails if the callback
    // that fills it is never run.
    bool one_thread_used = true, two_threads_used = false;
    const std::vector<uint8_t> single = encode(c, false, one_thread_used);
    const std::vector<uint8_t> pipelined = encode(c, true, two_threads_used);
    EXPECT_FALSE(one_thread_used);
    // hardware_concurrency may also return 0 when the number is unknown; the use of the thread is
    // then left unchecked, but the streams are still compared.
    if (std::thread::hardware_concurrency() >= 2) {
        EXPECT_EQ(two_threads_used, c.pipelined);
    }
    // Two empty or cut-off streams would be equal too, so a minimum size comes first.
    ASSERT_GT(single.size(), 1000u);
    ASSERT_EQ(single.size(), pipelined.size());
    // The sizes are known to match by now, so one index serves both, and the first differing byte
    // is the one reported.
    for (size_t i = 0; i < single.size(); ++i) ASSERT_EQ(single[i], pipelined[i]) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, PipelinedStream,
    testing::Values(
        PipelineCase{"cbr_default", 44100, 2, [](EncoderFlags&) {}},
        PipelineCase{"cbr_small_blocks", 44100, 2, [](EncoderFlags&) {}, 333},
        PipelineCase{"quality_0", 44100, 2, [](EncoderFlags& f) { set_quality_level(f, 0); }},
        PipelineCase{"quality_9_mono", 44100, 1, [](EncoderFlags& f) { set_quality_level(f, 9); }},
        PipelineCase{"resampled_mpeg2", 44100, 2, [](EncoderFlags& f) { set_output_rate_hz(f, 22050); }, 2000},
        PipelineCase{"mono_22050", 22050, 2, [](EncoderFlags& f) { set_channel_mode(f, Mono); }},
        PipelineCase{"forced_short_blocks", 44100, 2,
                     [](EncoderFlags& f) { set_all_short_blocks(f, 1); }},
        PipelineCase{"vbr_rh", 44100, 2, [](EncoderFlags& f) { set_vbr_mode(f, VbrSearch); }},
        PipelineCase{"vbr_mtrh", 44100, 2, [](EncoderFlags& f) { set_vbr_mode(f, VbrDirect); }},
        PipelineCase{"abr", 44100, 2, [](EncoderFlags& f) { set_vbr_mode(f, Abr); }},
        PipelineCase{"preset_standard", 44100, 2, [](EncoderFlags& f) { apply_preset(f, 1001); }},
        PipelineCase{"preset_fast_standard", 44100, 2, [](EncoderFlags& f) { apply_preset(f, 1004); }},
        PipelineCase{"tuned_abr", 44100, 2,
                     [](EncoderFlags& f) {
                         set_tuned_model(f, 1);
                         set_vbr_mode(f, Abr);
                     }},
        // The tuned model follows the bit reservoir at a constant bitrate:
        // one thread.
        PipelineCase{"tuned_cbr", 44100, 2, [](EncoderFlags& f) { set_tuned_model(f, 1); }, 1152, false}),
    [](const testing::TestParamInfo<PipelineCase>& info) { return std::string(info.param.name); });

// Two inputs one after the other with the samples carried over (nogap): the
// frames still waiting at the end of the first belong to the first stream.
TEST(PipelinedStream, CarriedOverInputsMakeTheSingleThreadStreams) {
    // Makes both streams with one encoder that stays configured between the inputs, and reports
    // whether it used the second thread.
    auto encode_pair = [](bool parallel, bool& used_thread) {
        // Different seeds give the two parts different signals, so a frame that ended up in the
        // wrong stream would change the bytes.
        const Pcm first = test::music_like(44100, 2, 40000, 1), second = test::music_like(44100, 2, 30000, 2);
        EncoderFlags* f = encoder_new();
        set_input_channels(*f, 2);
        set_input_rate_hz(*f, 44100);
        // Has to be set before derive_configuration, the same order that the table's cases follow.
        f->state->parallel_analysis = parallel;
        EXPECT_EQ(derive_configuration(*f), 0);
        std::vector<uint8_t> streams[2];
        // Blocks of 1000 do not line up with frames of 1152, so a call can end in the middle of a
        // frame.
        std::vector<int32_t> left(1000), right(1000);
        std::vector<uint8_t> out(16384);
        for (int part = 0; part < 2; ++part) {
            const Pcm& pcm = part == 0 ? first : second;
            // Begins a new stream for each part, while the encoder and its configuration are kept.
            restart_bitstream(*f);
            for (size_t pos = 0; pos < pcm.frames(); pos += 1000) {
                const int n = static_cast<int>(std::min<size_t>(1000, pcm.frames() - pos));
                for (int i = 0; i < n; ++i) {
                    left[i] = pcm.samples[(pos + i) * 2] * 65536;
                    right[i] = pcm.samples[(pos + i) * 2 + 1] * 65536;
                }
                const int bytes = encode_samples_int32(*f, left.data(), right.data(), n, out.data(), 16384);
                EXPECT_GE(bytes, 0);
                // The check above does not stop the test, so a negative error code is cut to 0
                // here to keep the range valid.
                streams[part].insert(streams[part].end(), out.begin(), out.begin() + std::max(bytes, 0));
            }
            // The first part ends with the flush that lets the encoder go on, and only the second
            // with the final one. The bytes of either flush belong to the part just fed, which is
            // where waiting frames must appear.
            const int bytes = part == 0 ? flush_continuing(*f, out.data(), 16384) : flush_final(*f, out.data(), 16384);
            EXPECT_GE(bytes, 0);
            streams[part].insert(streams[part].end(), out.begin(), out.begin() + std::max(bytes, 0));
        }
        // Has to be read before encoder_close, which ends the use of the state.
        used_thread = f->state->second_thread != nullptr;
        encoder_close(f);
        return std::make_pair(streams[0], streams[1]);
    };
    bool one = true, two = false;
    const auto single = encode_pair(false, one);
    const auto pipelined = encode_pair(true, two);
    EXPECT_FALSE(one);
    if (std::thread::hardware_concurrency() >= 2) {
        EXPECT_TRUE(two);
    }
    EXPECT_GT(single.first.size(), 1000u);
    EXPECT_GT(single.second.size(), 1000u);
    EXPECT_TRUE(single.first == pipelined.first);
    EXPECT_TRUE(single.second == pipelined.second);
}

// set_thread_count: one thread keeps the analysis on the coding's thread,
// two allow the second thread; other counts are refused and change nothing.
TEST(ThreadCount, ChoosesOneThreadOrAllowsTheSecond) {
    const Pcm pcm = test::music_like(44100, 2, 44100);
    for (int count : {1, 2}) {
        bool used_thread = false;
        auto settings = [&](EncoderFlags& f) {
            // The other count is set first, so the last call has to change the setting and cannot
            // pass just because the default already matched.
            EXPECT_EQ(set_thread_count(f, count == 1 ? 2 : 1), 0);
            EXPECT_EQ(set_thread_count(f, 0), -1);
            EXPECT_EQ(set_thread_count(f, 3), -1);
            EXPECT_EQ(set_thread_count(f, count), 0);
        };
        auto finish = [&](EncoderFlags& f, const std::vector<uint8_t>&) { used_thread = f.state->second_thread != nullptr; };
        const test::LibraryEncode r = encode_with_library(pcm, settings, 1152, finish);
        EXPECT_EQ(r.configure_result, 0);
        // One thread can be checked on every machine, as no second one may appear. Two can be
        // checked only where the hardware offers them.
        if (count == 1 || std::thread::hardware_concurrency() >= 2) {
            EXPECT_EQ(used_thread, count == 2);
        }
    }
}

}  // namespace
}  // namespace korb
