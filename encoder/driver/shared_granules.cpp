// Granules of a frame shared with the second thread, each coded again where
// it started from another gain search state than the pass in order leaves it.
#include "driver/shared_granules.h"

#include <array>

#include "configuration/configuration.h"
#include "driver/second_thread.h"
#include "quantize/coding_state.h"

namespace korb {

namespace {

// The step that a gain search which has settled leaves for the next one,
// and so the step a granule taken up before the one before it has finished
// starts from.
constexpr int SETTLED_SEARCH_STEP = 2;

// One granule's coding: the gain search state it started from and the one
// it left, and its side information.
struct GranuleRun {
    int in_step = 0, in_gain = 0;
    int out_step = 0, out_gain = 0;
    GranuleInfo gi;
};

struct FramePass {
    const Configuration* cfg = nullptr;
    GranuleCoder code = nullptr;
    void* context = nullptr;
    int channels = 1;
    int start_step = 0;
    std::array<int, 2> start_gain{};
    std::array<GranuleRun, MOST_SHARED_TASKS> runs;
    SharedTasks tasks;
};

void code_granule(const FramePass& pass, CodingState& st, int k, GranuleRun& run) {
    const int gr = k / pass.channels, ch = k % pass.channels;
    st.search_step = run.in_step;
    st.search_last_gain[ch] = run.in_gain;
    pass.code(pass.context, *pass.cfg, st, gr, ch);
    run.out_step = st.search_step;
    run.out_gain = st.search_last_gain[ch];
    run.gi = st.side_info.granules[gr][ch];
}

// Task k of the pass, granule k / channels of channel k % channels, on the
// coding state st: from the gain search state that the granule before left
// when it has finished, from the settled step when it has not. The granule
// before in the same channel has always finished.
void run_granule(void* context, CodingState& st, int k) {
    FramePass& pass = *static_cast<FramePass*>(context);
    GranuleRun& run = pass.runs[k];
    if (k == 0)
        run.in_step = pass.start_step;
    else if (pass.tasks.progress[k - 1].load(std::memory_order_acquire) == TaskDone)
        run.in_step = pass.runs[k - 1].out_step;
    else
        run.in_step = SETTLED_SEARCH_STEP;
    run.in_gain = k >= pass.channels ? pass.runs[k - pass.channels].out_gain : pass.start_gain[k % pass.channels];
    code_granule(pass, st, k, run);
}

// Shares the granules of the frame as tasks of the second thread, whose copy
// of the coding state starts each frame as the coding's own (all of them run
// here when it has no copy yet, or the frame is mono).
void code_shared(const GranuleRunner& runner, const Configuration& cfg, CodingState& st, GranuleCoder code,
                 void* context) {
    EncoderFlags& flags = *static_cast<EncoderFlags*>(runner.helper);
    FramePass pass;
    pass.cfg = &cfg;
    pass.code = code;
    pass.context = context;
    pass.channels = cfg.coded_channels;
    pass.start_step = st.search_step;
    pass.start_gain = st.search_last_gain;
    pass.tasks.count = cfg.granules_per_frame * cfg.coded_channels;
    pass.tasks.stride = cfg.coded_channels;
    pass.tasks.run = run_granule;
    pass.tasks.context = &pass;
    const auto start_granules = st.side_info.granules;

    // The granules of a mono frame follow one another: nothing to share, and
    // the second thread never gets a copy of the coding state.
    if (cfg.coded_channels == 2)
        if (CodingState* copy = second_thread_coding_copy(flags)) *copy = st;
    second_thread_run_tasks(flags, pass.tasks);

    // In order, each granule takes the search state the one before left; one
    // that started from another is coded again.
    int step = pass.start_step;
    std::array<int, 2> gain = pass.start_gain;
    for (int k = 0; k < pass.tasks.count; ++k) {
        GranuleRun& run = pass.runs[k];
        const int gr = k / pass.channels, ch = k % pass.channels;
        if (run.in_step != step || run.in_gain != gain[ch]) {
            st.side_info.granules[gr][ch] = start_granules[gr][ch];
            run.in_step = step;
            run.in_gain = gain[ch];
            code_granule(pass, st, k, run);
        }
        st.side_info.granules[gr][ch] = run.gi;
        step = run.out_step;
        gain[ch] = run.out_gain;
    }
    st.search_step = step;
    st.search_last_gain = gain;
}

}  // namespace

GranuleRunner shared_granules(EncoderFlags& flags) {
    return {code_shared, &flags};
}

}  // namespace korb
