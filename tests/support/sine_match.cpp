/*
 * Adds up the power of the ideal sine and of the channel's deviation from it over the range, then
 * expresses their quotient in decibels.
 */
#include "sine_match.h"

#include <cmath>

namespace korb::test {

double sine_snr_db(const Decoded& d, int channel, double amplitude, double hz, long from, long count) {
    double signal = 0, error = 0;
    for (long i = from; i < from + count; ++i) {
        const double ideal = amplitude * std::sin(2 * M_PI * hz * i / d.rate);
        const double e = d.samples[i * d.channels + channel] - ideal;
        signal += ideal * ideal;
        error += e * e;
    }
    return 10 * std::log10(signal / error);
}

}  // namespace korb::test
