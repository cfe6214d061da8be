/*
 * Finds, for a whole frame, the smallest bitrate whose capacity holds the bits its granules take.
 * vbr_frame_loop first has vbr_bit_limits set a floor, a ceiling and the allowed noise for the
 * granules, then repeats passes: the runner codes them through code_granule, their lengths are
 * summed and a bitrate index is picked. If the sum does not fit, raise_vbr_pressure loosens the
 * limits and another pass starts from the same spectrum; if it fits, leftover bits are spent and
 * the reservoir is closed. Results gather in st.side_info, so each pass replaces the records of
 * the one before.
 */
#include "quantize/vbr_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/numeric.h"
#include "configuration/configuration.h"
#include "quantize/coding_state.h"
#include "quantize/frame_loop_steps.h"
#include "quantize/huffman_count.h"
#include "quantize/outer_loop.h"
#include "quantize/reservoir.h"
#include "quantize/vbr_direct.h"
#include "tables/stream_tables.h"

namespace korb {

namespace {

constexpr int LEAST_CHANNEL_BITS = 126;
// Upper bound of lowest_bits_estimate at 44100 Hz, scaled with the output rate: at 48000 Hz it is
// 48000 * 1820 / 44100 = 1980.
constexpr int ESTIMATE_CAP_AT_44100 = 1820;
constexpr int SEARCH_MARGIN = 32;        // bits between a tried target and the next bound
constexpr int SEARCH_WINDOW = 12;        // the search ends once the bounds are this close
constexpr int SEARCH_TOP_BAND_ROOM = 42;  // targets this close to the ceiling ignore the top band

// VbrSearch: the fewest bits between lowest and highest at which the outer loop
// leaves no band distorted; the best clean quantization found is kept.
void search_fewest_bits(const Configuration& cfg, CodingState& st, GranuleInfo& gi, const AllowedNoise& allowed,
                        const GranuleLines& xr, ScaleFactors& sf, GranuleLines& xr_pow34, QuantizedLines& ix, int ch,
                        int lowest, int highest) {
    // The tries overwrite st.measure_top_band, so the caller's value is kept here and put back
    // after the loop; otherwise later granules would inherit a 0. The ceiling meant in the loop is
    // the current max_bits, which falls with every clean try, so the top band drops out whenever
    // the remaining range is narrower than about 84 bits.
    const int top_band = st.measure_top_band;
    GranuleInfo best_gi;
    ScaleFactors best_sf;
    GranuleLines best_pow34;
    QuantizedLines best_ix;
    bool restore_ix = false;
    BitTargetSearch search = bit_target_search_start(lowest, highest);
    bool more;
    do {
        // Near the ceiling the top band, which amplification cannot fix, is not
        // measured, so that it alone does not make the result distorted.
        st.measure_top_band = search.target > search.max_bits - SEARCH_TOP_BAND_ROOM ? 0 : top_band;
        const bool clean = noise_shaping_loop(cfg, st, gi, allowed, xr, sf, xr_pow34, ix, ch, search.target) <= 0;
        // The next try may be distorted and overwrites all four records, so a clean one is copied
        // at once. Each clean try has a lower target than the last clean one, so the newest copy
        // is the one to keep.
        if (clean) {
            best_gi = gi;
            best_sf = sf;
            best_pow34 = xr_pow34;
            best_ix = ix;
        } else if (search.found) {
            // The next try starts from these records, hence they go back immediately, while the
            // lines are only output and are put back once after the loop. When no try was clean,
            // the result of the last one stands.
            gi = best_gi;
            sf = best_sf;
            xr_pow34 = best_pow34;
            restore_ix = true;
        }
        more = bit_target_search_next(search, clean, gi.part2_3_length);
    } while (more);
    st.measure_top_band = top_band;
    if (restore_ix) ix = best_ix;
}

// What the granules of one pass of the frame loop share.
struct GranulePass {
    // References into the locals and arguments of vbr_frame_loop; the record is built anew for
    // each pass and must not outlive it.
    const VbrFrameLimits& limits;
    const FrameSpectrum& xr;
    FrameQuantized& ix;
    FrameScalefactors& scalefactors;
    bool must_fit;
};

// The granule within its pass's limits; with must_fit, within its ceiling.
void code_granule(void* context, const Configuration& cfg, CodingState& st, int gr, int ch) {
    // The runner passes the context through untyped, so it must be the GranulePass that
    // vbr_frame_loop hands over.
    const GranulePass& pass = *static_cast<const GranulePass*>(context);
    GranuleInfo& gi = st.side_info.granules[gr][ch];
    ScaleFactors& sf = pass.scalefactors[gr][ch];
    QuantizedLines& ix = pass.ix[gr][ch];
    const GranuleLines& xr = pass.xr[gr][ch];
    const int lowest = pass.limits.floor_bits[gr][ch], highest = pass.limits.ceiling_bits[gr][ch];
    GranuleLines xr_pow34;
    // The initialization stands first in the test so that it runs even with a ceiling of 0. The
    // lines are cleared because they may still hold the result of an earlier pass.
    if (!granule_quant_init(cfg, st, gi, sf, xr, xr_pow34) || highest == 0) {
        ix.fill(0);
        return;
    }
    const AllowedNoise& allowed = pass.limits.allowed[gr][ch];
    if (cfg.vbr_mode == VbrDirect) {
        // After a failure the length in gi cannot be relied on; the marker takes its place in the
        // ceiling test below and in the frame's sum.
        if (direct_granule(cfg, st, xr, xr_pow34, ix, lowest, highest, sf, allowed, gr, ch) < 0)
            gi.part2_3_length = UNCODABLE_BITS;
    } else {
        search_fewest_bits(cfg, st, gi, allowed, xr, sf, xr_pow34, ix, ch, lowest, highest);
    }
    if (pass.must_fit && gi.part2_3_length > highest) {
        // The first attempt has changed gi, sf and xr_pow34, so the outer loop needs them set up
        // afresh.
        granule_quant_init(cfg, st, gi, sf, xr, xr_pow34);
        noise_shaping_loop(cfg, st, gi, allowed, xr, sf, xr_pow34, ix, ch, highest);
    }
}

}  // namespace

int lowest_bits_estimate(const Configuration& cfg, int bands_above_ath, double pe, int block_type, bool side_channel,
                         double ms_energy_ratio) {
    const int64_t p = round_even(pe);
    // A long block with 10 bands and a pe of 1000 gives 10 * 650 / 22 = 295 bits. A pe below 350
    // makes the estimate negative; vbr_bit_limits catches that by taking the maximum with its
    // least floor.
    int64_t estimate = bands_above_ath * (p - 350) / (block_type == Short ? 39 : 22);
    if (side_channel) {
        // With equal energies (ratio 0.5) x is 0 and the estimate stays; with a ratio of 0 x is
        // 0.33, and 295 bits become 295 * 0.67 / 1.33 = 149.
        const double x = (0.5 - ms_energy_ratio) * 0.33 * 2.0;
        estimate = round_even(static_cast<double>(estimate) * (1 - x) / (1 + x));
    }
    const int cap = cfg.output_rate_hz * ESTIMATE_CAP_AT_44100 / 44100;
    return static_cast<int>(std::min<int64_t>(estimate, cap));
}

int vbr_bit_limits(const Configuration& cfg, CodingState& st, const std::array<std::array<double, 2>, 2>& pe,
                   const std::array<double, 2>& ms_energy_ratio, FrameSpectrum& xr, const FramePsyRatio& ratio,
                   VbrFrameLimits& limits) {
    SideInfo& side = st.side_info;
    const int channels = cfg.coded_channels;

    // The reservoir is opened at the highest bitrate to learn the most this frame could use;
    // vbr_frame_loop opens it again once the real bitrate is known.
    const FrameBits top = frame_bits_at(cfg, cfg.vbr_max_index, st.frame_padded);
    const int top_capacity = reservoir_open_frame(cfg, st, side, top.mean_bits, top.frame_bits);
    // The capacity counts main data only: the side information is already out.
    const int granule_avg = top_capacity / cfg.granules_per_frame;
    limits.min_rate_channel_bits = frame_bits_at(cfg, cfg.vbr_min_index, st.frame_padded).mean_bits / channels;
    limits.silence_channel_bits = frame_bits_at(cfg, 1, st.frame_padded).mean_bits / channels;
    // Index 0 is no variable bitrate, so its entry stays 0.
    for (int i = 1; i <= cfg.vbr_max_index; ++i) limits.frame_capacity[i] = frame_capacity_at(cfg, st, i);

    int all_below_ath = 1;
    const int least = std::max(limits.min_rate_channel_bits, LEAST_CHANNEL_BITS);
    for (int gr = 0; gr < cfg.granules_per_frame; ++gr) {
        auto& ceiling = limits.ceiling_bits[gr];
        const int most = granule_bit_targets(cfg, st, pe[gr], side, ceiling, granule_avg, gr);
        if (st.mid_side_frame) {
            // The conversion is in place and must happen once per frame, before the allowed noise
            // is measured on the lines. This is why the limits are computed ahead of the retry
            // loop and not within it.
            mid_side_convert(xr[gr][0], xr[gr][1]);
            shift_side_bits(ceiling, ms_energy_ratio[gr], granule_avg, most);
        }
        for (int ch = 0; ch < channels; ++ch) {
            const GranuleInfo& gi = side.granules[gr][ch];
            st.mask_scale = masking_scale(cfg, pe[gr][ch], gi.block_type);
            // The side channel of a mid/side frame keeps the model's limits:
            // what the mid masks there it masks in both ears.
            const double noise_share = st.mid_side_frame && ch == 1 ? 0 : cfg.vbr_tuning->band_noise_share;
            const int bands =
                allowed_noise(cfg, st, xr[gr][ch], ratio[gr][ch], gi, limits.allowed[gr][ch], noise_share);
            limits.bands_above_ath[gr][ch] = bands;
            if (bands != 0) all_below_ath = 0;
            // A frame that no one can hear so far needs no more than the lowest
            // bitrate offers; any other granule may use what the minimum bitrate
            // carries anyway, also with the tuned model, whose pe gives no estimate.
            int& floor = limits.floor_bits[gr][ch];
            if (all_below_ath && !cfg.vbr_min_strict) {
                floor = limits.silence_channel_bits;
            } else if (cfg.use_tuned_model) {
                floor = least;
            } else {
                const bool side_channel = st.mid_side_frame && ch == 1;
                floor = std::max(least, lowest_bits_estimate(cfg, bands, pe[gr][ch], gi.block_type, side_channel,
                                                             ms_energy_ratio[gr]));
            }
        }
    }

    // The sum must be complete before any ceiling changes, since every ceiling is scaled by the
    // same ratio. With a capacity of 7680 and a sum of 9000, a ceiling of 3000 becomes 2560;
    // rounding down keeps the new sum within the capacity.
    int sum = 0;
    for (int gr = 0; gr < cfg.granules_per_frame; ++gr)
        for (int ch = 0; ch < channels; ++ch) sum += limits.ceiling_bits[gr][ch];
    const int capacity = limits.frame_capacity[cfg.vbr_max_index];
    for (int gr = 0; gr < cfg.granules_per_frame; ++gr)
        for (int ch = 0; ch < channels; ++ch) {
            int& ceiling = limits.ceiling_bits[gr][ch];
            if (sum > capacity) ceiling = static_cast<int>(static_cast<int64_t>(capacity) * ceiling / sum);
            // Keeps floor <= ceiling, which the bisection and raise_vbr_pressure build on.
            limits.floor_bits[gr][ch] = std::min(limits.floor_bits[gr][ch], ceiling);
        }
    limits.min_rate_channel_bits = least;
    return all_below_ath;
}

BitTargetSearch bit_target_search_start(int floor_bits, int ceiling_bits) {
    return {floor_bits, ceiling_bits, (floor_bits + ceiling_bits) / 2, false};
}

// A clean try lowers the upper bound from the bits really used, not from the target, which skips
// targets already known to be generous. From 200..1000 the first target is 600; if it is clean
// with 500 bits, the range becomes 200..468 and the target 334; if that is distorted, the range
// becomes 366..468 and the target 417. Bounds that cross give a negative width and end the search.
bool bit_target_search_next(BitTargetSearch& search, bool clean, int bits) {
    if (clean) {
        search.found = true;
        search.max_bits = bits - SEARCH_MARGIN;
    } else {
        search.min_bits = search.target + SEARCH_MARGIN;
    }
    search.target = (search.min_bits + search.max_bits) / 2;
    return search.max_bits - search.min_bits > SEARCH_WINDOW;
}

bool raise_vbr_pressure(const Configuration& cfg, const CodingState& st, VbrFrameLimits& limits) {
    bool lowered = false;
    for (int gr = 0; gr < cfg.granules_per_frame; ++gr)
        for (int ch = 0; ch < cfg.coded_channels; ++ch) {
            AllowedNoise& allowed = limits.allowed[gr][ch];
            if (st.side_info.granules[gr][ch].block_type == Short) {
                // Band 0 keeps its noise and the last short band (12) gains about 2.5 %. The
                // factors compound, as each call multiplies the values left by the call before.
                for (int b = 0; b < SHORT_BANDS; ++b)
                    for (double& a : allowed.short_bands[b]) a *= 1 + 0.029 * b * b / (13.0 * 13.0);
            } else {
                for (int b = 0; b < LONG_BANDS; ++b) allowed.long_bands[b] *= 1 + 0.029 * b * b / (22.0 * 22.0);
            }
            int& ceiling = limits.ceiling_bits[gr][ch];
            // A ceiling of 1000 goes to 900, then 810, and stops at its floor. Since the floor
            // never lies above the ceiling, this cannot raise it. Very small ceilings also stop
            // through rounding: 0.9 * 4 rounds back to 4.
            const int lower = std::max(limits.floor_bits[gr][ch], round_even(0.9 * ceiling));
            lowered = lowered || lower != ceiling;
            ceiling = lower;
        }
    return lowered;
}

void spend_frame_surplus(const Configuration& cfg, CodingState& st, const VbrFrameLimits& limits, int capacity,
                         int granule_mean_bits, int used_bits, const FrameSpectrum& xr, FrameQuantized& ix,
                         FrameScalefactors& scalefactors) {
    SideInfo& side = st.side_info;
    // Bounded by both what the reservoir cannot keep and what the chosen bitrate still holds, so
    // spending it cannot push the frame past its capacity.
    const int surplus =
        std::min(reservoir_overflow(cfg, st, granule_mean_bits, used_bits), std::max(0, capacity - used_bits));
    // Leaves out inaudible granules, those coded with no bits and those already at the largest
    // length the side information can state.
    auto takes_more = [&](int gr, int ch) {
        const int bits = side.granules[gr][ch].part2_3_length;
        return limits.bands_above_ath[gr][ch] != 0 && bits > 0 && bits < LARGEST_PART2_3_LENGTH;
    };
    int receivers = 0;
    for (int gr = 0; gr < cfg.granules_per_frame; ++gr)
        for (int ch = 0; ch < cfg.coded_channels; ++ch) receivers += takes_more(gr, ch);
    // With fewer bits than receivers the share would be 0. Otherwise the remainder stays unspent:
    // 100 bits for 3 receivers give 33 each.
    if (receivers == 0 || surplus < receivers) return;
    const int share = surplus / receivers;

    for (int gr = 0; gr < cfg.granules_per_frame; ++gr)
        for (int ch = 0; ch < cfg.coded_channels; ++ch) {
            if (!takes_more(gr, ch)) continue;
            GranuleInfo& gi = side.granules[gr][ch];
            ScaleFactors& sf = scalefactors[gr][ch];
            const GranuleInfo first_gi = gi;
            const ScaleFactors first_sf = sf;
            const QuantizedLines first_ix = ix[gr][ch];
            const int target = std::min(gi.part2_3_length + share, LARGEST_PART2_3_LENGTH);
            GranuleLines xr_pow34;
            granule_quant_init(cfg, st, gi, sf, xr[gr][ch], xr_pow34);
            noise_shaping_loop(cfg, st, gi, limits.allowed[gr][ch], xr[gr][ch], sf, xr_pow34, ix[gr][ch], ch, target);
            // Accepting only results within the target holds each growth to its share, so the
            // total the caller has checked against the capacity still fits without being summed
            // again.
            if (gi.part2_3_length > target || gi.part2_3_length <= first_gi.part2_3_length) {
                gi = first_gi;
                sf = first_sf;
                ix[gr][ch] = first_ix;
            }
        }
}

void vbr_frame_loop(const Configuration& cfg, CodingState& st, const std::array<std::array<double, 2>, 2>& pe,
                    const std::array<double, 2>& ms_energy_ratio, FrameSpectrum& xr, const FramePsyRatio& ratio,
                    FrameQuantized& ix, FrameScalefactors& scalefactors, const GranuleRunner& granules) {
    SideInfo& side = st.side_info;
    VbrFrameLimits limits;
    const int all_below_ath = vbr_bit_limits(cfg, st, pe, ms_energy_ratio, xr, ratio, limits);
    // Set once the ceilings cannot fall any more: granules above their
    // ceiling are then coded by the outer loop, which keeps within its target,
    // so that every frame ends up fitting the highest bitrate.
    bool must_fit = false;
    for (;;) {
        GranulePass pass{limits, xr, ix, scalefactors, must_fit};
        granules.run(cfg, st, code_granule, &pass);
        int total = 0;
        for (int gr = 0; gr < cfg.granules_per_frame; ++gr)
            for (int ch = 0; ch < cfg.coded_channels; ++ch) total += side.granules[gr][ch].part2_3_length;

        // The scan stops at vbr_max_index even if the total exceeds that capacity too; the
        // comparison with the opened reservoir below then decides whether another pass is needed.
        int index = all_below_ath && !cfg.vbr_min_strict ? 1 : cfg.vbr_min_index;
        while (index < cfg.vbr_max_index && limits.frame_capacity[index] < total) ++index;
        // Must be set before frame_bits, which takes the bitrate from st.
        st.bitrate_index = index;
        const FrameBits fb = frame_bits(cfg, st);
        const int capacity = reservoir_open_frame(cfg, st, side, fb.mean_bits, fb.frame_bits);
        if (total <= capacity) {
            spend_frame_surplus(cfg, st, limits, capacity, fb.mean_bits, total, xr, ix, scalefactors);
            // Finishing waits until the surplus is spent, because that step may still replace a
            // granule's quantization; the reservoir is closed last, once per frame.
            for (int gr = 0; gr < cfg.granules_per_frame; ++gr)
                for (int ch = 0; ch < cfg.coded_channels; ++ch)
                    finish_granule(cfg, st, gr, ch, xr, ix, scalefactors, fb.mean_bits);
            reservoir_close_frame(cfg, st, side, fb.mean_bits);
            return;
        }
        // Also called when must_fit is already set: the ceilings then stay put, but the allowed
        // noise goes on growing from pass to pass.
        must_fit = !raise_vbr_pressure(cfg, st, limits);
    }
}

}  // namespace korb
