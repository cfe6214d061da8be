#include "ape/ape_frame.h"

#include <algorithm>
#include <cstring>

#include "ape/ape_crc32.h"
#include "ape/ape_decoder.h"
#include "ape/ape_decoder_state.h"

namespace korb {

namespace {

// Frame flags, by WAVE channel.
constexpr uint32_t SECOND_CHANNEL_SILENT = 1;  // for mono: the frame is silent
constexpr uint32_t FIRST_CHANNEL_SILENT = 2;
constexpr uint32_t PSEUDO_STEREO = 4;  // both channels carry the same samples
constexpr uint32_t CRC_HAS_FLAGS = 0x80000000u;

// No value takes more than 76 bits of the stream (a symbol of the smallest
// frequency, the escape's 32 bits and a 28-bit part below the pivot), so a
// frame never takes more than 12 bytes per sample, plus its header.
constexpr uint64_t MAX_BYTES_PER_SAMPLE = 12;
constexpr uint64_t FRAME_HEADER_BYTES = 16;
// Bytes of the next frame that a frame's decoder may read.
constexpr uint64_t NEXT_FRAME_OVERLAP = 4;

struct NnShape {
    int order;
    int shift;
};

// The adaptive filters of each level, in the order of decoding.
std::array<NnShape, 3> level_filters(int level, int& count) {
    switch (level) {
    case 2000: count = 1; return {{{16, 11}}};
    case 3000: count = 1; return {{{64, 11}}};
    case 4000: count = 2; return {{{32, 10}, {256, 13}}};
    case 5000: count = 3; return {{{16, 11}, {256, 13}, {1280, 15}}};
    default: count = 0; return {};
    }
}

void reset_channel(ApeChannel& channel) {
    for (int i = 0; i < channel.filter_count; ++i) ape_nn_filter_reset(channel.filters[i]);
    ape_predictor_reset(channel.predictor);
    channel.values = ApeValueState{};
}

uint32_t read_be32(ApeRangeDecoder& rd) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | ape_next_byte(rd);
    return v;
}

// Reads the frame's span of the file as 32-bit little-endian words counted
// from the first frame, each turned to reading order (most significant byte
// first). Returns false when the frame cannot lie where the seek table says.
bool load_frame_bytes(ApeDecoder& d, uint32_t frame, ApeRangeDecoder& rd) {
    const ApeStreamInfo& info = d.info;
    uint64_t base = info.frame_starts[0];
    uint64_t start = info.frame_starts[frame];
    if (start < base || start >= info.data_end) return false;
    // The frame ends where the next one starts; when the seek table gives no
    // usable start for that, the frame may run on to the end of the data, but
    // never longer than any frame of its blocks can be.
    uint64_t next = frame + 1 < info.present_frames ? info.frame_starts[frame + 1] : info.data_end;
    if (next <= start || next > info.data_end) next = info.data_end;
    uint64_t samples = uint64_t{info.frame_blocks(frame)} * info.channels;
    next = std::min(next, start + MAX_BYTES_PER_SAMPLE * samples + FRAME_HEADER_BYTES);
    // Up to 3950 a frame's last bytes are also the next frame's first ones;
    // only past the end of all frames do bytes read as 0.
    uint64_t end = std::min(next + NEXT_FRAME_OVERLAP, info.data_end);

    uint64_t aligned = base + ((start - base) & ~uint64_t{3});
    size_t words = static_cast<size_t>((end - aligned + 3) / 4);
    d.frame_bytes.assign(words * 4 + APE_RANGE_PADDING, 0);
    // A truncated file reads as far as it goes; the missing bytes stay 0.
    uint64_t available = std::min<uint64_t>(words * 4, info.file_size - aligned);
    if (fseeko(d.file.get(), static_cast<off_t>(aligned), SEEK_SET) != 0) return false;
    size_t got = std::fread(d.frame_bytes.data(), 1, static_cast<size_t>(available), d.file.get());
    if (got < available && std::ferror(d.file.get())) return false;
    uint8_t* bytes = d.frame_bytes.data();
    for (size_t w = 0; w < words; ++w, bytes += 4) {
        std::swap(bytes[0], bytes[3]);
        std::swap(bytes[1], bytes[2]);
    }
    rd = ApeRangeDecoder{};
    rd.bytes = d.frame_bytes.data() + (start - aligned);
    rd.size = static_cast<size_t>(end - start);
    // The last word may reach past the end of the frame data; those bytes read as 0.
    std::fill(d.frame_bytes.begin() + static_cast<ptrdiff_t>(end - aligned), d.frame_bytes.end(), 0);
    return true;
}

// Writes one sample as it lies in a WAVE file.
inline uint8_t* put_sample(uint8_t* out, int32_t v, int bits) {
    uint32_t u = static_cast<uint32_t>(v);
    switch (bits) {
    case 8: *out++ = static_cast<uint8_t>(u + 128); break;
    case 16:
        *out++ = static_cast<uint8_t>(u);
        *out++ = static_cast<uint8_t>(u >> 8);
        break;
    default:
        *out++ = static_cast<uint8_t>(u);
        *out++ = static_cast<uint8_t>(u >> 8);
        *out++ = static_cast<uint8_t>(u >> 16);
    }
    return out;
}

inline int32_t decode_residual(ApeRangeDecoder& rd, ApeChannel& channel, bool pivot_coding) {
    return pivot_coding ? ape_decode_value_pivot(rd, channel.values)
                        : ape_decode_value_shift(rd, channel.values);
}

inline int32_t run_filters(ApeChannel& channel, int32_t value) {
    for (int i = 0; i < channel.filter_count; ++i) value = ape_nn_filter_decode(channel.filters[i], value);
    return value;
}

// A damaged frame can make the coder read on past its bytes; it is given up
// as soon as it has, instead of decoding the rest from zeros.
inline bool overran(const ApeRangeDecoder& rd) { return rd.position > rd.size + 4; }

// Each block's residuals are decoded one block ahead of its filtering: the
// range decoder's chain of divisions then runs alongside the filters of the
// block before, instead of waiting for them.
template <bool PivotCoding>
bool decode_stereo(ApeDecoder& d, ApeRangeDecoder& rd, uint32_t blocks, uint8_t* out) {
    ApeChannel& x = d.channels[0];
    ApeChannel& y = d.channels[1];
    int bits = d.info.bits_per_sample;
    int32_t last_x = 0;
    int32_t next_y = decode_residual(rd, y, PivotCoding);
    int32_t next_x = decode_residual(rd, x, PivotCoding);
    for (uint32_t n = 0; n < blocks; ++n) {
        if (overran(rd)) return false;
        int32_t ry = next_y;
        int32_t rx = next_x;
        if (n + 1 < blocks) {
            next_y = decode_residual(rd, y, PivotCoding);
            next_x = decode_residual(rd, x, PivotCoding);
        }
        int32_t sy = ape_predict(y.predictor, run_filters(y, ry), last_x);
        int32_t sx = ape_predict(x.predictor, run_filters(x, rx), sy);
        last_x = sx;
        int32_t first = ape_wrap_sub(sx, sy / 2);
        out = put_sample(out, first, bits);
        out = put_sample(out, ape_wrap_add(first, sy), bits);
    }
    return !overran(rd);
}

// Mono, or both channels the same.
template <bool PivotCoding>
bool decode_single(ApeDecoder& d, ApeRangeDecoder& rd, uint32_t blocks, uint8_t* out, int copies) {
    ApeChannel& x = d.channels[0];
    int bits = d.info.bits_per_sample;
    int32_t next = decode_residual(rd, x, PivotCoding);
    for (uint32_t n = 0; n < blocks; ++n) {
        if (overran(rd)) return false;
        int32_t r = next;
        if (n + 1 < blocks) next = decode_residual(rd, x, PivotCoding);
        int32_t s = ape_predict(x.predictor, run_filters(x, r), 0);
        for (int c = 0; c < copies; ++c) out = put_sample(out, s, bits);
    }
    return !overran(rd);
}

void write_silence(uint8_t* out, size_t bytes, int bits) {
    std::memset(out, bits == 8 ? 0x80 : 0, bytes);
}

}  // namespace

