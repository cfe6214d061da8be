// Fuzzes the C interface as a library user drives it, through <korb/korb.h>
// alone: settings and tags from the input's bytes (valid or not), the
// configuration, two files of samples of one of the three types, the
// flushes and the bytes the caller places. Every refused call must name its
// error, and no call may write beyond the room the encoder asks for.
#include <korb/korb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Reads the input's bytes in order; zeros once they run out.
struct Bytes {
    // Borrowed from the fuzzer and not copied: the bytes must outlive this reader, which holds for
    // the one call that makes it.
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    // Reading past the end gives 0 and leaves `at` alone, so a short input still drives a complete
    // run.
    int byte() { return at < size ? data[at++] : 0; }
    // The raw value lies in 0..65535 and is folded by the remainder, so hi must not be below lo.
    // With both bytes 1, raw is 257, and number(-1, 10) gives -1 + 257 % 12 = 4. Once the input
    // has run out the result is lo.
    int number(int lo, int hi) {  // two bytes into lo..hi
        const int raw = byte() << 8 | byte();
        return lo + raw % (hi - lo + 1);
    }
    bool empty() const { return at >= size; }
};

// Results of 0 and above pass. A negative one must have a text starting with the nine characters
// of KORB_ERR_, else the trap ends the process and the fuzzer keeps the input as a crash.
void check(int result) {
    if (result < 0 && std::strncmp(korb_strerror(result), "KORB_ERR_", 9) != 0) __builtin_trap();
}

