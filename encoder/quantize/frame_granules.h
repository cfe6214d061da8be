// The granules of one frame coded with the result of coding them one after
// the other, granule by granule and channel by channel, on one thread: with
// the analysis on a second thread, that thread codes some of them while it
// has no frame to analyse.
#pragma once

namespace korb {

struct EncoderFlags;

// Codes granule gr of channel ch on the state of flags: its side
// information in flags.state->side_info, and what the context holds. It
// starts from the gain search state that the granule before left (the
// state's search_step and search_last_gain[ch]) and leaves its own; it reads
// nothing else that another granule of the frame writes.
using GranuleCoder = void (*)(void* context, EncoderFlags& flags, int gr, int ch);

void code_frame_granules(EncoderFlags& flags, GranuleCoder code, void* context);

}  // namespace korb
