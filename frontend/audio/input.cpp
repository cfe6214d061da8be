#include "input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <system_error>

#include "aiff_header.h"
#include "ape_input.h"
#include "common/numeric.h"
#include "end_program.h"
#include "flac_input.h"
#include "header_io.h"
#include "header_replay.h"
#include "input_state.h"
#include "korb.h"
#include "mpeg_input.h"
#include "ogg_input.h"
#include "pcm_unpack.h"
#include "reader_warnings.h"
#include "wave_header.h"

namespace korb {

thread_local InputState input_state;

namespace {

constexpr int BLOCK_SAMPLES = 1152;

// The stream that keeps the header bytes of a pipe, closed however reading
// the header ends (a refused header ends a cuesheet track by an exception).
struct HeaderStreamCloser {
    ~HeaderStreamCloser() {
        if (input_state.header_stream) std::fclose(input_state.header_stream);
        input_state.header_stream = nullptr;
    }
};

// Decides between WAVE, AIFF, FLAC, Ogg, Monkey's Audio and raw. A raw input
// is read from its first byte, header bytes included: a file is rewound, and
// the bytes taken from a pipe are kept to be read again.
InputFormat sniff_input_header(EncoderFlags& flags, FILE* file, const char* name) {
    InputFormat kind = INPUT_RAW;
    input_state.count_samples_carefully = false;
    const bool rewinds = std::fseek(file, 0, SEEK_CUR) == 0;
    FILE* header = file;
    HeaderStreamCloser closer;
    if (!rewinds) {
        input_state.header_source = {file, &input_state.replay};
        header = input_state.header_stream = open_keeping_stream(input_state.header_source);
        if (!header) end_program(1, "Error reading input file\n");
    }
    uint32_t id = read_be32(header);
    if (id == four_cc("RIFF")) {
        if (parse_wave_header(flags, header, name)) {
            kind = INPUT_WAVE;
            // A data length that means "to the end" gives no count on a pipe.
            input_state.count_samples_carefully = get_sample_count(flags) != SAMPLES_UNSET;
        } else {
            std::fputs("Warning: corrupt or unsupported WAVE format\n", stderr);
        }
    } else if (id == four_cc("FORM") && parse_aiff_header(flags, header, name)) {
        kind = INPUT_AIFF;
        input_state.count_samples_carefully = true;
    } else if (id == four_cc("fLaC")) {
        kind = INPUT_FLAC;
    } else if (id == four_cc("OggS")) {
        kind = INPUT_OGG;
    } else if (id == four_cc("MAC ")) {
        kind = INPUT_APE;
    }
    if (kind != INPUT_RAW)
        input_state.replay.clear();
    else if (rewinds)
        std::fseek(file, 0, SEEK_SET);
    return kind;
}

// An input whose header gave no count gets an estimate from its size, at two
// bytes per sample whatever the width.
void estimate_sample_count(EncoderFlags& flags, const char* name) {
    std::error_code error;
    uintmax_t size = std::filesystem::file_size(name, error);
    if (error) return;
    if (is_mpeg_input(frontend_options.input_format)) return estimate_mpeg_sample_count(flags, size);
    int channels = get_input_channels(flags);
    if (channels <= 0) return;
    double samples = std::nearbyint(static_cast<double>(size) / (2.0 * channels));
    // A count that does not fit stays unknown rather than wrapping.
    if (samples < SAMPLES_UNSET) set_sample_count(flags, static_cast<uint32_t>(samples));
}

// Samples per channel that one block asks for: `block`, and when the sample
// count is followed carefully no more than what is left of it.
int samples_wanted(const EncoderFlags& flags, int block) {
    uint32_t wanted = static_cast<uint32_t>(block);
    if (input_state.count_samples_carefully) {
        uint32_t total = get_sample_count(flags);
        wanted = std::min(wanted, total - std::min(total, input_state.samples_delivered));
    }
    return static_cast<int>(wanted);
}

// A WAVE or AIFF file that ends before the samples its header announced
// (cut short, or truncated while it is read) is reported once.
void note_short_file() {
    InputState& in = input_state;
    if (in.end_noted || in.announced_samples == 0) return;
    in.end_noted = true;
    warn_if_ended_early(in.name, in.position, in.announced_samples);
}

// Reads one block into the interleaved buffer; samples per channel, 0 at the end.
int read_interleaved(EncoderFlags& flags, int channels) {
    int frame = get_samples_per_frame(flags);
    int wanted = samples_wanted(flags, frame <= 0 ? BLOCK_SAMPLES : std::min(frame, BLOCK_SAMPLES));
    int32_t* samples = input_state.samples.data();
    switch (frontend_options.input_format) {
    case INPUT_APE: return read_ape_samples(samples, wanted);
    case INPUT_FLAC: return read_flac_samples(samples, wanted);
    case INPUT_OGG: return read_ogg_samples(samples, wanted);
    default: {
        int n = read_samples_pcm(input_state.handle, samples, channels * wanted) / channels;
        input_state.position += static_cast<uint64_t>(n);
        if (n < wanted) note_short_file();
        return n;
    }
    }
}

template <typename Block, typename Convert>
int read_block(EncoderFlags& flags, Block& block, Convert convert) {
    int channels = get_input_channels(flags);
    int n = 0;
    if (is_mpeg_input(frontend_options.input_format)) {
        const int16_t* left = nullptr;
        const int16_t* right = nullptr;
        n = read_mpeg_block(flags, left, right, samples_wanted(flags, MPEG_MAX_FRAME_SAMPLES));
        for (int i = 0; i < n; ++i) {
            block.left[i] = convert(left[i] * 65536);
            block.right[i] = channels == 2 ? convert(right[i] * 65536) : 0;
        }
    } else if (channels == 1 || channels == 2) {
        n = read_interleaved(flags, channels);
        const int32_t* samples = input_state.samples.data();
        for (int i = 0; i < n; ++i) {
            block.left[i] = convert(samples[i * channels]);
            block.right[i] = channels == 2 ? convert(samples[i * 2 + 1]) : 0;
        }
    }
    if (get_sample_count(flags) != SAMPLES_UNSET) input_state.samples_delivered += static_cast<uint32_t>(n);
    return n;
}

}  // namespace

void refuse_channel_count(unsigned channels) {
    end_program(1, "Unsupported number of channels: %u (mono and stereo are supported)\n", channels);
}

void set_channels_from_header(EncoderFlags& flags, unsigned channels) {
    if (set_input_channels(flags, static_cast<int>(channels)) != 0) refuse_channel_count(channels);
}

void require_supported_rate(double rate_hz) {
    if (!(rate_hz >= MIN_INPUT_RATE_HZ && rate_hz <= MAX_INPUT_RATE_HZ))
        end_program(1, "Unsupported input sample rate: %.15g Hz (%.0f to %.0f Hz are supported)\n", rate_hz,
                    MIN_INPUT_RATE_HZ, MAX_INPUT_RATE_HZ);
}

void set_rate_from_header(EncoderFlags& flags, double rate_hz) {
    require_supported_rate(rate_hz);
    set_input_rate_hz(flags, round_even(rate_hz));
}

FILE* open_input_file(EncoderFlags& flags, const char* name) {
    input_state.name = name;
    input_state.pcm_bit_width = frontend_options.raw_bit_width;
    input_state.float_samples = false;
    input_state.signed_bytes = false;
    input_state.companding = Companding::None;
    input_state.samples_delivered = 0;
    input_state.announced_samples = 0;
    input_state.position = 0;
    input_state.end_noted = false;
    input_state.count_samples_carefully = false;
    input_state.mpeg.reset();
    input_state.flac.reset();
    input_state.ogg.reset();
    input_state.replay.clear();
    input_state.replay_position = 0;
    input_state.ape.reset();
    set_sample_count(flags, SAMPLES_UNSET);

    bool from_stdin = std::strcmp(name, "-") == 0;
    FILE* file = from_stdin ? stdin : std::fopen(name, "rb");
    if (!file) end_program(1, "Could not find \"%s\".\n", name);
    input_state.handle = file;  // at once, so that it can be closed however reading the header ends

    switch (frontend_options.input_format) {
    case INPUT_MP1:
    case INPUT_MP2:
    case INPUT_MP3:
        open_mpeg_file(flags, file, name);
        break;
    case INPUT_OGG:
        open_ogg_input(flags, file, name, false);
        break;
    case INPUT_FLAC:
        open_flac_input(flags, file, name, false);
        break;
    case INPUT_APE:
        open_ape_input(flags, name);
        break;
    default:
        if (frontend_options.input_format != INPUT_RAW)
            frontend_options.input_format = sniff_input_header(flags, file, name);
        if (frontend_options.input_format == INPUT_FLAC) open_flac_input(flags, file, name, true);
        if (frontend_options.input_format == INPUT_OGG) open_ogg_input(flags, file, name, true);
        if (frontend_options.input_format == INPUT_APE) open_ape_input(flags, name);
        if (frontend_options.input_format == INPUT_RAW)
            std::fputs(frontend_options.swap_bytes ? "Assuming raw pcm input file : Forcing byte-swapping\n"
                                                   : "Assuming raw pcm input file\n",
                       stderr);
    }

    require_supported_rate(get_input_rate_hz(flags));  // a raw input's rate comes from -s
    // The size of a compressed input says nothing about its length.
    bool compressed = frontend_options.input_format == INPUT_FLAC || frontend_options.input_format == INPUT_OGG;
    if (get_sample_count(flags) == SAMPLES_UNSET && !from_stdin && !compressed) estimate_sample_count(flags, name);
    return file;
}

InputFormat input_kind_from_name(const char* name) {
    size_t length = std::strlen(name);
    if (length < 4) return INPUT_NONE;
    const char* extension = name + length - 4;
    auto is = [extension](const char* candidate) { return strcasecmp(extension, candidate) == 0; };
    if (is(".mpg") || is(".mp1")) return INPUT_MP1;
    if (is(".mp2")) return INPUT_MP2;
    if (is(".mp3")) return INPUT_MP3;
    if (is(".wav")) return INPUT_WAVE;
    if (is(".aif")) return INPUT_AIFF;
    if (is(".raw")) return INPUT_RAW;
    if (is(".ape")) return INPUT_APE;
    if (is(".ogg")) return INPUT_OGG;
    if (length >= 5 && strcasecmp(name + length - 5, ".flac") == 0) return INPUT_FLAC;
    return INPUT_NONE;
}

int read_pcm_block(EncoderFlags& flags, PcmBlock& block) {
    return read_block(flags, block, [](int32_t sample) { return sample; });
}

int read_pcm_block16(EncoderFlags& flags, PcmBlock16& block) {
    return read_block(flags, block, [](int32_t sample) { return static_cast<int16_t>(sample >> 16); });
}

void seek_input_samples(EncoderFlags& flags, uint32_t count) {
    InputFormat kind = frontend_options.input_format;
    if (kind == INPUT_APE) return seek_ape_input(count);
    if (kind == INPUT_FLAC) return seek_flac_input(count);
    if (kind == INPUT_OGG) return seek_ogg_input(count);
    // MPEG audio is decoded up to the place.
    if (is_mpeg_input(kind)) return seek_mpeg_samples(flags, count);
    // AIFF sound data is plain PCM like WAVE data, so a track inside it starts at its place too.
    if (kind != INPUT_RAW && kind != INPUT_WAVE && kind != INPUT_AIFF) return;
    int bytes_per_sample = input_state.pcm_bit_width / 8;
    if (bytes_per_sample <= 0) return;
    input_state.position += count;
    // Skipping also works on a pipe, where a seek cannot.
    skip_input_bytes(input_state.handle,
                     static_cast<long>(count) * bytes_per_sample * get_input_channels(flags));
}

void close_input_file(FILE* file) {
    if (file == input_state.handle) {
        // The decoders read from the stream, so they go first.
        input_state.mpeg.reset();
        input_state.ape.reset();
        input_state.flac.reset();
        input_state.ogg.reset();
        input_state.handle = nullptr;
    }
    if (std::fclose(file) != 0) end_program(2, "Could not close audio input file\n");
}

}  // namespace korb
