/*
 * Turns PCM into a Monkey's Audio file by driving the decoder's own channel state as an encoder.
 * write_ape cuts the source into frames for encode_frame, which gets a residual for each coded
 * sample from residual_for and passes it to the pivot or the shift coder; both feed the frame's
 * RangeEncoder. The state has to move exactly as it will in decoding, so a value is coded with
 * what the values before it left behind. The frames are joined before the header is written,
 * because the seek table needs their offsets.
 */
#include "ape_writer.h"

#include <algorithm>
#include <stdexcept>

#include "ape/ape_crc32.h"
#include "ape/ape_decoder_state.h"
#include "ape/ape_entropy.h"
#include "ape/ape_frame.h"
#include "ape/ape_header.h"
#include "byte_order.h"

namespace korb::test {

namespace {

// The range coder that the decoder's range decoder undoes: low keeps 31 bits
// and a carry, bytes go out one behind with runs of 0xFF held back until a
// carry has been ruled out.
struct RangeEncoder {
    static constexpr uint32_t TOP = 1u << 31;
    std::vector<uint8_t>& out;
    uint32_t low = 0;
    uint32_t range = TOP;
    uint32_t pending = 0;  // the first byte out carries nothing
    uint32_t held_back = 0;

    // Bits 23 to 30 of low are the next byte. Below 0xFF it can absorb a later carry, so the byte
    // before it is final. A carry in bit 31 adds one to that byte and turns the held 0xFF bytes
    // into 0x00: pending 0x12 with two bytes held goes out as 13 00 00. A 0xFF without a carry has
    // to wait.
    void shift_out() {
        if (low < (0xFFu << 23)) {
            out.push_back(static_cast<uint8_t>(pending));
            for (; held_back > 0; --held_back) out.push_back(0xFF);
            pending = low >> 23;
        } else if (low & TOP) {
            out.push_back(static_cast<uint8_t>(pending + 1));
            for (; held_back > 0; --held_back) out.push_back(0x00);
            pending = (low >> 23) & 0xFF;
        } else {
            ++held_back;
        }
        low = (low << 8) & (TOP - 1);
    }
    void normalise() {
        while (range <= APE_RANGE_BOTTOM) {
            shift_out();
            range <<= 8;
        }
    }
    // Narrows the interval to part `value` of n equal parts, so value must be below n and n not
    // zero. With n = 1 nothing is narrowed: a pivot of 1 or a shift of 0 costs no bits.
    void uniform(uint32_t value, uint32_t n) {
        normalise();
        range /= n;
        low += range * value;
    }
    void symbol(const ApeSymbolTable& table, uint32_t s) {
        normalise();
        // The table's cumulative counts are fractions of 65536. low moves before range is
        // multiplied, since both need the size of one step.
        range >>= 16;
        uint32_t first = ape_cumulative(table, s);
        low += range * first;
        range *= ape_cumulative(table, s + 1) - first;
    }
    // A value in the middle of the last interval: the decoder reads four
    // bytes ahead of the coder's position, and the frame ends where a decoder
    // that follows the frames one by one looks for the next. Up to 3950 that
    // is two bytes earlier, so the decoder's last two bytes are the next
    // frame's first ones; the value is precise enough without them.
    void finish(int version) {
        normalise();
        low += range / 2;
        for (int i = version <= 3950 ? 2 : 4; i > 0; --i) shift_out();
        // No carry can come any more, so the held bytes leave as 0xFF.
        out.push_back(static_cast<uint8_t>(pending));
        for (; held_back > 0; --held_back) out.push_back(0xFF);
    }
};

// Folds the sign into the number: 0, 1, -1, 2, -2 become 0, 1, 2, 3, 4.
uint32_t coded_number(int32_t v) {
    return v > 0 ? 2 * static_cast<uint32_t>(v) - 1 : 0u - 2 * static_cast<uint32_t>(v);
}

// __builtin_clz is undefined for zero, hence the separate case.
int bit_length(uint32_t x) { return x == 0 ? 0 : 32 - __builtin_clz(x); }

void encode_value_pivot(RangeEncoder& rc, ApeValueState& state, int32_t v) {
    uint32_t x = coded_number(v);
    // A k_sum of 3200 gives pivot 100, so v = -175, folded to 350, becomes symbol 3 and remainder
    // 50. The minimum of 1 keeps the division valid while the sum is small.
    uint32_t pivot = std::max<uint32_t>(state.k_sum >> 5, 1);
    uint32_t overflow = x / pivot;
    uint32_t base = x % pivot;
    if (overflow < APE_ESCAPE_SYMBOL) {
        rc.symbol(APE_SYMBOLS_PIVOT, overflow);
    } else {
        rc.symbol(APE_SYMBOLS_PIVOT, APE_ESCAPE_SYMBOL);
        rc.uniform(overflow >> 16, 65536);
        rc.uniform(overflow & 0xFFFF, 65536);
    }
    if (pivot < 65536) {
        rc.uniform(base, pivot);
    } else {
        // Keeps both parts within 65536 steps. The quotient needs one step more than pivot / split
        // because base can reach it: pivot 65537 has split 2, and base 65536 gives 32768, the same
        // as pivot / split.
        uint32_t split = 1u << (bit_length(pivot) - 16);
        rc.uniform(base / split, pivot / split + 1);
        rc.uniform(base % split, split);
    }
    // Updated only after coding, as the decoder must choose its pivot before it knows x.
    ape_update_sum(state, x);
}

void encode_value_shift(RangeEncoder& rc, ApeValueState& state, int32_t v) {
    uint32_t x = coded_number(v);
    // With k = 5 the shift is 4, and x = 350 becomes symbol 21 and low bits 14.
    uint32_t shift = state.k > 0 ? state.k - 1 : 0;
    uint32_t overflow = x >> shift;
    uint32_t low_bits = x & ((uint64_t{1} << shift) - 1);
    if (overflow < APE_ESCAPE_SYMBOL) {
        rc.symbol(APE_SYMBOLS_SHIFT, overflow);
    } else {
        rc.symbol(APE_SYMBOLS_SHIFT, APE_ESCAPE_SYMBOL);
        // An escape sends the bit length and then the whole number, so the shift is replaced for
        // the code below.
        shift = static_cast<uint32_t>(bit_length(x));
        rc.uniform(shift, 32);
        low_bits = x;
    }
    if (shift <= 16) {
        rc.uniform(low_bits, 1u << shift);
    } else {
        rc.uniform(low_bits & 0xFFFF, 65536);
        rc.uniform(low_bits >> 16, 1u << (shift - 16));
    }
    ape_update_sum(state, x);
    // k moves by one step at most for a value, judged by the sum that already includes x.
    if (state.k_sum < ape_k_minimum(state.k))
        --state.k;
    else if (state.k_sum >= ape_k_minimum(state.k + 1))
        ++state.k;
}

// The residual that the channel's filters and predictor turn into `target`,
// with their state moved on as decoding moves it.
int32_t residual_for(ApeChannel& channel, int32_t target, int32_t cross) {
    // Asking for a prediction moves the state, so it is done on copies; the real filters and
    // predictor move once, with the true residual. If the predictor gives 40 and one filter 7 for
    // zero, target 100 makes a = 60 and r = 53, which decode back to 60 and 100.
    ApePredictor trial = channel.predictor;
    int32_t a = ape_wrap_sub(target, ape_predict(trial, 0, cross));
    int32_t r = a;
    for (int i = 0; i < channel.filter_count; ++i) {
        ApeNnFilter copy = channel.filters[i];
        // The order of subtraction does not matter as long as a filter adds a prediction that
        // depends on its history alone; the check below enforces that.
        r = ape_wrap_sub(r, ape_nn_filter_decode(copy, 0));
    }
    int32_t check = r;
    for (int i = 0; i < channel.filter_count; ++i) check = ape_nn_filter_decode(channel.filters[i], check);
    if (check != a || ape_predict(channel.predictor, a, cross) != target)
        throw std::logic_error("the filters did not reproduce the sample");
    return r;
}

// One frame as the decoder reads it: CRC, flags, the range coder's bytes.
std::vector<uint8_t> encode_frame(ApeDecoder& state, const ApeSource& source, size_t first, size_t blocks) {
    // Fresh channels let a frame be decoded without the ones before it.
    ape_init_channels(state);
    int channels = source.channels;
    const int32_t* s = source.samples.data() + first * channels;
    ApeSource part;
    part.channels = channels;
    part.bits = source.bits;
    part.samples.assign(s, s + blocks * channels);
    std::vector<uint8_t> pcm = wave_data(part);

    bool silent = true, same = channels == 2;
    for (size_t n = 0; n < blocks; ++n) {
        for (int c = 0; c < channels; ++c) silent = silent && s[n * channels + c] == 0;
        if (channels == 2) same = same && s[n * 2] == s[n * 2 + 1];
    }
    // Silence is tested first because a silent stereo frame has equal channels too.
    uint32_t flags = silent ? (channels == 2 ? 7 : 1) : same ? 4 : 0;

    std::vector<uint8_t> frame;
    // Dropping the checksum's lowest bit frees the top bit, which announces that a flags word
    // follows.
    uint32_t crc = ape_crc32(pcm.data(), pcm.size()) >> 1;
    put_be(frame, flags ? crc | 0x80000000u : crc, 4);
    if (flags) put_be(frame, flags, 4);
    RangeEncoder rc{frame};
    bool pivot = state.info.version >= APE_PIVOT_CODING_VERSION;
    auto value = [&](ApeChannel& channel, int32_t r) {
        pivot ? encode_value_pivot(rc, channel.values, r) : encode_value_shift(rc, channel.values, r);
    };
    ApeChannel& x = state.channels[0];
    ApeChannel& y = state.channels[1];
    if (!silent) {
        int32_t last_x = 0;
        for (size_t n = 0; n < blocks; ++n) {
            if (channels == 1 || same) {
                value(x, residual_for(x, s[n * channels], 0));
                continue;
            }
            // The pair (100, 107) becomes difference 7 and middle 103, from which 103 - 7 / 2
            // restores 100.
            int32_t sy = ape_wrap_sub(s[n * 2 + 1], s[n * 2]);
            int32_t sx = ape_wrap_add(s[n * 2], sy / 2);
            // The difference goes first and can lean only on the previous block's middle; the
            // middle then leans on this block's difference.
            int32_t ry = residual_for(y, sy, last_x);
            int32_t rx = residual_for(x, sx, sy);
            value(y, ry);
            value(x, rx);
            last_x = sx;
        }
    }
    rc.finish(state.info.version);
    return frame;
}

std::vector<uint8_t> canonical_wave_header(const ApeSource& source) {
    std::vector<uint8_t> file = wave_file(source);
    file.resize(44);
    return file;
}

}  // namespace

std::vector<uint8_t> write_ape(const ApeSource& source, const ApeWriterOptions& options) {
    bool descriptor = options.version >= APE_DESCRIPTOR_VERSION;
    uint32_t per_frame = descriptor ? options.blocks_per_frame : 73728 * 4;
    ApeDecoder state;
    state.info.version = options.version;
    state.info.compression_level = options.level;

    // The frames as one stream of bytes in reading order, and where each begins.
    std::vector<uint8_t> stream;
    std::vector<uint32_t> starts;
    size_t total = source.blocks();
    for (size_t first = 0; first < total; first += per_frame) {
        // Offsets count bytes in reading order and need not be multiples of four.
        starts.push_back(static_cast<uint32_t>(stream.size()));
        std::vector<uint8_t> frame = encode_frame(state, source, first, std::min<size_t>(per_frame, total - first));
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    // The word-wise copy at the end reads four bytes at a time, so the stream must fill its last
    // word.
    stream.resize((stream.size() + 3) / 4 * 4, 0);
    uint32_t frames = static_cast<uint32_t>(starts.size());
    // 100000 blocks at 73728 per frame make two frames, the last with 26272.
    uint32_t final_blocks = static_cast<uint32_t>(total - size_t{frames - 1} * per_frame);
    std::vector<uint8_t> wav_header = options.wave_header ? canonical_wave_header(source) : std::vector<uint8_t>{};
    uint32_t no_wave_header = options.wave_header ? 0 : 32;

    std::vector<uint8_t> file;
    uint32_t frames_at;
    if (descriptor) {
        // Two frames and a stored 44-byte header put the first frame at 52 + 24 + 8 + 44 = 128.
        frames_at = 52 + 24 + 4 * frames + static_cast<uint32_t>(wav_header.size());
        file.insert(file.end(), {'M', 'A', 'C', ' '});
        put_le(file, static_cast<uint32_t>(options.version), 2);
        put_le(file, 0, 2);
        put_le(file, 52, 4);
        put_le(file, 24, 4);
        put_le(file, 4 * frames, 4);
        put_le(file, static_cast<uint32_t>(wav_header.size()), 4);
        put_le(file, static_cast<uint32_t>(stream.size()), 4);
        put_le(file, 0, 4);
        put_le(file, 0, 4);
        file.insert(file.end(), 16, 0);  // the MD5, which the decoder does not read
        put_le(file, static_cast<uint32_t>(options.level), 2);
        put_le(file, no_wave_header, 2);
        put_le(file, per_frame, 4);
        put_le(file, final_blocks, 4);
        put_le(file, frames, 4);
        put_le(file, static_cast<uint32_t>(source.bits), 2);
        put_le(file, static_cast<uint32_t>(source.channels), 2);
        put_le(file, static_cast<uint32_t>(source.rate), 4);
        for (uint32_t start : starts) put_le(file, frames_at + start, 4);
        file.insert(file.end(), wav_header.begin(), wav_header.end());
    } else {
        // Here the WAVE header comes before the seek table, the reverse of the newer layout.
        frames_at = 32 + static_cast<uint32_t>(wav_header.size()) + 4 * frames;
        file.insert(file.end(), {'M', 'A', 'C', ' '});
        put_le(file, static_cast<uint32_t>(options.version), 2);
        put_le(file, static_cast<uint32_t>(options.level), 2);
        // This layout has no field for the sample width, so the flags carry it.
        put_le(file, (source.bits == 8 ? 1 : source.bits == 24 ? 8 : 0) | no_wave_header, 2);
        put_le(file, static_cast<uint32_t>(source.channels), 2);
        put_le(file, static_cast<uint32_t>(source.rate), 4);
        put_le(file, static_cast<uint32_t>(wav_header.size()), 4);
        put_le(file, 0, 4);
        put_le(file, frames, 4);
        put_le(file, final_blocks, 4);
        file.insert(file.end(), wav_header.begin(), wav_header.end());
        for (uint32_t start : starts) put_le(file, frames_at + start, 4);
    }
    // Each 32-bit word of the stream goes into the file little-endian.
    for (size_t i = 0; i < stream.size(); i += 4)
        for (int b = 3; b >= 0; --b) file.push_back(stream[i + b]);
    return file;
}

}  // namespace korb::test