void ape_init_channels(ApeDecoder& decoder) {
    int count = 0;
    std::array<NnShape, 3> shapes = level_filters(decoder.info.compression_level, count);
    for (ApeChannel& channel : decoder.channels) {
        channel.filter_count = count;
        for (int i = 0; i < count; ++i)
            ape_nn_filter_init(channel.filters[i], shapes[i].order, shapes[i].shift, decoder.info.version);
        reset_channel(channel);
    }
}

namespace {

// Makes room for the frame's PCM and returns its size in bytes.
size_t prepare_pcm(ApeDecoder& d, uint32_t frame) {
    size_t pcm_bytes = static_cast<size_t>(d.info.frame_blocks(frame)) * d.info.block_align();
    if (d.pcm_capacity < pcm_bytes) {
        d.pcm = std::make_unique_for_overwrite<uint8_t[]>(pcm_bytes);
        d.pcm_capacity = pcm_bytes;
    }
    d.pcm_blocks = 0;
    d.pcm_position = 0;
    return pcm_bytes;
}

}  // namespace

void ape_silent_frame(ApeDecoder& d, uint32_t frame) {
    write_silence(d.pcm.get(), prepare_pcm(d, frame), d.info.bits_per_sample);
    d.pcm_blocks = d.info.frame_blocks(frame);
}

