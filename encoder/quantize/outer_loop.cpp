/*
 * Chooses the quantization of one granule within a bit target by alternating two opposing steps:
 * raising the global gain until the Huffman bits fit, and amplifying the bands whose noise is too
 * high. noise_shaping_loop drives this. It starts from gain_search, then each round fits the gain,
 * measures the noise, keeps the result if it beats the best so far, and amplifies again.
 * Scalefactors, subblock gains and xr_pow34 have to move together, because the lines already carry
 * the amplification that the side information describes. When scalefactors grow too large to code,
 * the loop switches to a coarser scalefactor step or, for short blocks, moves amplification into
 * the subblock gain.
 */
#include "quantize/outer_loop.h"

#include <algorithm>
#include <cmath>

#include "configuration/configuration.h"
#include "quantize/coding_state.h"
#include "quantize/huffman_count.h"
#include "quantize/quant_tables.h"
#include "quantize/scalefactors.h"

namespace korb {

namespace {

void scale_lines(GranuleLines& xr_pow34, int begin, int end, double factor) {
    for (int i = begin; i < end; ++i) xr_pow34[i] *= factor;
}

// The highest measured band cannot be fixed by amplification.
bool top_band_distorted(const GranuleInfo& gi, const Distortion& d) {
    if (gi.block_type != Short) return d.long_bands[21] > 1.0;
    return d.short_bands[12][0] > 1.0 || d.short_bands[12][1] > 1.0 || d.short_bands[12][2] > 1.0;
}

// How the loop has scaled a granule's lines. xr_pow34 changes only along
// with these, and a band's lines, at the same scale, pre-emphasis and
// subblock gains, only along with its own scalefactor.
struct LineScaling {
    ScaleFactors sf;
    int scalefac_scale = 0;
    int preflag = 0;
    std::array<int, 3> subblock_gain{};
};

LineScaling scaling_of(const GranuleInfo& gi, const ScaleFactors& sf) {
    return {sf, gi.scalefac_scale, gi.preflag, gi.subblock_gain};
}

// Marks the bands whose lines may have changed since the scaling `last` and
// takes the scaling of now.
void mark_rescaled_bands(const GranuleInfo& gi, const ScaleFactors& sf, LineScaling& last, PricingMemo& memo) {
    // These three settings act across bands, so a change in one of them marks every band. Marking
    // too many bands only costs work, while missing one would leave stale values in the quantized
    // lines.
    if (gi.scalefac_scale != last.scalefac_scale || gi.preflag != last.preflag ||
        gi.subblock_gain != last.subblock_gain) {
        memo.changed = ~0u;
    } else if (gi.block_type == Short) {
        // A band's three windows share one bit, so a change in one window marks the whole band.
        // Bits are added rather than assigned, which keeps marks that no pricing has used yet.
        for (int b = 0; b < SHORT_BANDS; ++b)
            if (sf.short_bands[b] != last.sf.short_bands[b]) memo.changed |= 1u << b;
    } else {
        for (int b = 0; b < LONG_BANDS; ++b)
            if (sf.long_bands[b] != last.sf.long_bands[b]) memo.changed |= 1u << b;
    }
    // The next call compares against this state, so it has to be taken after the comparisons
    // above.
    last = scaling_of(gi, sf);
}

// The only quantization that fits when not even the largest gain does.
void quantize_to_silence(GranuleInfo& gi, QuantizedLines& ix) {
    // Only the Huffman part becomes zero here; noise_shaping_loop still adds part2_bits to the
    // length at its end.
    ix.fill(0);
    gi.part2_3_length = 0;
    gi.big_values = 0;
    gi.count1 = 0;
    gi.count1_region_bits = 0;
}

}  // namespace

// Steps the gain up while the bits exceed the target and down while they fall short, halving the
// step from the first reversal on. From 180 with step 4, too many bits lead to 184; too few there
// halve the step to 2 and give 182; too many there halve it to 1 and give 183, which is priced and
// ends the search. The result may still be above the target, so callers that need a hard limit go
// on with fit_gain.
int gain_search(const Configuration& cfg, CodingState& st, GranuleInfo& gi, int target, int start_gain,
                const GranuleLines& xr_pow34, QuantizedLines& ix, PricingMemo* memo) {
    enum Direction { Unknown, Up, Down } direction = Unknown;
    bool overshot = false;
    // A step of 1 or less in the state means a single pricing at start_gain, since the loop ends
    // right after it.
    int step = std::max(1, st.search_step);
    int g = start_gain;
    int bits;
    for (;;) {
        gi.global_gain = g;
        bits = price_granule(cfg, st, ix, xr_pow34, gi, memo);
        if (step == 1) break;
        if (overshot) step /= 2;
        if (bits > target) {
            if (direction == Down && !overshot) {
                overshot = true;
                step /= 2;
            }
            direction = Up;
            g += step;
            // Leaving the gain range ends the search before the new gain is priced, so
            // gi.global_gain, ix and bits still agree on the last gain tried.
            if (g > LARGEST_GAIN) break;
        } else if (bits < target) {
            if (direction == Up && !overshot) {
                overshot = true;
                step /= 2;
            }
            direction = Down;
            g -= step;
            if (g < 0) break;
        } else {
            break;
        }
    }
    // A search that moved far starts the next one with a wide step.
    st.search_step = (start_gain - g) / 4 != 0 ? 4 : 2;
    return bits;
}

// Raises the gain one by one from gi.global_gain and never lowers it. The result can still exceed
// limit once the largest gain is reached, so the caller has to check it.
int fit_gain(const Configuration& cfg, const CodingState& st, GranuleInfo& gi, int limit, const GranuleLines& xr_pow34,
             QuantizedLines& ix, PricingMemo* memo) {
    int bits = price_granule(cfg, st, ix, xr_pow34, gi, memo);
    while (bits > limit && gi.global_gain < LARGEST_GAIN) {
        ++gi.global_gain;
        // The shortcut needs ix and gi to hold the price of the gain just before. An uncodable
        // pricing changes neither, so the gain after it takes a full pricing.
        bits = bits >= UNCODABLE_BITS ? price_granule(cfg, st, ix, xr_pow34, gi, memo)
                                      : price_granule_raised(cfg, st, ix, xr_pow34, gi, memo);
    }
    return bits;
}

namespace {

// The values the comparisons read, from a finished NoiseResult or, only
// as far as a comparison gets, from a measurement.
double peak_of(const NoiseResult& n) { return n.peak_db; }
double total_of(const NoiseResult& n) { return n.total_db_sum; }
double over_of(const NoiseResult& n) { return n.distorted_db_sum; }
float perceptual_of(const NoiseResult& n) { return n.perceptual_db; }
double peak_of(const MeasuredNoise& n) { return noise_peak_db(n); }
double total_of(const MeasuredNoise& n) { return noise_total_db_sum(n); }
double over_of(const MeasuredNoise& n) { return noise_distorted_db_sum(n); }
float perceptual_of(const MeasuredNoise& n) { return noise_perceptual_db(n); }
double masked_of(const NoiseResult& n) { return n.masked_sum; }
double masked_of(const MeasuredNoise& n) { return noise_masked_sum(n); }

// Tells whether candidate c beats the best so far, b. One template serves finished results and raw
// measurements, so both are judged by the same rules.
template <typename Noise>
bool better_by(const PresetTune& tune, int comparison, const Noise& c, const Noise& b, int block_type) {
    // The values are wrapped in lambdas so that a short-circuited condition never calls for the
    // figures it does not reach; for a MeasuredNoise each one is a function call on the
    // measurement.
    auto c_peak = [&] { return peak_of(c); };
    auto b_peak = [&] { return peak_of(b); };
    auto c_tot = [&] { return total_of(c); };
    auto b_tot = [&] { return total_of(b); };
    auto c_over = [&] { return over_of(c); };
    auto b_over = [&] { return over_of(b); };
    switch (comparison) {
        case LowestPeakNoise: return c_peak() < b_peak();
        case LowestTotalNoise: return c_tot() < b_tot();
        case LowerTotalAndPeak: {
            // The allowances count only for blocks other than Normal. A positive one demands that
            // c win by more than that many dB, in both total and peak.
            const bool allowance = tune.active && block_type != Normal;
            const double o1 = allowance ? tune.short_total_allowance_db : 0, o2 = allowance ? tune.short_peak_allowance_db : 0;
            return c_tot() < b_tot() - o1 && c_peak() < b_peak() - o2;
        }
        case WeighedPeakAndDistortion:
            // A candidate with peak -1 beats a best with peak 3 at once by the first line. The
            // later lines let c have a somewhat higher peak than b, by less than 2, 1 or 1.5 dB,
            // if its total, partly with the distortion added, is lower.
            return (c_peak() <= 0 && b_peak() > 2) ||
                   (c_peak() <= 0 && b_peak() < 0 && b_peak() > c_peak() - 2 && c_tot() < b_tot()) ||
                   (c_peak() <= 0 && b_peak() > 0 && b_peak() > c_peak() - 2 && c_tot() < b_tot() + b_over()) ||
                   (c_peak() > 0 && b_peak() > -0.5 && b_peak() > c_peak() - 1 &&
                    c_tot() + c_over() < b_tot() + b_over()) ||
                   (c_peak() > 0 && b_peak() > -1 && b_peak() > c_peak() - 1.5 &&
                    c_tot() + 2 * c_over() < b_tot() + 2 * b_over());
        case LeastDistortion: return c_over() < b_over() || (c_over() == b_over() && c_tot() < b_tot());
        case LeastDistortionThenPeak:
            // The last comparison is <=, so on a full tie the newer candidate wins; the other
            // rules keep the older one.
            return c_over() < b_over() ||
                   (c_over() == b_over() && (c_peak() < b_peak() || (c_peak() == b_peak() && c_tot() <= b_tot())));
        // Either condition is enough, so this is no strict ordering: 3 bands with a sum of 5 and 4
        // bands with a sum of 4 each beat the other, and the outcome depends on which came first.
        case FewerBandsOrLessDistortion: return c.distorted_bands < b.distorted_bands || c_over() < b_over();
        case LowestPerceptualNoise: return perceptual_of(c) < perceptual_of(b);
        case LeastMaskedNoise: return masked_of(c) < masked_of(b);
        default:  // FewestDistortedBands
            return c.distorted_bands < b.distorted_bands ||
                   (c.distorted_bands == b.distorted_bands &&
                    (c_over() < b_over() || (c_over() == b_over() && c_tot() < b_tot())));
    }
}

}  // namespace

bool better_quantization(const PresetTune& tune, int comparison, const NoiseResult& c, const NoiseResult& b,
                         int block_type) {
    return better_by(tune, comparison, c, b, block_type);
}

// Raises the scalefactors of the bands with the worst noise ratios by one and scales their lines
// to match. In the |xr|^(3/4) domain the factor is 2^(3/8) for a fine step and 2^(3/4) for a
// coarse one, which is an amplitude gain of sqrt(2) or 2.
void amplify_bands(const Configuration& cfg, CodingState& st, GranuleInfo& gi, ScaleFactors& sf, GranuleLines& xr_pow34,
                   const Distortion& distortion) {
    // One scalefactor step in the |xr|^(3/4) domain.
    const double factor = gi.scalefac_scale ? 1.6817928305074292 : 1.2968395546510096;
    double m = 0;
    for (int b = 0; b < gi.long_band_limit; ++b) m = std::max(m, distortion.long_bands[b]);
    for (int b = gi.short_band_first; b < 12; ++b)
        for (int w = 0; w < 3; ++w) m = std::max(m, distortion.short_bands[b][w]);

    // Bands at or above the trigger are amplified. With a worst ratio m of 4, modes 0 and 4 take
    // all bands from 1.0 up, mode 1 those from 2.0 up, and the others only those equal to 4. With
    // m at 1.0 or below, modes 0, 1 and 4 take the bands within 5% of the worst. The trigger never
    // exceeds m, so the worst band is always chosen.
    double trigger;
    switch (cfg.shaping_amplify) {
        case 0:
        case 4: trigger = m > 1.0 ? 1.0 : 0.95 * m; break;
        case 1: trigger = m > 1.0 ? std::sqrt(m) : 0.95 * m; break;
        default: trigger = m; break;
    }
    const bool substeps = substep_shaping(cfg);
    // In these modes the first band that reaches the trigger ends the call, long bands being tried
    // before short ones.
    const bool single_band = cfg.shaping_amplify == 2 || cfg.shaping_amplify == 3;

    // Amplifies one band (window); true when amplify_bands is to end.
    auto amplify = [&](int& scalefactor, int& substep, int begin, int end) {
        if (substeps) {
            // Every other step only drops the band's smallest lines (see quantize_granule).
            if (substep) {
                // The flag alternates: a call that finds it set clears it and leaves scalefactor
                // and lines alone, and the next call for this band amplifies again.
                substep = 0;
                return single_band;
            }
            substep = 1;
        }
        // Scalefactor and lines change as a pair; one without the other would make the quantized
        // values disagree with the coded scalefactors.
        ++scalefactor;
        scale_lines(xr_pow34, begin, end, factor);
        return single_band;
    };
    for (int b = 0; b < gi.long_band_limit; ++b) {
        if (distortion.long_bands[b] < trigger) continue;
        if (amplify(sf.long_bands[b], st.substep_flag.long_bands[b], cfg.long_band_start[b],
                    cfg.long_band_start[b + 1]))
            return;
    }
    // The loop ends before band 12, the top short band, which has no scalefactor of its own.
    for (int b = gi.short_band_first; b < 12; ++b) {
        const int width = cfg.short_band_start[b + 1] - cfg.short_band_start[b];
        for (int w = 0; w < 3; ++w) {
            if (distortion.short_bands[b][w] < trigger) continue;
            const int begin = short_window_start(cfg, b, w);
            if (amplify(sf.short_bands[b][w], st.substep_flag.short_bands[b][w], begin, begin + width)) return;
        }
    }
}

// Once every band is amplified, going on acts much like a finer global gain and no longer shifts
// noise between bands, so the loop uses this as a stop.
bool all_bands_amplified(const GranuleInfo& gi, const ScaleFactors& sf) {
    for (int b = 0; b < gi.long_band_limit; ++b)
        if (sf.long_bands[b] == 0) return false;
    // A window with a subblock gain counts as amplified even where its scalefactor is 0.
    for (int b = gi.short_band_first; b < 12; ++b)
        for (int w = 0; w < 3; ++w)
            if (sf.short_bands[b][w] == 0 && gi.subblock_gain[w] == 0) return false;
    return true;
}

// Halves the scalefactors for a step twice as large while keeping the amplification they stand
// for. A value of 4 becomes 2 with its lines untouched; a value of 5 is rounded to 6, its lines
// gain one fine step, and 3 is stored.
void coarsen_scalefactor_step(const Configuration& cfg, GranuleInfo& gi, ScaleFactors& sf, GranuleLines& xr_pow34) {
    // An odd value is rounded up, its lines amplified by the one fine step that adds.
    constexpr double fine_step = 1.2968395546510096;
    for (int b = 0; b < gi.long_band_limit; ++b) {
        // The pre-emphasis is folded into the scalefactor before halving: 2 with a pretab entry of
        // 1 gives 3, rounded to 4 and stored as 2.
        int s = sf.long_bands[b] + (gi.preflag ? pretab[b] : 0);
        if (s & 1) {
            ++s;
            scale_lines(xr_pow34, cfg.long_band_start[b], cfg.long_band_start[b + 1], fine_step);
        }
        sf.long_bands[b] = s / 2;
    }
    // Cleared only after the long bands, which still read it; left set, it would count pretab
    // twice.
    gi.preflag = 0;
    for (int b = gi.short_band_first; b < 12; ++b) {
        const int width = cfg.short_band_start[b + 1] - cfg.short_band_start[b];
        for (int w = 0; w < 3; ++w) {
            int& s = sf.short_bands[b][w];
            if (s & 1) {
                ++s;
                const int begin = short_window_start(cfg, b, w);
                scale_lines(xr_pow34, begin, begin + width, fine_step);
            }
            s /= 2;
        }
    }
    // From here on amplify_bands uses the coarse factor, and the change makes mark_rescaled_bands
    // mark every band.
    gi.scalefac_scale = 1;
}

// Moves amplification from the scalefactors of a window into its subblock gain wherever they have
// outgrown their fields. Returns false when a window that needs it is already at the largest gain
// of 7; windows before it may have been changed by then, so the caller has to give up this state.
bool raise_subblock_gain(const Configuration& cfg, GranuleInfo& gi, ScaleFactors& sf, GranuleLines& xr_pow34) {
    const int gain_step = 4 >> gi.scalefac_scale;  // scalefactor steps in one subblock gain step
    for (int w = 0; w < 3; ++w) {
        int s1 = 0, s2 = 0;
        for (int b = gi.short_band_first; b < 6; ++b) s1 = std::max(s1, sf.short_bands[b][w]);
        for (int b = 6; b < 12; ++b) s2 = std::max(s2, sf.short_bands[b][w]);
        // Scalefactors have at most 4 bits in the lower short bands and 3 in the upper ones, so 15
        // and 7 are the largest codable values. A window within both limits is left as it is.
        if (s1 < 16 && s2 < 8) continue;
        if (gi.subblock_gain[w] >= 7) return false;
        gi.subblock_gain[w] += 1;
        // Runs past band 11 because the subblock gain acts on the whole window, including the top
        // band without a scalefactor.
        for (int b = gi.short_band_first; b < SHORT_BANDS; ++b) {
            int& s = sf.short_bands[b][w];
            if (s < 0) continue;
            const int lowered = s - gain_step;
            if (lowered >= 0) {
                s = lowered;
                continue;
            }
            // The scalefactor cannot absorb the whole step: the lines make up the rest.
            s = 0;
            const int width = cfg.short_band_start[b + 1] - cfg.short_band_start[b];
            const int begin = short_window_start(cfg, b, w);
            // With the fine scale, a scalefactor of 3 lowered by 4 leaves -1, so the lines are
            // scaled by entry 208, two below 210. With the coarse scale each missing step moves
            // the index by 4 instead.
            scale_lines(xr_pow34, begin, begin + width, quant_step[210 + lowered * (1 << (gi.scalefac_scale + 1))]);
        }
    }
    return true;
}

// Leaves the best quantization in ix with matching gi and sf, and returns its number of distorted
// bands. That number is 100 when nothing was measured, either because shaping is off or because
// the first round did not fit.
int noise_shaping_loop(const Configuration& cfg, CodingState& st, GranuleInfo& gi, const AllowedNoise& allowed,
                       const GranuleLines& xr, ScaleFactors& sf, GranuleLines& xr_pow34, QuantizedLines& ix, int ch,
                       int target) {
    const PresetTune& tune = cfg.preset_tune;
    const int comparison = tune.active ? st.analysed.comparison : cfg.shaping_comparison;
    // The variable-bitrate loops quantize again from the kept xr_pow34.
    const bool keep_pow34 = cfg.vbr_mode == VbrSearch || cfg.vbr_mode == VbrDirect;

    // Every pricing goes into this one buffer, which the memo relies on. The best result is
    // therefore copied out to ix rather than swapped.
    QuantizedLines work_ix;
    PricingMemo pricing;
    // The best measurement and the one of this iteration trade places
    // instead of being copied.
    std::array<MeasuredNoise, 2> measurements;
    MeasuredNoise* best = &measurements[0];
    MeasuredNoise* work = &measurements[1];
    NoiseMemo memo;
    best->distorted_bands = 100;
    work->distorted_bands = 100;
    GranuleInfo saved_gi;
    ScaleFactors saved_sf;
    GranuleLines saved_pow34;
    bool saved = false;
    int age = 0;

    const int first_bits = gain_search(cfg, st, gi, target, st.search_last_gain[ch], xr_pow34, work_ix, &pricing);
    // Stores the gain the search found, before fit_gain raises it, as the start for this channel's
    // next search.
    st.search_last_gain[ch] = gi.global_gain;
    // Taken right after the search, so it describes the scaling that work_ix was quantized with.
    LineScaling priced_scaling = scaling_of(gi, sf);

    for (int iteration = 1;; ++iteration) {
        // The target covers the scalefactor bits too, so only the remainder is open to Huffman
        // bits. It is worked out anew each round because part2_bits can change with the
        // scalefactors.
        const int huffman_bits = target - gi.part2_bits;
        int bits = UNCODABLE_BITS;
        if (huffman_bits >= 0) {
            if (iteration == 1 && first_bits <= huffman_bits) {
                bits = first_bits;
            } else {
                // The search has already shown that this gain costs too much, so fitting starts
                // one above it.
                if (iteration == 1 && gi.global_gain < LARGEST_GAIN) ++gi.global_gain;
                mark_rescaled_bands(gi, sf, priced_scaling, pricing);
                bits = fit_gain(cfg, st, gi, huffman_bits, xr_pow34, work_ix, &pricing);
            }
        }
        if (huffman_bits < 0 || bits > huffman_bits) {
            // Later iterations keep the best quantization so far; a first one
            // that cannot fit even at the largest gain falls back to silence,
            // the one quantization that stays within the target.
            if (iteration == 1) quantize_to_silence(gi, ix);
            break;
        }
        gi.part2_3_length = bits;

        if (cfg.shaping_mode == 0) {  // nothing measured: best keeps its 100 distorted bands
            ix = work_ix;
            break;
        }

        measure_noise_ratios(cfg, st, xr, work_ix, gi, allowed, sf, *work, &memo);
        // The reference stays with the object, not the pointer, so it still means this round's
        // measurement after best and work are swapped below.
        const MeasuredNoise& measured = *work;
        const int over = measured.distorted_bands;
        const bool better = iteration == 1 || better_by(tune, comparison, measured, *best, gi.block_type);
        if (better) {
            std::swap(best, work);
            ix = work_ix;
            age = 0;
            saved = false;  // gi and sf are the best ones now
        } else {
            ++age;
        }

        if (cfg.shaping_stop == 0 && cfg.noise_comparison == 0 && (over == 0 || best->distorted_bands == 0)) break;
        // Where the stop above does not apply, a best result without distorted bands still gets
        // further tries, until four rounds in a row have failed to beat it.
        if (age > 3 && best->distorted_bands == 0) break;
        if (st.measure_top_band && top_band_distorted(gi, measured.ratios)) break;

        // Copied only once the stops above have been passed, since a round that ends there still
        // has its own gi and sf in place. It has to come before amplify_bands, which changes them.
        if (better) {
            saved_gi = gi;
            saved_sf = sf;
            if (keep_pow34) saved_pow34 = xr_pow34;
            saved = true;
        }

        amplify_bands(cfg, st, gi, sf, xr_pow34, measured.ratios);
        if (all_bands_amplified(gi, sf)) break;
        // Zero means that the scalefactors can be coded, so the next round quantizes the amplified
        // lines.
        if (scalefactor_bits(cfg, sf, gi) == 0) continue;

        // The scalefactors no longer fit: try the coarse step or the subblock gain.
        if (cfg.shaping_mode <= 1 || (tune.active && st.analysed.ath_adjust < tune.ath_adjust_switch)) break;
        // The pending half steps belong to the old scalefactor step, so they start afresh.
        st.substep_flag = ScaleFactors{};
        // The coarse step is tried first, and the subblock gain only once it is in use. Long
        // blocks have no second way out and end here.
        if (gi.scalefac_scale == 0) {
            coarsen_scalefactor_step(cfg, gi, sf, xr_pow34);
        } else if (gi.block_type == Short) {
            if (!raise_subblock_gain(cfg, gi, sf, xr_pow34) || all_bands_amplified(gi, sf)) break;
        } else {
            break;
        }
        if (scalefactor_bits(cfg, sf, gi) != 0) break;
    }

    // The state has moved past the best round, so its settings are put back to match ix. Outside
    // the two variable-bitrate modes xr_pow34 keeps its later amplification, and callers cannot
    // rely on it matching sf.
    if (saved) {
        gi = saved_gi;
        sf = saved_sf;
        if (keep_pow34) xr_pow34 = saved_pow34;
    }
    // Up to here the length held Huffman bits only, so the scalefactor bits are added once,
    // whichever way the loop ended.
    gi.part2_3_length += gi.part2_bits;
    return best->distorted_bands;
}

}  // namespace korb
