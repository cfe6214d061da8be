// The routines with a form for newer processors: every form gives the bits
// of the portable one, on the same inputs.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "analysis/filterbank.h"
#include "cpu_features.h"
#include "state.h"

namespace korb {
namespace {

bool processor_has_avx2() { return detect_cpu_features() & CPU_AVX2; }

std::vector<float> noise_samples(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-32768.0f, 32767.0f);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    // Quiet stretches and exact zeros too.
    for (size_t i = 0; i < n; i += 97) v[i] *= 1e-6f;
    for (size_t i = 5; i < n; i += 61) v[i] = 0.0f;
    return v;
}

template <size_t N>
void expect_same_bits(const std::array<double, N>& a, const std::array<double, N>& b, const char* what) {
    for (size_t i = 0; i < N; ++i)
        ASSERT_EQ(std::bit_cast<uint64_t>(a[i]), std::bit_cast<uint64_t>(b[i])) << what << " " << i;
}

TEST(VectorRoutines, PortableFormsWithoutNewerFeatures) {
    EXPECT_EQ(vector_routines(0).analyse_granule, &analyse_granule_portable);
    EXPECT_EQ(EncoderState{}.routines, &vector_routines(0));
    EXPECT_EQ(vector_routines(CPU_AVX2).analyse_granule, &analyse_granule_avx2);
}

struct GranuleCase {
    const char* name;
    int block_type;
    int top_band, bottom_band;  // subbands kept: bottom_band < sb < top_band
    bool fades;
};

void PrintTo(const GranuleCase& c, std::ostream* os) { *os << c.name; }

class GranuleAnalysisForms : public testing::TestWithParam<GranuleCase> {};

TEST_P(GranuleAnalysisForms, Avx2GivesThePortableBits) {
    if (!processor_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    const GranuleCase c = GetParam();
    EncoderState st;
    st.top_band = c.top_band;
    st.bottom_band = c.bottom_band;
    if (c.fades) {
        st.lp_fade_first = c.top_band - 4;
        st.lp_fade_last = c.top_band - 1;
        st.hp_fade_first = c.bottom_band + 1;
        st.hp_fade_last = c.bottom_band + 3;
        for (int sb = 0; sb < 32; ++sb) st.lp_fade_gain[sb] = st.hp_fade_gain[sb] = 0.125 * (sb % 8);
    }
    const int granules = 3;
    std::vector<float> x = noise_samples(576 * granules + 480, 11);
    SubbandSlots portable_old{}, portable_new{}, avx2_old{}, avx2_new{};
    for (int gr = 0; gr < granules; ++gr) {
        GranuleLines portable, avx2;
        analyse_granule_portable(st, x.data() + 576 * gr, portable_old, portable_new, c.block_type, portable);
        analyse_granule_avx2(st, x.data() + 576 * gr, avx2_old, avx2_new, c.block_type, avx2);
        expect_same_bits(portable, avx2, "line");
        for (int s = 0; s < 18; ++s) expect_same_bits(portable_new[s], avx2_new[s], "slot");
        std::swap(portable_old, portable_new);
        std::swap(avx2_old, avx2_new);
    }
}

INSTANTIATE_TEST_SUITE_P(
    BlockTypesAndBands, GranuleAnalysisForms,
    testing::Values(GranuleCase{"normal", Normal, 32, -1, false}, GranuleCase{"start", Start, 32, -1, false},
                    GranuleCase{"short", Short, 32, -1, false}, GranuleCase{"stop", Stop, 32, -1, false},
                    GranuleCase{"normal_band_limited", Normal, 27, 1, true},
                    GranuleCase{"short_band_limited", Short, 21, 0, true}),
    [](const testing::TestParamInfo<GranuleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korb
