// The encoder's internal state: one block per encoder, owned by EncoderFlags.
// It owns the settled configuration (derive_configuration), the records of
// the intake, the analysis, the coding, the bitstream's output and the tags,
// and the fields of the frame driver in the section below.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/analysis_state.h"
#include "bitstream/bit_buffer.h"
#include "common/messages.h"
#include "common/owned_block.h"
#include "configuration/configuration.h"
#include "driver/second_thread_owner.h"
#include "intake/intake_state.h"
#include "korb.h"
#include "quantize/coding_state.h"
#include "quantize/frame_records.h"
#include "tags/tag_state.h"

namespace korb {

constexpr uint32_t ENCODER_STATE_MAGIC = 0xFFF88E3Bu;

struct EncoderState {
    uint32_t magic = 0;  // ENCODER_STATE_MAGIC once configured
    Configuration config;    // set by derive_configuration, read-only after it
    AnalysisState analysis;  // the analysis' own (analysis/analysis_state.h)
    IntakeState intake;      // the intake's own (intake/intake_state.h)

    // --- frame driver ---
    // Whether the analysis may run on a second thread (second_thread.h),
    // and the thread once it runs.
    int parallel_analysis = 1;
    StageBlock<SecondThread, SecondThreadDeleter> second_thread;
    int driver_started = 0;  // the coding of the first frame has begun
    std::array<std::array<int, 5>, 16> bitrate_histogram{};

    CodingState coding;  // the coding's own (quantize/coding_state.h)

    StreamOutput output;  // what the bitstream writes into (bitstream/bit_buffer.h)

    TagState tags;  // the tags' own (tags/tag_state.h)
};

}  // namespace korb
