// Ctrl-C, SIGTERM and SIGHUP in the middle of a run: korb stops reading,
// finishes the files it is writing as at the end of their input, starts no
// other, and ends with 128 + the signal's number.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "held_pipe.h"
#include "mp3_decode.h"
#include "mp3val_check.h"
#include "run_program.h"
#include "signals.h"
#include "temp_dir.h"
#include "text_search.h"

namespace korb {
namespace {

namespace fs = std::filesystem;
using test::contains;
using test::HeldPipe;
using test::TempDir;

constexpr int RATE = 44100;
constexpr size_t SECONDS = 20;
// Each pipe holds back what follows its first 192 KiB; a reader has then
// taken all but what the pipe buffers (64 KiB), and opening the pipe only
// for its header never gets that far.
constexpr size_t HOLD_AT = 192 * 1024;
constexpr size_t PIPE_BUFFER = 64 * 1024;
constexpr size_t WAVE_HEADER = 44;

std::vector<uint8_t> wave_bytes(const TempDir& dir, uint32_t seed) {
    const std::string path = dir / "source.wav";
    test::write_wav(path, test::music_like(RATE, 2, SECONDS * RATE, seed));
    std::vector<uint8_t> bytes = test::read_file(path);
    fs::remove(path);
    return bytes;
}

struct Finished {
    std::string name;
    bool header_frame;
    bool id3v1 = false;
};

struct StopCase {
    const char* what;
    int signal_number;
    std::vector<std::string> args;
    std::vector<std::string> pipes;  // WAVE images fed through held pipes; "in.mp3" an MP3
    std::string sheet;               // cd.cue, when not empty
    std::vector<Finished> finished;  // MP3 files finished with what was read
    std::vector<std::string> not_written;
    std::string wave = "";  // a decode output
};

// The first frame is the header frame, with its Info or Xing tag.
bool has_header_frame(const std::vector<uint8_t>& file) {
    const std::vector<test::FrameHeader> frames = test::list_frames(file);
    if (frames.empty()) return false;
    const test::FrameHeader& head = frames[0];
    const size_t at = head.offset + head.side_info_bytes - 2 * head.protected_by_crc;
    return at + 4 <= file.size() && (std::memcmp(&file[at], "Info", 4) == 0 || std::memcmp(&file[at], "Xing", 4) == 0);
}

uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

void run_stop_case(const StopCase& c) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    test::write_wav(dir / "b.wav", test::music_like(RATE, 2, RATE, 3));
    if (!c.sheet.empty()) test::write_file(dir / "cd.cue", c.sheet);
    std::vector<std::unique_ptr<HeldPipe>> pipes;
    for (size_t i = 0; i < c.pipes.size(); ++i) {
        std::vector<uint8_t> bytes = wave_bytes(dir, static_cast<uint32_t>(5 + i));
        if (c.pipes[i] == "in.mp3") {
            test::write_file(dir / "long.wav", bytes);
            ASSERT_EQ(test::run_korb({"-S", "long.wav", "long.mp3"}, dir.path).status, 0);
            bytes = test::read_file(dir / "long.mp3");
        }
        pipes.push_back(std::make_unique<HeldPipe>(dir / c.pipes[i], std::move(bytes), HOLD_AT));
    }

    const test::StartedRun started = test::start_korb(c.args, dir.path);
    bool all_held = true;
    for (auto& pipe : pipes) all_held = all_held && pipe->wait_until_held(std::chrono::seconds(120));
    kill(started.pid, all_held ? c.signal_number : SIGKILL);
    for (auto& pipe : pipes) pipe->let_go();
    const test::RunResult r = test::finish_korb(started);
    ASSERT_TRUE(all_held) << r.err;

    EXPECT_EQ(r.status, 128 + c.signal_number) << r.err;
    EXPECT_TRUE(contains(r.err, "stopped")) << r.err;
    for (const Finished& f : c.finished) {
        SCOPED_TRACE(f.name);
        const std::vector<uint8_t> file = test::read_file(dir / f.name);
        EXPECT_EQ(test::stream_complaints({dir / f.name}, f.id3v1)[0], "");
        EXPECT_EQ(has_header_frame(file), f.header_frame);
        EXPECT_EQ(file.size() >= 128 && std::memcmp(&file[file.size() - 128], "TAG", 3) == 0, f.id3v1);
        // All that was read, and no more than the pipe gave.
        const test::Decoded d = test::decode_mpg123(file);
        EXPECT_EQ(d.errors, 0);
        EXPECT_GE(d.sample_frames(), (HOLD_AT - PIPE_BUFFER - WAVE_HEADER) / 4);
        EXPECT_LT(d.sample_frames(), SECONDS * RATE);
    }
    for (const std::string& name : c.not_written) EXPECT_FALSE(fs::exists(dir / name)) << name;
    if (!c.wave.empty()) {
        const std::vector<uint8_t> wave = test::read_file(dir / c.wave);
        ASSERT_GT(wave.size(), WAVE_HEADER);
        EXPECT_EQ(le32(wave, 4), wave.size() - 8);
        EXPECT_EQ(le32(wave, 40), wave.size() - WAVE_HEADER);
        EXPECT_LT(wave.size(), SECONDS * RATE * 4);
    }
}

std::string sheet(const std::vector<std::string>& files) {
    std::string text;
    for (size_t i = 0; i < files.size(); ++i)
        text += "FILE \"" + files[i] + "\" WAVE\nTRACK 0" + std::to_string(i + 1) + " AUDIO\nINDEX 01 00:00:00\n";
    return text;
}

TEST(StopSignal, FinishesWhatItWritesAndStartsNothingMore) {
    const std::vector<StopCase> cases = {
        {"one file, Ctrl-C", SIGINT, {"--tt", "Stopped", "in.wav", "out.mp3"}, {"in.wav"}, "",
         {{"out.mp3", true, true}}, {}},
        {"one file at a variable bitrate, SIGTERM", SIGTERM, {"-V", "4", "in.wav", "out.mp3"}, {"in.wav"}, "",
         {{"out.mp3", true}}, {}},
        {"a decode, SIGHUP", SIGHUP, {"--decode", "in.mp3", "out.wav"}, {"in.mp3"}, "", {}, {}, "out.wav"},
        {"a nogap list, SIGTERM", SIGTERM, {"--nogap", "in.wav", "b.wav"}, {"in.wav"}, "", {{"in.mp3", false}},
         {"b.mp3"}},
        {"a cuesheet, Ctrl-C", SIGINT, {"CUESHEET", "cd.cue", "t"}, {"in.wav"}, sheet({"in.wav", "b.wav"}),
         {{"01t.mp3", true}}, {"02t.mp3"}},
        {"a gapless cuesheet, SIGHUP", SIGHUP, {"CUESHEET", "cd.cue", "t", "--gapless"}, {"in.wav"},
         sheet({"in.wav", "b.wav"}), {{"01t.mp3", false}}, {"02t.mp3"}},
        {"a cuesheet two tracks at a time, SIGTERM", SIGTERM, {"CUESHEET", "cd.cue", "t", "--jobs", "2"},
         {"in.wav", "in2.wav"}, sheet({"in.wav", "in2.wav", "b.wav"}), {{"01t.mp3", true}, {"02t.mp3", true}},
         {"03t.mp3"}},
    };
    for (const StopCase& c : cases) run_stop_case(c);
}

}  // namespace
}  // namespace korb
