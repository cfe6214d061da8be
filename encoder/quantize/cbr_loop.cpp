#include "quantize/cbr_loop.h"

#include "quantize/frame_loop_steps.h"
#include "quantize/outer_loop.h"
#include "quantize/quantize.h"
#include "quantize/reservoir.h"
#include "state.h"
#include "tables/stream_tables.h"

namespace korb {

void cbr_frame_loop(EncoderFlags& flags, const std::array<std::array<double, 2>, 2>& pe,
                    const std::array<double, 2>& ms_energy_ratio, FrameSpectrum& xr, const FramePsyRatio& ratio,
                    FrameQuantized& ix, FrameScalefactors& scalefactors) {
    EncoderState& st = *flags.state;
    SideInfo& side = st.side_info;
    const FrameBits fb = frame_bits(flags);
    reservoir_open_frame(flags, side, fb.mean_bits, fb.frame_bits);

    for (int gr = 0; gr < st.config.granules_per_frame; ++gr) {
        std::array<int, 2> targets{};
        const int most = granule_bit_targets(flags, pe[gr], side, targets, fb.mean_bits, gr);
        if (st.mid_side_frame) {
            mid_side_convert(xr[gr][0], xr[gr][1]);
            shift_side_bits(targets, ms_energy_ratio[gr], fb.mean_bits, most);
        }
        for (int ch = 0; ch < st.config.coded_channels; ++ch) {
            GranuleInfo& gi = side.granules[gr][ch];
            GranuleLines xr_pow34;
            if (granule_quant_init(st, gi, scalefactors[gr][ch], xr[gr][ch], xr_pow34)) {
                // Without noise shaping the loop measures nothing.
                AllowedNoise allowed;
                if (st.config.shaping_mode != 0) allowed_noise(flags, xr[gr][ch], ratio[gr][ch], gi, allowed);
                noise_shaping_loop(flags, gi, allowed, xr[gr][ch], scalefactors[gr][ch], xr_pow34, ix[gr][ch], ch,
                                   targets[ch]);
            } else {
                ix[gr][ch].fill(0);  // nothing to code: the granule keeps its initial, empty form
            }
            finish_granule(flags, gr, ch, xr, ix, scalefactors, fb.mean_bits);
        }
    }
    reservoir_close_frame(st, side, fb.mean_bits);
}

}  // namespace korb
