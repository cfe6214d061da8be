#include "decode_output.h"

#include <memory>

#include "frontend_options.h"
#include "input.h"
#include "mpeg_input.h"
#include "output_file.h"
#include "progress.h"
#include "stop_signal.h"

namespace korb {

namespace {

// Also sizes the byte buffer in decode_to_wave: 1152 samples of 2 bytes for 2 channels make 4608
// bytes, so a block must not hold more per channel.
constexpr int PCM_FRAME_SAMPLES = 1152;

void put_le16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put_le32(uint8_t* at, uint32_t value) {
    put_le16(at, value);
    put_le16(at + 2, value >> 16);
}

// The array reference accepts only four-letter literals; their terminating zero is not copied.
void put_text(uint8_t* at, const char (&text)[5]) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(text[i]);
}

// The MPEG version of a stream by its sample rate: MPEG-1 from 32 kHz on,
// MPEG-2 from 16 kHz on, MPEG-2.5 below.
const char* mpeg_version_name(int rate_hz) {
    return rate_hz >= 32000 ? "1" : rate_hz >= 16000 ? "2" : "2.5";
}

std::string input_description(const InputSource& source) {
    const InputFormat kind = source.kind;
    const char* layer = kind == INPUT_MP3 ? "III" : kind == INPUT_MP2 ? "II" : "I";
    switch (kind) {
        case INPUT_MP1:
        case INPUT_MP2:
        case INPUT_MP3: return std::string("MPEG-") + mpeg_version_name(source.rate_hz) + " Layer " + layer;
        case INPUT_OGG: return "Ogg Vorbis";
        case INPUT_FLAC: return "FLAC";
        case INPUT_APE: return "Monkey's Audio";
        case INPUT_RAW: return "raw PCM data";
        case INPUT_WAVE: return "Microsoft WAVE";
        case INPUT_AIFF: return "SGI/Apple AIFF";
        default: return "unknown";
    }
}

// One block interleaved as 16-bit samples, little-endian or big-endian.
size_t pack_block(const PcmBlock16& block, int n, int channels, bool big_endian, uint8_t* out) {
    uint8_t* p = out;
    auto put = [&](int16_t sample) {
        // As an example, -2 becomes 0xFFFE and goes out as FE FF, or as FF FE when big-endian.
        const uint16_t u = static_cast<uint16_t>(sample);
        *p++ = static_cast<uint8_t>(big_endian ? u >> 8 : u);
        *p++ = static_cast<uint8_t>(big_endian ? u : u >> 8);
    };
    for (int i = 0; i < n; ++i) {
        put(block.left[i]);
        if (channels == 2) put(block.right[i]);
    }
    return static_cast<size_t>(p - out);
}

// The data length the final header states for `samples` per channel.
uint32_t final_data_bytes(Console& console, uint64_t samples, int channels, bool report) {
    if (samples == 0) {
        if (report) console_message(&console, "WAVE file contains 0 PCM samples\n");
        return 0;
    }
    const uint64_t bytes_per_sample = 2 * static_cast<uint64_t>(channels);
    if (samples > (4294967296ull - 48) / bytes_per_sample) {
        if (report) console_message(&console, "Very huge WAVE file, can't set filesize accordingly\n");
        return WAVE_MAX_DATA_BYTES;
    }
    return static_cast<uint32_t>(samples * bytes_per_sample);
}

}  // namespace

std::array<uint8_t, WAVE_HEADER_BYTES> wave_header(uint32_t data_bytes, int rate_hz, int channels,
                                                   int bits) {
    std::array<uint8_t, WAVE_HEADER_BYTES> h{};
    const uint32_t bytes_per_sample = static_cast<uint32_t>((bits + 7) / 8);
    put_text(&h[0], "RIFF");
    // The RIFF length counts everything after its own field: 36 more header bytes, then the data.
    put_le32(&h[4], data_bytes + 36);  // wraps for the provisional length, as it always has
    put_text(&h[8], "WAVE");
    put_text(&h[12], "fmt ");
    put_le32(&h[16], 16);
    put_le16(&h[20], 1);
    put_le16(&h[22], static_cast<uint32_t>(channels));
    put_le32(&h[24], static_cast<uint32_t>(rate_hz));
    // Bytes per second, then bytes per sample frame: 44100 Hz stereo at 16 bits gives 176400 and
    // 4.
    put_le32(&h[28], static_cast<uint32_t>(rate_hz) * static_cast<uint32_t>(channels) * bytes_per_sample);
    put_le16(&h[32], static_cast<uint32_t>(channels) * bytes_per_sample);
    put_le16(&h[34], static_cast<uint32_t>(bits));
    put_text(&h[36], "data");
    put_le32(&h[40], data_bytes);
    return h;
}

