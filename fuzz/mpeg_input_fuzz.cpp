// Any bytes as an MPEG input: opened, read to the end and written as a WAVE
// file, as korb --decode does. Nothing may crash, hang or read out of bounds.
#include <cstdint>
#include <cstdio>

#include "audio/decode_output.h"
#include "audio/input_source.h"
#include "audio/mpeg_input.h"
#include "frontend_options.h"
#include "output_file.h"
#include "progress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korb;
    if (size < 2) return 0;
    // The first byte picks the layer the input claims to be.
    static constexpr InputFormat kinds[] = {INPUT_MP3, INPUT_MP2, INPUT_MP1};
    Console console;
    FrontEndOptions fe;
    fe.silent_level = 10;
    fe.console = &console;
    InputSource source;
    source.kind = kinds[data[0] % 3];
    source.handle = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");  // closed with the source
    OutputFile out;  // closed however decoding ends
    out.stream = std::fopen("/dev/null", "wb");
    if (!source.handle || !out) return 0;
    FILE* in = source.handle;
    source.mpeg.reset(new MpegReader);
    if (open_mpeg_input(*source.mpeg, in, false, source.enc_delay, source.enc_padding) == 0) {
        source.channels = source.mpeg->info.channels;
        source.rate_hz = source.mpeg->info.sample_rate;
        source.sample_count = source.mpeg->info.stream_samples;
        decode_to_wave(source, 1152, fe, out, "in", "out");
    }
    return 0;
}
