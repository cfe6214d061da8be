// Steady tones through the variable-bitrate presets: the frames the minimum
// bitrate makes the stream carry are spent on the tone, not stuffed, and the
// tone comes out clean.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "mp3_decode.h"
#include "run_program.h"
#include "signals.h"
#include "sine_match.h"
#include "temp_dir.h"

namespace korb::test {
namespace {

struct ToneCase {
    std::vector<std::string> preset;
    double hz, dbfs;
};
void PrintTo(const ToneCase& c, std::ostream* os) {
    for (const std::string& word : c.preset) *os << word << " ";
    *os << c.hz << " Hz at " << c.dbfs << " dB";
}

class VbrPresetTones : public ::testing::TestWithParam<ToneCase> {};

// Main-data bits the audio frames carry, and how many of them the granules use.
double share_used(const std::vector<uint8_t>& mp3) {
    double used = 0, room = 0;
    const std::vector<FrameHeader> frames = list_frames(mp3);
    for (size_t k = 1; k < frames.size(); ++k) {  // frame 0 is the VBR header frame
        const FrameHeader& h = frames[k];
        room += 8.0 * (h.length - h.side_info_bytes);
        for (int gr = 0; gr < h.granule_count; ++gr)
            for (int ch = 0; ch < h.channels(); ++ch) used += h.granules[gr][ch].part2_3_length;
    }
    return used / room;
}

// The same sine in both channels: the side channel of every mid/side frame
// is silent, and the frame's bits must go to the mid channel.
TEST_P(VbrPresetTones, SpendTheFrameOnTheToneAndKeepTheNoiseFarBelowIt) {
    const ToneCase c = GetParam();
    const std::string dir = temp_dir();
    const int rate = 44100;
    write_wav(dir + "/in.wav", sine(rate, 2, c.hz, c.dbfs, rate / 2));
    std::vector<std::string> args = c.preset;
    args.insert(args.end(), {"in.wav", "out.mp3"});
    RunResult r = run_korb(args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> mp3 = read_file(dir + "/out.mp3");

    // More than the mid channel's own half of the frames: the silent side's
    // half went to it too, as far as the tone can take it (a loud pure tone
    // reaches the largest quantized value first).
    EXPECT_GT(share_used(mp3), 0.6);
    Decoded d = decode_mpg123_gapless(mp3);
    ASSERT_EQ(d.errors, 0);
    ASSERT_EQ(d.sample_frames(), static_cast<size_t>(rate / 2));
    // Leaving out the first and last 50 ms, where the tone starts and stops.
    const double amplitude = std::pow(10.0, c.dbfs / 20);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_GE(sine_snr_db(d, ch, amplitude, c.hz, rate / 20, rate * 4 / 10), 55) << "channel " << ch;
}

const std::vector<std::string> standard = {"--preset", "standard"};
const std::vector<std::string> fast_standard = {"--preset", "fast", "standard"};

INSTANTIATE_TEST_SUITE_P(
    StandardAndFast, VbrPresetTones,
    ::testing::Values(ToneCase{standard, 440, -3}, ToneCase{standard, 1000, -20}, ToneCase{standard, 3520, -30},
                      ToneCase{fast_standard, 440, -3}, ToneCase{fast_standard, 1000, -20},
                      ToneCase{fast_standard, 3520, -30}));

}  // namespace
}  // namespace korb::test