int ape_decode_frame(ApeDecoder& d, uint32_t frame) {
    const ApeStreamInfo& info = d.info;
    uint32_t blocks = info.frame_blocks(frame);
    size_t pcm_bytes = prepare_pcm(d, frame);
    ApeRangeDecoder rd;
    if (!load_frame_bytes(d, frame, rd)) return APE_ERROR_DAMAGED_FRAME;

    uint32_t crc = read_be32(rd);
    uint32_t flags = 0;
    if (crc & CRC_HAS_FLAGS) {
        crc &= ~CRC_HAS_FLAGS;
        flags = read_be32(rd);
    }
    ape_next_byte(rd);  // the encoder's first output byte carries nothing
    ape_range_start(rd);
    for (ApeChannel& channel : d.channels) reset_channel(channel);

    uint8_t* out = d.pcm.get();
    int bits = info.bits_per_sample;
    bool pivot = info.version >= APE_PIVOT_CODING_VERSION;
    bool decoded = true;
    if (info.channels == 2) {
        if ((flags & (FIRST_CHANNEL_SILENT | SECOND_CHANNEL_SILENT)) ==
            (FIRST_CHANNEL_SILENT | SECOND_CHANNEL_SILENT))
            write_silence(out, pcm_bytes, bits);
        else if (flags & PSEUDO_STEREO)
            decoded = pivot ? decode_single<true>(d, rd, blocks, out, 2)
                            : decode_single<false>(d, rd, blocks, out, 2);
        else
            decoded = pivot ? decode_stereo<true>(d, rd, blocks, out)
                            : decode_stereo<false>(d, rd, blocks, out);
    } else if (flags & SECOND_CHANNEL_SILENT) {
        write_silence(out, pcm_bytes, bits);
    } else {
        decoded = pivot ? decode_single<true>(d, rd, blocks, out, 1)
                        : decode_single<false>(d, rd, blocks, out, 1);
    }
    if (!decoded || (ape_crc32(d.pcm.get(), pcm_bytes) >> 1) != crc) return APE_ERROR_DAMAGED_FRAME;
    d.pcm_blocks = blocks;
    return APE_OK;
}

}  // namespace korb
