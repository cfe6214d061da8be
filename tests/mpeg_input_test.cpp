// MPEG audio files as inputs: re-encoded or decoded, whichever encoder made
// them (this one, shineenc for layer III, libtwolame for layer II), behind
// Album ID blocks and ID3 version 2 tags, with the input's rate, channels and
// length from the stream, and without the source's delay and padding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "concat.h"
#include "korb.h"
#include "library_encode.h"
#include "mp3_decode.h"
#include "mpeg_fixtures.h"
#include "run_program.h"
#include "signals.h"
#include "stream_check.h"
#include "temp_dir.h"
#include "text_search.h"

namespace korb {
namespace {

using Bytes = std::vector<uint8_t>;
using test::concat;
using test::contains;
using test::Pcm;
using test::run_korb;
using test::RunResult;
using test::TempDir;
using test::WaveFile;

// The last total of frames the status line showed: redrawn after "\r" on a
// terminal, on a line of its own in a log.
int shown_total(const std::string& err) {
    // The -1 stays when no line holds a pair of numbers, so a caller can tell a missing status
    // line from a count.
    int total = -1;
    // The search stops at each carriage return or line feed, and the ++at below steps past it,
    // without which the same break would be found again forever. Text before the first break is
    // not looked at.
    for (size_t at = 0; (at = err.find_first_of("\r\n", at)) != std::string::npos;) {
        int frame = 0, t = 0;
        // Both numbers must be read for a line to count, so messages in between leave the total
        // alone. After "\r   10/22", %d skips the blanks and total becomes 22; a later "20/22"
        // overwrites it.
        if (std::sscanf(err.c_str() + ++at, "%d/%d", &frame, &t) == 2) total = t;
    }
    return total;
}

// Decodes a file with korb --decode; an invalid WaveFile when that fails.
WaveFile decode_with_korb(const TempDir& dir, const std::string& path, const std::string& name) {
    // No working directory is given here, so path is used as it stands and callers pass a full
    // one, while name is placed inside dir.
    RunResult r = run_korb({"-S", "--decode", path, dir / name});
    // An ASSERT cannot stand in a function that returns a value, so a failed run is recorded and
    // the file is read all the same.
    EXPECT_EQ(r.status, 0) << r.err;
    return test::read_wave_file(dir / name);
}

// The shift (-2..2 samples) at which the left channels of a and b agree best.
int best_alignment(const Pcm& a, const Pcm& b) {
    int best = 0;
    // Starting from infinity lets the first shift always be taken. The strict comparison below
    // keeps the earliest of equal errors, so two silent signals would give -2, not 0.
    double best_error = INFINITY;
    // The count is signed because i + shift is computed with negative shifts.
    const long n = static_cast<long>(std::min(a.frames(), b.frames()));
    for (int shift = -2; shift <= 2; ++shift) {
        double error = 0;
        // The margin of 100 frames keeps i + shift between 98 and n - 99, inside both signals.
        // With 200 frames or fewer nothing is compared and the result is -2.
        for (long i = 100; i < n - 100; ++i) {
            // Samples are interleaved, so a frame number times the channel count lands on the left
            // sample, and each signal uses its own count. A positive result means that b is late
            // against a.
            double d = a.samples[i * a.channels] - b.samples[(i + shift) * b.channels];
            error += d * d;
        }
        if (error < best_error) {
            best_error = error;
            best = shift;
        }
    }
    return best;
}

// Files shared by the tests: a stereo signal, this encoder's MP3 of it and
// its WAVE decode.
class MpegInput : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        // 22383 frames are 19 whole MP3 frames of 1152 samples and 495 samples more, so an output
        // cut or padded to whole frames would fail the length checks.
        pcm_ = new Pcm(test::music_like(44100, 2, 44100 / 2 + 333, 7));
        test::write_wav(*dir_ / "source.wav", *pcm_);
        RunResult r = run_korb({"-S", *dir_ / "source.wav", *dir_ / "source.mp3"});
        ASSERT_EQ(r.status, 0) << r.err;
        source_ = new WaveFile(decode_with_korb(*dir_, *dir_ / "source.mp3", "source.decoded.wav"));
    }
    static void TearDownTestSuite() {
        delete source_;
        delete pcm_;
        delete dir_;
    }
    static std::string source_mp3() { return *dir_ / "source.mp3"; }
    // Static, because googletest makes a new fixture object for each test while these are built
    // once for the whole suite.
    static TempDir* dir_;
    static Pcm* pcm_;
    static WaveFile* source_;
};
TempDir* MpegInput::dir_ = nullptr;
Pcm* MpegInput::pcm_ = nullptr;
WaveFile* MpegInput::source_ = nullptr;