// One settings or tag call chosen by a byte, its values from the next bytes:
// mostly in range, sometimes just beyond it.
void apply_setting(korb_encoder* enc, Bytes& in) {
    // Twelve entries, matching the remainder taken in case 8; a change of the list must change
    // that number too.
    static const char* const presets[] = {"standard", "fast extreme", "cbr 128", "phone", "tarvo", "cbr 7",
                                          "fast 128", "medium", "insane", "hifi", "cbr cbr 99", ""};
    // The second text is well-formed UTF-8 and the third is not, since its lone 0xE9 starts a
    // sequence that never follows. The last has 36 characters, more than the 30 bytes of an ID3v1
    // title. Cases 34 and 35 pick among these four.
    static const char* const texts[] = {"Title", "caf\xc3\xa9", "caf\xe9", "A text longer than thirty characters"};
    const int rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000, 999, 0};
    // Remainders 0 to 38 have cases of their own, so only 39 reaches the default; a new case has
    // to raise the 40 as well.
    switch (in.byte() % 40) {
        case 0: check(korb_encoder_set_input_rate(enc, rates[in.byte() % 10])); break;
        case 1: check(korb_encoder_set_channels(enc, in.number(0, 3))); break;
        case 2: check(korb_encoder_set_output_rate(enc, rates[in.byte() % 10])); break;
        case 3: check(korb_encoder_set_rate_control(enc, in.number(0, 5))); break;
        case 4: check(korb_encoder_set_bitrate(enc, in.number(0, 330))); break;
        case 5: check(korb_encoder_set_abr_bitrate(enc, in.number(0, 330))); break;
        case 6: check(korb_encoder_set_vbr_quality(enc, in.number(-1, 10))); break;
        case 7: check(korb_encoder_set_vbr_limits(enc, in.number(0, 330), in.number(0, 330))); break;
        case 8: check(korb_encoder_set_preset_name(enc, presets[in.byte() % 12])); break;
        case 9: check(korb_encoder_set_mode(enc, in.number(0, 5))); break;
        case 10: check(korb_encoder_set_quality(enc, in.number(-2, 10))); break;
        case 11: check(korb_encoder_set_lowpass(enc, in.number(-1, 25000))); break;
        case 12: check(korb_encoder_set_highpass(enc, in.number(-1, 25000))); break;
        // Gives -7.8125 to 7.8125, so negative factors and zero are tried too.
        case 13: check(korb_encoder_set_scale(enc, static_cast<float>(in.number(-2000, 2000)) / 256)); break;
        case 14: check(korb_encoder_set_channel_scale(enc, in.byte() % 3, in.number(-2000, 2000) / 256.0f)); break;
        case 15: check(korb_encoder_set_header_frame(enc, in.number(0, 2))); break;
        case 16: check(korb_encoder_set_crc(enc, in.number(0, 1))); break;
        case 17: check(korb_encoder_set_free_format(enc, in.number(0, 700))); break;
        case 18: check(korb_encoder_set_bit_reservoir(enc, in.number(0, 1))); break;
        case 19: check(korb_encoder_set_frame_padding(enc, in.number(0, 3))); break;
        case 20: check(korb_encoder_set_short_blocks(enc, in.number(-2, 4))); break;
        case 21: check(korb_encoder_set_ath_type(enc, in.number(-1, 6))); break;
        case 22: check(korb_encoder_set_ath_lower(enc, in.number(-300, 300) / 10.0f)); break;
        case 23: check(korb_encoder_set_ath_adjust_type(enc, in.number(-1, 4))); break;
        case 24: check(korb_encoder_set_lowpass_width(enc, in.number(-1, 20000))); break;
        case 25: check(korb_encoder_set_highpass_width(enc, in.number(-1, 20000))); break;
        case 26: check(korb_encoder_set_noise_comparison(enc, in.number(0, 9))); break;
        case 27: check(korb_encoder_set_tonality_limit(enc, in.number(0, 30000))); break;
        case 28: check(korb_encoder_set_interchannel_ratio(enc, in.number(0, 300) / 256.0f)); break;
        case 29: check(korb_encoder_set_tune(enc, in.number(-200, 200) / 10.0f)); break;
        case 30: check(korb_encoder_set_tuned_model(enc, in.number(0, 1))); break;
        case 31: check(korb_encoder_add_mask_step(enc, in.number(0, 4), in.number(-33, 32))); break;
        case 32: check(korb_encoder_set_compression_ratio(enc, in.number(0, 200) / 8.0f)); break;
        case 33: check(korb_encoder_set_replay_gain(enc, in.number(0, 1))); break;
        case 34: check(korb_encoder_set_title(enc, texts[in.byte() % 4])); break;
        case 35: check(korb_encoder_set_album_artist(enc, texts[in.byte() % 4])); break;
        case 36: check(korb_encoder_set_track(enc, in.number(0, 256), in.number(0, 256))); break;
        case 37: check(korb_encoder_set_id3_versions(enc, in.number(0, 4))); break;
        case 38: check(korb_encoder_set_id3v2_padding(enc, in.number(0, 1))); break;
        default: {
            std::vector<uint8_t> picture(static_cast<size_t>(in.number(0, 3000)), 0x55);
            // FF D8 FF is how a JPEG file begins; the low bit of the next byte decides whether the
            // third byte fits. Pictures under three bytes stay plain filler, which also keeps
            // these writes inside the vector.
            if (picture.size() >= 3) picture[0] = 0xFF, picture[1] = 0xD8, picture[2] = in.byte() & 1 ? 0xFF : 0;
            check(korb_encoder_set_front_cover(enc, picture.data(), picture.size()));
            break;
        }
    }
}

