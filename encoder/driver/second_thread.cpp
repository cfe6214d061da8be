#include "driver/second_thread.h"

#include <sched.h>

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

#include "driver/frame_driver.h"
#include "state.h"

namespace korb {

namespace {

// Frames in flight, each in a frame buffer of its own (EncoderState).
constexpr int SLOTS = FRAME_BUFFERS;

enum SlotState : int { Free, Queued, Analysed };

struct Slot {
    std::atomic<int> state{Free};  // written under the second thread's mutex
    std::array<const float*, 2> samples{};  // the channel buffers of the frame
    FrameAnalysis analysis;
    AnalysisSteps steps;  // of the analysis under way
};

// A pause in a spin, which spares the other hyperthread of the core.
inline void pause_briefly() {
#if defined(__SSE2__)
    _mm_pause();
#endif
}

// Waits until ready() holds. The other thread usually gets there within a
// fraction of a frame, so a short spin first spares the sleep and the
// wake-up; after it, the condition variable (whose notifier changes the
// state under the mutex, so no wake-up is lost).
template <typename Ready>
void wait_for(std::mutex& mutex, std::condition_variable& cv, Ready ready) {
    for (int spin = 0; spin < 2000; ++spin) {
        if (ready()) return;
        pause_briefly();
    }
    std::unique_lock lock(mutex);
    cv.wait(lock, ready);
}

// The first open task whose predecessor has finished, now taken; NO_TASK
// when none is open, WAIT_FOR_TASK when the open ones wait for a running one.
constexpr int NO_TASK = -1, WAIT_FOR_TASK = -2;
int take_task(SharedTasks& tasks) {
    int found = NO_TASK;
    for (int k = 0; k < tasks.count; ++k) {
        if (tasks.progress[k].load(std::memory_order_acquire) != TaskOpen) continue;
        if (k >= tasks.stride && tasks.progress[k - tasks.stride].load(std::memory_order_acquire) != TaskDone) {
            found = WAIT_FOR_TASK;
            continue;
        }
        int open = TaskOpen;
        if (tasks.progress[k].compare_exchange_strong(open, TaskTaken, std::memory_order_acq_rel)) return k;
    }
    return found;
}

// Takes and runs up to `most` tasks on the coding state st, until none is
// open; returns how many it ran. When every open task waits for a running
// one, the coding (`coding`) waits and marks that it does: the second thread
// then leaves the next ready task to it, since taking it would keep the
// coding waiting once more. The second thread waits for no task when it has
// other work.
int work_on(SharedTasks& tasks, CodingState& st, std::atomic<int>& open, int most, bool coding,
            bool other_work = false) {
    int taken = 0;
    while (taken < most) {
        if (!coding && tasks.coding_waits.load()) break;
        const int k = take_task(tasks);
        if (k == NO_TASK) break;
        if (k == WAIT_FOR_TASK) {
            if (!coding && other_work) break;
            if (coding) tasks.coding_waits.store(true);
            pause_briefly();
            continue;
        }
        if (coding) tasks.coding_waits.store(false);
        ++taken;
        open.fetch_sub(1);
        tasks.run(tasks.context, st, k);
        tasks.progress[k].store(TaskDone, std::memory_order_release);
    }
    return taken;
}

}  // namespace

struct SecondThread {
    // The configuration (the encoder's, read-only while the thread runs) and
    // the analysis' own state, copied from the encoder's before the first frame.
    const Configuration* config = nullptr;
    AnalysisState analysis;
    std::array<Slot, SLOTS> slots;
    int next_submit = 0;              // the coding thread's
    std::atomic<int> next_code{0};    // the coding thread's; the analysis thread reads how far it is
    int next_analyse = 0;             // the analysis thread's
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable queued, analysed;
    std::thread worker;
    // Tasks the coding shares (written under the mutex), how many of them
    // are still open, and whether this thread is looking at them.
    std::atomic<SharedTasks*> shared{nullptr};
    std::atomic<int> open_tasks{0};
    std::atomic<int> helping{0};
    std::atomic<unsigned> task_sets{0};  // how many sets have been shared
    std::unique_ptr<CodingState> coding;  // this thread's copy of the coding state, once made

    // Marks a slot, for the thread waiting on cv.
    void set_state(Slot& slot, int state, std::condition_variable& cv) {
        {
            std::lock_guard lock(mutex);
            slot.state.store(state, std::memory_order_release);
        }
        cv.notify_one();
    }

