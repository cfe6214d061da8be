/*
 * Codes a frame by quantizing its granules first and choosing the bitrate afterwards. The targets
 * are worked out for the whole frame in advance, and a first pass quantizes against them and adds
 * up the bits really spent. That total picks the bitrate index, which in turn gives the mean bits
 * the reservoir works with. Signs, stored scalefactors and reservoir bookings therefore wait for a
 * second pass over the same granules.
 */
#include "quantize/abr_loop.h"

#include <algorithm>
#include <cstdint>

#include "common/numeric.h"
#include "configuration/configuration.h"
#include "quantize/coding_state.h"
#include "quantize/frame_loop_steps.h"
#include "quantize/outer_loop.h"
#include "quantize/quantize.h"
#include "quantize/reservoir.h"
#include "tables/stream_tables.h"

namespace korb {

void abr_bit_targets(const Configuration& cfg, CodingState& st, const std::array<std::array<double, 2>, 2>& pe,
                     const std::array<double, 2>& ms_energy_ratio, AbrTargets& targets) {
    const int channels = cfg.coded_channels;
    targets.highest_capacity = frame_capacity_at(cfg, st, cfg.vbr_max_index);
    targets.silence_channel_bits = frame_bits_at(cfg, 1, st.frame_padded).mean_bits / channels;

    // Main-data bits of one granule at the average bitrate.
    const int64_t frame_bits_at_average = int64_t{cfg.abr_kbps} * 1000 * cfg.samples_per_frame / cfg.output_rate_hz;
    // At 128 kbps, 44100 Hz and 1152 samples the frame has 3343 bits; with 36 side bytes and two
    // granules, mean is (3343 - 288) / 2 = 1527 for both channels together.
    const int mean = static_cast<int>((frame_bits_at_average - 8 * cfg.side_info_bytes) / cfg.granules_per_frame);
    // Material that compresses easily (a high compression ratio) gets a little less.
    const double share = std::clamp((11.0 - cfg.compression_target) * 0.07 * 0.18181818181818182 + 0.93, 0.90, 1.00);

    int sum = 0;
    for (int gr = 0; gr < cfg.granules_per_frame; ++gr) {
        auto& bits = targets.bits[gr];
        for (int ch = 0; ch < channels; ++ch) {
            // The share is 0.93 at a compression target of 11 and reaches 1.00 at 5.5.
            bits[ch] = round_even(share * (mean / channels));
            if (pe[gr][ch] > 700) {
                // An entropy of 1050 adds 350 * 5/7 = 250 bits. A short block gets at least a
                // quarter of the mean, but only once it has passed the 700 mark.
                int add = round_even((pe[gr][ch] - 700) * 0.7142857142857143);
                if (st.side_info.granules[gr][ch].block_type == Short) add = std::max(add, mean / 4);
                bits[ch] += std::max(0, std::min(add, 3 * mean / 4));
            }
        }
        if (st.mid_side_frame) shift_side_bits(bits, ms_energy_ratio[gr], mean, LARGEST_PART2_3_LENGTH);
        for (int ch = 0; ch < channels; ++ch) {
            bits[ch] = std::min(bits[ch], LARGEST_PART2_3_LENGTH);
            sum += bits[ch];
        }
    }
    // Scaling rounds down, so the new sum cannot exceed the capacity: with 6000 available and 8000
    // asked, a target of 2000 becomes 1500.
    if (sum > targets.highest_capacity)
        for (int gr = 0; gr < cfg.granules_per_frame; ++gr)
            for (int ch = 0; ch < channels; ++ch)
                targets.bits[gr][ch] =
                    static_cast<int>(int64_t{targets.highest_capacity} * targets.bits[gr][ch] / sum);
}

void abr_frame_loop(const Configuration& cfg, CodingState& st, const std::array<std::array<double, 2>, 2>& pe,
                    const std::array<double, 2>& ms_energy_ratio, FrameSpectrum& xr, const FramePsyRatio& ratio,
                    FrameQuantized& ix, FrameScalefactors& scalefactors) {
    SideInfo& side = st.side_info;
    AbrTargets targets;
    abr_bit_targets(cfg, st, pe, ms_energy_ratio, targets);
    // Bits the highest bitrate holds beyond the targets: a silent channel's
    // target may grow by no more, so that the frame always fits.
    int spare = targets.highest_capacity;
    for (int gr = 0; gr < cfg.granules_per_frame; ++gr)
        for (int ch = 0; ch < cfg.coded_channels; ++ch) spare -= targets.bits[gr][ch];

    int total = 0;
    for (int gr = 0; gr < cfg.granules_per_frame; ++gr) {
        // Both channels change together, so this must precede the quantization of either one.
        if (st.mid_side_frame) mid_side_convert(xr[gr][0], xr[gr][1]);
        for (int ch = 0; ch < cfg.coded_channels; ++ch) {
            GranuleInfo& gi = side.granules[gr][ch];
            GranuleLines xr_pow34;
            // A channel with nothing to code adds nothing to total, yet the second pass still
            // finishes it.
            if (!granule_quant_init(cfg, st, gi, scalefactors[gr][ch], xr[gr][ch], xr_pow34)) {
                ix[gr][ch].fill(0);
                continue;
            }
            AllowedNoise allowed;
            int target = targets.bits[gr][ch];
            if (allowed_noise(cfg, st, xr[gr][ch], ratio[gr][ch], gi, allowed) == 0) {
                // Wholly below the threshold of hearing: the mean bits of the lowest bitrate.
                const int raise = std::min(targets.silence_channel_bits - target, std::max(spare, 0));
                // raise is negative when the target is above the silent amount: 1400 against 300
                // gives -1100, which cuts the target to 300 and leaves 1100 more bits for later
                // silent channels.
                spare -= raise;
                target += raise;
            }
            noise_shaping_loop(cfg, st, gi, allowed, xr[gr][ch], scalefactors[gr][ch], xr_pow34, ix[gr][ch], ch,
                               target);
            total += gi.part2_3_length;
        }
    }

    // The highest index is taken without a capacity test, since the targets were already held to
    // what it offers.
    int index = cfg.vbr_min_index;
    while (index < cfg.vbr_max_index && frame_capacity_at(cfg, st, index) < total) ++index;
    // Must be stored before frame_bits, which learns the chosen bitrate from st.
    st.bitrate_index = index;
    const FrameBits fb = frame_bits(cfg, st);
    reservoir_open_frame(cfg, st, side, fb.mean_bits, fb.frame_bits);
    for (int gr = 0; gr < cfg.granules_per_frame; ++gr)
        for (int ch = 0; ch < cfg.coded_channels; ++ch)
            finish_granule(cfg, st, gr, ch, xr, ix, scalefactors, fb.mean_bits);
    reservoir_close_frame(cfg, st, side, fb.mean_bits);
}

}  // namespace korb
