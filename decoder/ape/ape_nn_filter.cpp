#include "ape/ape_nn_filter.h"

#include <algorithm>
#include <cstring>

#include "ape/ape_header.h"
#include "cpu_features.h"

namespace korb {

namespace {

// Outputs kept beyond the filter's order before the window moves back.
constexpr size_t WINDOW = 512;

int16_t saturate16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// The form of the filter's inner loop for this processor, chosen once by the
// features the encoder's table of vector routines is chosen by.
const auto dot_and_adapt = detect_cpu_features() & CPU_AVX2 ? ape_dot_and_adapt_avx2 : ape_dot_and_adapt_sse2;

// The adaptation step stored for an output: its sign is the opposite of the
// output's, its size (8, 16 or 32) grows when the output stands out from the
// recent ones. Written without branches, which the outputs would make
// unpredictable.
int16_t adaptation_step(ApeNnFilter& filter, int32_t output) {
    int32_t sign = (output < 0) - (output > 0);
    if (!filter.adapt_by_average) return static_cast<int16_t>(4 * sign);
    int64_t magnitude = output < 0 ? -int64_t{output} : int64_t{output};
    int64_t average = filter.average;
    int size = 8 << ((magnitude > (4 * average) / 3) + (magnitude > 3 * average));
    filter.average = static_cast<int32_t>(average + (magnitude - average) / 16);
    return static_cast<int16_t>(size * sign);
}

}  // namespace

uint32_t ape_dot_and_adapt_portable(int16_t* coefficients, const int16_t* history, const int16_t* steps, int order,
                                    int16_t direction) {
    uint32_t sum = 0;
    for (int j = 0; j < order; ++j) {
        sum += static_cast<uint32_t>(int32_t{coefficients[j]} * history[j]);
        coefficients[j] = static_cast<int16_t>(coefficients[j] + steps[j] * direction);
    }
    return sum;
}

void ape_nn_filter_init(ApeNnFilter& filter, int order, int shift, int version) {
    filter.order = order;
    filter.shift = shift;
    filter.adapt_by_average = version >= APE_DESCRIPTOR_VERSION;
    filter.coefficients.assign(order, 0);
    filter.history.assign(order + WINDOW, 0);
    filter.steps.assign(order + WINDOW, 0);
    ape_nn_filter_reset(filter);
}

void ape_nn_filter_reset(ApeNnFilter& filter) {
    std::fill(filter.coefficients.begin(), filter.coefficients.end(), 0);
    std::fill(filter.history.begin(), filter.history.begin() + filter.order, 0);
    std::fill(filter.steps.begin(), filter.steps.begin() + filter.order, 0);
    filter.average = 0;
    filter.position = filter.order;
}

int32_t ape_nn_filter_decode(ApeNnFilter& filter, int32_t input) {
    size_t t = filter.position;
    int16_t* history = filter.history.data();
    int16_t* steps = filter.steps.data();
    size_t oldest = t - static_cast<size_t>(filter.order);
    int16_t direction = input > 0 ? -1 : input < 0 ? 1 : 0;
    uint32_t sum = dot_and_adapt(filter.coefficients.data(), history + oldest, steps + oldest,
                                 filter.order, direction);
    int32_t prediction = static_cast<int32_t>(sum + (1u << (filter.shift - 1))) >> filter.shift;
    int32_t output = static_cast<int32_t>(static_cast<uint32_t>(input) + static_cast<uint32_t>(prediction));

    steps[t] = adaptation_step(filter, output);
    if (filter.adapt_by_average) {
        steps[t - 1] >>= 1;
        steps[t - 2] >>= 1;
    } else {
        steps[t - 4] >>= 1;
    }
    steps[t - 8] >>= 1;
    history[t] = saturate16(output);

    if (++filter.position == filter.history.size()) {
        size_t order = static_cast<size_t>(filter.order);
        std::memmove(history, history + WINDOW, order * sizeof *history);
        std::memmove(steps, steps + WINDOW, order * sizeof *steps);
        filter.position = order;
    }
    return output;
}

}  // namespace korb
