// The bit reservoir: frame budgets, capacity limits, granule budgets and stuffing.
#include <gtest/gtest.h>

#include "quantize/reservoir.h"
#include "quantize_setup.h"
#include "tables/stream_tables.h"

namespace korb {
namespace {

using test::QuantEncoder;

// Checks the arithmetic of the bit reservoir against expected values given as numbers. A frame
// goes through a fixed order of calls: opening sets the capacity and returns the most bits the
// frame may use, booking moves reservoir_bits by each granule's surplus or deficit, and closing
// turns what cannot be carried over into stuffing. These calls share their state through the
// encoder's coding struct, and the tests overwrite reservoir_bits between them to start a step
// from a chosen fill.
struct CapacityCase {
    int rate_hz;
    int kbps;
    int iso_limits;
    int no_reservoir;
    int frame_bits;
    // Budget of one granule for both channels together. At 44100 Hz and 128 kbps a frame has two
    // granules, and 3336 - 2 * 1524 leaves 288 bits, the 36 bytes of header and side information.
    // At 22050 Hz it has one, and 4176 - 4008 leaves 168 bits, or 21 bytes.
    int mean_bits;
    // The back pointer counts bytes, so its 9 bits in MPEG-1 reach 511 * 8 = 4088 bits and its 8
    // bits in MPEG-2 reach 255 * 8 = 2040. A large frame can lower this further.
    int capacity;
};

class ReservoirCapacity : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(ReservoirCapacity, FollowsTheFrameSizeAndThePointerWidth) {
    const CapacityCase c = GetParam();
    QuantEncoder e(c.rate_hz, c.kbps);
    e.state().config.iso_limits = c.iso_limits;
    e.state().config.no_reservoir = c.no_reservoir;
    EncoderState& st = e.state();
    FrameBits fb = frame_bits(e.state().config, e.state().coding);
    EXPECT_EQ(fb.frame_bits, c.frame_bits);
    EXPECT_EQ(fb.mean_bits, c.mean_bits);
    st.coding.reservoir_bits = 0;
    // A leftover value that opening the frame has to clear, as checked at the end.
    st.coding.side_info.drain_pre_bits = 99;
    int most = reservoir_open_frame(e.flags->state->config, e.flags->state->coding, st.coding.side_info, fb.mean_bits,
                                    fb.frame_bits);
    EXPECT_EQ(st.coding.reservoir_capacity, c.capacity);
    // The reservoir is empty here, so the frame may use its own granule budgets and nothing more,
    // whatever the capacity.
    EXPECT_EQ(most, st.config.granules_per_frame * fb.mean_bits);
    EXPECT_EQ(st.coding.side_info.drain_pre_bits, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ReservoirCapacity,
    ::testing::Values(CapacityCase{44100, 128, 0, 0, 3336, 1524, 4088},  // min(11520 - 3336, 4088)
                      CapacityCase{32000, 320, 0, 0, 11520, 5616, 0},    // the largest frame leaves no room
                      CapacityCase{44100, 128, 0, 1, 3336, 1524, 0},
                      CapacityCase{22050, 160, 0, 0, 4176, 4008, 2040},  // 8-bit main_data_begin
                      CapacityCase{22050, 160, 1, 0, 4176, 4008, 8}));   // ISO frame limit 8 * 523

TEST(Reservoir, FrameBudgetAddsWhatTheReservoirHolds) {
    QuantEncoder e(44100, 128);
    EncoderState& st = e.state();
    st.coding.reservoir_bits = 5000;  // more than the capacity: only the capacity counts
    EXPECT_EQ(reservoir_open_frame(e.flags->state->config, e.flags->state->coding, st.coding.side_info, 1524, 3336),
              2 * 1524 + 4088);
    st.coding.reservoir_bits = 800;
    EXPECT_EQ(reservoir_open_frame(e.flags->state->config, e.flags->state->coding, st.coding.side_info, 1524, 3336),
              2 * 1524 + 800);
}

struct BudgetCase {
    int reservoir_bits;
    int no_reservoir;
    // Expected bits to aim at: the mean less a tenth, 1524 - 152 = 1372, while the reservoir is at
    // most 90 % full, and the mean plus the excess above that mark.
    int target;
    // Expected bits allowed on top of the target: the fill, capped at 60 % of the capacity (2452
    // of 4088), less what the target already took. For a fill of 4000 that is 2452 - 321 = 2131.
    int extra;
};

TEST(Reservoir, GranuleBudgets) {
    const int mean = 1524;
    for (BudgetCase c : {BudgetCase{4000, 0, mean + 321, 2131},  // above 90 %: add 4000 - 3679
                         BudgetCase{1000, 0, 1372, 1000},        // refill slowly: 1524 - 152.4
                         BudgetCase{3000, 0, 1372, 2452},        // extra limited to 60 % of the capacity
                         BudgetCase{0, 0, 1372, 0}}) {
        QuantEncoder e(44100, 128);
        EncoderState& st = e.state();
        // Opening comes first because the budget is measured against the capacity it sets; the
        // fill is put in only afterwards.
        reservoir_open_frame(e.flags->state->config, e.flags->state->coding, st.coding.side_info, mean, 3336);
        st.coding.reservoir_bits = c.reservoir_bits;
        int target = 0, extra = 0;
        reservoir_granule_budget(e.flags->state->config, e.flags->state->coding, mean, target, extra);
        EXPECT_EQ(target, c.target) << c.reservoir_bits;
        EXPECT_EQ(extra, c.extra) << c.reservoir_bits;
    }
    QuantEncoder e(44100, 128);
    // With the reservoir off the target is the plain mean: no tenth is held back, as there is
    // nothing to refill.
    e.state().config.no_reservoir = 1;
    reservoir_open_frame(e.flags->state->config, e.flags->state->coding, e.state().coding.side_info, mean, 3336);
    int target = 0, extra = 0;
    reservoir_granule_budget(e.flags->state->config, e.flags->state->coding, mean, target, extra);
    EXPECT_EQ(target, mean);
    EXPECT_EQ(extra, 0);
}

TEST(Reservoir, BookingAndClosing) {
    QuantEncoder e(44100, 128);
    EncoderState& st = e.state();
    SideInfo& side = st.coding.side_info;
    reservoir_open_frame(e.flags->state->config, e.flags->state->coding, side, 1524, 3336);
    st.coding.reservoir_bits = 0;
    GranuleInfo gi;
    gi.part2_3_length = 1500;
    // Each booking covers one channel, so it is credited with half the granule's mean, 1524 / 2 =
    // 762.
    for (int k = 0; k < 3; ++k) reservoir_book_granule(st.config, st.coding, gi, 1524);  // 762 - 1500 each
    gi.part2_3_length = 0;
    reservoir_book_granule(st.config, st.coding, gi, 1524);
    // The sum is 3048 - 4500 = -1452: booking does not clamp at zero, so a deficit stays visible.
    EXPECT_EQ(st.coding.reservoir_bits, 4 * 762 - 3 * 1500);
    st.coding.reservoir_bits = 13;
    reservoir_close_frame(st.config, st.coding, side, 1524);
    // The fill carried over must be whole bytes, so 13 bits become 8 and the other 5 are stuffed.
    EXPECT_EQ(side.drain_post_bits, 5);
    EXPECT_EQ(st.coding.reservoir_bits, 8);

    st.coding.reservoir_bits = 5001;
    reservoir_close_frame(st.config, st.coding, side, 1524);
    // Both reasons for stuffing add up: 1 bit brings 5001 to the byte boundary at 5000, and 912
    // more bring it down to the capacity.
    EXPECT_EQ(side.drain_post_bits, 5001 - 4088);
    EXPECT_EQ(st.coding.reservoir_bits, 4088);
}

TEST(Reservoir, WithoutReservoirEverySurplusIsStuffed) {
    QuantEncoder e(44100, 128);
    e.state().config.no_reservoir = 1;
    EncoderState& st = e.state();
    SideInfo& side = st.coding.side_info;
    reservoir_open_frame(e.flags->state->config, e.flags->state->coding, side, 1524, 3336);
    GranuleInfo gi;
    gi.part2_3_length = 700;
    for (int k = 0; k < 4; ++k) reservoir_book_granule(st.config, st.coding, gi, 1524);
    reservoir_close_frame(st.config, st.coding, side, 1524);
    // Each booking leaves 762 - 700 = 62 bits. The capacity is 0, so all 248 are stuffed.
    EXPECT_EQ(side.drain_post_bits, 4 * 62);
    EXPECT_EQ(st.coding.reservoir_bits, 0);
}

TEST(Reservoir, OverflowIsWhatTheCloseWouldStuffBeyondTheAlignment) {
    QuantEncoder e(44100, 128);
    EncoderState& st = e.state();
    SideInfo& side = st.coding.side_info;
    reservoir_open_frame(e.flags->state->config, e.flags->state->coding, side, 1524, 3336);  // capacity 4088
    struct Case {
        int reservoir_bits, used_bits, overflow;
    };
    // The fill plus the frame's 2 * 1524 bits, less the bits used, is compared with the capacity.
    // For the fourth case 3000 + 3048 - 1000 = 5048, which is 960 above 4088; the last case ends
    // at 3136 and overflows nothing.
    for (Case c : {Case{4088, 1524, 1524}, Case{4088, 3048, 0}, Case{0, 1000, 0}, Case{3000, 1000, 960},
                   Case{4088, 4000, 0}}) {
        st.coding.reservoir_bits = c.reservoir_bits;
        // This has to be asked before the bookings below, since they change the reservoir_bits it
        // starts from.
        const int overflow = reservoir_overflow(st.config, st.coding, 1524, c.used_bits);
        EXPECT_EQ(overflow, c.overflow) << c.reservoir_bits << " " << c.used_bits;
        // Booked and closed, the frame stuffs exactly that (the bits here are whole bytes).
        GranuleInfo gi;
        // The used bits are those of the whole frame, spread evenly over two granules of two
        // channels.
        gi.part2_3_length = c.used_bits / 4;
        for (int k = 0; k < 4; ++k) reservoir_book_granule(st.config, st.coding, gi, 1524);
        reservoir_close_frame(st.config, st.coding, side, 1524);
        EXPECT_EQ(side.drain_post_bits, overflow);
    }
}

}  // namespace
}  // namespace korb
