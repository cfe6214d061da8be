// Cuts an excerpt out of any input KORB reads (WAVE, AIFF, FLAC, Ogg Vorbis,
// Monkey's Audio) through its own readers and writes it as a 16-bit WAVE file,
// with 10 ms fades so that the cuts add no clicks; optionally brought up to a
// whole multiple of its rate, so that every setting can encode it:
//   korb_excerpt IN START_SECONDS SECONDS OUT.wav [RATE]
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "audio/input.h"
#include "signals.h"

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s IN START_SECONDS SECONDS OUT.wav [RATE]\n", argv[0]);
        return 1;
    }
    double start_seconds = std::atof(argv[2]), seconds = std::atof(argv[3]);
    if (!(start_seconds >= 0 && seconds > 0)) {
        std::fprintf(stderr, "%s: the start must not be negative and the length must be positive\n", argv[0]);
        return 1;
    }
    korb::SourceOptions options;
    options.kind = korb::input_kind_from_name(argv[1]);
    korb::OpenedSource opened = korb::open_source(argv[1], options);
    if (!opened.source) {
        std::fputs(opened.error.message.c_str(), stderr);
        return opened.error.status;
    }
    korb::InputSource& source = *opened.source;
    int rate = source.rate_hz, channels = source.channels;
    size_t wanted = static_cast<size_t>(seconds * rate);
    korb::seek_source(source, static_cast<uint32_t>(start_seconds * rate));

    korb::test::Pcm pcm{rate, channels, {}};
    korb::PcmBlock16 block;
    while (pcm.frames() < wanted) {
        int n = korb::read_source_block16(source, block, static_cast<int>(block.left.size()));
        if (n < 0) {
            std::fputs(source.error.message.c_str(), stderr);
            return source.error.status;
        }
        if (n == 0) break;
        for (int i = 0; i < n && pcm.frames() < wanted; ++i) {
            pcm.samples.push_back(block.left[i]);
            if (channels == 2) pcm.samples.push_back(block.right[i]);
        }
    }
    opened.source.reset();
    if (pcm.frames() < wanted) {
        std::fprintf(stderr, "%s: %s holds %zu samples after %g s, fewer than the %zu asked for\n", argv[0],
                     argv[1], pcm.frames(), start_seconds, wanted);
        return 1;
    }
    size_t fade = std::min(wanted / 2, static_cast<size_t>(rate / 100));
    for (size_t i = 0; i < fade; ++i) {
        double gain = static_cast<double>(i) / fade;
        for (int c = 0; c < channels; ++c) {
            int16_t& head = pcm.samples[i * channels + c];
            int16_t& tail = pcm.samples[(wanted - 1 - i) * channels + c];
            head = static_cast<int16_t>(head * gain);
            tail = static_cast<int16_t>(tail * gain);
        }
    }
    if (argc == 6) {
        int out_rate = std::atoi(argv[5]);
        if (out_rate < rate || out_rate % rate != 0) {
            std::fprintf(stderr, "%s: %d Hz is not a whole multiple of the input's %d Hz\n", argv[0], out_rate, rate);
            return 1;
        }
        if (out_rate > rate) pcm = korb::test::upsampled(pcm, out_rate / rate);
    }
    korb::test::write_wav(argv[4], pcm);
    return 0;
}