bool write_wave_header(FILE* file, uint32_t data_bytes, int rate_hz, int channels, int bits) {
    const auto header = wave_header(data_bytes, rate_hz, channels, bits);
    return std::fwrite(header.data(), 1, header.size(), file) == header.size();
}

int decode_to_wave(InputSource& source, int frame_samples, const FrontEndOptions& fe, OutputFile& output,
                   const std::string& in_name, const std::string& out_name) {
    FILE* out = output.stream;
    Console& console = *fe.console;
    const int rate = source.rate_hz;
    const int channels = source.channels;
    const bool mpeg = is_mpeg_input(source.kind) && source.mpeg;
    const uint32_t skip = mpeg ? mpeg_start_skip(source) : 0;

    if (fe.silent_level < 10) {
        std::fprintf(stderr, "\rinput:  %s%s(%g kHz, %i channel%s, %s)\n",
                     in_name == "-" ? "<stdin>" : in_name.c_str(), in_name.size() > 26 ? "\n\t" : "  ",
                     rate * 0.001, channels, channels == 1 ? "" : "s",
                     input_description(source).c_str());
        std::fprintf(stderr, "output: %s%s(16 bit, Microsoft WAVE)\n",
                     out_name == "-" ? "<stdout>" : out_name.c_str(), out_name.size() > 45 ? "\n\t" : "  ");
        if (skip > 0) std::fprintf(stderr, "skipping initial %u samples (encoder+decoder delay)\n", skip);
    }

    // Larger writes than the stream's default: decoding is fast enough for
    // the system calls to show. The stream is closed before the buffer goes.
    constexpr size_t OUTPUT_BUFFER_BYTES = 1 << 16;
    auto output_buffer = std::make_unique<char[]>(OUTPUT_BUFFER_BYTES);
    std::setvbuf(out, output_buffer.get(), _IOFBF, OUTPUT_BUFFER_BYTES);
    bool written_out = true;
    if (!fe.raw_output) written_out = write_wave_header(out, WAVE_PROVISIONAL_DATA_BYTES, rate, channels, 16);

    // A PCM input is shown as frames of 1152 samples.
    MpegInputInfo pcm_info;
    pcm_info.stream_samples = source.sample_count;
    pcm_info.frame_samples = PCM_FRAME_SAMPLES;
    const MpegInputInfo& info = mpeg ? source.mpeg->info : pcm_info;
    const int total_frames =
        info.frame_samples > 0 ? static_cast<int>(info.stream_samples / info.frame_samples) : 0;

    auto block = std::make_unique<PcmBlock16>();
    std::array<uint8_t, 2 * 2 * PCM_FRAME_SAMPLES> bytes{};
    const bool big_endian = fe.raw_output && fe.swap_bytes;
    uint64_t samples = 0;
    int n = 0;
    decode_progress_start(console);
    do {
        // A stopped run ends its input here; the header then gets the sizes.
        n = stop_requested() ? 0 : read_source_block16(source, *block, frame_samples);
        if (n < 0) break;
        samples += static_cast<uint64_t>(n);
        if (!mpeg) pcm_info.frame_number += n / PCM_FRAME_SAMPLES;
        if (fe.silent_level <= 0) {
            MpegInputInfo shown = info;
            shown.total_frames = total_frames;
            decode_progress(console, shown);
        }
        size_t count = pack_block(*block, n, channels, big_endian, bytes.data());
        if (std::fwrite(bytes.data(), 1, count, out) != count) written_out = false;
    } while (n != 0 && written_out);
    // An input that cannot be read on ends the run with its own message; the
    // output, unfinished, is removed at the end.
    if (n < 0) {
        console_message(&console, "%s", source.error.message.c_str());
        return source.error.status;
    }

    const uint32_t data_bytes = final_data_bytes(console, samples, channels, fe.silent_level < 10);
    // Everything is written before the seek, so that a failed seek only
    // means an output that cannot seek, such as a pipe.
    if (std::fflush(out) != 0) written_out = false;
    if (!fe.raw_output && written_out && std::fseek(out, 0, SEEK_SET) == 0)
        written_out = write_wave_header(out, data_bytes, rate, channels, 16);
    if (std::fflush(out) != 0 || std::ferror(out)) written_out = false;
    // Read to its end: no longer an unfinished output that the end of the
    // program removes (an input that fails returns before this).
    if (std::fclose(hand_over_output_file(output)) != 0) written_out = false;
    decode_progress_finish(console);
    if (!written_out) {
        std::fputs("Error writing decoded output\n", stderr);
        return 1;
    }
    return 0;
}

}  // namespace korb
