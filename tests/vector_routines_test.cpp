// The routines with a form for newer processors: every form gives the bits
// of the portable one, on the same inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "analysis/fft.h"
#include "analysis/filterbank.h"
#include "analysis/high_pass.h"
#include "ape/ape_nn_filter.h"
#include "audio/pcm_unpack.h"
#include "quantize/quant_tables.h"
#include "quantize/quantize.h"
#include "quantize_setup.h"
#include "state.h"
#include "cpu_features.h"
#include "vector/vector_routines.h"

namespace korb {
namespace {

using test::QuantEncoder;

// Tests of the AVX2 forms ask this first and skip themselves, because calling such a form on a
// processor without AVX2 would stop the whole test program with an illegal instruction.
bool processor_has_avx2() { return detect_cpu_features() & CPU_AVX2; }

// The seed is fixed by the caller, so one standard library gives the same samples on every run.
// The tests compare two forms with each other and not with stored numbers, so another library's
// distribution does no harm.
std::vector<float> noise_samples(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-32768.0f, 32767.0f);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    // Quiet stretches and exact zeros too.
    for (size_t i = 0; i < n; i += 97) v[i] *= 1e-6f;
    // This runs after the scaling, so an index met by both loops, such as 1164 (12 * 97 and 5 + 19
    // * 61), ends as an exact zero.
    for (size_t i = 5; i < n; i += 61) v[i] = 0.0f;
    return v;
}

// Compares bit patterns because == would accept 0.0 for -0.0 and would reject a NaN even against
// itself. A failed ASSERT returns from this helper only; the calling test goes on.
template <size_t N>
void expect_same_bits(const std::array<double, N>& a, const std::array<double, N>& b, const char* what) {
    for (size_t i = 0; i < N; ++i)
        ASSERT_EQ(std::bit_cast<uint64_t>(a[i]), std::bit_cast<uint64_t>(b[i])) << what << " " << i;
}

// The feature masks are made up here and only addresses are compared, so the choice of AVX2 forms
// can be checked on a processor that cannot run them.
TEST(VectorRoutines, PortableFormsWithoutNewerFeatures) {
    EXPECT_EQ(vector_routines(0).analyse_granule, &analyse_granule_portable);
    // Compares the address of the table, not its contents: a default Configuration has to point at
    // the very object that vector_routines(0) returns.
    EXPECT_EQ(Configuration{}.routines, &vector_routines(0));
    EXPECT_EQ(vector_routines(CPU_AVX2).analyse_granule, &analyse_granule_avx2);
    EXPECT_EQ(vector_routines(0).hartley_transform, &hartley_transform_portable);
    EXPECT_EQ(vector_routines(0).quantize_lines, &quantize_lines_portable);
    EXPECT_EQ(vector_routines(0).pow34_lines, &pow34_lines_portable);
    EXPECT_EQ(vector_routines(0).line_errors, &line_errors_portable);
    EXPECT_EQ(vector_routines(0).high_pass, &high_pass_portable);
    EXPECT_EQ(vector_routines(0).power_spectrum, &power_spectrum_portable);
    EXPECT_EQ(vector_routines(0).zero_tail_lines, &zero_tail_lines_portable);
    EXPECT_EQ(vector_routines(0).all_at_most, &all_at_most_portable);
    EXPECT_EQ(vector_routines(0).largest_value, &largest_value_portable);
    EXPECT_EQ(vector_routines(0).copy_signs, &copy_signs_portable);
    // Adding the AVX2 bit must not change these three: they stay with their SSE2 forms under both
    // masks.
    for (int features : {CPU_SSE2, CPU_SSE2 | CPU_AVX2}) {
        EXPECT_EQ(vector_routines(features).all_at_most, &all_at_most_sse2);
        EXPECT_EQ(vector_routines(features).largest_value, &largest_value_sse2);
        EXPECT_EQ(vector_routines(features).copy_signs, &copy_signs_sse2);
    }
    EXPECT_EQ(vector_routines(CPU_SSE2).hartley_transform, &hartley_transform_sse2);
    EXPECT_EQ(vector_routines(CPU_SSE2).pow34_lines, &pow34_lines_sse2);
    // With both bits set the AVX2 form has to win over the SSE2 one expected on the line before.
    EXPECT_EQ(vector_routines(CPU_SSE2 | CPU_AVX2).pow34_lines, &pow34_lines_avx2);
}

// Loud noise, quiet stretches and exact zeros, from every alignment of the
// sample pointer.
TEST(VectorRoutines, Avx2HighPassGivesThePortableBits) {
    if (!processor_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    // The 64 extra samples leave room for moving the start by up to 7.
    const std::vector<float> x = noise_samples(HIGHPASS_START + HIGHPASS_LENGTH + 64, 9);
    // Eight floats fill one 32-byte AVX register, so offsets 0 to 7 go through every position a
    // float pointer can have within it.
    for (int offset = 0; offset < 8; ++offset) {
        HighPassed portable, avx2;
        // A known filling, so that an output the AVX2 form fails to write stands out against the
        // portable result.
        avx2.fill(-1.0f);
        high_pass_portable(x.data() + offset, portable);
        high_pass_avx2(x.data() + offset, avx2);
        for (int i = 0; i < HIGHPASS_LENGTH; ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(portable[i]), std::bit_cast<uint32_t>(avx2[i]))
                << "offset " << offset << " output " << i;
    }
}

// Magnitudes over the whole codable range, with products that land exactly
// on the rounding thresholds and their neighbours.
std::vector<double> quantizer_inputs() {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> v;
    // The product of three draws crowds the values towards zero, with a mean of an eighth of the
    // largest magnitude, while still reaching into the upper range.
    for (int i = 0; i < 2000; ++i) v.push_back(LARGEST_MAGNITUDE * u(rng) * u(rng) * u(rng));
    for (int k = 0; k < 40; ++k) {
        // For k = 3 the centres are 3.5, 3.5946, 2.5 - rounding_offsets[3] and 3.0, each also
        // taken 1e-12 lower and higher. The std::max on the index keeps k = 0 away from entry 0,
        // and the one on the sum keeps magnitudes from going negative. Both callers construct a
        // QuantEncoder before they call this.
        for (double t : {k + 0.5, k + 0.5946, k - 0.5 - rounding_offsets[std::max(k, 1)], static_cast<double>(k)})
            for (double d : {-1e-12, 0.0, 1e-12}) v.push_back(std::max(0.0, t + d));
    }
    // Both ends of the range are added by hand, since the random draws are unlikely to hit them
    // exactly.
    v.push_back(LARGEST_MAGNITUDE);
    v.push_back(0.0);
    return v;
}

TEST(VectorRoutines, Avx2QuantizerGivesThePortableValues) {
    if (!processor_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    QuantEncoder e;  // builds the tables
    const std::vector<double> x = quantizer_inputs();
    for (int rounding : {0, 1})
        for (int gain : {210, 211, 190}) {
            // Gain 210 makes this ratio exactly 1, so the inputs built around the thresholds reach
            // them unchanged; the other gains scale them to different products.
            const double istep = quant_step[gain] / quant_step[210];
            std::vector<double> scaled(x.size());
            // The quantizer multiplies by istep, so the cap is divided by it: no product goes
            // beyond the largest magnitude, apart from rounding.
            for (size_t i = 0; i < x.size(); ++i) scaled[i] = std::min(x[i], LARGEST_MAGNITUDE / istep);
            // Odd lengths leave a tail for the scalar lines.
            for (int n : {static_cast<int>(scaled.size()), 7, 1, 0}) {
                // The extra element keeps its -7 in both vectors unless a form writes past n, and
                // it takes part in the comparison. It also gives n = 0 a real buffer to point at.
                std::vector<int> portable(n + 1, -7), avx2(n + 1, -7);
                quantize_lines_portable(scaled.data(), n, istep, rounding, portable.data());
                quantize_lines_avx2(scaled.data(), n, istep, rounding, avx2.data());
                ASSERT_EQ(portable, avx2) << "rounding " << rounding << " gain " << gain << " n " << n;
            }
        }
}

TEST(VectorRoutines, Avx2LineErrorsGiveThePortableBits) {
    if (!processor_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    QuantEncoder e;  // builds the tables
    const std::vector<double> pow34 = quantizer_inputs();
    std::vector<double> xr(pow34.size());
    // Raising to 4/3 undoes the 3/4 power, so each line fits its entry in pow34. The factor 1.01
    // moves it off that value, and every third line is negative to bring in the sign.
    for (size_t i = 0; i < xr.size(); ++i) xr[i] = (i % 3 ? 1 : -1) * std::pow(pow34[i], 4.0 / 3.0) * 1.01;
    for (int s : {0, 3, -5}) {
        // Both steps come from the same index, so the lines are quantized and restored at one
        // gain.
        const double istep = quant_step[210 + s], step = dequant_step[210 + s];
        std::vector<double> scaled(pow34.size());
        for (size_t i = 0; i < pow34.size(); ++i) scaled[i] = std::min(pow34[i], LARGEST_MAGNITUDE / istep);
        // The length 3 is shorter than the four doubles of an AVX2 register, and 7 is one register
        // and three lines more.
        for (int n : {static_cast<int>(scaled.size()), 7, 3}) {
            std::vector<double> portable(n), avx2(n);
            // True is the answer when every product is within the largest magnitude; the loop
            // further down provokes the false one.
            ASSERT_TRUE(line_errors_portable(xr.data(), scaled.data(), n, istep, step, portable.data()));
            ASSERT_TRUE(line_errors_avx2(xr.data(), scaled.data(), n, istep, step, avx2.data()));
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(std::bit_cast<uint64_t>(portable[i]), std::bit_cast<uint64_t>(avx2[i])) << s << " line " << i;
        }
        // A product above the largest magnitude (or NaN) anywhere, also in the tail lines.
        for (int at : {0, 5, 9, 10}) {
            for (double bad : {LARGEST_MAGNITUDE * 2.0, std::nan("")}) {
                // Counted in fours, 11 lines are two full groups and three left over: places 0 and
                // 5 fall in the groups, 9 and 10 in the remainder.
                std::vector<double> p(scaled.begin(), scaled.begin() + 11), errors(11);
                // Divided by istep so that the product inside the routine comes back to twice the
                // largest magnitude; a NaN stays a NaN. NaN fails every ordered comparison, so a
                // check that only looks for larger values would let it through.
                p[at] = bad / istep;
                // Only the refusal is compared; what errors holds after it is left open.
                EXPECT_FALSE(line_errors_portable(xr.data(), p.data(), 11, istep, step, errors.data()));
                EXPECT_FALSE(line_errors_avx2(xr.data(), p.data(), 11, istep, step, errors.data()));
            }
        }
    }
}

TEST(VectorRoutines, Avx2PowersGiveThePortableBits) {
    if (!processor_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    std::vector<double> x;
    std::mt19937 rng(9);
    std::normal_distribution<double> d(0, 1000);
    for (int i = 0; i < 576; ++i) x.push_back(d(rng));
    // From here on special values replace some draws: a negative zero, the smallest subnormal
    // double, and magnitudes so small that a shortcut in one form could treat them differently.
    x[3] = -0.0;
    x[10] = 4.9e-324;
    x[11] = -1e-300;
    x[17] = 1e-21;
    // In groups of four, 576 lines come out even, while 574 and 6 each leave two over.
    for (int n : {576, 574, 6}) {
        for (bool with_nan : {false, true}) {
            std::vector<double> in(x.begin(), x.begin() + n);
            // As the last line, the NaN sits in the final full group for 576 and among the two
            // left-over lines for 574.
            if (with_nan) in[n - 1] = std::nan("");
            // Replaces the whole input, the NaN just stored included, with zeros and tiny values.
            // That is why the check on nan_p below leaves out n = 6.
            if (n == 6) in.assign({0.0, -0.0, 1e-21, -1e-21, 0.0, 0.0});
            std::vector<double> portable(n), avx2(n);
            bool above_p = false, nan_p = false, above_a = false, nan_a = false;
            pow34_lines_portable(in.data(), n, portable.data(), above_p, nan_p);
            pow34_lines_avx2(in.data(), n, avx2.data(), above_a, nan_a);
            // The NaN line is compared too, so both forms must give the same NaN pattern and not
            // merely some NaN.
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(std::bit_cast<uint64_t>(portable[i]), std::bit_cast<uint64_t>(avx2[i])) << n << " line " << i;
            // This flag is only held against the other form's, while the NaN flag is also checked
            // against what was put in.
            EXPECT_EQ(above_p, above_a) << n;
            EXPECT_EQ(nan_p, nan_a) << n;
            EXPECT_EQ(nan_p, with_nan && n != 6) << n;
        }
    }
}

// The SSE2 forms against the portable ones (every x86-64 processor has SSE2),
// and the AVX2 filter of Monkey's Audio where the processor has AVX2.
TEST(VectorRoutines, Sse2PowersGiveThePortableBits) {
    std::vector<double> x;
    std::mt19937 rng(10);
    std::normal_distribution<double> d(0, 1000);
    for (int i = 0; i < 576; ++i) x.push_back(d(rng));
    x[3] = -0.0;
    x[10] = 4.9e-324;
    x[17] = 1e-21;
    // An SSE2 register holds two doubles, so 575 leaves one line over, and 1 is nothing but that
    // single line, which is itself the NaN in the second round.
    for (int n : {576, 575, 6, 1}) {
        for (bool with_nan : {false, true}) {
            std::vector<double> in(x.begin(), x.begin() + n);
            if (with_nan) in[n - 1] = std::nan("");
            std::vector<double> portable(n), sse2(n);
            bool above_p = false, nan_p = false, above_s = false, nan_s = false;
            pow34_lines_portable(in.data(), n, portable.data(), above_p, nan_p);
            pow34_lines_sse2(in.data(), n, sse2.data(), above_s, nan_s);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(std::bit_cast<uint64_t>(portable[i]), std::bit_cast<uint64_t>(sse2[i])) << n << " line " << i;
            EXPECT_EQ(above_p, above_s) << n;
            EXPECT_EQ(nan_p, nan_s) << n;
        }
    }
}

TEST(VectorRoutines, Sse2ZeroTailsAreThePortableOnes) {
    // The index of the only nonzero entry, with -1 for none; the values lie at both ends of the
    // array and around small block borders.
    for (int last : {-1, 0, 1, 3, 4, 5, 100, 574, 575}) {
        std::array<double, 576> lines{};
        std::array<int, 576> values{};
        // Negative on purpose: a test for values above zero, in place of nonzero ones, would miss
        // them.
        if (last >= 0) lines[last] = -0.5, values[last] = -3;
        // A length at or below last hides the entry. With last = 100, n = 101 has it as the final
        // line, while n = 5 sees only zeros.
        for (int n : {576, 575, 101, 5, 0}) {
            EXPECT_EQ(zero_tail_lines_sse2(lines.data(), n), zero_tail_lines_portable(lines.data(), n)) << last;
            EXPECT_EQ(zero_tail_values_sse2(values.data(), n), zero_tail_values_portable(values.data(), n)) << last;
        }
    }
}

// One value above the limit (or NaN, or exactly at it) at every place, over
// every length, so that both the blocks and the rest are tried.
TEST(VectorRoutines, Sse2BoundCheckIsThePortableOne) {
    const double limit = 100.0;
    for (double odd : {100.0, 100.5, 1e300, std::nan("")}) {
        // Place -1 leaves every value at 99, below the limit.
        for (int place = -1; place < 23; ++place) {
            std::vector<double> x(23, 99.0);
            if (place >= 0) x[place] = odd;
            // The odd value counts only once n exceeds its place: for place 5, n = 5 does not
            // reach it and n = 6 does.
            for (int n = 0; n <= 23; ++n)
                ASSERT_EQ(all_at_most_sse2(x.data(), n, limit), all_at_most_portable(x.data(), n, limit))
                    << odd << " at " << place << " of " << n;
        }
    }
}

// Values up to beyond the 16-bit lanes and negative ones, from every start
// and length.
TEST(VectorRoutines, Sse2LargestValueIsThePortableOne) {
    std::mt19937 rng(17);
    // A form that kept only the low 16 bits would turn 70000 into 4464 and be caught.
    std::uniform_int_distribution<int> d(-70000, 70000);
    std::vector<int> v(41);
    for (int trial = 0; trial < 50; ++trial) {
        // Even trials give small values from -19 to 19, since % keeps the sign, and so many ties;
        // odd trials use the full range.
        for (int& x : v) x = trial % 2 ? d(rng) : d(rng) % 20;
        // Nine starts pass through each position of an int within a 16-byte register at least
        // twice. The inner loop begins at to = from, the empty range.
        for (int from = 0; from < 9; ++from)
            for (int to = from; to <= 41; ++to)
                ASSERT_EQ(largest_value_sse2(v.data() + from, v.data() + to),
                          largest_value_portable(v.data() + from, v.data() + to))
                    << "trial " << trial << " [" << from << ", " << to << ")";
    }
}

// Negative, positive and signed-zero lines over every length.
TEST(VectorRoutines, Sse2SignsAreThePortableOnes) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> xr(37);
    std::vector<int> magnitudes(37);
    for (size_t i = 0; i < xr.size(); ++i) {
        // A negative zero has its sign bit set but is not below 0.0, so a form that reads the bit
        // and one that compares can part ways here. The fixed places make sure both zeros occur.
        xr[i] = i % 7 == 3 ? -0.0 : i % 7 == 5 ? 0.0 : d(rng);
        // Runs through 0 to 18, never negative; the zeros fall at i = 0 and i = 19.
        magnitudes[i] = static_cast<int>(i * 37 % 19);
    }
    for (int n = 0; n <= 37; ++n) {
        // Both copies are full length whatever n is, so a sign written beyond n by one form shows
        // up as well.
        std::vector<int> portable = magnitudes, sse2 = magnitudes;
        copy_signs_portable(xr.data(), n, portable.data());
        copy_signs_sse2(xr.data(), n, sse2.data());
        ASSERT_EQ(portable, sse2) << n;
    }
}

// The packed samples at the start of the buffer, every count up to past a
// few blocks, each value from the 16-bit range.
TEST(VectorRoutines, Sse2PcmUnpackIsThePortableOne) {
    std::mt19937 rng(29);
    std::uniform_int_distribution<int> d(0, 255);
    for (size_t count = 0; count <= 41; ++count) {
        std::vector<int32_t> portable(count + 1), sse2(count + 1);
        std::vector<unsigned char> bytes(2 * count);
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(d(rng));
        if (count > 0) bytes[0] = 0x00, bytes[1] = 0x80;  // the most negative value
        // The unpacking is done in place: the packed bytes fill the first half of the room for the
        // results. Result i covers bytes 4i to 4i + 3, which hold packed samples 2i and 2i + 1;
        // result 3 lies over samples 6 and 7. Working upwards would destroy samples before they
        // are read.
        std::copy(bytes.begin(), bytes.end(), reinterpret_cast<unsigned char*>(portable.data()));
        std::copy(bytes.begin(), bytes.end(), reinterpret_cast<unsigned char*>(sse2.data()));
        unpack_16_little_endian_portable(portable.data(), count);
        unpack_16_little_endian_sse2(sse2.data(), count);
        ASSERT_EQ(portable, sse2) << count;
        // Also checks the values themselves, so that two forms wrong in the same way do not pass.
        // The sample belongs in the upper 16 bits: bytes 0x34, 0x12 become 0x12340000.
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(portable[i], static_cast<int32_t>(static_cast<uint32_t>(bytes[2 * i + 1]) << 24 |
                                                         static_cast<uint32_t>(bytes[2 * i]) << 16))
                << count << " sample " << i;
    }
}

TEST(VectorRoutines, Sse2PowerSpectrumGivesThePortableBits) {
    for (int size : {FFT_LONG_SIZE, FFT_SHORT_SIZE}) {
        // Plain noise stands in for a transformed block, as the two forms only need equal input;
        // no transform has to run first.
        const std::vector<float> h = noise_samples(size, 21);
        // Both end lines of the spectrum are included, hence one more than half the size.
        std::vector<float> portable(size / 2 + 1), sse2(size / 2 + 1);
        power_spectrum_portable(h.data(), size, portable.data());
        power_spectrum_sse2(h.data(), size, sse2.data());
        for (int k = 0; k <= size / 2; ++k)
            ASSERT_EQ(std::bit_cast<uint32_t>(portable[k]), std::bit_cast<uint32_t>(sse2[k])) << size << " line " << k;
    }
}

TEST(VectorRoutines, ApeFilterFormsGiveThePortableSumsAndCoefficients) {
    using Form = uint32_t (*)(int16_t*, const int16_t*, const int16_t*, int, int16_t);
    // The SSE2 form is always tried and the AVX2 one joins if the processor allows, so this test
    // has no need to skip.
    std::vector<Form> forms = {ape_dot_and_adapt_sse2};
    if (processor_has_avx2()) forms.push_back(ape_dot_and_adapt_avx2);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> d(-32768, 32767);
    // Each order is a multiple of 16, the number of 16-bit values in an AVX2 register.
    for (int order : {16, 32, 256, 1024})
        for (int16_t direction : {-1, 0, 1}) {
            std::vector<int16_t> coefficients(order), history(order), steps(order);
            for (int j = 0; j < order; ++j) {
                coefficients[j] = static_cast<int16_t>(d(rng));
                history[j] = static_cast<int16_t>(d(rng));
                steps[j] = static_cast<int16_t>(d(rng));
            }
            coefficients[0] = history[0] = steps[0] = -32768;  // the products and steps that wrap
            // The routine changes the coefficients in place, so the portable form works on a copy
            // and the originals remain for the others.
            std::vector<int16_t> expected = coefficients;
            const uint32_t sum =
                ape_dot_and_adapt_portable(expected.data(), history.data(), steps.data(), order, direction);
            for (Form form : forms) {
                // A fresh copy for each form; otherwise the second would start from coefficients
                // the first had already adapted.
                std::vector<int16_t> c = coefficients;
                EXPECT_EQ(form(c.data(), history.data(), steps.data(), order, direction), sum) << order;
                EXPECT_EQ(c, expected) << order << " direction " << direction;
            }
        }
}

TEST(VectorRoutines, Avx2HartleyTransformGivesThePlainBits) {
    if (!processor_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    PsyState psy;
    // Has to come before the transforms, which both take this state.
    fft_setup(psy);
    for (int n : {FFT_LONG_SIZE / 2, FFT_SHORT_SIZE / 2}) {
        std::vector<float> x = noise_samples(2 * n, 13);
        // Copied before the first call, because the transform overwrites its input.
        std::vector<float> plain = x;
        hartley_transform_avx2(psy, x.data(), n);
        hartley_transform_portable(psy, plain.data(), n);
        for (int k = 0; k < 2 * n; k++)
            ASSERT_EQ(std::bit_cast<uint32_t>(x[k]), std::bit_cast<uint32_t>(plain[k])) << n << " line " << k;
    }
}

// One parameter set for the granule test; the name labels the case in both the test's name and its
// printed value.
struct GranuleCase {
    const char* name;
    int block_type;
    int top_band, bottom_band;  // subbands kept: bottom_band < sb < top_band
    bool fades;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GranuleCase; without it the parameter would be printed as raw bytes.
void PrintTo(const GranuleCase& c, std::ostream* os) { *os << c.name; }

class GranuleAnalysisForms : public testing::TestWithParam<GranuleCase> {};

TEST_P(GranuleAnalysisForms, Avx2GivesThePortableBits) {
    if (!processor_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    const GranuleCase c = GetParam();
    Configuration cfg;
    cfg.top_band = c.top_band;
    cfg.bottom_band = c.bottom_band;
    if (c.fades) {
        // The fades lie just inside the kept subbands. With top_band 27 and bottom_band 1 the
        // low-pass fade covers 23 to 26 and the high-pass one 2 to 4.
        cfg.lp_fade_first = c.top_band - 4;
        cfg.lp_fade_last = c.top_band - 1;
        cfg.hp_fade_first = c.bottom_band + 1;
        cfg.hp_fade_last = c.bottom_band + 3;
        // Multiples of an eighth are exact in binary. The gains restart at zero every eight
        // subbands, so 23 to 26 get 0.875, 0, 0.125 and 0.25.
        for (int sb = 0; sb < 32; ++sb) cfg.lp_fade_gain[sb] = cfg.hp_fade_gain[sb] = 0.125 * (sb % 8);
    }
    const int granules = 3;
    // Each granule starts 576 samples after the one before, and the 480 at the end give the last
    // one as many samples ahead as the others: 1152 + 1056 = 2208.
    std::vector<float> x = noise_samples(576 * granules + 480, 11);
    // Each form keeps its own pair of slots, zeroed so that both start from the same silence.
    SubbandSlots portable_old{}, portable_new{}, avx2_old{}, avx2_new{};
    for (int gr = 0; gr < granules; ++gr) {
        GranuleLines portable, avx2;
        analyse_granule_portable(cfg, x.data() + 576 * gr, portable_old, portable_new, c.block_type, portable);
        analyse_granule_avx2(cfg, x.data() + 576 * gr, avx2_old, avx2_new, c.block_type, avx2);
        expect_same_bits(portable, avx2, "line");
        // The slots are compared as well as the lines, since a difference there would carry over
        // into the next granule.
        for (int s = 0; s < 18; ++s) expect_same_bits(portable_new[s], avx2_new[s], "slot");
        // The slots just filled become the old ones of the next granule. Both pairs must be
        // swapped alike, or the forms would continue from different histories.
        std::swap(portable_old, portable_new);
        std::swap(avx2_old, avx2_new);
    }
}

// Limits of 32 and -1 keep all 32 subbands. GoogleTest builds test names from the case names, so
// these must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    BlockTypesAndBands, GranuleAnalysisForms,
    testing::Values(GranuleCase{"normal", Normal, 32, -1, false}, GranuleCase{"start", Start, 32, -1, false},
                    GranuleCase{"short", Short, 32, -1, false}, GranuleCase{"stop", Stop, 32, -1, false},
                    GranuleCase{"normal_band_limited", Normal, 27, 1, true},
                    GranuleCase{"short_band_limited", Short, 21, 0, true}),
    [](const testing::TestParamInfo<GranuleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korb
