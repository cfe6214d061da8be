#include "mpeg_input.h"

#include <algorithm>
#include <cmath>

#include "input_source.h"
#include "mpeg_frame_search.h"
#include "progress.h"
#include "reader_warnings.h"

namespace korb {

void MpegReaderDeleter::operator()(MpegReader* reader) const { delete reader; }

namespace {

// The first header is looked for in reads of this size.
constexpr size_t HEADER_READ_BYTES = 100;

int decoder_delay(InputFormat kind) {
    return kind == INPUT_MP3 ? LAYER3_DECODER_DELAY : LAYER1_2_DECODER_DELAY;
}

// The padding the VBR header gave, less the decoder delay that already moved
// that much of the music into it.
int end_hold(const InputSource& source) {
    if (source.enc_padding < 0) return 0;
    return std::max(source.enc_padding - decoder_delay(source.kind), 0);
}

// A change is reported when it happens, not again for every frame after it.
void report_changes(const InputSource& source, MpegReader& reader) {
    const MpegInputInfo& info = reader.info;
    if (info.channels != source.channels && info.channels != reader.previous_channels)
        console_message(source.options.console, "Error: number of channels has changed in %s - not supported\n", "MP3 file");
    if (info.sample_rate != source.rate_hz && info.sample_rate != reader.previous_rate)
        console_message(source.options.console, "Error: sample frequency has changed in %s - not supported\n", "MP3 file");
    reader.previous_channels = info.channels;
    reader.previous_rate = info.sample_rate;
}

// Moves the samples not yet handed out to the front of the pending arrays.
void drop_delivered(MpegReader& r) {
    if (r.delivered == 0) return;
    std::copy(r.left.begin() + r.delivered, r.left.begin() + r.pending, r.left.begin());
    std::copy(r.right.begin() + r.delivered, r.right.begin() + r.pending, r.right.begin());
    r.pending -= r.delivered;
    r.delivered = 0;
}

// The samples to leave out at the start and to keep back at the end, once
// the stream's delays are known.
void decide_trim(const InputSource& source, MpegReader& r) {
    if (r.trim_decided) return;
    r.skip = mpeg_start_skip(source);
    r.hold = end_hold(source);
    r.trim_decided = true;
}

}  // namespace

int open_mpeg_input(MpegReader& reader, FILE* stream, bool verbose, int& enc_delay, int& enc_padding) {
    reader.info = MpegInputInfo{};
    enc_delay = -1;
    enc_padding = -1;
    reader.decoder = mpeg_decoder_init(!verbose);
    if (!reader.decoder) return -1;

    FirstFrameStart start;
    if (!find_first_frame(stream, start)) return -1;
    int result = mpeg_decode_frame_with_delays(*reader.decoder, start.bytes.data(), start.count,
                                               reader.frame_left, reader.frame_right, reader.info,
                                               enc_delay, enc_padding);
    while (result == 0 && !reader.info.header_parsed) {
        // The last read of a short stream may be shorter; only nothing at all ends the search.
        size_t got = std::fread(reader.bytes.data(), 1, HEADER_READ_BYTES, stream);
        if (got == 0) return -1;
        result = mpeg_decode_frame_with_delays(*reader.decoder, reader.bytes.data(), got,
                                               reader.frame_left, reader.frame_right, reader.info,
                                               enc_delay, enc_padding);
    }
    if (result < 0) return -1;
    if (reader.info.free_format) std::fputs("Input file is freeformat.\n", stderr);
    if (reader.info.total_frames < 1) reader.info.stream_samples = LENGTH_UNKNOWN;
    return 0;
}

bool open_mpeg_file(InputSource& source, FILE* stream, const char* name) {
    source.mpeg.reset(new MpegReader);
    MpegReader& reader = *source.mpeg;
    if (open_mpeg_input(reader, stream, source.options.verbose, source.enc_delay, source.enc_padding) != 0)
        return fail_source(source, 1, "Error reading headers in mp3 input file %s.\n", name);
    if (!take_channel_count(source, static_cast<unsigned>(reader.info.channels))) return false;
    source.rate_hz = reader.info.sample_rate;
    reader.previous_channels = reader.info.channels;
    reader.previous_rate = reader.info.sample_rate;
    // The music alone, so that the progress display counts what is encoded.
    uint32_t samples = reader.info.stream_samples;
    if (samples != LENGTH_UNKNOWN) {
        uint64_t not_music = static_cast<uint64_t>(mpeg_start_skip(source)) + end_hold(source);
        samples -= static_cast<uint32_t>(std::min<uint64_t>(samples, not_music));
    }
    source.sample_count = samples;
    reader.music_samples = samples;
    return true;
}

bool mpeg_length_stated(const InputSource& source) { return source.mpeg && source.mpeg->info.total_frames > 0; }

void estimate_mpeg_sample_count(InputSource& source, uintmax_t file_size) {
    MpegReader* reader = source.mpeg.get();
    if (!reader || reader->info.frame_bitrate_kbps <= 0) return;
    double samples = std::nearbyint(source.rate_hz * (static_cast<double>(file_size) * 8.0) /
                                    (reader->info.frame_bitrate_kbps * 1000.0));
    if (!(samples < LENGTH_UNKNOWN)) return;
    source.sample_count = static_cast<uint32_t>(samples);
    reader->info.stream_samples = static_cast<uint32_t>(samples);
}

uint32_t mpeg_start_skip(const InputSource& source) {
    const SourceOptions& options = source.options;
    const long long extra = options.decode_delay_set ? options.decode_delay : 0;
    long long skip = 0;
    if (source.kind != INPUT_MP3)
        skip = extra + LAYER1_2_DECODER_DELAY;
    else if (extra != 0)
        skip = extra + LAYER3_DECODER_DELAY;
    else if (source.enc_delay >= 0)
        skip = source.enc_delay + LAYER3_DECODER_DELAY;
    else
        skip = options.encoder_delay + LAYER3_DECODER_DELAY;
    return static_cast<uint32_t>(std::clamp<long long>(skip, 0, UINT32_MAX));
}

int read_mpeg_samples(InputSource& source, MpegReader& reader, FILE* stream, MpegChannel& left,
                      MpegChannel& right) {
    MpegDecoder& decoder = *reader.decoder;
    // A frame the decoder already holds comes first.
    int n = mpeg_decode_frame(decoder, nullptr, 0, left, right, reader.info);
    while (n == 0) {
        size_t got = std::fread(reader.bytes.data(), 1, reader.bytes.size(), stream);
        if (got == 0) {
            if (std::ferror(stream)) return fail_source(source, 1, "Error reading input file\n");
            n = mpeg_decode_frame(decoder, nullptr, 0, left, right, reader.info);
            if (n <= 0) n = -1;
            break;
        }
        n = mpeg_decode_frame(decoder, reader.bytes.data(), got, left, right, reader.info);
    }
    if (n < 0) {
        left.fill(0);
        right.fill(0);
        return 0;
    }
    report_changes(source, reader);
    // A mono frame in a stereo stream is heard in both channels.
    if (reader.info.channels == 1) std::copy_n(left.begin(), n, right.begin());
    return n;
}

int read_mpeg_block(InputSource& source, const int16_t*& left, const int16_t*& right, int wanted) {
    MpegReader& r = *source.mpeg;
    drop_delivered(r);
    decide_trim(source, r);
    while (!r.ended && r.pending < r.hold + MPEG_MAX_FRAME_SAMPLES) {
        int n = read_mpeg_samples(source, r, source.handle, r.frame_left, r.frame_right);
        if (n <= 0) {
            r.ended = true;
            // A stream cut short of the frames its header announced ends in
            // music, not in padding.
            if (r.info.frame_number < r.info.total_frames) r.hold = 0;
            break;
        }
        r.info.frame_number += 1;
        const int drop = static_cast<int>(std::min<uint32_t>(r.skip, static_cast<uint32_t>(n)));
        r.skip -= static_cast<uint32_t>(drop);
        std::copy(r.frame_left.begin() + drop, r.frame_left.begin() + n, r.left.begin() + r.pending);
        std::copy(r.frame_right.begin() + drop, r.frame_right.begin() + n, r.right.begin() + r.pending);
        r.pending += n - drop;
    }
    if (source.failed()) return 0;  // the failure is told, not an early end
    const int n = std::clamp(std::min(r.pending - r.hold, wanted), 0, MPEG_MAX_FRAME_SAMPLES);
    left = r.left.data();
    right = r.right.data();
    r.delivered = n;
    r.music_position += static_cast<uint64_t>(n);
    if (r.ended && n < wanted && !r.end_noted && r.info.frame_number < r.info.total_frames &&
        r.music_samples != LENGTH_UNKNOWN) {
        r.end_noted = true;
        warn_if_ended_early(source.options.console, source.name, r.music_position, r.music_samples);
    }
    return n;
}

void seek_mpeg_samples(InputSource& source, uint32_t count) {
    MpegReader& r = *source.mpeg;
    drop_delivered(r);
    decide_trim(source, r);
    // Samples decoded already go first; the rest are decoded and dropped as they come.
    const int decoded = static_cast<int>(std::min<uint32_t>(count, static_cast<uint32_t>(r.pending)));
    r.delivered = decoded;
    drop_delivered(r);
    r.skip = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{r.skip} + (count - decoded), UINT32_MAX));
    r.music_position += count;
}

}  // namespace korb
