/*
 * Codes a frame whose bitrate is settled beforehand, so the reservoir opens before the first
 * granule and one pass is enough. Each granule draws its targets from the reservoir state, is
 * quantized, and is booked before the next granule asks for its own. Moving the booking out of the
 * loop would let later granules budget with outdated reservoir figures.
 */
#include "quantize/cbr_loop.h"

#include "configuration/configuration.h"
#include "quantize/coding_state.h"
#include "quantize/frame_loop_steps.h"
#include "quantize/outer_loop.h"
#include "quantize/quantize.h"
#include "quantize/reservoir.h"
#include "tables/stream_tables.h"

namespace korb {

void cbr_frame_loop(const Configuration& cfg, CodingState& st, const std::array<std::array<double, 2>, 2>& pe,
                    const std::array<double, 2>& ms_energy_ratio, FrameSpectrum& xr, const FramePsyRatio& ratio,
                    FrameQuantized& ix, FrameScalefactors& scalefactors) {
    SideInfo& side = st.side_info;
    const FrameBits fb = frame_bits(cfg, st);
    reservoir_open_frame(cfg, st, side, fb.mean_bits, fb.frame_bits);

    for (int gr = 0; gr < cfg.granules_per_frame; ++gr) {
        std::array<int, 2> targets{};
        const int most = granule_bit_targets(cfg, st, pe[gr], side, targets, fb.mean_bits, gr);
        if (st.mid_side_frame) {
            mid_side_convert(xr[gr][0], xr[gr][1]);
            // Needs both channels' targets, so it runs before the channel loop; most limits their
            // sum, not each one.
            shift_side_bits(targets, ms_energy_ratio[gr], fb.mean_bits, most);
        }
        for (int ch = 0; ch < cfg.coded_channels; ++ch) {
            GranuleInfo& gi = side.granules[gr][ch];
            GranuleLines xr_pow34;
            if (granule_quant_init(cfg, st, gi, scalefactors[gr][ch], xr[gr][ch], xr_pow34)) {
                // Without noise shaping the loop measures nothing.
                AllowedNoise allowed;
                if (cfg.shaping_mode != 0) allowed_noise(cfg, st, xr[gr][ch], ratio[gr][ch], gi, allowed);
                noise_shaping_loop(cfg, st, gi, allowed, xr[gr][ch], scalefactors[gr][ch], xr_pow34, ix[gr][ch], ch,
                                   targets[ch]);
            } else {
                ix[gr][ch].fill(0);  // nothing to code: the granule keeps its initial, empty form
            }
            // Runs for empty channels too, so that their scalefactors are stored and the reservoir
            // books every channel.
            finish_granule(cfg, st, gr, ch, xr, ix, scalefactors, fb.mean_bits);
        }
    }
    reservoir_close_frame(cfg, st, side, fb.mean_bits);
}

}  // namespace korb
