// Damaged, cut and foreign MPEG inputs end cleanly: no crash and no hang, a
// clear message when nothing can be read, and everything decodable up to
// the damage written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "concat.h"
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
using test::FrameHeader;
using test::Pcm;
using test::run_korb;
using test::RunResult;
using test::TempDir;
using test::WaveFile;

// The search resumes one character behind each match, so overlapping matches count too: "aa"
// occurs twice in "aaa". The part must not be empty, since an empty string matches at every
// position.
size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The sequence of std::mt19937 is fixed by the C++ standard, so a seed gives the same bytes on
// every platform and a failing case can be repeated. Each byte is the low eight bits of one draw.
Bytes random_bytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    Bytes b(n);
    for (uint8_t& x : b) x = static_cast<uint8_t>(random());
    return b;
}

// The sample count is per channel. The output rate is set to the input's rate, so a joined stream
// differs from the source in exactly the property that its case is about.
Bytes korb_stream(int rate, int channels, size_t samples) {
    const Pcm pcm = test::music_like(rate, channels, samples, 11);
    test::LibraryEncode e = test::encode_with_library(pcm, [&](EncoderFlags& f) {
        set_output_rate_hz(f, rate);
        if (channels == 1) set_channel_mode(f, Mono);
    });
    // EXPECT, because the fatal ASSERT macros need a function that returns void.
    EXPECT_EQ(e.configure_result, 0);
    return e.mp3;
}

// This encoder's file of half a second of stereo music, its frames (the VBR
// header frame first) and a stream to put behind it.
struct Source {
    TempDir dir;
    Bytes mp3;
    std::vector<FrameHeader> frames;
    Source() {
        // 22050 samples per channel fill more than 19 frames of 1152, so the frame indices up to
        // 10 that the tests use exist.
        const Pcm pcm = test::music_like(44100, 2, 22050, 5);
        mp3 = test::encode_to_file(dir / "source.mp3", pcm, [](EncoderFlags&) {}).mp3;
        frames = test::list_frames(mp3);
    }
};

// Built by the first call and then shared, so the encoder runs once however many tests use it.
// Callers must copy the bytes before changing them.
const Source& source() {
    static const Source s;
    return s;
}

// A position past the end is clamped to the size and gives a whole copy.
Bytes cut(const Bytes& b, size_t at) { return Bytes(b.begin(), b.begin() + static_cast<long>(std::min(at, b.size()))); }

struct DamageCase {
    const char* what;
    // Called in the test body, not while the table is built, so no encoding happens during static
    // initialisation.
    std::function<Bytes()> make;
    int status;                  // 1: nothing could be read
    bool exact;                  // decodes to libmpg123's samples of the same bytes, after the delays
    const char* message = nullptr;  // in standard error, exactly once
    int channels = 2;               // of the decoded output
};

// GoogleTest takes only letters, digits and underscores in a parameter's name, and the names must
// differ. A space is dropped and makes the next letter a capital: "cut in mid frame" becomes
// CutInMidFrame.
std::string name_of(const testing::TestParamInfo<DamageCase>& info) {
    std::string name;
    bool upper = true;
    for (const char* p = info.param.what; *p; ++p) {
        if (*p == ' ') {
            upper = true;
            continue;
        }
        if (!std::isalnum(static_cast<unsigned char>(*p))) continue;
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
        upper = false;
    }
    return name;
}

