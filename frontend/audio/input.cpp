#include "input.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <system_error>

#include "aiff_header.h"
#include "ape_input.h"
#include "common/numeric.h"
#include "flac_input.h"
#include "header_io.h"
#include "header_replay.h"
#include "mpeg_input.h"
#include "ogg_input.h"
#include "pcm_unpack.h"
#include "reader_warnings.h"
#include "wave_header.h"

namespace korb {

namespace {

constexpr int BLOCK_SAMPLES = 1152;

// The stream that keeps the header bytes of a pipe, closed however reading
// the header ends.
struct HeaderStreamCloser {
    InputSource& source;
    ~HeaderStreamCloser() {
        if (source.header_stream) std::fclose(source.header_stream);
        source.header_stream = nullptr;
    }
};

// Decides between WAVE, AIFF, FLAC, Ogg, Monkey's Audio and raw. A raw input
// is read from its first byte, header bytes included: a file is rewound, and
// the bytes taken from a pipe are kept to be read again. False after a refusal.
bool sniff_input_header(InputSource& source) {
    FILE* file = source.handle;
    const char* name = source.name.c_str();
    source.kind = INPUT_RAW;
    source.count_samples_carefully = false;
    const bool rewinds = std::fseek(file, 0, SEEK_CUR) == 0;
    FILE* header = file;
    HeaderStreamCloser closer{source};
    if (!rewinds) {
        source.header_source = {file, &source.replay};
        header = source.header_stream = open_keeping_stream(source.header_source);
        if (!header) return fail_source(source, 1, "Error reading input file\n");
    }
    uint32_t id = read_be32(header);
    if (id == four_cc("RIFF")) {
        if (parse_wave_header(source, header, name)) {
            source.kind = INPUT_WAVE;
            // A data length that means "to the end" gives no count on a pipe.
            source.count_samples_carefully = source.sample_count != LENGTH_UNKNOWN;
        } else if (source.failed()) {
            return false;
        } else {
            std::fputs("Warning: corrupt or unsupported WAVE format\n", stderr);
        }
    } else if (id == four_cc("FORM")) {
        if (parse_aiff_header(source, header, name)) {
            source.kind = INPUT_AIFF;
            source.count_samples_carefully = true;
        } else if (source.failed()) {
            return false;
        }
    } else if (id == four_cc("fLaC")) {
        source.kind = INPUT_FLAC;
    } else if (id == four_cc("OggS")) {
        source.kind = INPUT_OGG;
    } else if (id == four_cc("MAC ")) {
        source.kind = INPUT_APE;
    }
    if (source.kind != INPUT_RAW)
        source.replay.clear();
    else if (rewinds)
        std::fseek(file, 0, SEEK_SET);
    return true;
}

// Opens the input by the kind the options give, else by its header. False
// after a refusal.
bool open_by_kind(InputSource& source) {
    FILE* file = source.handle;
    const char* name = source.name.c_str();
    switch (source.options.kind) {
    case INPUT_MP1:
    case INPUT_MP2:
    case INPUT_MP3:
        source.kind = source.options.kind;
        return open_mpeg_file(source, file, name);
    case INPUT_OGG:
        source.kind = INPUT_OGG;
        return open_ogg_input(source, file, name, false);
    case INPUT_FLAC:
        source.kind = INPUT_FLAC;
        return open_flac_input(source, file, name, false);
    case INPUT_APE:
        source.kind = INPUT_APE;
        return open_ape_input(source, name);
    case INPUT_RAW:
        source.kind = INPUT_RAW;
        break;
    default:
        if (!sniff_input_header(source)) return false;
        if (source.kind == INPUT_FLAC) return open_flac_input(source, file, name, true);
        if (source.kind == INPUT_OGG) return open_ogg_input(source, file, name, true);
        if (source.kind == INPUT_APE) return open_ape_input(source, name);
    }
    if (source.kind == INPUT_RAW) {
        source.channels = source.options.raw_channels;
        source.rate_hz = source.options.raw_rate_hz;
        std::fputs(source.swap_bytes ? "Assuming raw pcm input file : Forcing byte-swapping\n"
                                     : "Assuming raw pcm input file\n",
                   stderr);
    }
    return true;
}

// The rates KORB takes; a raw input's rate comes from -s.
bool rate_supported(InputSource& source, double rate_hz) {
    if (rate_hz >= MIN_INPUT_RATE_HZ && rate_hz <= MAX_INPUT_RATE_HZ) return true;
    return fail_source(source, 1, "Unsupported input sample rate: %.15g Hz (%.0f to %.0f Hz are supported)\n",
                       rate_hz, MIN_INPUT_RATE_HZ, MAX_INPUT_RATE_HZ);
}

// An input whose header gave no count gets an estimate from its size, at two
// bytes per sample whatever the width.
void estimate_sample_count(InputSource& source) {
    std::error_code error;
    uintmax_t size = std::filesystem::file_size(source.name, error);
    if (error) return;
    if (is_mpeg_input(source.kind)) return estimate_mpeg_sample_count(source, size);
    if (source.channels <= 0) return;
    double samples = std::nearbyint(static_cast<double>(size) / (2.0 * source.channels));
    // A count that does not fit stays unknown rather than wrapping.
    if (samples < LENGTH_UNKNOWN) source.sample_count = static_cast<uint32_t>(samples);
}

// Samples per channel that one block asks for: `block`, and when the sample
// count is followed carefully no more than what is left of it.
int samples_wanted(const InputSource& source, int block) {
    uint32_t wanted = static_cast<uint32_t>(block);
    if (source.count_samples_carefully) {
        uint32_t total = source.sample_count;
        wanted = std::min(wanted, total - std::min(total, source.samples_delivered));
    }
    return static_cast<int>(wanted);
}

// A WAVE or AIFF file that ends before the samples its header announced
// (cut short, or truncated while it is read) is reported once.
void note_short_file(InputSource& in) {
    if (in.end_noted || in.announced_samples == 0) return;
    in.end_noted = true;
    warn_if_ended_early(in.options.console, in.name, in.position, in.announced_samples);
}

// Reads one block into the interleaved buffer; samples per channel, 0 at the end.
int read_interleaved(InputSource& source, int frame_samples) {
    const int channels = source.channels;
    int wanted = samples_wanted(source, frame_samples <= 0 ? BLOCK_SAMPLES : std::min(frame_samples, BLOCK_SAMPLES));
    int32_t* samples = source.samples.data();
    switch (source.kind) {
    case INPUT_APE: return read_ape_samples(source, samples, wanted);
    case INPUT_FLAC: return read_flac_samples(source, samples, wanted);
    case INPUT_OGG: return read_ogg_samples(source, samples, wanted);
    default: {
        int n = read_samples_pcm(source, samples, channels * wanted) / channels;
        source.position += static_cast<uint64_t>(n);
        if (source.failed()) return 0;  // the failure is told, not an early end
        if (n < wanted) note_short_file(source);
        return n;
    }
    }
}

template <typename Block, typename Convert>
int read_block(InputSource& source, Block& block, int frame_samples, Convert convert) {
    if (source.failed()) return -1;
    const int channels = source.channels;
    int n = 0;
    if (is_mpeg_input(source.kind)) {
        const int16_t* left = nullptr;
        const int16_t* right = nullptr;
        n = read_mpeg_block(source, left, right, samples_wanted(source, MPEG_MAX_FRAME_SAMPLES));
        for (int i = 0; i < n; ++i) {
            block.left[i] = convert(left[i] * 65536);
            block.right[i] = channels == 2 ? convert(right[i] * 65536) : 0;
        }
    } else if (channels == 1 || channels == 2) {
        n = read_interleaved(source, frame_samples);
        const int32_t* samples = source.samples.data();
        for (int i = 0; i < n; ++i) {
            block.left[i] = convert(samples[i * channels]);
            block.right[i] = channels == 2 ? convert(samples[i * 2 + 1]) : 0;
        }
    }
    if (source.failed()) return -1;
    if (source.sample_count != LENGTH_UNKNOWN) source.samples_delivered += static_cast<uint32_t>(n);
    return n;
}

}  // namespace

InputSource::~InputSource() { close_source(*this); }

bool fail_source(InputSource& source, int status, const char* format, ...) {
    if (source.failed()) return false;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    source.error = {status, std::move(text)};
    return false;
}

bool take_channel_count(InputSource& source, unsigned channels) {
    if (channels != 1 && channels != 2)
        return fail_source(source, 1, "Unsupported number of channels: %u (mono and stereo are supported)\n",
                           channels);
    source.channels = static_cast<int>(channels);
    return true;
}

bool take_rate(InputSource& source, double rate_hz) {
    if (!rate_supported(source, rate_hz)) return false;
    source.rate_hz = round_even(rate_hz);
    return true;
}

OpenedSource open_source(const std::string& name, const SourceOptions& options) {
    OpenedSource opened;
    auto source = std::make_unique<InputSource>();
    source->name = name;
    source->options = options;
    source->pcm_bit_width = options.raw_bit_width;
    source->swap_bytes = options.swap_bytes;

    bool from_stdin = name == "-";
    FILE* file = from_stdin ? stdin : std::fopen(name.c_str(), "rb");
    if (!file) {
        opened.error = {1, "Could not find \"" + name + "\".\n"};
        return opened;
    }
    source->handle = file;  // at once, so that it is closed however reading the header ends

    if (open_by_kind(*source) && rate_supported(*source, source->rate_hz)) {
        // The size of a compressed input says nothing about its length.
        bool compressed = source->kind == INPUT_FLAC || source->kind == INPUT_OGG;
        if (source->sample_count == LENGTH_UNKNOWN && !from_stdin && !compressed) estimate_sample_count(*source);
        opened.source = std::move(source);
        return opened;
    }
    // The refusal is what is told; a failed close after it records nothing more.
    opened.error = source->error;
    close_source(*source);
    return opened;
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

void carry_to_next_input(const InputSource& source, InputFormat& kind, bool& swap_bytes) {
    kind = source.kind;
    swap_bytes = source.swap_bytes;
}

int read_source_block(InputSource& source, PcmBlock& block, int frame_samples) {
    return read_block(source, block, frame_samples, [](int32_t sample) { return sample; });
}

int read_source_block16(InputSource& source, PcmBlock16& block, int frame_samples) {
    return read_block(source, block, frame_samples,
                      [](int32_t sample) { return static_cast<int16_t>(sample >> 16); });
}

namespace {

void skip_samples(InputSource& source, uint32_t count) {
    InputFormat kind = source.kind;
    if (kind == INPUT_APE) return seek_ape_input(source, count);
    if (kind == INPUT_FLAC) return seek_flac_input(source, count);
    if (kind == INPUT_OGG) return seek_ogg_input(source, count);
    // MPEG audio is decoded up to the place.
    if (is_mpeg_input(kind)) return seek_mpeg_samples(source, count);
    // AIFF sound data is plain PCM like WAVE data, so a track inside it starts at its place too.
    if (kind != INPUT_RAW && kind != INPUT_WAVE && kind != INPUT_AIFF) return;
    int bytes_per_sample = source.pcm_bit_width / 8;
    if (bytes_per_sample <= 0) return;
    source.position += count;
    // Skipping also works on a pipe, where a seek cannot.
    skip_input_bytes(source, static_cast<long>(count) * bytes_per_sample * source.channels);
}

}  // namespace

bool seek_source(InputSource& source, uint32_t count) {
    if (!source.failed()) skip_samples(source, count);
    return !source.failed();
}

bool place_source(InputSource& source, uint32_t start, uint32_t length) {
    source.sample_count = length;
    const bool placed = seek_source(source, start);
    source.count_samples_carefully = true;
    return placed;
}

uint32_t stated_sample_count(const InputSource& source) {
    if (source.kind == INPUT_RAW) return LENGTH_UNKNOWN;
    if (is_mpeg_input(source.kind) && !mpeg_length_stated(source)) return LENGTH_UNKNOWN;
    return source.sample_count;
}

bool close_source(InputSource& source) {
    // The decoders read from the stream, so they go first.
    source.mpeg.reset();
    source.ape.reset();
    source.flac.reset();
    source.ogg.reset();
    FILE* file = source.handle;
    source.handle = nullptr;
    if (file && std::fclose(file) != 0) return fail_source(source, 2, "Could not close audio input file\n");
    return true;
}

}  // namespace korb