// One file's samples, of the type and layout the bytes choose; then a flush.
void encode_file(korb_encoder* enc, Bytes& in, bool continuing) {
    // Asked anew for each file, because a setting call runs between the two.
    const int channels = korb_encoder_get_channels(enc);
    const int kind = in.byte() % 4;
    // Samples per channel, up to six MPEG-1 Layer III frames of 1152; 0 is possible and tries an
    // empty encode call.
    const int count = in.number(0, 1152 * 6);
    // Room for two channels whatever the encoder uses: interleaved calls read from the front, the
    // planar one takes the second half as its right channel.
    std::vector<int16_t> pcm16(static_cast<size_t>(count) * 2);
    for (int16_t& s : pcm16) s = static_cast<int16_t>(in.byte() << 8 | in.byte());
    std::vector<float> pcmf(pcm16.begin(), pcm16.end());
    // Kind 3 divides by half as much, so -32768 becomes -2.0 instead of -1.0.
    for (float& s : pcmf) s /= kind == 3 ? 16384.0f : 32768.0f;  // also beyond full scale
    std::vector<int32_t> pcm32(pcm16.begin(), pcm16.end());
    // Stretches 16 bits to the full 32-bit range without overflow: -32768 * 65536 is exactly the
    // lowest int32_t.
    for (int32_t& s : pcm32) s *= 65536;
    const int room = korb_encoder_max_output_bytes(enc, count);
    check(room);
    // A negative room would turn into a huge size in the cast below.
    if (room < 0) return;
    // Exactly the room asked for and no spare byte, so that under AddressSanitizer a write just
    // past it is reported even when the returned count looks right.
    std::vector<uint8_t> out(static_cast<size_t>(room));
    int written = KORB_OK;
    if (kind == 0)
        written = korb_encode_int16_interleaved(enc, pcm16.data(), count, out.data(), room);
    else if (kind == 1)
        written = korb_encode_int32_planar(enc, pcm32.data(), channels == 2 ? pcm32.data() + count : nullptr,
                                           count, out.data(), room);
    else
        written = korb_encode_float_interleaved(enc, pcmf.data(), count, out.data(), room);
    check(written);
    if (written > room) __builtin_trap();
    // The flush runs even after a refused encode call and writes over the same buffer from its
    // start, as the output itself is not examined.
    written = continuing ? korb_encoder_flush_continuing(enc, out.data(), room)
                         : korb_encoder_flush(enc, out.data(), room);
    check(written);
    if (written > room) __builtin_trap();
}

}  // namespace

// Each input gets a fresh encoder, so nothing set by one input reaches the next and a crash can be
// repeated from its input alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in{data, size};
    korb_encoder* enc = korb_encoder_new();
    if (!enc) return 0;
    const int settings = in.byte() % 16;
    // At most 15 settings, fewer when the input ends, so that the zeros after it do not repeat
    // case 0.
    for (int i = 0; i < settings && !in.empty(); ++i) apply_setting(enc, in);
    if (korb_encoder_configure(enc) == KORB_OK) {
        const bool continuing = in.byte() & 1;
        encode_file(enc, in, continuing);
        check(korb_encoder_start_next_file(enc));
        // A setting after the configuration and between two files: it may be accepted or refused,
        // but a refusal must have its name.
        apply_setting(enc, in);
        encode_file(enc, in, false);
        // A negative size counts as 0 here, since the cast would make it enormous.
        std::vector<uint8_t> frame(static_cast<size_t>(std::max(korb_encoder_get_header_frame_size(enc), 0)));
        const int length = korb_encoder_get_header_frame(enc, frame.data(), static_cast<int>(frame.size()));
        check(length);
        // The length written has to agree with the size reported before; a refusal has already
        // been checked for its name.
        if (length >= 0 && length != static_cast<int>(frame.size())) __builtin_trap();
        check(korb_encoder_get_id3v2_tag(enc, nullptr, 0));
        korb_replay_gain gain;
        check(korb_encoder_get_album_gain(enc, &gain));
        // Four mode counts per bitrate, hence the factor 4; the two other outputs are passed as
        // null.
        int kbps[KORB_HISTOGRAM_BITRATES], modes[4 * KORB_HISTOGRAM_BITRATES];
        check(korb_encoder_get_histogram(enc, kbps, nullptr, modes, nullptr));
    }
    // Reached after a refused configuration too, so no input leaks its encoder.
    korb_encoder_free(enc);
    return 0;
}