const DamageCase DAMAGE_CASES[] = {
    {"empty", [] { return Bytes(); }, 1, false},
    {"three bytes", [] { return cut(source().mp3, 3); }, 1, false},
    {"random bytes", [] { return random_bytes(65536, 3); }, 1, false},
    {"all ones", [] { return Bytes(30000, 0xFF); }, 1, false},
    {"cut inside the header frame", [] { return cut(source().mp3, 200); }, 1, false},
    {"the header frame alone", [] { return cut(source().mp3, source().frames[1].offset); }, 1, false},
    {"a tag longer than the file",
     [] { return concat({'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}, source().mp3); }, 1, false},
    {"an album id block too short", [] { return concat({'A', 'i', 'D', 1, 2, 0}, source().mp3); }, 0, false},
    {"cut in mid frame", [] { return cut(source().mp3, source().frames[8].offset + 100); }, 0, true},
    {"cut after a header", [] { return cut(source().mp3, source().frames[5].offset + 4); }, 0, true},
    {"cut in the last frame", [] { return cut(source().mp3, source().mp3.size() - 50); }, 0, true},
    {"last frame runs past the end",
     [] {
         Bytes b = source().mp3;
         const FrameHeader& last = source().frames.back();
         // The upper four bits of the third header byte are the bitrate index, here 14; the lower
         // four keep the sampling rate and padding bits. At 44.1 kHz the frame now claims 144 *
         // 320000 / 44100 = 1044 bytes, more than are left.
         b[last.offset + 2] = static_cast<uint8_t>(0xE0 | (b[last.offset + 2] & 0x0F));  // 320 kbps
         return b;
     },
     0, true},
    {"zeros over two frames",
     [] {
         Bytes b = source().mp3;
         // Frames 6 and 7 are overwritten in place. The size stays the same, so frame 8 and those
         // behind it keep their offsets.
         std::fill(b.begin() + static_cast<long>(source().frames[6].offset),
                   b.begin() + static_cast<long>(source().frames[8].offset), 0);
         return b;
     },
     0, false},
    {"junk in mid stream",
     [] {
         const Bytes& b = source().mp3;
         const long at = static_cast<long>(source().frames[10].offset);
         // The split is at the header of frame 10: frames 0 to 9, then the junk, then the rest
         // unchanged. No byte of the source is lost.
         Bytes out(b.begin(), b.begin() + at);
         Bytes junk = random_bytes(5000, 9);
         out.insert(out.end(), junk.begin(), junk.end());
         out.insert(out.end(), b.begin() + at, b.end());
         return out;
     },
     0, false},
    {"false frames in a tag of damaged size",
     [] {
         // The last value of this case expects mono output, although the source behind the tag is
         // stereo.
         Bytes tag = test::id3v2_tag_with_false_frames(30000, false);
         tag[6] = 0x80;  // no tag: the search slides through it, into the false frames
         return concat(tag, source().mp3);
     },
     0, false, nullptr, 1},
    {"rate change", [] { return concat(source().mp3, korb_stream(48000, 2, 4800)); }, 0, false,
     "Error: sample frequency has changed in MP3 file - not supported\n"},
    {"channel change", [] { return concat(source().mp3, korb_stream(44100, 1, 4410)); }, 0, false,
     "Error: number of channels has changed in MP3 file - not supported\n"},
};

class DamagedInput : public testing::TestWithParam<DamageCase> {};

// One run decodes the damaged file and a second one re-encodes it. Cases that end with status 1
// return early, as they have no output to look at.
TEST_P(DamagedInput, EndsCleanly) {
    const DamageCase& c = GetParam();
    TempDir dir;
    const Bytes bytes = c.make();
    test::write_file(dir / "in.mp3", bytes);
    RunResult r = run_korb({"-S", "--decode", dir / "in.mp3", dir / "out.wav"});
    ASSERT_EQ(r.status, c.status) << r.err;
    if (c.status != 0) {
        EXPECT_TRUE(contains(r.err, "Error reading headers in mp3 input file " + (dir / "in.mp3") + ".\n")) << r.err;
        // A failed run must not leave an output file behind, not even an empty one.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
        return;
    }
    if (c.message) {
        // Counted, not just searched for: the frames behind the change must not repeat the
        // message.
        EXPECT_EQ(count_of(r.err, c.message), 1u) << r.err;
    }
    WaveFile w = test::read_wave_file(dir / "out.wav");
    ASSERT_TRUE(w.valid) << "the header states the data written";
    EXPECT_EQ(w.pcm.channels, c.channels);
    // The shortest readable case is cut behind the header of frame 5. Frames 1 to 4 hold 4608
    // samples, and 3503 remain after 1105 samples of delay, just above the bound of 3456.
    EXPECT_GT(w.pcm.frames(), 1152u * 3);
    if (c.exact) {
        // Cut short of the frames the header announced: all that was decoded
        // is music, the end is not taken for padding.
        test::Decoded16 reference = test::decode_mpg123_int16(bytes);
        const size_t skip = test::ENCODER_DELAY + test::DECODER_DELAY;
        // Must come before std::equal, which reads as many reference samples as the output has and
        // knows no end of its own. The factor 2 there turns sample frames into interleaved
        // samples, as the exact cases are all stereo.
        ASSERT_EQ(w.pcm.frames(), reference.sample_frames() - skip);
        EXPECT_TRUE(std::equal(w.pcm.samples.begin(), w.pcm.samples.end(), reference.samples.begin() + skip * 2));
    }
    // Re-encoding the same input ends cleanly too.
    RunResult reencoded = run_korb({"-S", dir / "in.mp3", dir / "out.mp3"});
    EXPECT_EQ(reencoded.status, 0) << reencoded.err;
    EXPECT_GT(test::list_frames(test::read_file(dir / "out.mp3")).size(), 3u);
}

// DAMAGE_CASES is initialised at run time and its values are read here, so the table has to stay
// above this line in the same file.
INSTANTIATE_TEST_SUITE_P(Mpeg, DamagedInput, testing::ValuesIn(DAMAGE_CASES), name_of);

// Both runs read the same file and differ in --verbose alone, so the switch accounts for any
// difference in the messages.
TEST(DamagedInputMessages, TheDecodersOwnComeOnlyWithVerbose) {
    TempDir dir;
    const Bytes& b = source().mp3;
    // Frames 0 to 9 with junk up to the end of the file; no good frame follows on which the
    // decoder could settle again.
    Bytes damaged(b.begin(), b.begin() + static_cast<long>(source().frames[10].offset));
    Bytes junk = random_bytes(5000, 9);
    damaged.insert(damaged.end(), junk.begin(), junk.end());
    test::write_file(dir / "in.mp3", damaged);
    RunResult quiet = run_korb({"--decode", dir / "in.mp3", dir / "out.wav"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_FALSE(contains(quiet.err, "resync")) << quiet.err;
    RunResult verbose = run_korb({"--verbose", "--decode", dir / "in.mp3", dir / "out.wav"});
    ASSERT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_TRUE(contains(verbose.err, "resync")) << verbose.err;
}

}  // namespace
}  // namespace korb
