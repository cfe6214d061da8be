// Running a psychoacoustic model over test signals granule by granule, as the
// frame driver does.
#pragma once
#include <cstdint>
#include <vector>

#include "analysis/psy_model.h"
#include "korb.h"

namespace korb::test {

using Signal = std::vector<float>;
using PsyModel = int (*)(const Configuration&, AnalysisState&, const float*, const float*, int, FramePsyRatio&,
                         FramePsyRatio&, PsyResult&);

// Samples the model reads for that many granules.
size_t length(int granules);
// A tone of period 48 samples (918.75 Hz at 44100 Hz), the same in every short block.
Signal tone(int granules, double amplitude);
// White noise from a fixed seed.
Signal noise(int granules, double amplitude, uint32_t seed);

// Normal -> Normal/Start, Start -> Short, Short -> Short/Stop, Stop -> Normal/Start.
bool valid_transition(int from, int to);

// What one call of the model returned, for the granule before the one it analysed.
struct Returned {
    PsyResult result;
    FramePsyRatio lr{}, ms{};
    int gr = 0;
    const PsyRatio& ratio(int c) const { return c < 2 ? lr[gr][c] : ms[gr][c - 2]; }
    double pe(int c) const { return c < 2 ? result.pe[c] : result.pe_ms[c - 2]; }
    int type(int c) const { return result.block_type[c]; }
};

// Analyses granule g, starting at sample 576 * g of the signals (right may be empty).
Returned call_model(PsyModel model, EncoderFlags& flags, const Signal& left, const Signal& right, int g);
// Analyses granules 0 .. granules - 1 in order.
std::vector<Returned> run_model(PsyModel model, EncoderFlags& flags, const Signal& left, const Signal& right,
                                int granules);

}  // namespace korb::test
