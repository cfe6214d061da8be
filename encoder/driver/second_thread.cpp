#include "driver/second_thread.h"

#include <sched.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <thread>

#include "driver/frame_driver.h"
#include "state.h"

namespace korb {

namespace {

// Frames in flight, each in a frame buffer of its own (EncoderState).
constexpr int SLOTS = FRAME_BUFFERS;

enum SlotState : int { Free, Queued, Analysed };

struct Slot {
    std::atomic<int> state{Free};  // each change announced (Changes)
    std::array<const float*, 2> samples{};  // the channel buffers of the frame
    FrameAnalysis analysis;
    AnalysisSteps steps;  // of the analysis under way
};

// What either thread may wait for (a frame queued or analysed, a task set
// shared, a task finished, the second thread leaving the tasks, the stop)
// is announced by counting up one word, on which a waiting thread sleeps.
// The standard library's wait spins a few rounds before it blocks in the
// kernel (a futex on Linux), and a notification costs no system call while
// nobody sleeps: the waiting thread leaves its processor to others instead
// of spinning on it.
struct Changes {
    std::atomic<uint32_t> count{0};

    // After the change has been made: wakes whoever waits for it.
    void announce() {
        count.fetch_add(1, std::memory_order_acq_rel);
        count.notify_all();
    }

    // The state of the count before a look at what was waited for.
    uint32_t seen() const { return count.load(std::memory_order_acquire); }

    // Sleeps until a change announced after `before` was seen; at once when
    // there has been one already, so that none is missed.
    void wait_after(uint32_t before) const { count.wait(before, std::memory_order_acquire); }

    // Waits until ready() holds.
    template <typename Ready>
    void wait_for(Ready ready) const {
        for (;;) {
            const uint32_t before = seen();
            if (ready()) return;
            wait_after(before);
        }
    }
};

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
// other work. A thread alone (no `changes`) never finds a task running.
int work_on(SharedTasks& tasks, CodingState& st, std::atomic<int>& open, int most, bool coding,
            Changes* changes, bool other_work = false) {
    int taken = 0;
    while (taken < most) {
        if (!coding && tasks.coding_waits.load()) break;
        const uint32_t before = changes ? changes->seen() : 0;
        const int k = take_task(tasks);
        if (k == NO_TASK) break;
        if (k == WAIT_FOR_TASK) {
            if (!coding && other_work) break;
            if (coding) tasks.coding_waits.store(true);
            // The running task ends on the other thread, which announces it.
            if (changes) changes->wait_after(before);
            continue;
        }
        if (coding) tasks.coding_waits.store(false);
        ++taken;
        open.fetch_sub(1);
        tasks.run(tasks.context, st, k);
        tasks.progress[k].store(TaskDone, std::memory_order_release);
        if (changes) changes->announce();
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
    Changes changes;  // of all of these, for the thread that waits
    std::thread worker;
    // Tasks the coding shares, how many of them are still open, and whether
    // this thread is looking at them.
    std::atomic<SharedTasks*> shared{nullptr};
    std::atomic<int> open_tasks{0};
    std::atomic<int> helping{0};
    std::atomic<unsigned> task_sets{0};  // how many sets have been shared
    std::unique_ptr<CodingState> coding;  // this thread's copy of the coding state, once made

    // Marks a slot, for the thread waiting for it.
    void set_state(Slot& slot, int state) {
        slot.state.store(state, std::memory_order_release);
        changes.announce();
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
            // Every look below comes after this: a change made since wakes a wait at once.
            const uint32_t before = changes.seen();
            if (stop.load(std::memory_order_acquire)) return;
            const bool frame_queued = slot.state.load(std::memory_order_acquire) == Queued;
            if (!frame_queued && open_tasks.load() == 0) {
                changes.wait_after(before);
                continue;
            }
            const bool behind = frame_queued && next_analyse <= next_code.load() + 1;
            const unsigned set = task_sets.load();
            if (open_tasks.load() > 0 && !(behind && served_set == set)) {
                // The coding takes the tasks back only once this thread has left them.
                helping.fetch_add(1);
                int ran = 0;
                if (SharedTasks* tasks = shared.load())
                    ran = work_on(*tasks, *coding, open_tasks, behind ? 1 : MOST_SHARED_TASKS, false, &changes,
                                  frame_queued);
                helping.fetch_sub(1);
                // The coding waits for this once it has taken back the open tasks.
                if (open_tasks.load() == 0) changes.announce();
                if (ran > 0) {
                    served_set = set;
                    continue;
                }
                // Nothing to take now: the analysis goes on, or this thread
                // waits for the coding to finish a task or share the next frame.
                if (!frame_queued) {
                    changes.wait_after(before);
                    continue;
                }
            }
            if (!frame_queued) continue;
            if (!analyse_frame_step(*config, analysis, slot.samples[0], slot.samples[1], slot.analysis, slot.steps))
                continue;
            slot.steps = AnalysisSteps{};
            ++next_analyse;
            set_state(slot, Analysed);
        }
    }
};

void SecondThreadDeleter::operator()(SecondThread* thread) const {
    if (thread->worker.joinable()) {
        thread->stop.store(true, std::memory_order_release);
        thread->changes.announce();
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
    p.set_state(slot, Queued);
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
        work_on(tasks, flags.state->coding, alone, MOST_SHARED_TASKS, true, nullptr);
        return;
    }
    p->shared.store(&tasks);
    p->open_tasks.store(tasks.count);
    p->task_sets.fetch_add(1);
    p->changes.announce();
    work_on(tasks, flags.state->coding, p->open_tasks, MOST_SHARED_TASKS, true, &p->changes);
    // Every task is taken; those of the second thread have finished once it has left.
    p->shared.store(nullptr);
    p->open_tasks.store(0);
    p->changes.wait_for([p] { return p->helping.load() == 0; });
}

int second_thread_code_next(EncoderFlags& flags, uint8_t* out, int capacity) {
    SecondThread& p = *flags.state->second_thread;
    Slot& slot = p.slots[p.next_code % SLOTS];
    p.changes.wait_for([&slot] { return slot.state.load(std::memory_order_acquire) == Analysed; });
    const int result = code_frame(flags, slot.analysis, out, capacity);
    // Only this thread hands the slot out again.
    slot.state.store(Free, std::memory_order_relaxed);
    ++p.next_code;
    return result;
}

}  // namespace korb
