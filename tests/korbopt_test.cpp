// Options in the KORBOPT environment variable combine with the command line
// as if they stood first on it, as the encoded files show.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mp3_decode.h"
#include "run_program.h"
#include "run_python.h"
#include "signals.h"
#include "stream_check.h"
#include "temp_dir.h"

namespace korb {
namespace {

using test::TempDir;

// Runs the program with some options in KORBOPT and others as arguments, then reads the MP3 files
// to see that both took effect. Each test has its own temporary directory, and run checks there
// that the program succeeded before the test looks at channels, tags or bitrates.
constexpr size_t SAMPLES = 22050;

test::RunResult run(const TempDir& dir, const std::string& korbopt, const std::vector<std::string>& args) {
    test::RunResult r = test::run_korb(args, dir.path, {"KORBOPT=" + korbopt});
    EXPECT_EQ(r.status, 0) << r.err;
    // Usage text among the errors would mean that the options weren't understood.
    EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
    return r;
}

TEST(Korbopt, DownmixOfARawInputKeepsItsLength) {
    TempDir dir;
    const test::Pcm pcm = test::sine(44100, 2, 440, -12, SAMPLES);
    std::string raw;
    for (int16_t s : pcm.samples) {
        // The cast keeps the sign out of the shift: -2 is 0xFFFE and gives the bytes FF and FE.
        raw += static_cast<char>(static_cast<uint16_t>(s) >> 8);  // big-endian, as raw input is read
        raw += static_cast<char>(s & 0xFF);
    }
    test::write_file(dir / "in.raw", raw);
    // Raw input has no header to tell its length. The 88200 bytes are 22050 stereo samples, but
    // would be 44100 if read as mono.
    run(dir, "-a", {"-S", "-r", "in.raw", "out.mp3"});
    test::Decoded d = test::decode_mpg123(test::read_file(dir / "out.mp3"));
    EXPECT_EQ(d.channels, 1);
    // The frames of SAMPLES samples, not of twice as many.
    EXPECT_EQ(d.frames, test::expected_frames(SAMPLES, 1152));
}

TEST(Korbopt, TagsAddToThoseOfTheCommandLine) {
    TempDir dir;
    test::write_wav(dir / "in.wav", test::sine(44100, 2, 440, -12, SAMPLES));
    run(dir, "--ta Artist --tl Album", {"-S", "--tt", "Title", "in.wav", "out.mp3"});
    const char* reader = R"(
import sys
from mutagen.id3 import ParseID3v1
tag = ParseID3v1(open(sys.argv[1], 'rb').read()[-128:], v2_version=3)
print(' '.join('%s=%s' % (k, tag[k].text[0]) for k in sorted(tag)))
)";
    // The reader gives version 1 fields the names of version 2 frames, sorted by name.
    EXPECT_EQ(test::run_python(reader, {dir / "out.mp3"}), "TALB=Album TIT2=Title TPE1=Artist\n");
}

TEST(Korbopt, PresetIsFollowedByTheCommandLine) {
    TempDir dir;
    test::write_wav(dir / "in.wav", test::music_like(44100, 2, SAMPLES));
    run(dir, "--preset cbr 192", {"-S", "in.wav", "preset.mp3"});
    // KORBOPT counts as standing first, so -b 128 comes after the preset and changes its 192.
    run(dir, "--preset cbr 192", {"-S", "-b", "128", "in.wav", "changed.mp3"});
    for (const auto& [name, kbps] : {std::pair<std::string, int>{"preset.mp3", 192}, {"changed.mp3", 128}}) {
        SCOPED_TRACE(name);
        std::vector<test::FrameHeader> frames = test::list_frames(test::read_file(dir / name));
        // Keeps the loop below from passing on an empty list.
        ASSERT_GT(frames.size(), 2u);
        for (const test::FrameHeader& h : frames) EXPECT_EQ(h.bitrate_kbps, kbps);
    }
}

// A --nogap there would make a list of the command line's names: o.mp3 an
// input, a.wav written to a.mp3. It is refused before any file is written.
TEST(Korbopt, NogapThereIsRefused) {
    TempDir dir;
    test::write_wav(dir / "a.wav", test::sine(44100, 2, 440, -12, SAMPLES));
    test::RunResult r = test::run_korb({"-S", "a.wav", "o.mp3"}, dir.path, {"KORBOPT=--nogap"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: --nogap is not allowed in KORBOPT, only on the command line\n"), std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "a.mp3"));
    EXPECT_FALSE(std::filesystem::exists(dir / "o.mp3"));
}

}  // namespace
}  // namespace korb
