#include "aiff_header.h"

#include <cstdint>

#include "frontend_options.h"
#include "header_io.h"
#include "input.h"
#include "input_state.h"
#include "korb.h"

namespace korb {

namespace {

struct CommonChunk {
    uint16_t channels = 0;
    uint32_t sample_frames = 0;
    uint16_t bits = 0;
    double rate_hz = 0;
};

// Bytes that hold one sample: sizes that are not whole bytes are stored
// left-justified in the next whole number of bytes.
int sample_bytes(const CommonChunk& common) { return (common.bits + 7) / 8; }

// Reads the fields of "COMM" and skips the rest of the chunk.
bool read_common_chunk(FILE* file, uint32_t length, bool compressed_form, CommonChunk& common) {
    const uint32_t fields = compressed_form ? 22 : 18;
    // A shorter chunk cannot hold its own fields: skipping the rest would step backwards.
    if (length < fields) return false;
    common.channels = read_be16(file);
    common.sample_frames = read_be32(file);
    common.bits = read_be16(file);
    common.rate_hz = read_extended(file);
    if (compressed_form) {
        uint32_t compression = read_be32(file);
        if (compression == four_cc("sowt")) {
            // Little-endian samples.
            if (sample_bytes(common) > 1) frontend_options.swap_bytes = !frontend_options.swap_bytes;
        } else if (compression != four_cc("NONE") && compression != four_cc("twos")) {
            return false;
        }
    }
    return skip_bytes(file, padded_length(length) - fields);
}

// Checks the format once the sound data is reached; the messages name no file.
// Sizes of 9 to 32 bits are read (studio files are often 24-bit); 8-bit AIFF
// data is signed, unlike the unsigned 8-bit data the PCM reader takes.
bool sound_data_supported(const CommonChunk& common, uint32_t block_size) {
    if (common.bits < 9 || common.bits > 32) {
        std::fprintf(stderr, "Sound data is not %i bits in '%s'\n", 16, "name");
        return false;
    }
    if (common.channels != 1 && common.channels != 2) {
        std::fprintf(stderr, "Sound data is not mono or stereo in '%s'\n", "name");
        return false;
    }
    if (block_size != 0) {
        std::fprintf(stderr, "Block size is not 0 bytes in '%s'\n", "name");
        return false;
    }
    return true;
}

}  // namespace

bool parse_aiff_header(EncoderFlags& flags, FILE* file) {
    uint32_t form_length = read_be32(file);
    uint32_t form_type = read_be32(file);
    bool compressed_form = form_type == four_cc("AIFC");
    if (form_type != four_cc("AIFF") && !compressed_form) return false;
    if (form_length < 1) return false;

    CommonChunk common;
    // Every chunk uses up at least 8 bytes, so the walk ends even on nonsense lengths.
    int64_t unaccounted = static_cast<int64_t>(form_length) - 4;
    while (unaccounted > 0) {
        uint32_t id = read_be32(file);
        uint32_t length = read_be32(file);
        unaccounted -= 8 + padded_length(length);
        if (id == four_cc("COMM")) {
            if (!read_common_chunk(file, length, compressed_form, common)) return false;
        } else if (id == four_cc("SSND")) {
            uint32_t offset = read_be32(file);
            uint32_t block_size = read_be32(file);
            if (!skip_bytes(file, offset)) return false;
            if (!sound_data_supported(common, block_size)) return false;
            set_channels_from_header(flags, common.channels);
            set_rate_from_header(flags, common.rate_hz);
            input_state.pcm_bit_width = 8 * sample_bytes(common);
            set_sample_count(flags, common.sample_frames);
            return true;
        } else if (!skip_bytes(file, padded_length(length))) {
            return false;
        }
    }
    return false;
}

}  // namespace korb
