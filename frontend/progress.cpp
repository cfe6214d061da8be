/*
 * Draws the encoding status line, the bitrate histogram and the decoding line on standard error.
 * progress_by_time decides when a redraw is due; progress_show then moves the cursor back up,
 * rewrites the status line and draws the histogram under it. Console carries the state between
 * calls: start times, rows drawn, and whether a line is still open, which console_vmessage ends
 * before its text. histogram_init must run before the encoding display and decode_progress_start
 * before the decoding one, because they find out whether standard error is a terminal. When it is
 * not, progress_finish and decode_progress_finish write the last state as plain lines.
 */
#include "progress.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>

#include "common/numeric.h"
#include "frontend_options.h"
#include "korb.h"
#include "mpeg_decoder.h"
#include "platform.h"

namespace korb {

namespace {

// Columns of a histogram row taken by the bitrate, the count and the blanks
// around them; the bar gets the rest of the console width.
constexpr int HISTOGRAM_LABEL_COLUMNS = 14;

constexpr const char* PROGRESS_HEADINGS =
    "    Frame          |  CPU time/estim | REAL time/estim | play/CPU |    ETA ";

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Wall-clock seconds with a fraction, which can go backwards when the clock is set;
// progress_by_time allows for that.
double real_seconds() {
    std::timespec now{};
    std::timespec_get(&now, TIME_UTC);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

void write_repeated(FILE* stream, char c, int count) {
    for (int i = 0; i < count; ++i) std::fputc(c, stream);
}

int decimal_digits(int64_t value) {
    int digits = 1;
    for (; value >= 10; value /= 10) ++digits;
    return digits;
}

// ceil(part * columns / most), in 64 bits so that large counts cannot overflow.
int bar_length(int64_t part, int64_t columns, int64_t most) {
    // The test of most also prevents a division by zero before any frame is counted. Rounding up
    // gives a small count a visible bar: 1 of at most 1000 over 60 columns is (60 + 999) / 1000 =
    // 1.
    if (most <= 0 || part <= 0) return 0;
    return static_cast<int>((part * columns + most - 1) / most);
}

int position_of(const int kbps[HISTOGRAM_BITRATES], int value) {
    for (int i = 0; i < HISTOGRAM_BITRATES; ++i)
        if (kbps[i] == value) return i;
    // No match gives -1: as a lower bound that hides no row, as an upper bound it hides every
    // empty one.
    return -1;
}

void update_clocks(Console& console, int rate_hz, int frame, int total_frames, int frame_size) {
    update_timer(console.cpu, cpu_seconds(), frame, total_frames, frame_size, rate_hz);
    update_timer(console.real, real_seconds(), frame, total_frames, frame_size, rate_hz);
}

// The stereo coding the next decode line compares with.
int mode_ext_to_remember(const MpegInputInfo& info) {
    return info.mode == JointStereo ? info.mode_ext : 0;
}

int write_decode_fields(FILE* stream, const MpegInputInfo& info, int previous_mode_ext) {
    std::fprintf(stream, "Frame#%6i/%-6i %3i kbps", info.frame_number, info.total_frames,
                 info.frame_bitrate_kbps);
    if (info.mode == JointStereo) {
        // Counts in how many of this frame and the one before the bit is set: 0, 1 or 2, which
        // indexes the tables below. With mode_ext 2 after 0, bit 1 gives "LMSR" and bit 0 a blank.
        auto both_one_none = [&](int bit) {
            return ((info.mode_ext >> bit) & 1) + ((previous_mode_ext >> bit) & 1);
        };
        static constexpr const char* mid_side[] = {"L  R", "LMSR", " MS "};
        static constexpr char intensity[] = {' ', 'i', 'I'};
        std::fprintf(stream, "  %s  %c", mid_side[both_one_none(1)], intensity[both_one_none(0)]);
    } else {
        // As many blanks as the joint stereo text is wide (2 + 4 + 2 + 1), so that the line keeps
        // its length and covers an older one.
        write_repeated(stream, ' ', 9);
    }
    return mode_ext_to_remember(info);
}

void write_progress_fields(FILE* stream, int frame, int total_frames, const ProgressTimer& cpu,
                           const ProgressTimer& real) {
    // A frame number at or past the estimate shows 100, which also avoids dividing by a total of
    // 0. Both formats below fill the same seven columns.
    int percent = frame < total_frames ? round_even(100.0 * frame / total_frames) : 100;
    std::fprintf(stream, "%6i/%-6i", frame, total_frames);
    if (percent <= 99)
        std::fprintf(stream, " (%2d%%)|", percent);
    else
        std::fprintf(stream, "(%3.3d%%)|", percent);
    print_duration(stream, cpu.elapsed, '/');
    print_duration(stream, cpu.estimated_total, '|');
    print_duration(stream, real.elapsed, '/');
    print_duration(stream, real.estimated_total, '|');
    std::fprintf(stream, cpu.speed <= 1 ? "%9.4fx|" : "%#9.5gx|", cpu.speed);
    print_duration(stream, real.estimated_total - real.elapsed, ' ');
}

}  // namespace

HistogramData read_histogram(const EncoderFlags& flags) {
    HistogramData data;
    histogram_bitrate_counts(&flags, data.counts);
    histogram_bitrates(&flags, data.kbps);
    histogram_mode_counts(&flags, data.mode_counts);
    histogram_mode_totals(&flags, data.mode_totals);
    return data;
}

// Each form fills eight columns before the end character, which keeps the table aligned: 75 s is
// written as 1:15, 3725 s as 1:02:05 and 360000 s as 100 h.
void print_duration(FILE* stream, double seconds, char end) {
    // A time left can come out negative when the frame estimate was too low.
    unsigned long s = static_cast<unsigned long>(std::max(round_even(seconds), 0));
    unsigned long hours = s / 3600;
    unsigned minutes = static_cast<unsigned>(s / 60 % 60);
    unsigned secs = static_cast<unsigned>(s % 60);
    if (hours == 0)
        std::fprintf(stream, "   %2u:%02u%c", static_cast<unsigned>(s / 60), secs, end);
    else if (hours >= 100)
        std::fprintf(stream, "%6lu h%c", hours, end);
    else
        std::fprintf(stream, "%2lu:%02u:%02u%c", hours, minutes, secs, end);
}

void update_timer(ProgressTimer& timer, double now, int frame, int total_frames, int frame_size,
                  int rate_hz) {
    timer.elapsed = now - timer.start;
    if (frame >= 1 && timer.elapsed > 0 && rate_hz > 0) {
        // 50 of 200 frames in 10 s give an estimate of 40 s; with 1152 samples a frame at 44100 Hz
        // the speed is 57600 / 441000, about 0.13.
        timer.estimated_total = timer.elapsed * total_frames / frame;
        timer.speed = static_cast<double>(frame) * frame_size / (rate_hz * timer.elapsed);
    } else {
        timer.estimated_total = 0;
        timer.speed = 0;
    }
}

// The closing carriage return leaves the cursor on the placeholder line, so the first real status
// line is written over it.
void write_progress_header(FILE* stream) {
    std::fprintf(stream,
                 "\r%s\n"
                 "     0/       ( 0%%)|    0:00/     :  |    0:00/     :  |         x|     :  \r",
                 PROGRESS_HEADINGS);
}

void write_progress_line(FILE* stream, int frame, int total_frames, const ProgressTimer& cpu,
                         const ProgressTimer& real) {
    std::fputc('\r', stream);
    write_progress_fields(stream, frame, total_frames, cpu, real);
}

int write_histogram_rows(FILE* stream, const HistogramData& data, int min_position,
                         int max_position) {
    int64_t most = 0;
    int64_t total = 0;
    for (int count : data.counts) {
        most = std::max<int64_t>(most, count);
        total += count;
    }
    const int columns = CONSOLE_WIDTH - HISTOGRAM_LABEL_COLUMNS;
    const int digits = decimal_digits(total);
    int rows = 0;
    for (int i = 0; i < HISTOGRAM_BITRATES; ++i) {
        int count = data.counts[i];
        // An empty row is drawn only between the minimum and maximum positions: with 2 and 5, an
        // empty row 4 stays while an empty row 8 is left out. A row outside them appears once its
        // count is above 0, so the number of rows can grow during a run.
        if (count == 0 && (i < min_position || i > max_position)) continue;
        int full = bar_length(count, columns, most);
        // The two lengths are rounded up separately and the left part is held to the full bar, so
        // the number of stars is never negative.
        int left_right = std::clamp(bar_length(data.mode_counts[i][0], columns, most), 0, full);
        std::fprintf(stream, "\n%3d [%*i] ", data.kbps[i], digits, count);
        write_repeated(stream, '%', left_right);
        write_repeated(stream, '*', full - left_right);
        // Blanks out to the full width wipe what an earlier drawing left there.
        write_repeated(stream, ' ', columns - full);
        ++rows;
    }
    return rows;
}

void write_histogram_summary(FILE* stream, const HistogramData& data) {
    int64_t total = 0;
    double kbps_sum = 0;
    for (int i = 0; i < HISTOGRAM_BITRATES; ++i) {
        total += data.counts[i];
        // Weights each bitrate by its frames: 30 at 128 and 10 at 320 give 7040 / 40 = 176.0 kbps.
        kbps_sum += static_cast<double>(data.counts[i]) * data.kbps[i];
    }
    if (total == 0) return;
    std::fprintf(stream, "\naverage: %5.1f kbps", kbps_sum / total);

    const int* totals = data.mode_totals;
    // Starting from a double makes the whole sum floating-point, so large int totals cannot
    // overflow.
    double coded = static_cast<double>(totals[0]) + totals[1] + totals[2] + totals[3];
    if (coded >= 1) {
        if (totals[0] >= 1)
            std::fprintf(stream, "   LR: %d (%#5.4g%%)", totals[0], 100.0 * totals[0] / coded);
        else
            write_repeated(stream, ' ', 17);  // keeps the MS column in place
        if (totals[2] >= 1)
            std::fprintf(stream, "   MS: %d (%#5.4g%%)", totals[2], 100.0 * totals[2] / coded);
    }
    std::fputs("\n", stream);
    std::fflush(stream);
}

int write_decode_progress(FILE* stream, const MpegInputInfo& info, int previous_mode_ext) {
    std::fputc('\r', stream);
    int remembered = write_decode_fields(stream, info, previous_mode_ext);
    // Eight blanks wipe the tail of a longer earlier line, and the backspaces put the cursor back
    // at the end of the text.
    std::fputs("        \b\b\b\b\b\b\b\b", stream);
    return remembered;
}

int histogram_init(Console& console, const EncoderFlags& flags, int min_kbps, int max_kbps) {
    // Standard error got its 1024-byte buffer at start-up, before anything was
    // written to it; a buffer cannot be given to a stream already in use.
    console.is_terminal = stream_is_terminal(stderr);
    console.histogram_rows = 0;
    // A log shows no status line before the end of the file, so the clocks
    // start here rather than with the display of frame 0.
    console.cpu.start = cpu_seconds();
    console.real.start = real_seconds();
    if (min_kbps > max_kbps) {
        std::fprintf(stderr, "korb internal error: VBR min %d kbps > VBR max %d kbps.\n", min_kbps,
                     max_kbps);
        return -1;
    }
    if (min_kbps < 8 || max_kbps > 320) {
        std::fprintf(stderr,
                     "korb internal error: VBR min %d kbps or VBR max %d kbps out of range.\n",
                     min_kbps, max_kbps);
        return -1;
    }
    int kbps[HISTOGRAM_BITRATES]{};
    histogram_bitrates(&flags, kbps);
    console.min_position = position_of(kbps, min_kbps);
    console.max_position = position_of(kbps, max_kbps);
    return 0;
}

bool display_is_live(const Console& console) { return console.is_terminal; }

void histogram_show(Console& console, const EncoderFlags& flags) {
    // The row count is kept for console_cursor_back: each row starts with a line feed, so going up
    // by that number lands on the status line again.
    console.histogram_rows = write_histogram_rows(stderr, read_histogram(flags),
                                                  console.min_position, console.max_position);
    std::fputs("\r", stderr);
    console.line_open = true;
    std::fflush(stderr);
}

void histogram_summary(const EncoderFlags& flags) {
    write_histogram_summary(stderr, read_histogram(flags));
}

void console_cursor_back(const Console& console) {
    // In a file or a pipe the lines simply follow one another.
    if (console.is_terminal) terminal_cursor_up(stderr, console.histogram_rows);
}

void progress_by_frames(Console& console, int rate_hz, int frame, int total_frames, int frame_size) {
    // Frame 0 restarts both clocks, so the time since histogram_init is left out of the figures.
    if (frame == 0) {
        console.cpu.start = cpu_seconds();
        console.real.start = real_seconds();
    }
    update_clocks(console, rate_hz, frame, total_frames, frame_size);
    // The first call at frame 0 draws the headings; a second one at frame 0 draws only the status
    // line.
    if (frame == 0 && !console.header_printed) {
        write_progress_header(stderr);
        console.header_printed = true;
    } else {
        // The next file prints the headings again.
        if (frame > 0) console.header_printed = false;
        write_progress_line(stderr, frame, total_frames, console.cpu, console.real);
    }
    console.line_open = true;
    std::fflush(stderr);
}

void progress_show(Console& console, const EncoderFlags& flags, int frame, bool show_histogram) {
    console_cursor_back(console);
    progress_by_frames(console, get_output_rate_hz(flags), frame, estimate_total_frames(flags),
                       get_samples_per_frame(flags));
    if (show_histogram) histogram_show(console, flags);
}

void progress_by_time(Console& console, const EncoderFlags& flags, const FrontEndOptions& fe) {
    if (fe.silent_level > 0) return;
    int frame = get_frames_done(flags);
    double now = real_seconds();
    // Also shows when the clock was set back since the last display.
    bool due = frame == 0 || frame == 9 || now < console.last_display ||
               now - console.last_display >= fe.update_interval;
    if (!due) return;
    progress_show(console, flags, frame, fe.show_histogram);
    console.last_display = now;
}

// Does not wait for the interval of progress_by_time, so the final count is shown even when the
// last display was moments ago.
void progress_finish(Console& console, const EncoderFlags& flags, int frame, bool show_histogram) {
    if (console.is_terminal) {
        progress_show(console, flags, frame, show_histogram);
    } else {
        // The line and the histogram that a terminal would show last, as lines of their own.
        update_clocks(console, get_output_rate_hz(flags), frame, estimate_total_frames(flags),
                      get_samples_per_frame(flags));
        std::fprintf(stderr, "%s\n", PROGRESS_HEADINGS);
        write_progress_fields(stderr, frame, estimate_total_frames(flags), console.cpu, console.real);
        if (show_histogram)
            write_histogram_rows(stderr, read_histogram(flags), console.min_position,
                                 console.max_position);
    }
    histogram_summary(flags);
    std::fputs("\n", stderr);
    console.line_open = false;
    std::fflush(stderr);
}

void decode_progress_start(Console& console) {
    console.is_terminal = stream_is_terminal(stderr);
    console.previous_mode_ext = 0;
    console.decode_line_kept = false;
}

void decode_progress(Console& console, const MpegInputInfo& info) {
    if (console.is_terminal) {
        console.previous_mode_ext = write_decode_progress(stderr, info, console.previous_mode_ext);
        console.line_open = true;
        std::fflush(stderr);
        return;
    }
    console.kept_decode_info = info;
    // Saved before the next statement replaces it: the kept line, written later by
    // decode_progress_finish, compares its frame with the one before.
    console.kept_previous_mode_ext = console.previous_mode_ext;
    console.previous_mode_ext = mode_ext_to_remember(info);
    console.decode_line_kept = true;
}

void decode_progress_finish(Console& console) {
    if (console.decode_line_kept) {
        write_decode_fields(stderr, console.kept_decode_info, console.kept_previous_mode_ext);
        console.decode_line_kept = false;
        console.line_open = true;
    }
    // The exchange reads and clears the flag in one step, so an open line is ended once even if
    // this is called again.
    if (console.line_open.exchange(false)) std::fputs("\n", stderr);
    std::fflush(stderr);
}

void console_message(Console* console, const char* format, ...) {
    va_list args;
    va_start(args, format);
    console_vmessage(console, format, args);
    va_end(args);
}

void console_vmessage(Console* console, const char* format, va_list args) {
    // The status line and the histogram stay as they were drawn, above the
    // message; the next ones start below it.
    if (console && console->line_open.exchange(false)) {
        std::fputc('\n', stderr);
        // No rows are left to go back over; with the old count the next redraw would move up and
        // overwrite the message.
        console->histogram_rows = 0;
    }
    std::vfprintf(stderr, format, args);
    std::fflush(stderr);
}

}  // namespace korb
