// The analysis of the next frame on a second thread while the current frame
// is coded. The analysis reads the encoder's configuration and works on an
// AnalysisState of its own, copied from the encoder's before the first frame,
// and hands each frame to the coding in a FrameAnalysis (frame_driver.h);
// since neither stage reads the other's state, the stream is the one a
// single thread makes. The coding of a frame
// then waits for the samples of the two after it, so the bytes of each frame
// come out two frames of input later, and the flushes code what is still
// waiting.
// Between frames the second thread also takes up work that the coding shares
// with it (SharedTasks), on a CodingState of its own.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "driver/second_thread_owner.h"

namespace korb {

struct CodingState;
struct EncoderFlags;

// Whether the frames of this configuration can be analysed ahead: there are
// two processors, the encoder allows it, and the analysis reads nothing the
// coding of the frame before writes (the tuned model at a constant bitrate
// follows the bit reservoir).
bool second_thread_possible(const EncoderFlags& flags);

// Starts the second thread with a copy of the analysis' state; only before
// the first frame. False (and the encoder stays on one thread) when it cannot start.
bool second_thread_start(EncoderFlags& flags);

// Hands the samples of the next frame (the channel buffers from offset 0)
// to the analysis, which reads them until the frame has been coded; till
// then they must stay as they are.
void second_thread_submit(EncoderFlags& flags, const float* left, const float* right);

// Whether a handed-over frame is still to be coded.
bool second_thread_pending(const EncoderFlags& flags);

// Whether the analysis is as far ahead as it may be: the frame handed over
// next takes the last free place, and the oldest must then be coded.
bool second_thread_full(const EncoderFlags& flags);

// Waits for the analysis of the oldest frame still to be coded and codes it:
// the result of code_frame.
int second_thread_code_next(EncoderFlags& flags, uint8_t* out, int capacity);

// Tasks that the coding of a frame shares with the second thread, which
// takes them up whenever it has no frame to analyse. Task k may start once
// task k - stride has finished; run(context, st, k) runs it on the coding
// state st: the coding's own, or the second thread's copy of it
// (second_thread_coding_copy).
constexpr int MOST_SHARED_TASKS = 4;
struct SharedTasks {
    int count = 0;
    int stride = 1;
    void (*run)(void* context, CodingState& st, int task) = nullptr;
    void* context = nullptr;
    std::array<std::atomic<int>, MOST_SHARED_TASKS> progress{};  // SharedTaskProgress
    std::atomic<bool> coding_waits{false};  // the coding waits for a task to become ready
};
enum SharedTaskProgress : int { TaskOpen, TaskTaken, TaskDone };

// The second thread's copy of the coding state, made on first use from the
// coding's own; null without a second thread. Whoever shares tasks brings
// it up to date with what they read.
CodingState* second_thread_coding_copy(EncoderFlags& flags);

// Runs every task and returns once all have finished: some of them on the
// second thread once it has its copy of the coding state, else all here.
void second_thread_run_tasks(EncoderFlags& flags, SharedTasks& tasks);

}  // namespace korb
