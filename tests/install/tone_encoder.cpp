// A program of a library user, built against an installed libkorb: encodes a
// stereo tone into an MP3 file, in the calling order of the public header.
//   tone_encoder OUT.mp3 FRAMES HZ
// Sample i of both channels is round(16383.5 * sin(2 pi HZ i / 44100)).
// Prints the library's version; the status is 0 only when every call succeeded.
#include <korb/korb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int RATE = 44100;
constexpr int BLOCK = 1152;

bool write_all(FILE* out, const std::vector<uint8_t>& bytes, int count) {
    return count >= 0 && std::fwrite(bytes.data(), 1, count, out) == static_cast<size_t>(count);
}

bool encode(korb::EncoderFlags& flags, FILE* out, int frames, double hz) {
    std::vector<int32_t> left(BLOCK), right(BLOCK);
    std::vector<uint8_t> mp3(16384);
    const int capacity = static_cast<int>(mp3.size());
    for (int pos = 0; pos < frames; pos += BLOCK) {
        const int n = std::min(BLOCK, frames - pos);
        for (int i = 0; i < n; ++i) {
            const double s = std::lround(16383.5 * std::sin(2 * M_PI * hz * (pos + i) / RATE));
            left[i] = right[i] = static_cast<int32_t>(s) * 65536;  // left-justified 16-bit
        }
        if (!write_all(out, mp3, korb::encode_samples_int32(flags, left.data(), right.data(), n,
                                                            mp3.data(), capacity)))
            return false;
    }
    if (!write_all(out, mp3, korb::flush_final(flags, mp3.data(), capacity))) return false;
    return korb::write_vbr_header_to_file(flags, out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: tone_encoder OUT.mp3 FRAMES HZ\n", stderr);
        return 2;
    }
    const int frames = std::atoi(argv[2]);
    const double hz = std::atof(argv[3]);

    korb::EncoderFlags* flags = korb::encoder_new();
    if (!flags) return 1;
    korb::set_input_rate_hz(*flags, RATE);
    korb::set_input_channels(*flags, 2);
    korb::set_sample_count(*flags, static_cast<uint32_t>(frames));
    korb::set_bitrate_kbps(*flags, 128);
    bool ok = korb::derive_configuration(*flags) == 0;

    FILE* out = ok ? std::fopen(argv[1], "w+b") : nullptr;  // read back for the VBR header frame
    ok = out && encode(*flags, out, frames, hz);
    if (out && std::fclose(out) != 0) ok = false;
    if (korb::encoder_close(flags) != 0) ok = false;
    std::printf("%s\n", korb::version_short());
    return ok ? 0 : 1;
}
