#include "analysis_pipeline.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "frame_driver.h"
#include "state.h"

namespace korb {

namespace {

// Two frames in flight: one analysed while the one before is coded.
constexpr int SLOTS = 2;

enum class SlotState { Free, Queued, Analysed };

struct Slot {
    SlotState state = SlotState::Free;
    std::array<std::array<float, FRAME_BUFFER_SAMPLES>, 2> samples{};
    FrameAnalysis analysis;
};

}  // namespace

struct AnalysisPipeline {
    EncoderFlags analysis_flags;  // the settings, with the analysis' own state
    std::array<Slot, SLOTS> slots;
    int next_submit = 0, next_analyse = 0, next_code = 0;
    bool stop = false;
    std::mutex mutex;
    std::condition_variable queued, analysed;
    std::thread worker;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            queued.wait(lock, [this] { return stop || slots[next_analyse % SLOTS].state == SlotState::Queued; });
            if (stop) return;
            Slot& slot = slots[next_analyse % SLOTS];
            lock.unlock();
            analyse_frame(analysis_flags, slot.samples[0].data(), slot.samples[1].data(), slot.analysis);
            lock.lock();
            slot.state = SlotState::Analysed;
            ++next_analyse;
            analysed.notify_one();
        }
    }
};

void AnalysisPipelineDeleter::operator()(AnalysisPipeline* pipeline) const {
    if (pipeline->worker.joinable()) {
        {
            std::lock_guard lock(pipeline->mutex);
            pipeline->stop = true;
        }
        pipeline->queued.notify_one();
        pipeline->worker.join();
    }
    delete pipeline;
}

bool pipeline_possible(const EncoderFlags& flags) {
    const EncoderState& st = *flags.state;
    if (!st.parallel_analysis || std::thread::hardware_concurrency() < 2) return false;
    return !(st.use_tuned_model && flags.vbr_mode == Cbr);
}

bool pipeline_start(EncoderFlags& flags) {
    EncoderState& st = *flags.state;
    if (st.driver_started || st.analysis_started || st.pipeline) return false;
    std::unique_ptr<AnalysisPipeline, AnalysisPipelineDeleter> p(new (std::nothrow) AnalysisPipeline);
    if (!p) return false;
    std::unique_ptr<EncoderState, EncoderStateDeleter> copy(new (std::nothrow) EncoderState(st));
    if (!copy || !copy->ath || !copy->vbr_tuning || !copy->psy_tuning) return false;
    // The settings are plain values: moving the record (without its state)
    // copies them.
    auto own_state = std::move(flags.state);
    p->analysis_flags = std::move(flags);
    flags.state = std::move(own_state);
    p->analysis_flags.state = std::move(copy);
    p->analysis_flags.library_owned = 0;
    try {
        p->worker = std::thread([raw = p.get()] { raw->run(); });
    } catch (...) {
        return false;
    }
    st.pipeline.reset(p.release());
    return true;
}

void pipeline_submit(EncoderFlags& flags, const float* left, const float* right, int count) {
    AnalysisPipeline& p = *flags.state->pipeline;
    Slot& slot = p.slots[p.next_submit % SLOTS];
    // The slot was coded before: only the thread that submits frees it.
    const float* input[2] = {left, right};
    const int n = std::clamp(count, 0, FRAME_BUFFER_SAMPLES);
    for (int ch = 0; ch < flags.state->coded_channels; ++ch) std::copy_n(input[ch], n, slot.samples[ch].begin());
    {
        std::lock_guard lock(p.mutex);
        slot.state = SlotState::Queued;
        ++p.next_submit;
    }
    p.queued.notify_one();
}

bool pipeline_pending(const EncoderFlags& flags) {
    const EncoderState& st = *flags.state;
    return st.pipeline && st.pipeline->next_code < st.pipeline->next_submit;
}

int pipeline_code_next(EncoderFlags& flags, uint8_t* out, int capacity) {
    AnalysisPipeline& p = *flags.state->pipeline;
    Slot& slot = p.slots[p.next_code % SLOTS];
    {
        std::unique_lock lock(p.mutex);
        p.analysed.wait(lock, [&slot] { return slot.state == SlotState::Analysed; });
    }
    const int result = code_frame(flags, slot.analysis, out, capacity);
    {
        std::lock_guard lock(p.mutex);
        slot.state = SlotState::Free;
        ++p.next_code;
    }
    return result;
}

}  // namespace korb
