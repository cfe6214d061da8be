#include "flac_input.h"

#include <FLAC/stream_decoder.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "input_source.h"
#include "progress.h"
#include "reader_warnings.h"

namespace korb {

struct FlacInput {
    FLAC__StreamDecoder* decoder = nullptr;
    FILE* file = nullptr;
    std::string name;
    Console* console = nullptr;  // for the warnings
    bool seekable = false;
    // The start of a stream that cannot be rewound, already read by sniffing:
    // handed to the decoder before the rest.
    std::array<FLAC__byte, 4> replay{};
    size_t replay_at = 0;
    size_t replay_end = 0;

    bool have_info = false;
    unsigned channels = 0;
    unsigned rate_hz = 0;
    unsigned bits = 0;
    uint64_t total_samples = 0;  // 0: the stream information does not say
    VorbisComments comments;
    bool have_comments = false;

    // Decoded samples, interleaved and left-justified, and what of them is
    // not delivered yet. The decoder is asked for more only when all is
    // delivered; it then writes one frame, or more after damaged data.
    std::vector<int32_t> pending;
    size_t pending_at = 0;
    size_t pending_end = 0;
    uint64_t position = 0;  // the sample the next read delivers first

    bool opened = false;      // damage is reported only after the header was read
    bool ended = false;       // the decoder has nothing more
    const char* failure = nullptr;  // why a frame could not be taken: the input cannot go on
    bool end_noted = false;   // a short stream has been reported
    bool damage_noted = false;
};

void FlacInputCloser::operator()(FlacInput* input) const {
    if (input->decoder) FLAC__stream_decoder_delete(input->decoder);
    delete input;
}

namespace {

bool nothing_pending(const FlacInput& in) { return in.pending_at == in.pending_end; }

// A sample of any width from 4 to 32 bits moved to the top of 32 bits; 8-bit
// samples get the half step that 8-bit WAVE samples get, so both kinds of
// file give the same stream.
int32_t left_justified(FLAC__int32 sample, unsigned bits) {
    // The shift is unsigned so that a negative sample simply loses its upper sign bits: -2 at 16
    // bits becomes 0xFFFE0000, and 1 at 8 bits becomes 0x017F0000. A width of 0 would shift by 32,
    // which is undefined, so take_frame checks the width first.
    uint32_t value = static_cast<uint32_t>(sample) << (32 - bits);
    if (bits == 8) value |= 0x7F0000u;
    return static_cast<int32_t>(value);
}

const char* damage_text(FLAC__StreamDecoderErrorStatus status) {
    switch (status) {
    case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC: return "lost sync";
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER: return "bad frame header";
    case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH: return "frame checksum mismatch";
    default: return "unreadable data";
    }
}

FLAC__StreamDecoderReadStatus read_bytes(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                          void* client) {
    FlacInput& in = *static_cast<FlacInput*>(client);
    size_t wanted = *bytes;
    // Bytes taken by sniffing go first, then the file fills the rest: with 4 replay bytes and 8192
    // wanted, 8188 are asked of the file. A short count is still a success; only a call that gets
    // nothing looks at ferror to tell a failure from the end.
    size_t got = std::min(wanted, in.replay_end - in.replay_at);
    std::memcpy(buffer, in.replay.data() + in.replay_at, got);
    in.replay_at += got;
    if (got < wanted) got += std::fread(buffer + got, 1, wanted - got, in.file);
    *bytes = got;
    if (got > 0) return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    return std::ferror(in.file) ? FLAC__STREAM_DECODER_READ_STATUS_ABORT
                                : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderSeekStatus seek_bytes(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client) {
    FlacInput& in = *static_cast<FlacInput*>(client);
    if (!in.seekable) return FLAC__STREAM_DECODER_SEEK_STATUS_UNSUPPORTED;
    if (offset > static_cast<FLAC__uint64>(LLONG_MAX) || fseeko(in.file, static_cast<off_t>(offset), SEEK_SET) != 0)
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus tell_bytes(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
    FlacInput& in = *static_cast<FlacInput*>(client);
    if (!in.seekable) return FLAC__STREAM_DECODER_TELL_STATUS_UNSUPPORTED;
    off_t at = ftello(in.file);
    if (at < 0) return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    *offset = static_cast<FLAC__uint64>(at);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus stream_length(const FLAC__StreamDecoder*, FLAC__uint64* length, void* client) {
    FlacInput& in = *static_cast<FlacInput*>(client);
    struct stat info;
    if (!in.seekable || fstat(fileno(in.file), &info) != 0 || !S_ISREG(info.st_mode))
        return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
    *length = static_cast<FLAC__uint64>(info.st_size);
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool at_end(const FLAC__StreamDecoder*, void* client) {
    FlacInput& in = *static_cast<FlacInput*>(client);
    return in.replay_at == in.replay_end && std::feof(in.file);
}

FLAC__StreamDecoderWriteStatus take_frame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const channel_samples[], void* client) {
    FlacInput& in = *static_cast<FlacInput*>(client);
    const FLAC__FrameHeader& header = frame->header;
    // The decoder's callback only notes the failure; the reader records it once decoding returns.
    if (header.channels != in.channels) {
        in.failure = "Error: number of channels has changed in FLAC file - not supported\n";
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    if (header.bits_per_sample < 4 || header.bits_per_sample > 32) {
        in.failure = "Error: sample size outside 4 to 32 bits in FLAC file - not supported\n";
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    std::copy(in.pending.begin() + in.pending_at, in.pending.begin() + in.pending_end, in.pending.begin());
    in.pending_end -= in.pending_at;
    in.pending_at = 0;
    size_t count = static_cast<size_t>(header.blocksize) * in.channels;
    if (in.pending.size() < in.pending_end + count) in.pending.resize(in.pending_end + count);
    int32_t* out = in.pending.data() + in.pending_end;
    for (unsigned i = 0; i < header.blocksize; ++i)
        for (unsigned c = 0; c < in.channels; ++c)
            *out++ = left_justified(channel_samples[c][i], header.bits_per_sample);
    in.pending_end += count;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void take_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client) {
    FlacInput& in = *static_cast<FlacInput*>(client);
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO && !in.have_info) {
        const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
        in.channels = info.channels;
        in.rate_hz = info.sample_rate;
        in.bits = info.bits_per_sample;
        in.total_samples = info.total_samples;
        in.have_info = true;
    } else if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT && !in.have_comments) {
        const FLAC__StreamMetadata_VorbisComment& tags = metadata->data.vorbis_comment;
        for (FLAC__uint32 i = 0; i < tags.num_comments; ++i)
            take_vorbis_comment(in.comments, {reinterpret_cast<const char*>(tags.comments[i].entry),
                                              tags.comments[i].length});
        in.have_comments = true;
    } else if (metadata->type == FLAC__METADATA_TYPE_PICTURE) {
        const FLAC__StreamMetadata_Picture& picture = metadata->data.picture;
        offer_picture(in.comments.picture, picture.type, picture.data, picture.data_length);
    }
}

// Damaged frames are skipped or come out silent; the first is reported.
void note_damage(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client) {
    FlacInput& in = *static_cast<FlacInput*>(client);
    if (!in.opened || in.damage_noted) return;
    in.damage_noted = true;
    console_message(in.console, "Warning: damaged FLAC data in %s (%s), decoding goes on\n", in.name.c_str(),
                 damage_text(status));
}

// Decodes until a frame is pending or the stream ends; false, after
// recording a failure, when the input cannot go on.
bool decode_frame(InputSource& source, FlacInput& in) {
    while (!in.ended && nothing_pending(in)) {
        bool decoded = FLAC__stream_decoder_process_single(in.decoder);
        if (in.failure) return fail_source(source, 1, "%s", in.failure);
        if (!decoded || FLAC__stream_decoder_get_state(in.decoder) >= FLAC__STREAM_DECODER_END_OF_STREAM)
            in.ended = true;
    }
    if (in.ended && nothing_pending(in) && std::ferror(in.file))
        return fail_source(source, 1, "Error reading input file\n");
    return !nothing_pending(in);
}

// Moves up to count pending samples per channel to out (when not null).
size_t take_pending(FlacInput& in, int32_t* out, size_t count) {
    size_t taken = std::min(count, (in.pending_end - in.pending_at) / in.channels);
    size_t values = taken * in.channels;
    if (out) std::copy_n(in.pending.data() + in.pending_at, values, out);
    in.pending_at += values;
    in.position += taken;
    return taken;
}

// The stream information's count is only what the encoder wrote there: every
// frame of the stream is read, and a stream that holds fewer or more samples
// is reported once.
void note_stream_end(FlacInput& in) {
    if (in.end_noted || !in.ended || !nothing_pending(in)) return;
    in.end_noted = true;
    warn_if_ended_early(in.console, in.name, in.position, in.total_samples);
    warn_if_longer(in.console, in.name, in.position, in.total_samples);
}

bool refuse(InputSource& source, const char* name) {
    return fail_source(source, 1, "Error reading headers in FLAC input file %s.\n", name);
}

}  // namespace

bool open_flac_input(InputSource& source, FILE* file, const char* name, bool header_consumed) {
    source.flac.reset(new FlacInput);
    FlacInput& in = *source.flac;
    in.file = file;
    in.name = name;
    in.console = source.options.console;
    in.seekable = fseeko(file, 0, SEEK_CUR) == 0;
    if (header_consumed && !(in.seekable && fseeko(file, 0, SEEK_SET) == 0)) {
        std::memcpy(in.replay.data(), "fLaC", 4);
        in.replay_end = 4;
    }

    in.decoder = FLAC__stream_decoder_new();
    if (!in.decoder) return refuse(source, name);
    FLAC__stream_decoder_set_metadata_respond(in.decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
    FLAC__stream_decoder_set_metadata_respond(in.decoder, FLAC__METADATA_TYPE_PICTURE);
    if (FLAC__stream_decoder_init_stream(in.decoder, read_bytes, seek_bytes, tell_bytes, stream_length, at_end,
                                         take_frame, take_metadata, note_damage,
                                         &in) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_metadata(in.decoder) || !in.have_info ||
        in.channels == 0 || in.rate_hz == 0 || in.bits < 4 || in.bits > 32)
        return refuse(source, name);

    if (!take_channel_count(source, in.channels)) return false;
    source.rate_hz = static_cast<int>(in.rate_hz);
    source.pcm_bit_width = static_cast<int>(in.bits);
    // The count is shown, not followed: the frames decide where the stream ends.
    if (in.total_samples > 0 && in.total_samples < LENGTH_UNKNOWN)
        source.sample_count = static_cast<uint32_t>(in.total_samples);
    in.pending.resize(static_cast<size_t>(FLAC__MAX_BLOCK_SIZE) * in.channels);
    in.opened = true;
    return true;
}

int read_flac_samples(InputSource& source, int32_t* interleaved, int wanted) {
    FlacInput& in = *source.flac;
    size_t done = 0;
    while (done < static_cast<size_t>(wanted) && decode_frame(source, in))
        done += take_pending(in, interleaved + done * in.channels, wanted - done);
    if (source.failed()) return 0;  // the failure is told, not an early end
    note_stream_end(in);
    return static_cast<int>(done);
}

void seek_flac_input(InputSource& source, uint32_t count) {
    FlacInput& in = *source.flac;
    uint64_t target = in.position + count;
    if (count == 0 || in.ended) return;
    if (in.total_samples > 0 && target >= in.total_samples) {
        // The track starts at or after the end: nothing to deliver.
        in.pending_at = in.pending_end = 0;
        in.position = target;
        in.ended = in.end_noted = true;
        return;
    }
    if (in.seekable) {
        in.pending_at = in.pending_end = 0;
        if (FLAC__stream_decoder_seek_absolute(in.decoder, target)) {
            in.position = target;
        } else {
            warn_seek_failed(in.console, in.name, target);
            in.ended = in.end_noted = true;
        }
        return;
    }
    for (uint64_t left = count; left > 0 && decode_frame(source, in);) left -= take_pending(in, nullptr, left);
}

const VorbisComments& flac_input_comments(const InputSource& source) {
    static const VorbisComments none;
    return source.flac ? source.flac->comments : none;
}

}  // namespace korb
