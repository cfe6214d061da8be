// A nogap list plays back without a gap: its outputs, decoded as one stream,
// give the input concatenation shifted by the encoder's and the decoder's
// delay, with no more error at the file boundaries than elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mp3_decode.h"
#include "run_program.h"
#include "signals.h"
#include "stream_check.h"
#include "temp_dir.h"

namespace korb {
namespace {

using test::TempDir;

constexpr int WINDOW = 1152;
constexpr int DELAY = test::ENCODER_DELAY + test::DECODER_DELAY;

struct WindowErrors {
    std::vector<double> error;   // energy of decoded minus input, per window
    std::vector<double> signal;  // energy of the input, per window
};

// Per window of the decoded stream, from its first full window after the
// delay to its last one inside the input.
WindowErrors window_errors(const test::Decoded& d, const test::Pcm& input) {
    WindowErrors w;
    const size_t channels = static_cast<size_t>(input.channels);
    for (size_t start = DELAY + WINDOW; start + WINDOW <= input.frames() + DELAY - WINDOW; start += WINDOW) {
        double error = 0, signal = 0;
        for (size_t k = start; k < start + WINDOW; ++k)
            for (size_t c = 0; c < channels; ++c) {
                double x = input.samples[(k - DELAY) * channels + c] / 32768.0;
                double e = d.samples[k * channels + c] - x;
                error += e * e;
                signal += x * x;
            }
        w.error.push_back(error);
        w.signal.push_back(signal);
    }
    return w;
}

TEST(NogapList, DecodedAsOneStreamIsTheInputWithoutGaps) {
    TempDir dir;
    const test::Pcm music = test::sine(44100, 2, 997, -12, 100000);
    // Boundaries inside frames, so that every file hands samples on.
    const std::vector<size_t> lengths = {30011, 44100, 25889};
    std::vector<std::string> args = {"-S", "--nogap"};
    std::vector<size_t> boundaries;  // input sample positions where a file ends
    size_t position = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
        test::Pcm part{music.rate, music.channels, {}};
        part.samples.assign(music.samples.begin() + static_cast<long>(position * 2),
                            music.samples.begin() + static_cast<long>((position + lengths[i]) * 2));
        const std::string name = "part" + std::to_string(i) + ".wav";
        test::write_wav(dir / name, part);
        args.push_back(name);
        position += lengths[i];
        if (i + 1 < lengths.size()) boundaries.push_back(position);
    }
    test::RunResult r = test::run_korb(args, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;

    std::vector<uint8_t> stream;
    for (size_t i = 0; i < lengths.size(); ++i) {
        std::vector<uint8_t> part = test::read_file(dir / ("part" + std::to_string(i) + ".mp3"));
        stream.insert(stream.end(), part.begin(), part.end());
    }
    test::Decoded d = test::decode_mpg123(stream);
    ASSERT_EQ(d.errors, 0);
    // The frames of one stream of all the input: only the last file is padded.
    ASSERT_EQ(d.frames, test::expected_frames(music.frames(), 1152));

    WindowErrors w = window_errors(d, music);
    double error = 0, signal = 0;
    for (size_t i = 0; i < w.error.size(); ++i) {
        error += w.error[i];
        signal += w.signal[i];
    }
    EXPECT_LT(error, 0.01 * signal);  // the codec's error, 20 dB under the music

    // Windows touching a boundary err no more than the worst of the others.
    auto touches_boundary = [&](size_t window) {
        size_t start = DELAY + WINDOW + window * WINDOW;
        for (size_t b : boundaries)
            if (b + DELAY + WINDOW > start && b + DELAY < start + 2 * WINDOW) return true;
        return false;
    };
    double worst_elsewhere = 0;
    for (size_t i = 0; i < w.error.size(); ++i)
        if (!touches_boundary(i)) worst_elsewhere = std::max(worst_elsewhere, w.error[i]);
    for (size_t i = 0; i < w.error.size(); ++i)
        if (touches_boundary(i)) {
            EXPECT_LE(w.error[i], worst_elsewhere) << "window " << i;
        }
}

}  // namespace
}  // namespace korb
