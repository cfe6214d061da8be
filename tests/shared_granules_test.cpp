// The granules of a frame shared with the second thread: whichever thread
// codes a granule, and whatever gain search state it guessed to start from,
// the frame ends as the one granule-by-granule pass leaves it.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

#include "driver/second_thread.h"
#include "driver/shared_granules.h"
#include "quantize/granule_runner.h"
#include "state.h"

namespace korb {
namespace {

// A stand-in for a granule's coding whose result depends on the search
// state it starts from, and which leaves a step that a guess gets wrong.
struct Recorder {
    std::thread::id coding_thread;
    std::array<std::array<int, 2>, 2> runs{};  // how often each granule was coded
    bool second_thread_used = false;
};

void fake_granule(void* context, const Configuration&, CodingState& st, int gr, int ch) {
    Recorder& r = *static_cast<Recorder*>(context);
    ++r.runs[gr][ch];
    if (std::this_thread::get_id() != r.coding_thread) r.second_thread_used = true;
    // The first granule takes long, so that the other thread starts the
    // next one before it has finished.
    if (gr == 0 && ch == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    GranuleInfo& gi = st.side_info.granules[gr][ch];
    gi.part2_3_length = 1000 * st.search_step + st.search_last_gain[ch] + 10 * gr + ch;
    st.search_last_gain[ch] += 7 + ch;
    st.search_step = 4 + (gr + ch) % 2;
}

struct FrameResult {
    std::array<std::array<int, 2>, 2> lengths{};
    int step = 0;
    std::array<int, 2> gain{};
};

FrameResult code_frame_with(bool second_thread, Recorder& r) {
    EncoderFlags* f = encoder_new();
    set_input_channels(*f, 2);
    set_input_rate_hz(*f, 44100);
    set_vbr_mode(*f, VbrSearch);
    f->state->parallel_analysis = second_thread;
    EXPECT_EQ(derive_configuration(*f), 0);
    if (second_thread) {
        EXPECT_TRUE(second_thread_start(*f));
    }
    EncoderState& st = *f->state;
    st.coding.search_step = 2;
    st.coding.search_last_gain = {100, 120};
    r.coding_thread = std::this_thread::get_id();
    const GranuleRunner runner = second_thread ? shared_granules(*f) : sequential_granules();
    runner.run(st.config, st.coding, fake_granule, &r);
    FrameResult result;
    for (int gr = 0; gr < 2; ++gr)
        for (int ch = 0; ch < 2; ++ch) result.lengths[gr][ch] = st.coding.side_info.granules[gr][ch].part2_3_length;
    result.step = st.coding.search_step;
    result.gain = st.coding.search_last_gain;
    encoder_close(f);
    return result;
}

TEST(SharedGranules, EndAsTheGranuleByGranulePass) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor";
    Recorder alone, shared;
    const FrameResult expected = code_frame_with(false, alone);
    const FrameResult result = code_frame_with(true, shared);
    EXPECT_EQ(result.lengths, expected.lengths);
    EXPECT_EQ(result.step, expected.step);
    EXPECT_EQ(result.gain, expected.gain);
    // The first granule of the second channel started from a guessed step
    // (the first had not finished), and the guess was wrong: it was coded
    // again.
    EXPECT_TRUE(shared.second_thread_used);
    EXPECT_EQ(shared.runs[0][1], 2);
    EXPECT_EQ(alone.runs, (std::array<std::array<int, 2>, 2>{{{1, 1}, {1, 1}}}));
}

}  // namespace
}  // namespace korb
