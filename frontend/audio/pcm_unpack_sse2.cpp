// SSE2 form of the unpacking of 16-bit little-endian samples: eight at a
// time, the values of the portable form.
#include <immintrin.h>

#include "pcm_unpack.h"

namespace korb {

// From the end, each eight loaded before their results are stored. The
// results from sample i on take the bytes from 4 i on, where the packed
// samples from 2 i on were, all of them converted by then; so a block's
// store overwrites only its own samples, already loaded, and those above it.
// The first count % 8 samples, below every block, go the portable way.
void unpack_16_little_endian_sse2(int32_t* samples, size_t count) {
    const unsigned char* packed = reinterpret_cast<const unsigned char*>(samples);
    const __m128i zero = _mm_setzero_si128();
    size_t i = count;
    while (i >= 8) {
        i -= 8;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + 2 * i));
        // Each sample into the upper half of its 32 bits.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), _mm_unpacklo_epi16(zero, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i + 4), _mm_unpackhi_epi16(zero, v));
    }
    unpack_16_little_endian_portable(samples, i);
}

}  // namespace korb
