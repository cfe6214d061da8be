// The last two reconstruction stages of a Monkey's Audio channel: an
// adaptive predictor from the channel's own past and the other channel, and
// the fixed first-order de-emphasis. Arithmetic wraps at 32 bits, as the
// encoder's does.
#pragma once
#include <array>
#include <cstdint>

namespace korb {

struct ApePredictor {
    std::array<int32_t, 4> weights_a{};  // on the channel's own past
    std::array<int32_t, 5> weights_b{};  // on the other channel's input
    std::array<int32_t, 4> past_a{};
    std::array<int32_t, 5> past_b{};
    int32_t last_a = 0;
    int32_t last_b_input = 0;
    int32_t last_output = 0;
};

inline void ape_predictor_reset(ApePredictor& p) {
    p = ApePredictor{};
    p.weights_a = {360, 317, -109, 98};
}

inline int32_t ape_wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t ape_wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t ape_wrap_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t ape_sign(int32_t v) { return (v > 0) - (v < 0); }

// a: the value after the channel's adaptive filters; b: the cross-channel input.
inline int32_t ape_predict(ApePredictor& p, int32_t a, int32_t b) {
    p.past_a = {p.last_a, ape_wrap_sub(p.last_a, p.past_a[0]), p.past_a[1], p.past_a[2]};
    int32_t b_filtered = ape_wrap_sub(b, ape_wrap_mul(p.last_b_input, 31) >> 5);
    p.last_b_input = b;
    p.past_b = {b_filtered, ape_wrap_sub(b_filtered, p.past_b[0]), p.past_b[1], p.past_b[2],
                p.past_b[3]};

    int32_t sum_a = 0;
    for (int i = 0; i < 4; ++i) sum_a = ape_wrap_add(sum_a, ape_wrap_mul(p.past_a[i], p.weights_a[i]));
    int32_t sum_b = 0;
    for (int i = 0; i < 5; ++i) sum_b = ape_wrap_add(sum_b, ape_wrap_mul(p.past_b[i], p.weights_b[i]));
    int32_t current = ape_wrap_add(a, ape_wrap_add(sum_a, sum_b >> 1) >> 10);

    if (a != 0) {
        int32_t direction = ape_sign(a);
        for (int i = 0; i < 4; ++i) p.weights_a[i] += ape_sign(p.past_a[i]) * direction;
        for (int i = 0; i < 5; ++i) p.weights_b[i] += ape_sign(p.past_b[i]) * direction;
    }

    int32_t output = ape_wrap_add(current, ape_wrap_mul(p.last_output, 31) >> 5);
    p.last_output = output;
    p.last_a = current;
    return output;
}

}  // namespace korb
