// How a rate-control loop has the granules of one frame coded: one after the
// other on this thread, or, when the frame driver hands it one, by a runner
// that shares them with another thread. Every runner leaves the frame as
// the granule-by-granule pass does.
#pragma once

namespace korb {

struct CodingState;
struct Configuration;

// Codes granule gr of channel ch on the coding state st: its side
// information in st.side_info, and what the context holds. It
// starts from the gain search state that the granule before left (the
// state's search_step and search_last_gain[ch]) and leaves its own; it reads
// nothing else that another granule of the frame writes.
using GranuleCoder = void (*)(void* context, const Configuration& cfg, CodingState& st, int gr, int ch);

// Codes every granule and channel of the frame with code; `helper` is
// whatever a runner that shares the granules shares them with.
struct GranuleRunner {
    void (*code_all)(const GranuleRunner& runner, const Configuration& cfg, CodingState& st, GranuleCoder code,
                     void* context) = nullptr;
    void* helper = nullptr;
    void run(const Configuration& cfg, CodingState& st, GranuleCoder code, void* context) const {
        code_all(*this, cfg, st, code, context);
    }
};

// The runner that codes the granules one after the other, granule by
// granule and channel by channel, on this thread.
const GranuleRunner& sequential_granules();

}  // namespace korb
