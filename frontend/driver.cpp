#include "driver.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "audio/decode_output.h"
#include "cuesheet_args.h"
#include "cuesheet_run.h"
#include "encode_file.h"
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

struct EncoderCloser {
    void operator()(EncoderFlags* flags) const { encoder_close(flags); }
};
using EncoderHandle = std::unique_ptr<EncoderFlags, EncoderCloser>;

// Standard error is written in blocks while the run lasts, not a character
// at a time; unbuffered again (and flushed) when the run ends, before the
// buffer goes.
struct StderrBuffer {
    char bytes[1024];
    StderrBuffer() { std::setvbuf(stderr, bytes, _IOFBF, sizeof bytes); }
    ~StderrBuffer() {
        std::fflush(stderr);
        std::setvbuf(stderr, nullptr, _IONBF, 0);
    }
    StderrBuffer(const StderrBuffer&) = delete;
    StderrBuffer& operator=(const StderrBuffer&) = delete;
};

bool is_directory_end(char c) { return c == '/'; }

void print_start_lines() {
    std::fputs("+ Modification for Cuesheet Support Version 0.5.3\n", stderr);
    std::fputs("+ Modification for Monkey's Audio (APE) Support.\n", stderr);
    std::fprintf(stderr, "    Available at %s\n", project_address());
    std::fputs("\n", stderr);
}

