/*
 * Turns a granule's reservoir budget into channel targets, and closes a granule once its values
 * are fixed. Targets start from an even split, grow with perceptual entropy within the extra bits
 * on offer, and may then be moved from side to mid. Finishing feeds the final length back to the
 * reservoir, from which the next budget is drawn.
 */
#include "quantize/frame_loop_steps.h"

#include <algorithm>

#include "common/numeric.h"
#include "configuration/configuration.h"
#include "quantize/coding_state.h"
#include "quantize/huffman_count.h"
#include "quantize/reservoir.h"
#include "quantize/scalefactors.h"
#include "vector/vector_routines.h"

namespace korb {

int granule_bit_targets(const Configuration& cfg, const CodingState& st, const std::array<double, 2>& pe,
                        const SideInfo& side, std::array<int, 2>& targets, int granule_mean_bits, int gr) {
    int target, extra;
    reservoir_granule_budget(cfg, st, granule_mean_bits, target, extra);
    const int most = std::min(target + extra, LARGEST_PART2_3_LENGTH);

    std::array<int, 2> add{};
    int add_sum = 0;
    for (int ch = 0; ch < cfg.coded_channels; ++ch) {
        targets[ch] = std::min(LARGEST_PART2_3_LENGTH, target / cfg.coded_channels);
        if (cfg.use_tuned_model) {
            // Scales the target by pe / 700: 1000 bits at an entropy of 1050 ask for 500 more.
            // Below 700 the result is negative and the clamp that follows makes it zero.
            add[ch] = round_even(targets[ch] * pe[ch] * 0.0014285714285714286 - targets[ch]);
        } else {
            add[ch] = round_even((pe[ch] - 750) * 0.7142857142857143);
            if (side.granules[gr][ch].block_type == Short) add[ch] = std::max(add[ch], granule_mean_bits / 4);
        }
        add[ch] = std::max(0, std::min(add[ch], 3 * granule_mean_bits / 4));
        add[ch] = std::max(0, std::min(add[ch], LARGEST_PART2_3_LENGTH - targets[ch]));
        add_sum += add[ch];
    }
    // With 300 extra bits, requests of 400 and 200 shrink to 200 and 100.
    if (add_sum > extra)
        for (int ch = 0; ch < cfg.coded_channels; ++ch) add[ch] = extra * add[ch] / add_sum;
    for (int ch = 0; ch < cfg.coded_channels; ++ch) targets[ch] += add[ch];
    return most;
}

void shift_side_bits(std::array<int, 2>& targets, double ms_energy_ratio, int granule_mean_bits, int most) {
    int& t0 = targets[0];
    int& t1 = targets[1];
    const double f = std::clamp((0.5 - ms_energy_ratio) * 0.33 * 2.0, 0.0, 0.5);
    // With no side energy f is 0.33, so two targets of 1000 give a move of 330; from a ratio of
    // 0.5 up nothing moves.
    const int move = std::clamp(round_even(f * 0.5 * (t0 + t1)), 0, std::max(0, LARGEST_PART2_3_LENGTH - t0));
    if (t1 >= 125) {
        // The side channel keeps at least 125 bits.
        if (t1 - move > 125) {
            // A mid channel already at the granule mean gains nothing, but the side channel still
            // gives up its bits.
            if (t0 < granule_mean_bits) t0 += move;
            t1 -= move;
        } else {
            t0 += t1 - 125;
            t1 = 125;
        }
    }
    const int sum = t0 + t1;
    if (sum > most) {
        const int old0 = t0, old1 = t1;
        t0 = most * old0 / sum;
        t1 = most * old1 / sum;
    }
}

void finish_granule(const Configuration& cfg, CodingState& st, int gr, int ch, const FrameSpectrum& xr,
                    FrameQuantized& ix, FrameScalefactors& sf, int granule_mean_bits) {
    GranuleInfo& gi = st.side_info.granules[gr][ch];
    store_scalefactors(cfg, gr, ch, ix, st.side_info, sf);
    // Comes before the booking because it can shorten part2_3_length.
    if (cfg.huffman_search == 1) optimize_regions(cfg, gi, ix[gr][ch]);
    reservoir_book_granule(cfg, st, gi, granule_mean_bits);
    QuantizedLines& q = ix[gr][ch];
    const GranuleLines& lines = xr[gr][ch];
    // Signs come last: the Huffman pricing uses the values as table indices and needs plain
    // magnitudes.
    cfg.routines->copy_signs(lines.data(), GRANULE_LINES, q.data());
}

}  // namespace korb
