// The adaptive filters of Monkey's Audio's higher levels: each adds to its
// input a prediction from its own past outputs, weighted by 16-bit
// coefficients that follow the signs of the inputs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korb {

struct ApeNnFilter {
    int order = 0;  // a multiple of 16
    int shift = 0;
    bool adapt_by_average = true;  // from 3980 on: the adaptation step follows the output's size
    int32_t average = 0;           // of the outputs' magnitudes
    // The windows of past outputs (saturated to 16 bits) and adaptation
    // steps: the newest is just before `position`, and the oldest `order`
    // entries move back to the front when the window is full.
    size_t position = 0;
    std::vector<int16_t> coefficients;
    std::vector<int16_t> history;
    std::vector<int16_t> steps;
};

void ape_nn_filter_init(ApeNnFilter& filter, int order, int shift, int version);
// Back to the state of a frame start.
void ape_nn_filter_reset(ApeNnFilter& filter);
int32_t ape_nn_filter_decode(ApeNnFilter& filter, int32_t input);

// The forms of the filter's inner loop, each in a file named by its instruction set:
// the prediction sum of coefficients and past outputs (32-bit, wrapping),
// and the coefficients' step towards the input's sign: direction -1 when the
// input is positive, +1 when negative, 0 when it is zero. Every form gives
// the results of the portable one.
uint32_t ape_dot_and_adapt_portable(int16_t* coefficients, const int16_t* history, const int16_t* steps, int order,
                                    int16_t direction);
uint32_t ape_dot_and_adapt_sse2(int16_t* coefficients, const int16_t* history, const int16_t* steps, int order,
                                int16_t direction);
uint32_t ape_dot_and_adapt_avx2(int16_t* coefficients, const int16_t* history, const int16_t* steps, int order,
                                int16_t direction);

}  // namespace korb