    // The coding of the current frame waits for its shared tasks, and that of
    // the next frame for its analysis, which goes on step by step in between.
    // While the analysis is behind (the frame the coding takes next is not
    // analysed yet), this thread takes one task of each set, so that the set
    // runs on both threads, and then goes on with the analysis; the coding
    // runs the other tasks. Once ahead, it takes up every task it can that
    // the coding is not waiting for.
    void run() {
        unsigned served_set = 0;  // the last set this thread ran a task of
        for (;;) {
            Slot& slot = slots[next_analyse % SLOTS];
            wait_for(mutex, queued, [&] {
                return stop.load(std::memory_order_acquire) || slot.state.load(std::memory_order_acquire) == Queued ||
                       open_tasks.load() > 0;
            });
            if (stop.load(std::memory_order_acquire)) return;
            const bool frame_queued = slot.state.load(std::memory_order_acquire) == Queued;
            const bool behind = frame_queued && next_analyse <= next_code.load() + 1;
            const unsigned set = task_sets.load();
            if (open_tasks.load() > 0 && !(behind && served_set == set)) {
                // The coding takes the tasks back only once this thread has left them.
                helping.fetch_add(1);
                int ran = 0;
                if (SharedTasks* tasks = shared.load())
                    ran = work_on(*tasks, *coding, open_tasks, behind ? 1 : MOST_SHARED_TASKS, false, frame_queued);
                helping.fetch_sub(1);
                if (ran > 0) {
                    served_set = set;
                    continue;
                }
                // Nothing to take now: the analysis goes on, or this thread waits a moment.
                if (!frame_queued) {
                    pause_briefly();
                    continue;
                }
            }
            if (!frame_queued) continue;
            if (!analyse_frame_step(*config, analysis, slot.samples[0], slot.samples[1], slot.analysis, slot.steps))
                continue;
            slot.steps = AnalysisSteps{};
            ++next_analyse;
            set_state(slot, Analysed, analysed);
        }
    }
};

void SecondThreadDeleter::operator()(SecondThread* thread) const {
    if (thread->worker.joinable()) {
        {
            std::lock_guard lock(thread->mutex);
            thread->stop.store(true, std::memory_order_release);
        }
        thread->queued.notify_one();
        thread->worker.join();
    }
    delete thread;
}

// The processors this process may run on: a taskset, a container's limit or a
// batch system may allow fewer than the machine has, and on one of them a
// second thread only takes turns with the coding.
int allowed_processors() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return CPU_COUNT(&allowed);
    return static_cast<int>(std::thread::hardware_concurrency());
}

bool second_thread_possible(const EncoderFlags& flags) {
    const EncoderState& st = *flags.state;
    if (!st.parallel_analysis || allowed_processors() < 2) return false;
    return !(st.config.use_tuned_model && flags.vbr_mode == Cbr);
}

bool second_thread_start(EncoderFlags& flags) {
    EncoderState& st = *flags.state;
    if (st.driver_started || st.analysis.analysis_started || st.second_thread) return false;
    std::unique_ptr<SecondThread, SecondThreadDeleter> p(new (std::nothrow) SecondThread);
    if (!p) return false;
    p->config = &st.config;
    p->analysis = st.analysis;
    if (!p->analysis.ath || !p->analysis.psy_tuning) return false;
    try {
        p->worker = std::thread([raw = p.get()] { raw->run(); });
    } catch (...) {
        return false;
    }
    st.second_thread.reset(p.release());
    return true;
}

void second_thread_submit(EncoderFlags& flags, const float* left, const float* right) {
    SecondThread& p = *flags.state->second_thread;
    Slot& slot = p.slots[p.next_submit % SLOTS];
    // The slot was coded before: only the thread that submits frees it.
    slot.samples = {left, right};
    ++p.next_submit;
    p.set_state(slot, Queued, p.queued);
}

bool second_thread_pending(const EncoderFlags& flags) {
    const EncoderState& st = *flags.state;
    return st.second_thread && st.second_thread->next_code < st.second_thread->next_submit;
}

bool second_thread_full(const EncoderFlags& flags) {
    const EncoderState& st = *flags.state;
    return st.second_thread && st.second_thread->next_submit - st.second_thread->next_code >= SLOTS - 1;
}

CodingState* second_thread_coding_copy(EncoderFlags& flags) {
    SecondThread* p = flags.state->second_thread.get();
    if (!p) return nullptr;
    if (!p->coding) p->coding.reset(new (std::nothrow) CodingState(flags.state->coding));
    return p->coding.get();
}

void second_thread_run_tasks(EncoderFlags& flags, SharedTasks& tasks) {
    SecondThread* p = flags.state->second_thread.get();
    std::atomic<int> alone{0};
    if (!p || !p->coding) {
        work_on(tasks, flags.state->coding, alone, MOST_SHARED_TASKS, true);
        return;
    }
    {
        std::lock_guard lock(p->mutex);
        p->shared.store(&tasks);
        p->open_tasks.store(tasks.count);
        p->task_sets.fetch_add(1);
    }
    p->queued.notify_one();
    work_on(tasks, flags.state->coding, p->open_tasks, MOST_SHARED_TASKS, true);
    // Every task is taken; those of the second thread have finished once it has left.
    p->shared.store(nullptr);
    p->open_tasks.store(0);
    while (p->helping.load() != 0) pause_briefly();
}

int second_thread_code_next(EncoderFlags& flags, uint8_t* out, int capacity) {
    SecondThread& p = *flags.state->second_thread;
    Slot& slot = p.slots[p.next_code % SLOTS];
    wait_for(p.mutex, p.analysed, [&slot] { return slot.state.load(std::memory_order_acquire) == Analysed; });
    const int result = code_frame(flags, slot.analysis, out, capacity);
    // Only this thread hands the slot out again.
    slot.state.store(Free, std::memory_order_relaxed);
    ++p.next_code;
    return result;
}

}  // namespace korb
