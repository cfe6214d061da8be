#include "driver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "audio/decode_output.h"
#include "audio/input.h"
#include "audio/input_tags.h"
#include "common/numeric.h"
#include "cuesheet_args.h"
#include "cuesheet_run.h"
#include "frontend_options.h"
#include "help_texts.h"
#include "korb.h"
#include "options.h"
#include "output_file.h"
#include "platform.h"
#include "progress.h"
#include "replay_gain_run.h"
#include "stop_signal.h"

namespace korb {

namespace {

// The input of the file being encoded; closed by finish_file. Per thread, as
// the tracks of a cuesheet run may be encoded side by side.
thread_local FILE* current_input = nullptr;

char stderr_buffer[1024];

struct EncoderCloser {
    void operator()(EncoderFlags* flags) const { encoder_close(flags); }
};
using EncoderHandle = std::unique_ptr<EncoderFlags, EncoderCloser>;

bool is_directory_end(char c) { return c == '/'; }

void print_start_lines() {
    std::fputs("+ Modification for Cuesheet Support Version 0.5.3\n", stderr);
    std::fputs("+ Modification for Monkey's Audio (APE) Support.\n", stderr);
    std::fprintf(stderr, "    Available at %s\n", project_address());
    std::fputs("\n", stderr);
}

bool is_vbr(int mode) { return mode == VbrDirectAlias || mode == VbrSearch || mode == VbrDirect; }

// Samples of a block handed to the encoder at a time. Raising the rate more
// than fourfold turns one block into more frames than the output buffer may
// hold at the highest bitrates, so such a block goes in pieces of about one
// output frame; at other rates it goes whole.
int samples_per_call(const EncoderFlags& flags) {
    const int64_t in = get_input_rate_hz(flags), out = get_output_rate_hz(flags);
    const int block = static_cast<int>(PcmBlock{}.left.size());
    if (in <= 0 || out <= 4 * in) return block;
    return static_cast<int>(std::max<int64_t>(1, get_samples_per_frame(flags) * in / out));
}

void report_encode_error(int code) {
    if (code == -1)
        console_message("mp3 buffer is not big enough... \n");
    else
        console_message("mp3 internal error:  error code=%i\n", code);
}

int run_single_file(EncoderFlags& flags, FILE* out, const std::string& in_path,
                    const std::string& out_path) {
    start_display(flags);
    int status = encode_stream(flags, out, false, in_path, out_path);
    if (finish_file(flags, out) != 0) status = 1;
    return status;
}

void open_input(EncoderFlags& flags, const std::string& name) {
    current_input = open_input_file(flags, name.c_str());
}

// A directory opens, but its first read fails.
bool input_can_be_read(const std::string& name) {
    std::error_code error;
    if (std::filesystem::is_directory(name, error)) return false;
    FILE* file = std::fopen(name.c_str(), "rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

bool same_file(const std::string& a, const std::string& b) {
    return a == b || same_existing_file(a.c_str(), b.c_str());
}

// The next output of a nogap list, opened before the current file is flushed;
// null when the list cannot go on. The current input and output are still in
// use, so neither may be written over by it.
FILE* open_next_output(const std::string& current_input_name, const std::string& current_output,
                       const std::string& next_input, const std::string& next_output) {
    if (!input_can_be_read(next_input) || same_file(next_output, next_input) ||
        same_file(next_output, current_input_name) || same_file(next_output, current_output))
        return nullptr;
    return open_output_file(next_output);
}

// Every file but the last leaves its buffered samples to the next one, so the
// outputs play back without a gap. A file hands them on only once the next
// output exists: when the list cannot go on, the file is finished as the last
// one and keeps its tail. A failed file does not stop the list; the first
// failure is the run's status.
int run_nogap_list(EncoderFlags& flags, FILE* out, const std::vector<std::string>& names,
                   bool use_directory, const std::string& directory, std::string& out_path) {
    int status = 0;
    std::vector<MeasuredFile> album(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        std::string next_path;
        FILE* next = nullptr;
        if (!last) {
            make_nogap_output_name(use_directory, names[i + 1], next_path, directory);
            next = open_next_output(names[i], out_path, names[i + 1], next_path);
        }
        start_display(flags);
        int file_status = encode_stream(flags, out, next != nullptr, names[i], out_path);
        album[i].path = out_path;
        if (finish_file(flags, out, &album[i]) != 0) file_status = 1;
        if (file_status != 0) album[i].finished = false;
        if (status == 0) status = file_status;
        if (last) break;
        // The file was finished as the last one; the next is not started.
        if (stop_requested()) {
            if (next) close_output_file(next);
            break;
        }

        out_path = next_path;
        if (next) {
            open_input(flags, names[i + 1]);
            out = next;
        } else {
            // Tells why the list stops (the reader ends the program itself).
            out = open_files(flags, names[i + 1], out_path);
            if (!out) return status != 0 ? status : -1;
            // It goes on after all: the file before was finished as the last, so this one
            // starts a stream of its own.
            reset_sample_intake(flags);
        }
        // Before the restart, which writes the version 2 tag of this file.
        if (frontend_options.tag_by_input) apply_input_tags(flags);
        restart_bitstream(flags);
    }
    if (get_replay_gain(flags) && write_album_gain(album) != 0 && status == 0) status = 1;
    return status;
}

// Rewrites the reserved first frame as the VBR header frame. A pipe or a
// device cannot be rewound, and a file whose writing failed is incomplete:
// both keep the frame as it was reserved.
int write_header_frame(EncoderFlags& flags, FILE* out) {
    if (std::ferror(out)) return 1;
    const bool notice = frontend_options.silent_level <= 0;
    if (notice) vbr_header_notice(flags, 1);
    if (stream_is_regular_file(out) && write_vbr_header_to_file(flags, out) != 0) {
        if (notice && get_write_vbr_header(flags)) std::fputs("\n", stderr);
        std::fputs("Error writing KORB Tag\n", stderr);
        return 1;
    }
    if (notice) vbr_header_notice(flags, 0);
    return 0;
}

// The status of a run that ended with this one, or of a stopped run.
int ended_run(int status) { return stop_requested() ? report_stop() : status; }

}  // namespace

void print_encoding_report(const EncoderFlags& flags, const std::vector<EncodingTarget>& targets) {
    static constexpr const char* mode_names[2][4] = {
        {"stereo", "j-stereo", "dual-ch", "single-ch"},
        {"stereo", "force-ms", "dual-ch", "single-ch"},
    };
    print_config(flags);
    std::fprintf(stderr, "Input formats: %s\n", supported_input_kinds());
    for (const auto& [label, out_name] : targets)
        std::fprintf(stderr, "Encoding %s%s to %s\n", label == "-" ? "<stdin>" : label.c_str(),
                     label.size() + out_name.size() >= 66 ? "\n     " : "",
                     out_name == "-" ? "<stdout>" : out_name.c_str());

    int rate_hz = get_output_rate_hz(flags);
    int vbr_mode = get_vbr_mode(flags);
    std::fprintf(stderr, "Encoding as %g kHz ", rate_hz * 0.001);
    if (is_vbr(vbr_mode))
        std::fprintf(stderr, "VBR(q=%i)", get_vbr_quality(flags));
    else if (vbr_mode == Abr)
        std::fprintf(stderr, "average %d kbps", get_abr_kbps(flags));
    else
        std::fprintf(stderr, "%3d kbps", get_bitrate_kbps(flags));

    int channel_mode = get_channel_mode(flags);
    const char* mode_name = channel_mode >= 0 && channel_mode < 4
                                ? mode_names[get_force_mid_side(flags) ? 1 : 0][channel_mode]
                                : "?";
    std::fprintf(stderr, " %s MPEG-%u%s Layer III (%s%gx) qval=%i\n", mode_name,
                 static_cast<unsigned>(2 - get_mpeg_version(flags)), rate_hz < 16000 ? ".5" : "",
                 is_vbr(vbr_mode) ? "ca. " : "",
                 round_even(10.0 * get_compression_target(flags)) / 10.0, get_quality_level(flags));
}

// The histogram limits are the VBR limits; without a histogram the console
// is only set up for the status line.
void start_display(EncoderFlags& flags) {
    FrontEndOptions& fe = frontend_options;
    if (!fe.show_histogram) {
        histogram_init(flags, 128, 128);
    } else if (histogram_init(flags, get_vbr_min_kbps(flags), get_vbr_max_kbps(flags)) != 0) {
        fe.show_histogram = false;
    }
}

FILE* open_output_file(const std::string& name) { return create_output_file(name); }

FILE* open_files(EncoderFlags& flags, const std::string& in_name, const std::string& out_name) {
    // Also catches two spellings of one file, which would truncate the input.
    if (out_name != "-" &&
        (out_name == in_name ||
         (in_name != "-" && same_existing_file(in_name.c_str(), out_name.c_str())))) {
        std::fputs("Input file and Output file are the same. Abort.\n", stderr);
        return nullptr;
    }
    open_input(flags, in_name);
    FILE* out = open_output_file(out_name);
    if (!out) std::fprintf(stderr, "Can't init outfile '%s'\n", out_name.c_str());
    return out;
}

int encode_stream(EncoderFlags& flags, FILE* out, bool continuation, const std::string& label,
                  const std::string& out_name) {
    const FrontEndOptions& fe = frontend_options;
    if (fe.silent_level < 10) {
        print_encoding_report(flags, {{label, out_name}});
        if (fe.silent_level <= -10) print_internals(flags);
    }
    std::fflush(stderr);

    auto block = std::make_unique<PcmBlock>();
    // Larger than MP3_BUFFER_SIZE only while a version 2 tag with a picture waits.
    const int room = std::max(output_buffer_bytes(flags), MP3_BUFFER_SIZE);
    std::vector<uint8_t> mp3(static_cast<size_t>(room));
    const int piece = samples_per_call(flags);
    int samples = 0;
    int frame = 0;
    do {
        // The end-of-input block (0 samples) goes to the encoder as well; a
        // stopped run ends its input here.
        samples = stop_requested() ? 0 : std::max(read_pcm_block(flags, *block), 0);
        frame = get_frames_done(flags);
        // A log (a file, a pipe) gets the status line once, at the end.
        if (fe.silent_level < 1 && display_is_live()) {
            if (fe.update_interval > 0)
                progress_by_time(flags);
            else if (frame % 50 == 0)
                progress_show(flags, frame);
        }
        int at = 0;
        do {
            const int count = std::min(piece, samples - at);
            int bytes = encode_samples_int32(flags, block->left.data() + at, block->right.data() + at, count,
                                             mp3.data(), room);
            if (bytes < 0) {
                report_encode_error(bytes);
                return 1;
            }
            if (!write_output(out, mp3.data(), static_cast<size_t>(bytes))) return 1;
            at += count;
        } while (at < samples);
    } while (samples != 0);

    // A stopped run starts no next file, so this one keeps its tail.
    int bytes = continuation && !stop_requested() ? flush_continuing(flags, mp3.data(), room)
                                                  : flush_final(flags, mp3.data(), room);
    if (bytes < 0) {
        report_encode_error(bytes);
        return 1;
    }
    if (fe.silent_level < 1) progress_finish(flags, frame);
    // Buffered bytes go out now, so that a full disk fails this file.
    if (!write_output(out, mp3.data(), static_cast<size_t>(bytes)) || !flush_output(out)) return 1;
    return 0;
}

void abandon_file(FILE* out) {
    if (out) discard_output_file(out);
    FILE* input = current_input;
    current_input = nullptr;
    if (input) close_input_file(input);
}

int finish_file(EncoderFlags& flags, FILE* out, MeasuredFile* measured) {
    int status = write_header_frame(flags, out);
    if (get_replay_gain(flags)) {
        MeasuredFile single;
        MeasuredFile& file = measured ? *measured : single;
        if (status == 0 && !std::ferror(out)) status = write_track_gain(flags, out, file);
    }
    if (!close_output_file(out)) status = 1;
    // Cleared first: a close that fails ends the program, or on a cuesheet
    // track throws, and the input must not be closed twice.
    FILE* input = current_input;
    current_input = nullptr;
    close_input_file(input);
    return status;
}

void make_nogap_output_name(bool use_directory, const std::string& input, std::string& output,
                            const std::string& directory) {
    if (use_directory) {
        output = directory;
        bool ends_in_separator = !output.empty() && is_directory_end(output.back());
        size_t last = input.find_last_of('/');
        if (last == std::string::npos) {
            if (!ends_in_separator) output += '/';
            output += input.substr(0, NAME_STEM_LIMIT);
        } else {
            size_t from = ends_in_separator ? last + 1 : last;
            output += input.substr(from, NAME_STEM_LIMIT);
        }
    } else {
        output = input.substr(0, NAME_STEM_LIMIT);
    }
    size_t n = output.size();
    if (n >= 4 && output.compare(n - 4, 4, ".wav") == 0)
        output.replace(n - 3, 3, "mp3");
    else
        output += ".mp3";
}

int run_program(int argc, char** argv) {
    std::setvbuf(stderr, stderr_buffer, _IOFBF, sizeof stderr_buffer);
    catch_stop_signals();
    // However the run ends, even from inside a reader, no empty or unfinished
    // output it created stays behind.
    std::atexit(discard_unfinished_outputs);
    std::vector<std::string> nogap_names;
    nogap_names.reserve(NOGAP_MAX_FILES);
    std::string in_path;
    std::string out_path;

    // The word stands in the input name's place; the parser takes it as the
    // input name and never sees the cuesheet's own arguments.
    int cuesheet_at = input_name_index(argc, argv);
    bool cuesheet_mode = cuesheet_at > 0 && std::strcmp(argv[cuesheet_at], CUESHEET_WORD) == 0;
    const char* option_string = std::getenv("KORBOPT");
    // A quiet run prints nothing but errors.
    if (!quiet_run_requested(option_string, cuesheet_mode ? cuesheet_at + 1 : argc, argv)) print_start_lines();
    frontend_options.input_format = INPUT_NONE;

    EncoderHandle encoder(encoder_new());  // closed when the run ends, whichever way
    if (!encoder) {
        std::fputs("fatal error during initialization\n", stderr);
        return 1;
    }
    EncoderFlags& flags = *encoder;
    const char* program = argv[0] ? argv[0] : "korb";
    if (argc < 2) {
        print_short_usage(stderr, program);
        return 1;
    }

    CuesheetRun cuesheet;
    if (cuesheet_mode) {
        if (read_cuesheet_args(cuesheet.args, argc, argv, cuesheet_at) != 0) return -1;
        argc = cuesheet_at + 1;
    }

    // The KORBOPT words count as if they stood first on the command line.
    int nogap_count = NOGAP_MAX_FILES;
    int parsed = parse_command_line(flags, option_string, argc, argv, in_path, out_path,
                                    &nogap_names, &nogap_count);
    if (parsed == PARSE_TEXT_SHOWN) return 0;
    if (parsed < 0) return 1;

    FrontEndOptions& fe = frontend_options;
    if (fe.update_interval < 0) fe.update_interval = 2.0f;
    // With a nogap list, the output name given is the directory of the outputs.
    bool use_directory = !out_path.empty() && nogap_count > 0;
    std::string nogap_directory = use_directory ? out_path : std::string();

    FILE* out = nullptr;
    if (cuesheet_mode) {
        int status = cuesheet_open_first(flags, cuesheet, nogap_count > 0, out_path, out);
        if (!out) return status;
    } else if (nogap_count > 0) {
        make_nogap_output_name(use_directory, nogap_names[0], out_path, nogap_directory);
        out = open_files(flags, nogap_names[0], out_path);
        if (get_write_vbr_header(flags)) {
            std::fputs("Note: Disabling VBR Xing/Info tag since it interferes with --nogap\n",
                       stderr);
            set_write_vbr_header(flags, 0);
        }
    } else {
        out = open_files(flags, in_path, out_path);
    }
    if (!out) return -1;
    // Before the configuration, which starts the first file's stream with its
    // version 2 tag: a text too long for version 1 must be in it.
    if (fe.tag_by_input) apply_input_tags(flags);

    int configured = derive_configuration(flags);
    if (configured < 0) {
        if (configured == -1) print_bitrate_table(stderr);
        std::fputs("fatal error during initialization\n", stderr);
        return configured;
    }

    if (fe.silent_level > 0 || get_vbr_mode(flags) == Cbr) fe.show_histogram = false;

    if (get_decode_mode(flags)) return ended_run(decode_to_wave(flags, out, in_path, out_path));
    // The settled limits of a variable or average bitrate; a constant bitrate has none.
    if (get_vbr_mode(flags) != Cbr && get_vbr_min_kbps(flags) > get_vbr_max_kbps(flags)) {
        std::fprintf(stderr, "Error: minimum bitrate %d kbps is above the maximum %d kbps\n",
                     get_vbr_min_kbps(flags), get_vbr_max_kbps(flags));
        return 1;
    }
    if (cuesheet_mode) return ended_run(cuesheet_encode_tracks(flags, cuesheet, out, out_path));
    if (nogap_count > 0)
        return ended_run(run_nogap_list(flags, out, nogap_names, use_directory, nogap_directory, out_path));
    return ended_run(run_single_file(flags, out, in_path, out_path));
}

}  // namespace korb
