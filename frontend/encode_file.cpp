#include "encode_file.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "audio/input.h"
#include "audio/input_tags.h"
#include "common/numeric.h"
#include "help_texts.h"
#include "korb.h"
#include "output_file.h"
#include "platform.h"
#include "progress.h"
#include "replay_gain_run.h"
#include "stop_signal.h"

namespace korb {

static_assert(LENGTH_UNKNOWN == SAMPLES_UNSET, "a source of unknown length is one of unknown length to the encoder");

namespace {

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

void report_encode_error(Console* console, int code) {
    if (code == -1)
        console_message(console, "mp3 buffer is not big enough... \n");
    else
        console_message(console, "mp3 internal error:  error code=%i\n", code);
}

// The readers' options for the next input: the run's, and what the encoder's
// settings say of raw PCM and of its own delay.
SourceOptions source_options(const EncoderFlags& flags, const FrontEndOptions& fe, InputFormat kind) {
    SourceOptions options;
    options.kind = kind;
    options.raw_bit_width = fe.raw_bit_width;
    options.swap_bytes = fe.swap_bytes;
    options.raw_channels = get_input_channels(flags);
    options.raw_rate_hz = get_input_rate_hz(flags);
    options.verbose = fe.silent_level <= -10;
    options.decode_delay = fe.decode_delay;
    options.decode_delay_set = fe.decode_delay_set;
    options.encoder_delay = get_delay_samples(flags);
    options.console = fe.console;
    return options;
}

// An input that failed: its message, and the run ends with its status.
FileStatus input_failure(const FrontEndOptions& fe, const SourceError& error) {
    console_message(fe.console, "%s", error.message.c_str());
    return {error.status, true};
}

// Closes the input; a failed close ends the run.
FileStatus close_input(const FrontEndOptions& fe, OpenFile& file) {
    std::unique_ptr<InputSource> source = std::move(file.source);
    if (!source || close_source(*source)) return {};
    return input_failure(fe, source->error);
}

// Rewrites the reserved first frame as the VBR header frame. A pipe or a
// device cannot be rewound, and a file whose writing failed is incomplete:
// both keep the frame as it was reserved.
int write_header_frame(EncoderFlags& flags, const FrontEndOptions& fe, FILE* out) {
    if (std::ferror(out)) return 1;
    const bool notice = fe.silent_level <= 0;
    if (notice) vbr_header_notice(flags, 1);
    if (stream_is_regular_file(out) && write_vbr_header_to_file(flags, out) != 0) {
        if (notice && get_write_vbr_header(flags)) std::fputs("\n", stderr);
        std::fputs("Error writing KORB Tag\n", stderr);
        return 1;
    }
    if (notice) vbr_header_notice(flags, 0);
    return 0;
}

}  // namespace

OutputFile open_output_file(const std::string& name, Console* console) { return create_output_file(name, console); }

FileStatus open_input(EncoderFlags& flags, FrontEndOptions& fe, InputFormat kind, const std::string& name,
                      OpenFile& file) {
    OpenedSource opened = open_source(name, source_options(flags, fe, kind));
    if (!opened.source) return input_failure(fe, opened.error);
    file.source = std::move(opened.source);
    const InputSource& source = *file.source;
    carry_to_next_input(source, fe.input_format, fe.swap_bytes);
    set_input_channels(flags, source.channels);
    set_input_rate_hz(flags, source.rate_hz);
    set_sample_count(flags, source.sample_count);
    return {};
}

FileStatus open_files(EncoderFlags& flags, FrontEndOptions& fe, InputFormat kind, const std::string& in_name,
                      const std::string& out_name, OpenFile& file) {
    // Also catches two spellings of one file, which would truncate the input.
    if (out_name != "-" &&
        (out_name == in_name ||
         (in_name != "-" && same_existing_file(in_name.c_str(), out_name.c_str())))) {
        std::fputs("Input file and Output file are the same. Abort.\n", stderr);
        return {-1, false};
    }
    FileStatus opened = open_input(flags, fe, kind, in_name, file);
    if (opened.ends_run) return opened;
    file.out = open_output_file(out_name, fe.console);
    if (!file.out) {
        std::fprintf(stderr, "Can't init outfile '%s'\n", out_name.c_str());
        return {-1, false};
    }
    return {};
}

void take_input_tags(EncoderFlags& flags, const FrontEndOptions& fe, const InputSource& source) {
    if (fe.tag_by_input) apply_input_tags(flags, source, fe.tag_fields_given, fe.picture_given);
}

int configure_encoder(EncoderFlags& flags, InputSource& source) {
    int configured = derive_configuration(flags);
    if (configured < 0) {
        if (configured == -1) print_bitrate_table(stderr);
        std::fputs("fatal error during initialization\n", stderr);
        return configured;
    }
    // An MPEG input without a delay of its own is taken to have the encoder's.
    source.options.encoder_delay = get_delay_samples(flags);
    return configured;
}

FileStatus place_input(EncoderFlags& flags, const FrontEndOptions& fe, InputSource& source, uint32_t start,
                       uint32_t length) {
    if (!place_source(source, start, length)) return input_failure(fe, source.error);
    set_sample_count(flags, source.sample_count);
    return {};
}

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
void start_display(EncoderFlags& flags, FrontEndOptions& fe) {
    if (!fe.show_histogram) {
        histogram_init(*fe.console, flags, 128, 128);
    } else if (histogram_init(*fe.console, flags, get_vbr_min_kbps(flags), get_vbr_max_kbps(flags)) != 0) {
        fe.show_histogram = false;
    }
}

FileStatus encode_stream(EncoderFlags& flags, const FrontEndOptions& fe, OpenFile& file, bool continuation,
                         const std::string& label, const std::string& out_name) {
    if (fe.silent_level < 10) {
        print_encoding_report(flags, {{label, out_name}});
        if (fe.silent_level <= -10) print_internals(flags);
    }
    std::fflush(stderr);

    InputSource& source = *file.source;
    OutputFile& out = file.out;
    auto block = std::make_unique<PcmBlock>();
    // Larger than MP3_BUFFER_SIZE only while a version 2 tag with a picture waits.
    const int room = std::max(output_buffer_bytes(flags), MP3_BUFFER_SIZE);
    std::vector<uint8_t> mp3(static_cast<size_t>(room));
    const int piece = samples_per_call(flags);
    const int frame_samples = get_samples_per_frame(flags);
    int samples = 0;
    int frame = 0;
    do {
        // The end-of-input block (0 samples) goes to the encoder as well; a
        // stopped run ends its input here.
        samples = stop_requested() ? 0 : read_source_block(source, *block, frame_samples);
        if (samples < 0) return input_failure(fe, source.error);
        frame = get_frames_done(flags);
        // A log (a file, a pipe) gets the status line once, at the end.
        if (fe.silent_level < 1 && display_is_live(*fe.console)) {
            if (fe.update_interval > 0)
                progress_by_time(*fe.console, flags, fe);
            else if (frame % 50 == 0)
                progress_show(*fe.console, flags, frame, fe.show_histogram);
        }
        int at = 0;
        do {
            const int count = std::min(piece, samples - at);
            int bytes = encode_samples_int32(flags, block->left.data() + at, block->right.data() + at, count,
                                             mp3.data(), room);
            if (bytes < 0) {
                report_encode_error(fe.console, bytes);
                return {1, false};
            }
            if (!write_output(out, mp3.data(), static_cast<size_t>(bytes))) return {1, false};
            at += count;
        } while (at < samples);
    } while (samples != 0);

    // A stopped run starts no next file, so this one keeps its tail.
    int bytes = continuation && !stop_requested() ? flush_continuing(flags, mp3.data(), room)
                                                  : flush_final(flags, mp3.data(), room);
    if (bytes < 0) {
        report_encode_error(fe.console, bytes);
        return {1, false};
    }
    if (fe.silent_level < 1) progress_finish(*fe.console, flags, frame, fe.show_histogram);
    // Buffered bytes go out now, so that a full disk fails this file.
    if (!write_output(out, mp3.data(), static_cast<size_t>(bytes)) || !flush_output(out)) return {1, false};
    return {};
}

void abandon_file(OpenFile& file) {
    discard_output_file(file.out);
    // The file has failed already; a failed close adds nothing to that.
    if (file.source) close_source(*file.source);
    file.source.reset();
}

FileStatus finish_file(EncoderFlags& flags, const FrontEndOptions& fe, OpenFile& file, MeasuredFile* measured) {
    OutputFile out = std::move(file.out);
    int status = write_header_frame(flags, fe, out.stream);
    if (get_replay_gain(flags)) {
        MeasuredFile single;
        MeasuredFile& measured_file = measured ? *measured : single;
        if (status == 0 && !std::ferror(out.stream))
            status = write_track_gain(flags, out.stream, measured_file, fe.silent_level);
    }
    if (!close_output_file(out)) status = 1;
    FileStatus closed = close_input(fe, file);
    return closed.ends_run ? closed : FileStatus{status, false};
}

}  // namespace korb
