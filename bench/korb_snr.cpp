// Signal-to-noise ratio of an encoded stream against its 16-bit WAVE input:
//   korb_snr IN.wav OUT.mp3
// Decodes with libmpg123 (every frame, no gapless trimming), aligns by the
// encoder and decoder delays and prints the ratio in dB over all samples both
// cover. A mono stream of a stereo input is compared with the mean of the two
// input channels.
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// In samples per channel. Together the two delays make 1105, the distance by which main shifts the
// decoded stream against the input.
constexpr long ENCODER_DELAY = 576;
constexpr long DECODER_DELAY = 529;

struct Audio {
    int channels = 0;
    std::vector<double> samples;  // interleaved, full scale +-1
};

std::vector<uint8_t> read_file(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Walks from the last byte down, so the bytes 44 AC give 0xAC44, which is 44100.
uint32_t le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// The canonical 16-bit PCM WAVE files that korb_signal writes.
bool read_wav(const char* path, Audio& a) {
    const std::vector<uint8_t> b = read_file(path);
    // The size test must come first, since the later ones read at fixed offsets inside the 44-byte
    // header. A file with another chunk before "data" is refused.
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0 ||
        le(&b[20], 2) != 1 || le(&b[34], 2) != 16 || std::memcmp(b.data() + 36, "data", 4) != 0)
        return false;
    a.channels = static_cast<int>(le(&b[22], 2));
    // A header may claim more data than the file holds, so the count is cut to the bytes present.
    // The loop then drops an odd last byte.
    const size_t bytes = std::min<size_t>(le(&b[40], 4), b.size() - 44);
    for (size_t i = 0; i + 1 < bytes; i += 2)
        a.samples.push_back(static_cast<int16_t>(le(&b[44 + i], 2)) / 32768.0);
    return a.channels > 0;
}

// Feeds the whole stream to the library at once, then takes one frame at a time until it asks for
// more input.
bool decode(const char* path, Audio& a) {
    const std::vector<uint8_t> mp3 = read_file(path);
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    if (!h) return false;
    // Float output has the same full scale of +-1 as read_wav produces, so main can subtract the
    // two directly.
    mpg123_param(h, MPG123_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT, 0);
    // Gapless trimming would remove the delay samples that the fixed offset in main counts on.
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_open_feed(h);
    mpg123_feed(h, mp3.data(), mp3.size());
    // A bad frame is skipped and counted; the limit ends the loop on a stream that keeps failing.
    for (int errors = 0; errors < 1000;) {
        off_t num;
        unsigned char* audio;
        size_t bytes;
        const int r = mpg123_decode_frame(h, &num, &audio, &bytes);
        // The format is reported apart from the samples. Without such a report channels stays 0
        // and the function returns false.
        if (r == MPG123_NEW_FORMAT) {
            long rate;
            int enc;
            mpg123_getformat(h, &rate, &a.channels, &enc);
        } else if (r == MPG123_OK) {
            const float* f = reinterpret_cast<const float*>(audio);
            a.samples.insert(a.samples.end(), f, f + bytes / sizeof(float));
        } else if (r == MPG123_NEED_MORE || r == MPG123_DONE) {
            break;
        } else {
            ++errors;
        }
    }
    mpg123_delete(h);
    return a.channels > 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN.wav OUT.mp3\n", argv[0]);
        return 1;
    }
    Audio in, out;
    if (!read_wav(argv[1], in) || !decode(argv[2], out)) {
        std::fprintf(stderr, "%s: cannot read the input or decode the stream\n", argv[0]);
        return 1;
    }
    if (out.channels != in.channels && out.channels != 1) {
        std::fprintf(stderr, "%s: channel counts differ\n", argv[0]);
        return 1;
    }
    const long offset = ENCODER_DELAY + DECODER_DELAY;
    const long in_frames = static_cast<long>(in.samples.size()) / in.channels;
    const long out_frames = static_cast<long>(out.samples.size()) / out.channels;
    double signal = 0, noise = 0;
    // Stops at the shorter side: 5000 input frames against 5105 decoded ones compare only 4000,
    // because decoding starts at frame 1105.
    for (long i = 0; i < in_frames && i + offset < out_frames; ++i)
        for (int c = 0; c < out.channels; ++c) {
            double x = 0;
            if (out.channels == in.channels) {
                x = in.samples[i * in.channels + c];
            } else {
                for (int k = 0; k < in.channels; ++k) x += in.samples[i * in.channels + k];
                x /= in.channels;
            }
            const double d = out.samples[(i + offset) * out.channels + c] - x;
            signal += x * x;
            noise += d * d;
        }
    // Zero noise means no difference was summed, and the ratio below would divide by it.
    if (noise <= 0) {
        std::printf("inf\n");
        return 0;
    }
    // The sums are of squares, hence the factor 10: a signal sum 1000 times the noise sum prints
    // 30.0000.
    std::printf("%.4f\n", 10 * std::log10(signal / noise));
    return 0;
}
