// The console display while a file is encoded: the status line (frames, CPU
// and real time spent and estimated, speed, time left), the bitrate histogram
// under it and the summary at the end of the file. Everything goes to
// standard error; on a terminal the cursor moves back so that the status line
// and the histogram are redrawn in place, while a log (a file or a pipe) gets
// the final status line and histogram once. In decode mode a shorter line
// shows the frame, its bitrate and its stereo coding. Messages written while
// a status line is open go through console_message.
#pragma once
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "mpeg_decoder.h"

namespace korb {

struct EncoderFlags;
struct FrontEndOptions;

// Columns of the console the status line and the histogram rows are laid out for.
constexpr int CONSOLE_WIDTH = 80;
constexpr int HISTOGRAM_BITRATES = 14;  // bitrate indexes 1..14

// One clock of the status line (CPU time or real time), in seconds.
struct ProgressTimer {
    double start = 0;
    double elapsed = 0;
    double estimated_total = 0;  // 0 until a frame is done
    double speed = 0;            // seconds of audio coded per second of this clock
};

// The encoder's bitrate histogram of the frames since the bitstream started.
struct HistogramData {
    int counts[HISTOGRAM_BITRATES]{};  // all frames, per bitrate
    int kbps[HISTOGRAM_BITRATES]{};    // the bitrates of the output's MPEG version
    // Per bitrate: column 0 left/right frames, 2 mid/side frames, 1 and 3 the others.
    int mode_counts[HISTOGRAM_BITRATES][4]{};
    int mode_totals[4]{};  // the columns summed over all bitrates
};

HistogramData read_histogram(const EncoderFlags& flags);

// What the display on standard error has drawn so far: one record for the
// run, made by the driver and shared by all its files and tracks.
struct Console {
    bool is_terminal = false;
    int histogram_rows = 0;  // rows under the status line, drawn last
    int min_position = -1;   // of the VBR limits in the bitrate table, -1 when absent
    int max_position = -1;
    ProgressTimer cpu;
    ProgressTimer real;
    bool header_printed = false;
    double last_display = 0;  // real time of the last time-driven display
    int previous_mode_ext = 0;  // of the frame before, in decode mode
    // A status or decode line (with the histogram under it) waits for its
    // line end; a message may come from another thread of a cuesheet run.
    std::atomic<bool> line_open{false};
    // In a log, the decode line of the last frame, written at the end.
    bool decode_line_kept = false;
    MpegInputInfo kept_decode_info;
    int kept_previous_mode_ext = 0;
};

// Formatting, on any stream.

// The seconds rounded to whole seconds, in nine columns ending in `end`:
// "   m:ss", "h:mm:ss" or "N h"; a negative time shows as 0:00.
void print_duration(FILE* stream, double seconds, char end);
// Elapsed time at `now`, and from frame 1 on the estimated total and the speed.
void update_timer(ProgressTimer& timer, double now, int frame, int total_frames, int frame_size,
                  int rate_hz);
// The column headings of the status line and an empty first status line.
void write_progress_header(FILE* stream);
// One status line, starting with "\r" so that it overwrites the one before.
void write_progress_line(FILE* stream, int frame, int total_frames, const ProgressTimer& cpu,
                         const ProgressTimer& real);
// One row per bitrate, each starting with "\n": the rows between the two
// positions (0..13, -1 when the limit is no table bitrate) always, the others
// when frames were coded at them. Returns the number of rows.
int write_histogram_rows(FILE* stream, const HistogramData& data, int min_position,
                         int max_position);
// The average bitrate and the shares of left/right and mid/side frames;
// nothing when no frame was counted.
void write_histogram_summary(FILE* stream, const HistogramData& data);
// The decode line of one frame: frame number, total, bitrate and, for joint
// stereo, the mid/side and intensity coding of this frame and the one before
// (its mode extension, 0 when it was no joint stereo frame). Returns the mode
// extension to remember for the next frame.
int write_decode_progress(FILE* stream, const MpegInputInfo& info, int previous_mode_ext);

// The display on standard error.

// Before each file: resets the display, starts its clocks and keeps the VBR
// limits of the histogram. -1, after a message, when the limits are out of
// order or range.
int histogram_init(Console& console, const EncoderFlags& flags, int min_kbps, int max_kbps);
// True when standard error is a terminal, where the status line is redrawn
// while a file is encoded; a log gets it once, from progress_finish.
bool display_is_live(const Console& console);
void histogram_show(Console& console, const EncoderFlags& flags);
void histogram_summary(const EncoderFlags& flags);
// On a terminal, back to the status line above the histogram; elsewhere nothing.
void console_cursor_back(const Console& console);
// The status line; frame 0 restarts the clocks, and the first time prints the headings.
void progress_by_frames(Console& console, int rate_hz, int frame, int total_frames, int frame_size);
// Back to the status line, the status line at the frame, and the histogram
// when it is shown.
void progress_show(Console& console, const EncoderFlags& flags, int frame, bool show_histogram);
// The status line and histogram, at frames 0 and 9 and then every
// update_interval seconds of real time; nothing above silent level 0.
void progress_by_time(Console& console, const EncoderFlags& flags, const FrontEndOptions& fe);
// At the end of a file: the last status line and the histogram (on a
// terminal in place, in a log once, under the headings), the summary and an
// empty line.
void progress_finish(Console& console, const EncoderFlags& flags, int frame, bool show_histogram);

// Before decoding: looks whether standard error is a terminal.
void decode_progress_start(Console& console);
// The decode line of the frame just read, on a terminal; a log keeps it.
void decode_progress(Console& console, const MpegInputInfo& info);
// After the last frame: ends the decode line; a log gets the last one here.
void decode_progress_finish(Console& console);

// Every message that may come while a status line is shown (a reader's
// warning, an error that ends the file) goes through here: an open status
// line is ended first, so that the message stands on a line of its own, and
// the next status line is drawn under the message instead of over it.
// Without a console (null) the message is written as it is.
void console_message(Console* console, const char* format, ...) __attribute__((format(printf, 2, 3)));
void console_vmessage(Console* console, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

}  // namespace korb
