#include "analysis_pipeline.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "frame_driver.h"
#include "state.h"

namespace korb {

namespace {

// Two frames in flight: one analysed while the one before is coded.
constexpr int SLOTS = 2;

enum SlotState : int { Free, Queued, Analysed };

struct Slot {
    std::atomic<int> state{Free};  // written under the pipeline's mutex
    std::array<std::array<float, FRAME_BUFFER_SAMPLES>, 2> samples{};
    FrameAnalysis analysis;
};

// Waits until ready() holds. The other thread usually gets there within a
// fraction of a frame, so a short spin first spares the sleep and the
// wake-up; after it, the condition variable (whose notifier changes the
// state under the mutex, so no wake-up is lost).
template <typename Ready>
void wait_for(std::mutex& mutex, std::condition_variable& cv, Ready ready) {
    for (int spin = 0; spin < 2000; ++spin) {
        if (ready()) return;
#if defined(__SSE2__)
        _mm_pause();
#endif
    }
    std::unique_lock lock(mutex);
    cv.wait(lock, ready);
}

}  // namespace

struct AnalysisPipeline {
    EncoderFlags analysis_flags;  // the settings, with the analysis' own state
    std::array<Slot, SLOTS> slots;
    int next_submit = 0, next_code = 0;  // the coding thread's
    int next_analyse = 0;                // the analysis thread's
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable queued, analysed;
    std::thread worker;

    // Marks a slot, for the thread waiting on cv.
    void set_state(Slot& slot, int state, std::condition_variable& cv) {
        {
            std::lock_guard lock(mutex);
            slot.state.store(state, std::memory_order_release);
        }
        cv.notify_one();
    }

    void run() {
        for (;;) {
            Slot& slot = slots[next_analyse % SLOTS];
            wait_for(mutex, queued, [&] {
                return stop.load(std::memory_order_acquire) || slot.state.load(std::memory_order_acquire) == Queued;
            });
            if (stop.load(std::memory_order_acquire)) return;
            analyse_frame(analysis_flags, slot.samples[0].data(), slot.samples[1].data(), slot.analysis);
            ++next_analyse;
            set_state(slot, Analysed, analysed);
        }
    }
};

void AnalysisPipelineDeleter::operator()(AnalysisPipeline* pipeline) const {
    if (pipeline->worker.joinable()) {
        {
            std::lock_guard lock(pipeline->mutex);
            pipeline->stop.store(true, std::memory_order_release);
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
    ++p.next_submit;
    p.set_state(slot, Queued, p.queued);
}

bool pipeline_pending(const EncoderFlags& flags) {
    const EncoderState& st = *flags.state;
    return st.pipeline && st.pipeline->next_code < st.pipeline->next_submit;
}

int pipeline_code_next(EncoderFlags& flags, uint8_t* out, int capacity) {
    AnalysisPipeline& p = *flags.state->pipeline;
    Slot& slot = p.slots[p.next_code % SLOTS];
    wait_for(p.mutex, p.analysed, [&slot] { return slot.state.load(std::memory_order_acquire) == Analysed; });
    const int result = code_frame(flags, slot.analysis, out, capacity);
    // Only this thread hands the slot out again.
    slot.state.store(Free, std::memory_order_relaxed);
    ++p.next_code;
    return result;
}

}  // namespace korb
