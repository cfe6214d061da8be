#include "ogg_input.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "common/numeric.h"
#include "input_source.h"
#include "progress.h"
#include "reader_warnings.h"

namespace korb {

struct OggInput {
    OggVorbis_File vorbis{};
    bool opened = false;
    FILE* file = nullptr;
    std::string name;
    Console* console = nullptr;  // for the warnings
    bool seekable = false;

    int channels = 0;
    long rate_hz = 0;
    int link = 0;                // the stream of a chain being decoded
    uint64_t total_samples = 0;  // 0: unknown (a stream that cannot seek)
    uint64_t position = 0;       // the sample the next read delivers first
    VorbisComments comments;

    bool ended = false;
    bool end_noted = false;
    bool damage_noted = false;
};

void OggInputCloser::operator()(OggInput* input) const {
    if (input->opened) ov_clear(&input->vorbis);
    delete input;
}

namespace {

// A run of holes this long without a sample between them is taken as the end.
constexpr int MAX_HOLES_IN_A_ROW = 1000;


size_t read_bytes(void* buffer, size_t size, size_t count, void* source) {
    FILE* file = static_cast<OggInput*>(source)->file;
    size_t got = std::fread(buffer, size, count, file);
    // vorbisfile tells a read error from the end by errno.
    if (got == 0 && std::ferror(file) && errno == 0) errno = EIO;
    return got;
}

int seek_bytes(void* source, ogg_int64_t offset, int whence) {
    OggInput& in = *static_cast<OggInput*>(source);
    if (!in.seekable) return -1;
    return fseeko(in.file, static_cast<off_t>(offset), whence);
}

long tell_bytes(void* source) {
    OggInput& in = *static_cast<OggInput*>(source);
    return in.seekable ? static_cast<long>(ftello(in.file)) : -1;
}

void note_damage(OggInput& in, const char* what) {
    if (in.damage_noted) return;
    in.damage_noted = true;
    console_message(in.console, "Warning: damaged Ogg Vorbis data in %s, %s\n", in.name.c_str(), what);
}

// A later stream of a chain must keep the first one's channels and rate.
bool same_layout(OggInput& in, int link) {
    if (link == in.link) return true;
    vorbis_info* info = ov_info(&in.vorbis, link);
    if (!info || info->channels != in.channels) {
        console_message(in.console, "Error: number of channels has changed in Ogg Vorbis file - not supported\n");
        return false;
    }
    if (info->rate != in.rate_hz) {
        console_message(in.console, "Error: sample frequency has changed in Ogg Vorbis file - not supported\n");
        return false;
    }
    in.link = link;
    return true;
}

// Decodes up to wanted samples per channel into out (dropped when out is null).
size_t decode(InputSource& source, OggInput& in, int32_t* out, size_t wanted) {
    size_t done = 0;
    int holes = 0;
    while (done < wanted && !in.ended) {
        float** channel_samples = nullptr;
        int link = in.link;
        int ask = static_cast<int>(std::min<size_t>(wanted - done, INT_MAX));
        long got = ov_read_float(&in.vorbis, &channel_samples, ask, &link);
        if (got == OV_HOLE && ++holes < MAX_HOLES_IN_A_ROW) {
            note_damage(in, "decoding goes on");
            continue;
        }
        if (got < 0) note_damage(in, "decoding ends here");
        if (got <= 0 || !same_layout(in, link)) {
            in.ended = true;
            break;
        }
        holes = 0;
        if (out) {
            int32_t* at = out + done * in.channels;
            for (long i = 0; i < got; ++i)
                for (int c = 0; c < in.channels; ++c) *at++ = float_to_left_justified(channel_samples[c][i]);
        }
        done += static_cast<size_t>(got);
    }
    in.position += done;
    if (in.ended && std::ferror(in.file)) fail_source(source, 1, "Error reading input file\n");
    return done;
}

void note_short_stream(OggInput& in) {
    if (in.end_noted || !in.ended) return;
    in.end_noted = true;
    warn_if_ended_early(in.console, in.name, in.position, in.total_samples);
}

}  // namespace

// As float WAVE samples are converted: full scale is the 32-bit range.
int32_t float_to_left_justified(float sample) { return round_even(static_cast<double>(sample) * 2147483648.0); }

bool open_ogg_input(InputSource& source, FILE* file, const char* name, bool header_consumed) {
    source.ogg.reset(new OggInput);
    OggInput& in = *source.ogg;
    in.file = file;
    in.name = name;
    in.console = source.options.console;
    in.seekable = fseeko(file, 0, SEEK_CUR) == 0;
    // A stream that cannot be rewound gets the bytes that sniffing read handed back.
    char start[] = "OggS";
    bool replay = header_consumed && !(in.seekable && fseeko(file, 0, SEEK_SET) == 0);

    ov_callbacks callbacks{read_bytes, seek_bytes, nullptr, tell_bytes};
    errno = 0;
    if (ov_open_callbacks(&in, &in.vorbis, replay ? start : nullptr, replay ? 4 : 0, callbacks) != 0)
        return fail_source(source, 1, "Error reading headers in Ogg Vorbis input file %s.\n", name);
    in.opened = true;
    vorbis_info* info = ov_info(&in.vorbis, -1);
    if (!info || info->rate <= 0 || info->rate > INT_MAX || info->channels <= 0)
        return fail_source(source, 1, "Error reading headers in Ogg Vorbis input file %s.\n", name);
    in.channels = info->channels;
    in.rate_hz = info->rate;
    if (vorbis_comment* tags = ov_comment(&in.vorbis, -1))
        for (int i = 0; i < tags->comments; ++i)
            if (tags->user_comments[i])
                take_vorbis_comment(in.comments,
                                    {tags->user_comments[i], static_cast<size_t>(tags->comment_lengths[i])});

    if (!take_channel_count(source, static_cast<unsigned>(in.channels))) return false;
    source.rate_hz = static_cast<int>(in.rate_hz);
    // Also a stream of unknown length stops at a track's end in a cuesheet.
    source.count_samples_carefully = true;
    ogg_int64_t total = ov_seekable(&in.vorbis) ? ov_pcm_total(&in.vorbis, -1) : OV_EINVAL;
    if (total > 0) in.total_samples = static_cast<uint64_t>(total);
    if (total > 0 && static_cast<uint64_t>(total) < LENGTH_UNKNOWN) source.sample_count = static_cast<uint32_t>(total);
    return true;
}

int read_ogg_samples(InputSource& source, int32_t* interleaved, int wanted) {
    OggInput& in = *source.ogg;
    size_t done = decode(source, in, interleaved, wanted > 0 ? static_cast<size_t>(wanted) : 0);
    if (source.failed()) return 0;  // the failure is told, not an early end
    note_short_stream(in);
    return static_cast<int>(done);
}

void seek_ogg_input(InputSource& source, uint32_t count) {
    OggInput& in = *source.ogg;
    uint64_t target = in.position + count;
    if (count == 0 || in.ended) return;
    if (in.total_samples > 0 && target >= in.total_samples) {
        // The track starts at or after the end: nothing to deliver.
        in.position = target;
        in.ended = in.end_noted = true;
        return;
    }
    if (ov_seekable(&in.vorbis)) {
        if (ov_pcm_seek(&in.vorbis, static_cast<ogg_int64_t>(target)) == 0) {
            in.position = target;
        } else {
            warn_seek_failed(in.console, in.name, target);
            in.ended = in.end_noted = true;
        }
        return;
    }
    decode(source, in, nullptr, count);
}

const VorbisComments& ogg_input_comments(const InputSource& source) {
    static const VorbisComments none;
    return source.ogg ? source.ogg->comments : none;
}

}  // namespace korb
