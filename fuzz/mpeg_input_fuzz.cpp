// Any bytes as an MPEG input: opened, read to the end and written as a WAVE
// file, as korb --decode does. Nothing may crash, hang or read out of bounds.
#include <cstdint>
#include <cstdio>

#include "audio/decode_output.h"
#include "audio/input_state.h"
#include "audio/mpeg_input.h"
#include "frontend_options.h"
#include "korb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korb;
    static EncoderFlags* flags = encoder_new();
    if (size < 2) return 0;
    // The first byte picks the layer the input claims to be.
    static constexpr InputFormat kinds[] = {INPUT_MP3, INPUT_MP2, INPUT_MP1};
    frontend_options.input_format = kinds[data[0] % 3];
    frontend_options.silent_level = 10;
    FILE* in = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");
    FILE* out = std::fopen("/dev/null", "wb");
    if (!in || !out) {
        if (in) std::fclose(in);
        if (out) std::fclose(out);
        return 0;
    }
    input_state.handle = in;
    input_state.mpeg.reset(new MpegReader);
    if (open_mpeg_input(*input_state.mpeg, in) == 0) {
        set_input_channels(*flags, input_state.mpeg->info.channels);
        set_input_rate_hz(*flags, input_state.mpeg->info.sample_rate);
        set_sample_count(*flags, input_state.mpeg->info.stream_samples);
        decode_to_wave(*flags, out, "in", "out");
    } else {
        std::fclose(out);
    }
    input_state.mpeg.reset();
    input_state.handle = nullptr;
    std::fclose(in);
    return 0;
}
