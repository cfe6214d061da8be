// A C++ program of a library user, built against an installed libkorb: the
// C interface used from C++, the tone of tone_encoder.c fed as planar 32-bit
// samples, and the header frame placed from its bytes.
//   tone_encoder OUT.mp3 FRAMES HZ
// Prints the library's version; the status is 0 only when every call succeeded.
#include <korb/korb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int RATE = 44100;
constexpr int BLOCK = 1152;

struct FreeEncoder {
    void operator()(korb_encoder* enc) const { korb_encoder_free(enc); }
};

bool append(std::vector<uint8_t>& stream, const std::vector<uint8_t>& bytes, int count) {
    if (count < 0) std::fprintf(stderr, "%s\n", korb_strerror(count));
    if (count < 0) return false;
    stream.insert(stream.end(), bytes.begin(), bytes.begin() + count);
    return true;
}

bool encode(korb_encoder* enc, std::vector<uint8_t>& stream, int frames, double hz) {
    std::vector<int32_t> left(BLOCK), right(BLOCK);
    std::vector<uint8_t> mp3(korb_encoder_max_output_bytes(enc, BLOCK));
    const int capacity = static_cast<int>(mp3.size());
    for (int pos = 0; pos < frames; pos += BLOCK) {
        const int n = std::min(BLOCK, frames - pos);
        for (int i = 0; i < n; ++i) {
            const long s = std::lround(16383.5 * std::sin(2 * M_PI * hz * (pos + i) / RATE));
            left[i] = right[i] = static_cast<int32_t>(s) * 65536;  // 16-bit values at 32-bit full scale
        }
        if (!append(stream, mp3, korb_encode_int32_planar(enc, left.data(), right.data(), n, mp3.data(), capacity)))
            return false;
    }
    if (!append(stream, mp3, korb_encoder_flush(enc, mp3.data(), capacity))) return false;
    // The stream starts with the reserved header frame (there are no tags).
    const int length = korb_encoder_get_header_frame(enc, nullptr, 0);
    return length > 0 && static_cast<size_t>(length) <= stream.size() &&
           korb_encoder_get_header_frame(enc, stream.data(), length) == length;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: tone_encoder OUT.mp3 FRAMES HZ\n", stderr);
        return 2;
    }
    const int frames = std::atoi(argv[2]);
    const double hz = std::atof(argv[3]);

    std::unique_ptr<korb_encoder, FreeEncoder> enc(korb_encoder_new());
    if (!enc) return 1;
    bool ok = korb_encoder_set_input_rate(enc.get(), RATE) == KORB_OK &&
              korb_encoder_set_channels(enc.get(), 2) == KORB_OK &&
              korb_encoder_set_bitrate(enc.get(), 128) == KORB_OK && korb_encoder_configure(enc.get()) == KORB_OK;
    std::vector<uint8_t> stream;
    ok = ok && encode(enc.get(), stream, frames, hz);
    std::FILE* out = ok ? std::fopen(argv[1], "wb") : nullptr;
    ok = out && std::fwrite(stream.data(), 1, stream.size(), out) == stream.size();
    if (out && std::fclose(out) != 0) ok = false;
    std::printf("%s\n", korb_version());
    return ok ? 0 : 1;
}
