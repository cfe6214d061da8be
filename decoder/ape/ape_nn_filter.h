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

}  // namespace korb
