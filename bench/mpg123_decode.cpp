// The peer of the decode benchmark: libmpg123 decoding an MPEG audio file
// in-process into a 16-bit PCM WAVE file, the job korb --decode does.
//   mpg123_decode IN.mp3 OUT.wav
#include <mpg123.h>

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

// Emits the lowest byte first, whatever the host's byte order: 44100 in four bytes becomes 44 AC
// 00 00.
void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Builds a header of 44 bytes whatever the arguments. The RIFF size leaves out its own first 8
// bytes, hence data_bytes + 36.
std::vector<uint8_t> wave_header(uint32_t data_bytes, long rate, int channels) {
    std::vector<uint8_t> h = {'R', 'I', 'F', 'F'};
    put_le(h, data_bytes + 36, 4);
    for (char c : std::string_view("WAVEfmt ")) h.push_back(static_cast<uint8_t>(c));
    put_le(h, 16, 4);
    put_le(h, 1, 2);
    put_le(h, static_cast<uint32_t>(channels), 2);
    put_le(h, static_cast<uint32_t>(rate), 4);
    // Bytes per second, at two bytes a sample: 44100 Hz stereo gives 176400.
    put_le(h, static_cast<uint32_t>(rate * channels * 2), 4);
    put_le(h, static_cast<uint32_t>(channels * 2), 2);
    put_le(h, 16, 2);
    for (char c : std::string_view("data")) h.push_back(static_cast<uint8_t>(c));
    put_le(h, data_bytes, 4);
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN.mp3 OUT.wav\n", argv[0]);
        return 2;
    }
    mpg123_init();
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    if (!h || mpg123_param(h, MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0) != MPG123_OK) return 1;
    // Clears the accepted formats so that the loop below admits signed 16-bit output alone, the
    // only encoding the header describes.
    mpg123_format_none(h);
    const long* rates = nullptr;
    size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (size_t i = 0; i < rate_count; ++i)
        mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(h, argv[1]) != MPG123_OK) return 1;
    FILE* out = std::fopen(argv[2], "wb");
    if (!out) return 1;
    long rate = 0;
    int channels = 0, encoding = 0;
    std::vector<unsigned char> buffer(65536);
    uint64_t data_bytes = 0;
    // Holds the place of the final header, since size, rate and channel count are known only after
    // decoding.
    std::vector<uint8_t> header = wave_header(0, 44100, 2);
    std::fwrite(header.data(), 1, header.size(), out);
    for (;;) {
        size_t done = 0;
        int result = mpg123_read(h, buffer.data(), buffer.size(), &done);
        if (result == MPG123_NEW_FORMAT) mpg123_getformat(h, &rate, &channels, &encoding);
        // Tested before the result, because a call that ends the loop can still have delivered
        // samples.
        if (done > 0) {
            std::fwrite(buffer.data(), 1, done, out);
            data_bytes += done;
        }
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
    }
    header = wave_header(static_cast<uint32_t>(data_bytes), rate, channels);
    // The new header has the same length as the first, so it replaces that one without touching
    // the samples.
    std::fseek(out, 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), out);
    std::fclose(out);
    mpg123_delete(h);
    return 0;
}
