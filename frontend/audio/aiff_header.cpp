#include "aiff_header.h"

#include <cstdint>
#include <string>

#include "header_io.h"
#include "input.h"
#include "input_source.h"

namespace korb {

namespace {

struct CommonChunk {
    uint16_t channels = 0;
    uint32_t sample_frames = 0;
    uint16_t bits = 0;
    double rate_hz = 0;
    uint32_t compression = four_cc("NONE");
    // How the sound data is read, from the sample size and the compression type.
    int width = 0;
    bool float_samples = false;
    Companding companding = Companding::None;
};

// Sample sizes read as PCM: sizes that are not whole bytes are stored
// left-justified in the next whole number of bytes; 1 to 8-bit data is
// signed, unlike the unsigned 8-bit data of WAVE.
constexpr int MAX_PCM_BITS = 32;

bool is_pcm_type(uint32_t type) {
    return type == four_cc("NONE") || type == four_cc("twos") || type == four_cc("sowt");
}

// How the sound data of a compression type is read; false for a type that is not.
bool take_compression(CommonChunk& common) {
    const uint32_t type = common.compression;
    if (is_pcm_type(type)) {
        common.width = 8 * ((common.bits + 7) / 8);
    } else if (type == four_cc("fl32") || type == four_cc("FL32")) {
        common.float_samples = true;
        common.width = 32;
    } else if (type == four_cc("fl64") || type == four_cc("FL64")) {
        common.float_samples = true;
        common.width = 64;
    } else if (type == four_cc("alaw") || type == four_cc("ALAW")) {
        common.companding = Companding::ALaw;
        common.width = 8;
    } else if (type == four_cc("ulaw") || type == four_cc("ULAW")) {
        common.companding = Companding::MuLaw;
        common.width = 8;
    } else {
        return false;
    }
    return true;
}

std::string type_text(uint32_t type) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>(type >> shift & 0xFF);
        text += c >= ' ' && c <= '~' ? c : '?';
    }
    return text;
}

// Reads the fields of "COMM" and skips the rest of the chunk. False when the
// chunk is damaged, and after recording the refusal, naming the file, of
// sound data that cannot be read.
bool read_common_chunk(InputSource& source, FILE* file, uint32_t length, bool compressed_form, CommonChunk& common,
                       const char* name) {
    const uint32_t fields = compressed_form ? 22 : 18;
    // A shorter chunk cannot hold its own fields: skipping the rest would step backwards.
    if (length < fields) return false;
    common.channels = read_be16(file);
    common.sample_frames = read_be32(file);
    common.bits = read_be16(file);
    common.rate_hz = read_extended(file);
    if (compressed_form) common.compression = read_be32(file);
    if (std::feof(file)) return false;  // a chunk cut short says nothing of the format
    if (is_pcm_type(common.compression) && (common.bits < 1 || common.bits > MAX_PCM_BITS))
        return fail_source(source, 1, "Sound data of %u bits in '%s' is not supported (1 to %d bits are read)\n", common.bits,
                    name, MAX_PCM_BITS);
    if (!take_compression(common))
        return fail_source(source, 1,
                           "Unsupported AIFF-C compression '%s' in '%s' (NONE, twos, sowt, fl32, fl64, alaw and "
                           "ulaw are read)\n",
                           type_text(common.compression).c_str(), name);
    if (common.channels != 1 && common.channels != 2)
        return fail_source(source, 1, "Sound data is not mono or stereo in '%s' (it has %u channels)\n", name,
                           common.channels);
    // Little-endian samples.
    if (common.compression == four_cc("sowt") && common.width > 8) source.swap_bytes = !source.swap_bytes;
    return skip_bytes(file, padded_length(length) - fields);
}

}  // namespace

bool parse_aiff_header(InputSource& source, FILE* file, const char* name) {
    uint32_t form_length = read_be32(file);
    uint32_t form_type = read_be32(file);
    bool compressed_form = form_type == four_cc("AIFC");
    if (form_type != four_cc("AIFF") && !compressed_form) return false;
    if (form_length < 1) return false;

    CommonChunk common;
    bool common_read = false;
    // Every chunk uses up at least 8 bytes, so the walk ends even on nonsense lengths.
    int64_t unaccounted = static_cast<int64_t>(form_length) - 4;
    while (unaccounted > 0) {
        uint32_t id = read_be32(file);
        uint32_t length = read_be32(file);
        if (std::feof(file)) return false;
        unaccounted -= 8 + padded_length(length);
        if (id == four_cc("COMM")) {
            if (!read_common_chunk(source, file, length, compressed_form, common, name)) return false;
            common_read = true;
        } else if (id == four_cc("SSND")) {
            if (!common_read) return false;
            uint32_t offset = read_be32(file);
            read_be32(file);  // the block size the data is aligned to; the offset says where it starts
            if (!skip_bytes(file, offset)) return false;
            if (!take_channel_count(source, common.channels) || !take_rate(source, common.rate_hz)) return false;
            source.sample_count = common.sample_frames;
            source.announced_samples = common.sample_frames;
            source.pcm_bit_width = common.width;
            source.float_samples = common.float_samples;
            source.companding = common.companding;
            source.signed_bytes = common.width == 8 && !common.float_samples &&
                                       common.companding == Companding::None;
            return true;
        } else if (!skip_bytes(file, padded_length(length))) {
            return false;
        }
    }
    return false;
}

}  // namespace korb
