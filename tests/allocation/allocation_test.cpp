// The encode loop allocates nothing per frame: once the encoder has warmed up,
// feeding it more audio takes no memory from the heap. And the C interface
// answers an exhausted heap with its error. Built as a program of its own,
// since it replaces the global operator new.
#include <gtest/gtest.h>
#include <korb/korb.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

#include "korb.h"
#include "signals.h"

namespace {
// Every replaced operator new adds to this counter, so the difference between two readings is the
// number of requests made in between. A request refused while heap_exhausted is set counts too,
// because the counter goes up before the flag is looked at. Memory taken by calling malloc
// directly is not seen.
std::atomic<long> allocations{0};
std::atomic<bool> heap_exhausted{false};  // every allocation fails while set
}

// Replaces the allocator for the whole program, library code included. A request for zero bytes
// must still return a non-null pointer, and malloc(0) may return null, so it asks for one byte.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (heap_exhausted.load()) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Forwards to the single-object form, which counts the request once and applies the exhausted
// flag.
void* operator new[](std::size_t size) { return operator new(size); }
// The nothrow form reports failure as null; an exception leaving this noexcept function would end
// the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return heap_exhausted.load() ? nullptr : std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// The memory comes from malloc, so each form of delete has to hand it to free; the sized forms
// ignore the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace korb::test {
namespace {

// Heap allocations made while frames 20 to 120 of a music-like signal are coded.
long allocations_while_encoding(const std::function<void(EncoderFlags&)>& settings) {
    // 130 frames of 1152 stereo samples, exactly what the loop below reads: its last index is (129
    // * 1152 + 1151) * 2 + 1 = 299519.
    Pcm pcm = music_like(44100, 2, 1152 * 130);
    EncoderFlags* f = encoder_new();
    settings(*f);
    EXPECT_EQ(derive_configuration(*f), 0);
    // The buffers are allocated before the loop, so they stay out of the count.
    std::vector<int32_t> left(1152), right(1152);
    std::vector<uint8_t> out(16384);
    long during = 0;
    for (size_t frame = 0; frame < 130; ++frame) {
        for (size_t i = 0; i < 1152; ++i) {
            // Scales 16-bit values to the full 32-bit range: -32768 becomes -2147483648, which
            // still fits.
            left[i] = pcm.samples[(frame * 1152 + i) * 2] * 65536;
            right[i] = pcm.samples[(frame * 1152 + i) * 2 + 1] * 65536;
        }
        // Read after the samples are prepared, so that only the encode call and its check fall
        // between the two readings.
        long before = allocations.load();
        EXPECT_GE(encode_samples_int32(*f, left.data(), right.data(), 1152, out.data(), 16384), 0);
        // The first 20 frames are left out as warm-up, which leaves 100 counted frames.
        if (frame >= 20 && frame < 120) during += allocations.load() - before;
    }
    encoder_close(f);
    return during;
}

TEST(EncodeLoop, AllocatesNothingPerFrame) {
    struct Case {
        const char* name;
        std::function<void(EncoderFlags&)> settings;
    };
    // Each case gets a new encoder, and its settings are applied before the configuration is
    // derived. A failing case is reported by name and the others still run.
    for (const Case& c : {Case{"default", [](EncoderFlags&) {}},
                          Case{"quality 0", [](EncoderFlags& f) { set_quality_level(f, 0); }},
                          Case{"quality 9 mono", [](EncoderFlags& f) {
                                   set_quality_level(f, 9);
                                   set_channel_mode(f, Mono);
                               }},
                          Case{"resampled", [](EncoderFlags& f) { set_output_rate_hz(f, 32000); }},
                          Case{"tuned model", [](EncoderFlags& f) { set_tuned_model(f, 1); }},
                          Case{"vbr old", [](EncoderFlags& f) { set_vbr_mode(f, VbrSearch); }},
                          Case{"vbr new", [](EncoderFlags& f) { set_vbr_mode(f, VbrDirect); }},
                          Case{"abr", [](EncoderFlags& f) { set_vbr_mode(f, Abr); }},
                          Case{"preset standard", [](EncoderFlags& f) { apply_preset(f, 1001); }},
                          Case{"replay gain", [](EncoderFlags& f) { set_replay_gain(f, 1); }},
                          Case{"replay gain resampled mono", [](EncoderFlags& f) {
                                   set_replay_gain(f, 1);
                                   set_output_rate_hz(f, 22050);
                                   set_channel_mode(f, Mono);
                               }}})
        EXPECT_EQ(allocations_while_encoding(c.settings), 0) << c.name;
}

// The same through the C interface, from 32-bit samples.
TEST(EncodeLoop, CInterfaceAllocatesNothingPerFrame) {
    const Pcm pcm = music_like(44100, 2, 1152 * 130);
    korb_encoder* enc = korb_encoder_new();
    ASSERT_NE(enc, nullptr);
    ASSERT_EQ(korb_encoder_set_rate_control(enc, KORB_VBR), KORB_OK);
    ASSERT_EQ(korb_encoder_configure(enc), KORB_OK);
    std::vector<int32_t> samples(2 * 1152);
    // The size is asked for only after configuring, for the same 1152 samples per channel that
    // each call passes.
    std::vector<uint8_t> out(korb_encoder_max_output_bytes(enc, 1152));
    long during = 0;
    for (size_t frame = 0; frame < 130; ++frame) {
        // The samples stay interleaved, left then right, so one index serves both channels.
        for (size_t i = 0; i < 2 * 1152; ++i) samples[i] = pcm.samples[frame * 2 * 1152 + i] * 65536;
        long before = allocations.load();
        EXPECT_GE(korb_encode_int32_interleaved(enc, samples.data(), 1152, out.data(), static_cast<int>(out.size())),
                  0);
        if (frame >= 20 && frame < 120) during += allocations.load() - before;
    }
    korb_encoder_free(enc);
    EXPECT_EQ(during, 0);
}

// Calls that need memory answer KORB_ERR_OUT_OF_MEMORY (or NULL) when the heap
// has none, and work again once it has.
TEST(CInterface, ExhaustedHeapIsANamedError) {
    // The flag is set around the one call only, and the result is checked after it is cleared,
    // since the test framework shares this heap and its own allocations would fail too.
    heap_exhausted = true;
    korb_encoder* none = korb_encoder_new();
    heap_exhausted = false;
    EXPECT_EQ(none, nullptr);

    korb_encoder* enc = korb_encoder_new();
    ASSERT_NE(enc, nullptr);
    heap_exhausted = true;
    const int refused = korb_encoder_configure(enc);
    heap_exhausted = false;
    EXPECT_EQ(refused, KORB_ERR_OUT_OF_MEMORY);
    // The same handle is configured again, so a refused attempt must leave the encoder in a state
    // from which a retry succeeds.
    EXPECT_EQ(korb_encoder_configure(enc), KORB_OK);
    korb_encoder_free(enc);
}

}  // namespace
}  // namespace korb::test