int run_single_file(EncoderFlags& flags, FrontEndOptions& fe, OpenFile& file, const std::string& in_path,
                    const std::string& out_path) {
    start_display(flags, fe);
    FileStatus encoded = encode_stream(flags, fe, file, false, in_path, out_path);
    if (encoded.ends_run) {
        abandon_file(file);
        return encoded.status;
    }
    FileStatus finished = finish_file(flags, fe, file);
    if (finished.ends_run) return finished.status;
    return finished.status != 0 ? 1 : encoded.status;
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
OutputFile open_next_output(const FrontEndOptions& fe, const std::string& current_input_name,
                            const std::string& current_output, const std::string& next_input,
                            const std::string& next_output) {
    if (!input_can_be_read(next_input) || same_file(next_output, next_input) ||
        same_file(next_output, current_input_name) || same_file(next_output, current_output))
        return {};
    return open_output_file(next_output, fe.console);
}

// Every file but the last leaves its buffered samples to the next one, so the
// outputs play back without a gap. A file hands them on only once the next
// output exists: when the list cannot go on, the file is finished as the last
// one and keeps its tail. A failed file does not stop the list; the first
// failure is the run's status. An input that cannot be read ends the run.
// Each file is opened as the options say, else by its own header.
int run_nogap_list(EncoderFlags& flags, FrontEndOptions& fe, OpenFile& file, const std::vector<std::string>& names,
                   bool use_directory, const std::string& directory, std::string& out_path) {
    int status = 0;
    std::vector<MeasuredFile> album(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        std::string next_path;
        OutputFile next;  // given up, unless the next file takes it
        if (!last) {
            make_nogap_output_name(use_directory, names[i + 1], next_path, directory);
            next = open_next_output(fe, names[i], out_path, names[i + 1], next_path);
        }
        start_display(flags, fe);
        FileStatus encoded = encode_stream(flags, fe, file, static_cast<bool>(next), names[i], out_path);
        if (encoded.ends_run) {
            abandon_file(file);
            return encoded.status;
        }
        int file_status = encoded.status;
        album[i].path = out_path;
        FileStatus finished = finish_file(flags, fe, file, &album[i]);
        if (finished.ends_run) return finished.status;
        if (finished.status != 0) file_status = 1;
        if (file_status != 0) album[i].finished = false;
        if (status == 0) status = file_status;
        if (last) break;
        // The file was finished as the last one; the next is not started.
        if (stop_requested()) {
            close_output_file(next);
            break;
        }

        out_path = next_path;
        if (next) {
            FileStatus opened = open_input(flags, fe, fe.input_format, names[i + 1], file);
            if (opened.ends_run) return opened.status;
            file.out = std::move(next);
        } else {
            // Tells why the list stops.
            FileStatus opened = open_files(flags, fe, fe.input_format, names[i + 1], out_path, file);
            if (opened.ends_run) return opened.status;
            if (opened.status != 0) return status != 0 ? status : opened.status;
            // It goes on after all: the file before was finished as the last, so this one
            // starts a stream of its own.
            reset_sample_intake(flags);
        }
        // Before the restart, which writes the version 2 tag of this file.
        take_input_tags(flags, fe, *file.source);
        restart_bitstream(flags);
    }
    if (get_replay_gain(flags) && write_album_gain(album, fe.silent_level) != 0 && status == 0) status = 1;
    return status;
}

// The status of a run that ended with this one, or of a stopped run.
int ended_run(int status) { return stop_requested() ? report_stop() : status; }

}  // namespace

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
    StderrBuffer stderr_buffer;
    catch_stop_signals();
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
    Console console;
    FrontEndOptions fe;
    fe.console = &console;
    int nogap_count = NOGAP_MAX_FILES;
    int parsed = parse_command_line(flags, fe, option_string, argc, argv, in_path, out_path, &nogap_names,
                                    &nogap_count);
    if (parsed == PARSE_TEXT_SHOWN) return 0;
    if (parsed < 0) return 1;

    if (fe.update_interval < 0) fe.update_interval = 2.0f;
    // With a nogap list, the output name given is the directory of the outputs.
    bool use_directory = !out_path.empty() && nogap_count > 0;
    std::string nogap_directory = use_directory ? out_path : std::string();

    OpenFile file;
    FileStatus opened;
    if (cuesheet_mode) {
        int status = cuesheet_open_first(flags, fe, cuesheet, nogap_count > 0, out_path, file);
        if (!file.out) return status;
    } else if (nogap_count > 0) {
        make_nogap_output_name(use_directory, nogap_names[0], out_path, nogap_directory);
        opened = open_files(flags, fe, fe.input_format, nogap_names[0], out_path, file);
        if (!opened.ends_run && get_write_vbr_header(flags)) {
            std::fputs("Note: Disabling VBR Xing/Info tag since it interferes with --nogap\n",
                       stderr);
            set_write_vbr_header(flags, 0);
        }
    } else {
        opened = open_files(flags, fe, fe.input_format, in_path, out_path, file);
    }
    if (opened.status != 0) return opened.status;
    // Before the configuration, which starts the first file's stream with its
    // version 2 tag: a text too long for version 1 must be in it.
    take_input_tags(flags, fe, *file.source);

    int configured = configure_encoder(flags, *file.source);
    if (configured < 0) return configured;

    if (fe.silent_level > 0 || get_vbr_mode(flags) == Cbr) fe.show_histogram = false;

    if (get_decode_mode(flags))
        return ended_run(decode_to_wave(*file.source, get_samples_per_frame(flags), fe, file.out, in_path, out_path));
    // The settled limits of a variable or average bitrate; a constant bitrate has none.
    if (get_vbr_mode(flags) != Cbr && get_vbr_min_kbps(flags) > get_vbr_max_kbps(flags)) {
        std::fprintf(stderr, "Error: minimum bitrate %d kbps is above the maximum %d kbps\n",
                     get_vbr_min_kbps(flags), get_vbr_max_kbps(flags));
        return 1;
    }
    if (cuesheet_mode) return ended_run(cuesheet_encode_tracks(flags, fe, cuesheet, file, out_path));
    if (nogap_count > 0)
        return ended_run(run_nogap_list(flags, fe, file, nogap_names, use_directory, nogap_directory, out_path));
    return ended_run(run_single_file(flags, fe, file, in_path, out_path));
}

}  // namespace korb
