// The status line, its times, the bitrate histogram and the summary, and the
// cursor movement that redraws them in place on a terminal only.
#include "progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "captured_stream.h"
#include "configured_encoder.h"
#include "platform.h"

namespace korb {
namespace {

using korb::test::written;

// Checks the status line, the bitrate histogram and its summary character by character, then what
// a console really puts on standard error. The first tests let the print functions write to a
// stream and compare the captured text, using timers from timer_at and tables from mpeg1_histogram
// filled by count_frames. The Console tests hand a drawing function to drawn, which runs it in a
// child process on a pseudo-terminal or a file and returns the bytes. A redraw there has a fixed
// order: go back over the display, write the status line, then the histogram.
TEST(Duration, TakesNineColumnsWhateverTheTime) {
    struct Case {
        double seconds;
        const char* text;
    };
    // The separator is the ninth column. Seconds are rounded before they are split, so 59.5
    // carries into 1:00. From 360000 s, which is 100 hours, only whole hours fit, and 1e300 is cut
    // to the largest 32-bit int: 2147483647 / 3600 gives 596523 h.
    for (Case c : {Case{0, "    0:00|"}, Case{18, "    0:18|"}, Case{59.5, "    1:00|"},
                   Case{3599, "   59:59|"}, Case{3725, " 1:02:05|"}, Case{359999, "99:59:59|"},
                   Case{360000, "   100 h|"}, Case{-3, "    0:00|"}, Case{1e300, "596523 h|"}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(written([&](FILE* s) { print_duration(s, c.seconds, '|'); }), c.text);
    }
}

// The clock starts at 100 s, not 0, so a calculation that forgot to subtract the start would give
// wrong totals.
ProgressTimer timer_at(double elapsed, int frame, int total) {
    ProgressTimer timer;
    timer.start = 100;
    update_timer(timer, 100 + elapsed, frame, total, 1152, 44100);
    return timer;
}

// 1.5 s for 10 of 100 frames extrapolates to 1.5 * 100 / 10 = 15 s, and 2 s to 20 s. The time left
// comes from the real timer, 20 - 2 = 18 s, and the speed from the CPU timer, 11520 samples over
// 44100 * 1.5, about 0.1741.
TEST(StatusLine, EstimatesTotalsSpeedAndTimeLeft) {
    ProgressTimer cpu = timer_at(1.5, 10, 100);
    ProgressTimer real = timer_at(2, 10, 100);
    EXPECT_DOUBLE_EQ(cpu.estimated_total, 15);
    EXPECT_DOUBLE_EQ(real.estimated_total, 20);
    EXPECT_NEAR(cpu.speed, 11520 / (44100 * 1.5), 1e-12);
    EXPECT_EQ(written([&](FILE* s) { write_progress_line(s, 10, 100, cpu, real); }),
              "\r    10/100   "
              " (10%)|"
              "    0:02/    0:15|"  // CPU: 1.5 s is rounded to the even 2
              "    0:02/    0:20|"
              "   0.1741x|"
              "    0:18 ");
}

TEST(StatusLine, FormatsPercentagesAndFastSpeeds) {
    struct Case {
        int frame, total;
        double elapsed;
        const char* percent;
        const char* speed;
    };
    for (Case c : {
             Case{0, 0, 1, "(100%)|", "   0.0000x|"},  // no frame count known
             Case{0, 100, 1, " ( 0%)|", "   0.0000x|"},
             Case{99, 100, 1, " (99%)|", "   2.5861x|"},
             Case{995, 1000, 1, "(100%)|", "   25.992x|"},  // 99.5 rounds to 100
             Case{120, 100, 0.01, "(100%)|", "   313.47x|"},
         }) {
        SCOPED_TRACE(c.frame);
        ProgressTimer t = timer_at(c.elapsed, c.frame, c.total);
        std::string line =
            written([&](FILE* s) { write_progress_line(s, c.frame, c.total, t, t); });
        // The slices rely on fixed columns: the carriage return and the frame counts take 14
        // characters, the percentage 7 and the two time pairs 18 each, so the speed starts at 14 +
        // 7 + 36 = 57.
        EXPECT_EQ(line.substr(14, 7), c.percent) << line;
        EXPECT_EQ(line.substr(57, 11), c.speed) << line;
        EXPECT_EQ(line.size(), 77u);
    }
    // Past the estimated total the time left would be negative; it shows 0:00.
    ProgressTimer late = timer_at(2, 200, 100);
    EXPECT_EQ(written([&](FILE* s) { write_progress_line(s, 200, 100, late, late); }).substr(68),
              "    0:00 ");
}

TEST(StatusLine, HeadingsStartAnEmptyLine) {
    EXPECT_EQ(written(write_progress_header),
              "\r    Frame          |  CPU time/estim | REAL time/estim | play/CPU |    ETA \n"
              "     0/       ( 0%)|    0:00/     :  |    0:00/     :  |         x|     :  \r");
}

// MPEG-1 bitrates; 128 kbps is position 8.
HistogramData mpeg1_histogram() {
    // HISTOGRAM_BITRATES must not exceed the 14 entries of the array below, or the loop reads past
    // its end. The counts are not set here; the tests rely on them starting at zero.
    HistogramData data;
    const int kbps[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    for (int i = 0; i < HISTOGRAM_BITRATES; ++i) data.kbps[i] = kbps[i];
    return data;
}

// Keeps the tallies in step: a position's count is the sum of its modes, and mode_totals adds up
// the same frames over the positions. Mode 0 is left-right and mode 2 is mid-side.
void count_frames(HistogramData& data, int position, int left_right, int mid_side) {
    data.counts[position] += left_right + mid_side;
    data.mode_counts[position][0] += left_right;
    data.mode_counts[position][2] += mid_side;
    data.mode_totals[0] += left_right;
    data.mode_totals[2] += mid_side;
}

// The fullest bar is 66 characters long. Its left-right part is rounded up, ceil(40 * 66 / 100) =
// 27, and mid-side takes the remaining 39.
TEST(Histogram, BarsSplitLeftRightFromMidSideFrames) {
    HistogramData data = mpeg1_histogram();
    count_frames(data, 8, 40, 60);
    int rows = 0;
    std::string text = written([&](FILE* s) { rows = write_histogram_rows(s, data, 8, 8); });
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(text, "\n128 [100] " + std::string(27, '%') + std::string(39, '*'));
}

// Bars are scaled to the largest count, not to the total: 2 frames fill 66 characters and 1 frame
// fills 33. One used row below the range, four in it and one above make the 6 rows returned.
TEST(Histogram, ShowsTheVbrRangeAndOtherwiseOnlyUsedBitrates) {
    HistogramData data = mpeg1_histogram();
    count_frames(data, 3, 2, 0);
    count_frames(data, 12, 0, 1);
    int rows = 0;
    std::string text = written([&](FILE* s) { rows = write_histogram_rows(s, data, 6, 9); });
    EXPECT_EQ(rows, 6);
    EXPECT_EQ(text, "\n 56 [2] " + std::string(66, '%') +      // below the range, used
                        "\n 96 [0] " + std::string(66, ' ') +  // the range 96..160
                        "\n112 [0] " + std::string(66, ' ') +  //
                        "\n128 [0] " + std::string(66, ' ') +  //
                        "\n160 [0] " + std::string(66, ' ') +  //
                        "\n256 [1] " + std::string(33, '*') + std::string(33, ' '));
}

// The largest count is 0 here, so the scaling must not divide by it. A row has 9 characters of
// label and 66 of bar, 75 in all, blanks included.
TEST(Histogram, WithoutFramesDrawsEmptyRowsOfTheRange) {
    HistogramData data = mpeg1_histogram();
    int rows = 0;
    std::string text = written([&](FILE* s) { rows = write_histogram_rows(s, data, 0, 13); });
    EXPECT_EQ(rows, 14);
    EXPECT_EQ(text.substr(0, 75), "\n 32 [0] " + std::string(66, ' '));
    EXPECT_EQ(text.size(), 14 * 75u);
}

TEST(Histogram, CountColumnIsAsWideAsTheTotal) {
    HistogramData data = mpeg1_histogram();
    count_frames(data, 0, 5, 0);
    count_frames(data, 13, 995, 1000);
    std::string text = written([&](FILE* s) { write_histogram_rows(s, data, 13, 13); });
    EXPECT_EQ(text.substr(0, 13), "\n 32 [   5] %");  // ceil(5 * 66 / 1995) = 1
    EXPECT_NE(text.find("\n320 [1995] " + std::string(33, '%') + std::string(33, '*')),
              std::string::npos)
        << text;
}

TEST(Summary, GivesTheAverageAndTheShares) {
    HistogramData data = mpeg1_histogram();
    EXPECT_EQ(written([&](FILE* s) { write_histogram_summary(s, data); }), "");

    count_frames(data, 8, 100, 0);
    EXPECT_EQ(written([&](FILE* s) { write_histogram_summary(s, data); }),
              "\naverage: 128.0 kbps   LR: 100 (100.0%)\n");

    // Assigning a new table clears the counts. The average is weighted by frames: (1 * 32 + 2 *
    // 320) / 3 = 224. The missing LR part is replaced by 17 blanks, its width for a one-digit
    // count, so MS keeps its column.
    data = mpeg1_histogram();
    count_frames(data, 0, 0, 1);
    count_frames(data, 13, 0, 2);
    EXPECT_EQ(written([&](FILE* s) { write_histogram_summary(s, data); }),
              "\naverage: 224.0 kbps" + std::string(17, ' ') + "   MS: 3 (100.0%)\n");

    data = mpeg1_histogram();
    count_frames(data, 8, 1, 2);
    EXPECT_EQ(written([&](FILE* s) { write_histogram_summary(s, data); }),
              "\naverage: 128.0 kbps   LR: 1 (33.33%)   MS: 2 (66.67%)\n");
}

// Zero rows must leave out the escape sequence, since terminals take a count of 0 as 1 and would
// go up a row.
TEST(Terminal, CursorGoesBackOverTheRowsDrawn) {
    EXPECT_EQ(written([](FILE* s) { terminal_cursor_up(s, 3); }), "\r\033[3A");
    EXPECT_EQ(written([](FILE* s) { terminal_cursor_up(s, 0); }), "\r");
}

TEST(HistogramInit, RefusesLimitsOutOfOrderOrRange) {
    test::ConfiguredEncoder e;
    struct Case {
        int min, max, result;
        const char* message;
    };
    for (Case c : {
             Case{32, 320, 0, ""},
             Case{128, 128, 0, ""},
             Case{160, 128, -1, "korb internal error: VBR min 160 kbps > VBR max 128 kbps.\n"},
             Case{0, 128, -1,
                  "korb internal error: VBR min 0 kbps or VBR max 128 kbps out of range.\n"},
             Case{32, 384, -1,
                  "korb internal error: VBR min 32 kbps or VBR max 384 kbps out of range.\n"},
         }) {
        Console console;
        testing::internal::CaptureStderr();
        EXPECT_EQ(histogram_init(console, e.flags(), c.min, c.max), c.result);
        std::fflush(stderr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
}

// What the display functions write, in a child, with standard error on a
// pseudo-terminal or in a file.
std::string drawn(bool on_terminal, void (*draw)(Console& console, const EncoderFlags& flags)) {
    int master = -1;
    // Named by the test's process: ctest runs the tests of this file side by side.
    std::string file = std::string(testing::TempDir()) + "korb_progress_err_" + std::to_string(getpid());
    // The child of forkpty already has the pseudo-terminal as its standard error; only the child
    // of the plain fork needs the redirection below.
    pid_t pid = on_terminal ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        if (!on_terminal) {
            int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
        }
        test::ConfiguredEncoder e;
        Console console;
        histogram_init(console, e.flags(), 32, 320);
        draw(console, e.flags());
        // _exit flushes no streams, which keeps the child from repeating output the test program
        // had pending at the fork, so the drawing has to be flushed by hand.
        std::fflush(stderr);
        _exit(0);
    }
    std::string text;
    if (on_terminal) {
        char chunk[512];
        // Reading comes before waiting, because a child that fills the terminal's buffer blocks
        // until someone reads. Once the child is gone, read returns 0 or fails, on Linux with EIO,
        // and either ends the loop.
        for (ssize_t n; (n = read(master, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
        close(master);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!on_terminal) {
        FILE* f = std::fopen(file.c_str(), "rb");
        if (!f) return "no output file";
        char chunk[512];
        while (size_t n = std::fread(chunk, 1, sizeof chunk, f)) text.append(chunk, n);
        std::fclose(f);
        std::remove(file.c_str());
    }
    return text;
}

// The status line and the full-range histogram of a fresh encoder, then
// back to the status line.
void draw_and_go_back(Console& console, const EncoderFlags& flags) {
    console_cursor_back(console);
    progress_by_frames(console, 44100, 0, 100, 1152);
    histogram_show(console, flags);
    console_cursor_back(console);
    progress_by_frames(console, 44100, 50, 100, 1152);
}

TEST(Console, MovesTheCursorBackOnATerminalOnly) {
    std::string terminal = drawn(true, draw_and_go_back);
    EXPECT_NE(terminal.find("    Frame          |  CPU time/estim |"), std::string::npos);
    // The terminal turns each line end into CR LF.
    EXPECT_NE(terminal.find("\r\n320 [0] "), std::string::npos) << terminal;
    // The first return ends the histogram, the second belongs to the move up over 14 rows, one for
    // each bitrate from 32 to 320, and the third opens the status line.
    EXPECT_NE(terminal.find("\r\r\033[14A\r    50/100   "), std::string::npos) << terminal;

    std::string file = drawn(false, draw_and_go_back);
    EXPECT_NE(file.find("\n320 [0] "), std::string::npos) << file;
    EXPECT_NE(file.find("\r\r    50/100   "), std::string::npos) << file;
    EXPECT_EQ(file.find('\033'), std::string::npos) << file;
}

// A message while the status line and the histogram are shown: it starts a
// line of its own below them, and the display starts again below it, so the
// cursor does not go up over the message.
void message_between_status_lines(Console& console, const EncoderFlags& flags) {
    draw_and_go_back(console, flags);
    histogram_show(console, flags);
    console_message(&console, "Warning: %s\n", "in the middle");
    console_cursor_back(console);
    progress_by_frames(console, 44100, 60, 100, 1152);
    histogram_show(console, flags);
    console_message(&console, "and at the end\n");
    console_message(&console, "twice\n");
}

TEST(Console, MessagesStartALineOfTheirOwn) {
    std::string terminal = drawn(true, message_between_status_lines);
    size_t at = terminal.find("Warning: in the middle\r\n");
    ASSERT_NE(at, std::string::npos) << terminal;
    // The histogram's last row ended in "\r": the message comes on the row below it.
    EXPECT_EQ(terminal.substr(at - 3, 3), "\r\r\n") << terminal;
    // One return comes from going back over zero rows, the other from the status line. An upward
    // move between them would put the display over the message.
    EXPECT_NE(terminal.find("Warning: in the middle\r\n\r\r    60/100   "), std::string::npos) << terminal;
    // The second message gets no line break in front, because the first one already ended the
    // display.
    EXPECT_NE(terminal.find("\r\r\nand at the end\r\ntwice\r\n"), std::string::npos) << terminal;

    std::string file = drawn(false, message_between_status_lines);
    EXPECT_NE(file.find("\r\nWarning: in the middle\n\r    60/100   "), std::string::npos) << file;
    EXPECT_NE(file.find("\r\nand at the end\ntwice\n"), std::string::npos) << file;
}

// Without a status line a message is written as it is.
TEST(Console, MessagesWithoutAStatusLineComeAsTheyAre) {
    // The lambda captures nothing, so it converts to the plain function pointer that drawn takes.
    std::string file =
        drawn(false, [](Console& console, const EncoderFlags&) { console_message(&console, "%d %s\n", 3, "words"); });
    EXPECT_EQ(file, "3 words\n");
}

}  // namespace
}  // namespace korb