TEST_F(MpegInput, ReencodingKeepsTheSourcesLengthAndTiming) {
    ASSERT_TRUE(source_->valid);
    // The decode must already have the exact length of the signal, since the cases below use it as
    // their reference for timing.
    ASSERT_EQ(source_->pcm.frames(), pcm_->frames());
    TempDir here;
    std::filesystem::copy_file(source_mp3(), here / "podcast.mp3");
    // The same bytes under a name without the .mp3 ending, for the case that tells the input's
    // type by --mp3input.
    std::filesystem::copy_file(source_mp3(), here / "in.bin");
    struct Case {
        std::vector<std::string> args;
        int rate;  // of the output
    };
    const Case cases[] = {
        {{"podcast.mp3", "out.mp3"}, 44100},
        {{"-b", "96", "--resample", "44.1", "podcast.mp3", "out.mp3"}, 44100},
        {{"--mp3input", "in.bin", "out.mp3"}, 44100},
        {{"-V", "2", "podcast.mp3", "out.mp3"}, 44100},
        // Resampled: the same duration at the output's rate.
        {{"-b", "96", "podcast.mp3", "out.mp3"}, 32000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = {"-S"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = run_korb(args, here.path);
        ASSERT_EQ(r.status, 0) << r.err;
        char encoding_as[32];
        // %g drops trailing zeros, so 44100 gives "44.1" and 32000 gives "32".
        std::snprintf(encoding_as, sizeof encoding_as, "Encoding as %g kHz ", c.rate * 0.001);
        EXPECT_TRUE(contains(r.err, encoding_as)) << r.err;
        WaveFile w = decode_with_korb(here, here / "out.mp3", "out.wav");
        ASSERT_TRUE(w.valid);
        EXPECT_EQ(w.pcm.rate, c.rate);
        // At 32000 Hz the 22383 frames become 22383 * 32000 / 44100 = 16241.63, rounded to 16242.
        EXPECT_EQ(static_cast<long>(w.pcm.frames()),
                  std::lround(static_cast<double>(pcm_->frames()) * c.rate / pcm_->rate));
        // Samples can be compared one by one only at equal rates. The reference is the decoded
        // MP3, which is what the encoder was fed, not the signal before the first encoding.
        if (c.rate == pcm_->rate) {
            EXPECT_EQ(best_alignment(source_->pcm, w.pcm), 0);
        }
    }
}

TEST_F(MpegInput, ProgressCountsTheSourcesMusic) {
    TempDir here;
    RunResult from_mp3 = run_korb({source_mp3(), here / "a.mp3"});
    RunResult from_wav = run_korb({*dir_ / "source.wav", here / "b.mp3"});
    ASSERT_EQ(from_mp3.status, 0) << from_mp3.err;
    ASSERT_EQ(from_wav.status, 0) << from_wav.err;
    // Without this check two runs that showed no total would both give -1 and pass as equal.
    EXPECT_GT(shown_total(from_wav.err), 0);
    EXPECT_EQ(shown_total(from_mp3.err), shown_total(from_wav.err)) << from_mp3.err;
}

TEST_F(MpegInput, ReadsStandardInput) {
    TempDir here;
    // The last argument is the file fed to standard input. There is no file name to go by, so
    // --mp3input names the type.
    RunResult r = run_korb({"-S", "--mp3input", "-", here / "out.mp3"}, "", {}, source_mp3());
    ASSERT_EQ(r.status, 0) << r.err;
    WaveFile w = decode_with_korb(here, here / "out.mp3", "out.wav");
    EXPECT_EQ(w.pcm.frames(), pcm_->frames());
}

TEST_F(MpegInput, LeadingBlocksAndTagsAreSkippedByTheirSize) {
    TempDir here;
    Bytes mp3 = test::read_file(source_mp3());
    Bytes album_id(1024, 0);
    // The last two bytes are the block's length, low byte first: 0x04 * 256 + 0x00 = 1024, these
    // six bytes included.
    const uint8_t album_id_start[] = {'A', 'i', 'D', 1, 0x00, 0x04};
    std::copy(std::begin(album_id_start), std::end(album_id_start), album_id.begin());
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    // The size in an ID3 version 2 header counts neither the header nor the footer, ten bytes
    // each, so the audio starts ten bytes later when there is a footer.
    const Case cases[] = {
        {"album_id.mp3", concat(album_id, mp3), "Album ID found.  length=1024 \n"},
        {"tag.mp3", concat(test::id3v2_tag_with_false_frames(30000, false), mp3), nullptr},
        {"tag_with_footer.mp3", concat(test::id3v2_tag_with_false_frames(30000, true), mp3), nullptr},
    };
    for (const Case& c : cases) {
        test::write_file(here / c.name, c.file);
        RunResult r = run_korb({"--decode", here / c.name, here / "out.wav"});
        ASSERT_EQ(r.status, 0) << c.name << r.err;
        if (c.message) {
            EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        }
        EXPECT_TRUE(contains(r.err, "(44.1 kHz, 2 channels, MPEG-1 Layer III)")) << c.name << r.err;
        WaveFile w = test::read_wave_file(here / "out.wav");
        ASSERT_TRUE(w.valid) << c.name;
        EXPECT_EQ(w.pcm.rate, 44100) << c.name;
        // Compared as a whole inside EXPECT_TRUE, so that a failure does not print the samples.
        // Audio wrongly found in the leading bytes would change or shift them.
        EXPECT_TRUE(w.pcm.samples == source_->pcm.samples) << c.name;

        RunResult reencoded = run_korb({"-S", here / c.name, here / "out.mp3"});
        ASSERT_EQ(reencoded.status, 0) << c.name << reencoded.err;
        EXPECT_TRUE(contains(reencoded.err, "Encoding as 44.1 kHz ")) << c.name << reencoded.err;
        EXPECT_TRUE(contains(reencoded.err, " j-stereo MPEG-1 Layer III")) << c.name << reencoded.err;
    }
}

TEST_F(MpegInput, FreeFormatIsReported) {
    TempDir here;
    // 200 kbps is not among the Layer III bitrates a frame header can name.
    RunResult encoded = run_korb({"-S", "--freeformat", "-b", "200", *dir_ / "source.wav", here / "free.mp3"});
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    RunResult r = run_korb({"-S", "--decode", here / "free.mp3", here / "free.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "Input file is freeformat.\n")) << r.err;
    WaveFile w = test::read_wave_file(here / "free.wav");
    ASSERT_TRUE(w.valid);
    EXPECT_EQ(w.pcm.frames(), pcm_->frames());
    RunResult reencoded = run_korb({"-S", here / "free.mp3", here / "again.mp3"});
    EXPECT_EQ(reencoded.status, 0) << reencoded.err;
}

TEST_F(MpegInput, ShineStreamsDecodeAndReencode) {
    TempDir here;
    const Bytes mp3 = test::encode_with_shine(*dir_ / "source.wav", here / "shine.mp3", {"-b", "128"});
    // mpg123 decodes the same stream with nothing skipped, which gives the samples korb must match
    // after its own skip.
    test::Decoded16 reference = test::decode_mpg123_int16(mp3);
    ASSERT_EQ(reference.channels, 2);

    // No VBR header: this encoder's delay is assumed, the padding is kept.
    RunResult r = run_korb({"--decode", here / "shine.mp3", here / "shine.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "skipping initial 1105 samples (encoder+decoder delay)\n")) << r.err;
    WaveFile w = test::read_wave_file(here / "shine.wav");
    ASSERT_TRUE(w.valid);
    // This has to stop the test on a mismatch: std::equal below takes only a start for the
    // reference and would read past its end if the lengths differed.
    ASSERT_EQ(w.pcm.frames(), reference.sample_frames() - 1105);
    // The skip is counted in sample frames, so in the interleaved stereo data it is 1105 * 2 =
    // 2210 values.
    EXPECT_TRUE(std::equal(w.pcm.samples.begin(), w.pcm.samples.end(), reference.samples.begin() + 1105 * 2));

    // The sample count is estimated from the file size and the bitrate.
    RunResult reencoded = run_korb({here / "shine.mp3", here / "out.mp3"});
    ASSERT_EQ(reencoded.status, 0) << reencoded.err;
    const int frames = static_cast<int>(test::list_frames(test::read_file(here / "out.mp3")).size());
    EXPECT_NEAR(shown_total(reencoded.err), frames, 3) << reencoded.err;
    WaveFile again = decode_with_korb(here, here / "out.mp3", "out.wav");
    // The new file is korb's own and tells its delay and padding, so nothing is lost or added in
    // the second pass, the kept padding of the first included.
    EXPECT_EQ(again.pcm.frames(), w.pcm.frames());
}

TEST_F(MpegInput, LayerTwoStreamsDecodeAndReencode) {
    struct Case {
        int rate, channels, kbps;
        // A string, as it goes straight into the argument list.
        const char* reencoded_kbps;
    };
    // MPEG-2 allows pairs of bitrate and mode that MPEG-1 does not: 128 kbps
    // mono, 8 kbps stereo.
    for (Case c : {Case{44100, 2, 192, "128"}, Case{22050, 1, 64, "64"}, Case{22050, 1, 128, "64"},
                   Case{16000, 2, 8, "64"}}) {
        SCOPED_TRACE(c.rate);
        TempDir here;
        // A third of a second, in whole frames: 14700 at 44100 Hz, 7350 at 22050 Hz and 5333 at
        // 16000 Hz.
        const Pcm pcm = test::music_like(c.rate, c.channels, static_cast<size_t>(c.rate) / 3, 3);
        const Bytes mp2 = test::encode_layer2(pcm, c.kbps);
        test::write_file(here / "in.mp2", mp2);
        test::Decoded16 reference = test::decode_mpg123_int16(mp2);
        ASSERT_EQ(reference.channels, c.channels);

        RunResult r = run_korb({"--decode", here / "in.mp2", here / "in.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
        // Of the rates in the table only 44100 Hz belongs to MPEG-1; 22050 and 16000 Hz exist only
        // in MPEG-2.
        EXPECT_TRUE(contains(r.err, c.rate == 44100 ? "MPEG-1 Layer II)" : "MPEG-2 Layer II)")) << r.err;
        EXPECT_TRUE(contains(r.err, "skipping initial 241 samples (encoder+decoder delay)\n")) << r.err;
        WaveFile w = test::read_wave_file(here / "in.wav");
        ASSERT_TRUE(w.valid);
        EXPECT_EQ(w.pcm.rate, c.rate);
        // The skip is 241 sample frames at every rate and channel count, so the offset below is
        // 241 values for mono and 482 for stereo. Equal lengths are again needed before
        // std::equal.
        ASSERT_EQ(w.pcm.frames(), reference.sample_frames() - 241);
        EXPECT_TRUE(std::equal(w.pcm.samples.begin(), w.pcm.samples.end(),
                               reference.samples.begin() + 241 * c.channels));

        // A bitrate whose frames hold the VBR header, which tells the padding.
        RunResult reencoded = run_korb({"-S", "-b", c.reencoded_kbps, here / "in.mp2", here / "out.mp3"});
        ASSERT_EQ(reencoded.status, 0) << reencoded.err;
        WaveFile again = decode_with_korb(here, here / "out.mp3", "out.wav");
        // No resampling is asked for, and the bitrates are chosen per case, so rate and channels
        // must come through unchanged.
        EXPECT_EQ(again.pcm.rate, c.rate);
        EXPECT_EQ(again.pcm.channels, c.channels);
        EXPECT_EQ(again.pcm.frames(), w.pcm.frames());
    }
}

}  // namespace
}  // namespace korb
