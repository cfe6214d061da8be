#include "wave_header.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "header_io.h"
#include "input.h"
#include "input_source.h"

namespace korb {

namespace {

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr uint16_t WAVE_FORMAT_ALAW = 6;
constexpr uint16_t WAVE_FORMAT_MULAW = 7;
// The extensible form names its sample format by a GUID: the format tag in
// the first two bytes, then 0000-0010-8000-00aa00389b71.
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
constexpr uint32_t EXTENSIBLE_FMT_LENGTH = 40;
constexpr uint8_t SUBFORMAT_GUID_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr uint32_t UNKNOWN_DATA_LENGTH = 0xFFFFFFFF;

struct WaveFormat {
    uint16_t format_tag = 0;
    uint16_t channels = 0;
    uint32_t rate_hz = 0;
    uint16_t bits = 0;
};

// The format tag of the extensible form's sub-format, 0 for one of another family.
uint16_t read_subformat(FILE* file) {
    uint16_t tag = read_le16(file);
    bool known = true;
    for (uint8_t expected : SUBFORMAT_GUID_TAIL) known = std::fgetc(file) == expected && known;
    return known ? tag : 0;
}

bool supported(const WaveFormat& format) {
    switch (format.format_tag) {
    case WAVE_FORMAT_PCM: return true;
    case WAVE_FORMAT_IEEE_FLOAT: return format.bits == 32 || format.bits == 64;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW: return format.bits == 8;
    default: return false;
    }
}

// The usual names of the format tags that WAVE files are met with.
const char* format_name(uint16_t tag) {
    switch (tag) {
    case 0: return "an unknown extensible sub-format";
    case 0x0002: return "Microsoft ADPCM";
    case WAVE_FORMAT_IEEE_FLOAT: return "IEEE floating point";
    case WAVE_FORMAT_ALAW: return "A-law";
    case WAVE_FORMAT_MULAW: return "mu-law";
    case 0x0011: return "IMA ADPCM";
    case 0x0031: return "GSM 6.10";
    case 0x0050: return "MPEG audio";
    case 0x0055: return "MPEG audio layer III";
    case 0x0161:
    case 0x0162:
    case 0x0163: return "Windows Media Audio";
    case 0x2000: return "AC-3";
    case WAVE_FORMAT_EXTENSIBLE: return "extensible with a short format chunk";
    default: return "a compressed format";
    }
}

// A file that is plainly WAVE but holds data no reader here can take is
// refused: read as raw PCM it would be noise.
bool refuse_format(InputSource& source, const WaveFormat& format, const char* name) {
    return fail_source(source, 1,
                "Unsupported WAVE format in '%s': %s (format tag 0x%04X, %u bits); PCM, 32 and 64-bit "
                "floating point, A-law and mu-law are read\n",
                name, format_name(format.format_tag), format.format_tag, format.bits);
}

// Writers that stream WAVE to a pipe cannot go back to fill in the data
// length: 0 and 0xFFFFFFFF stand for "to the end of the input", the data
// chunk being the last.
bool data_runs_to_the_end(uint32_t data_length) { return data_length == 0 || data_length == UNKNOWN_DATA_LENGTH; }

// Bytes from the stream's position to the end of the file; false for a pipe.
bool bytes_to_the_end(FILE* file, uint64_t& bytes) {
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    long position = std::ftell(file);
    if (position < 0 || position > info.st_size) return false;
    bytes = static_cast<uint64_t>(info.st_size - position);
    return true;
}

}  // namespace

bool parse_wave_header(InputSource& source, FILE* file, const char* name) {
    read_le32(file);  // the RIFF length; the chunks themselves say where the data is
    if (read_be32(file) != four_cc("WAVE")) return false;

    WaveFormat format;
    bool format_found = false;
    bool data_found = false;
    uint32_t data_length = 0;
    // Every chunk before the data, however many (broadcast files carry
    // several); each takes at least its 8 header bytes, and a length past
    // the end of the file ends the walk at the next read.
    while (!data_found) {
        uint32_t id = read_be32(file);
        uint32_t length = read_le32(file);
        if (std::feof(file) || std::ferror(file)) return false;
        if (id == four_cc("fmt ")) {
            if (length < 16) return false;
            format.format_tag = read_le16(file);
            format.channels = read_le16(file);
            format.rate_hz = read_le32(file);
            read_le32(file);  // byte rate
            read_le16(file);  // block alignment
            format.bits = read_le16(file);
            uint32_t read = 16;
            if (format.format_tag == WAVE_FORMAT_EXTENSIBLE && length >= EXTENSIBLE_FMT_LENGTH) {
                read_le16(file);  // size of the extension
                read_le16(file);  // valid bits per sample; the container width is what is read
                read_le32(file);  // speaker positions
                format.format_tag = read_subformat(file);
                read = EXTENSIBLE_FMT_LENGTH;
            }
            if (std::feof(file)) return false;  // a chunk cut short says nothing of the format
            if (!supported(format)) return refuse_format(source, format, name);
            format_found = true;
            if (length > read && !skip_bytes(file, padded_length(length) - read)) return false;
        } else if (id == four_cc("data")) {
            data_length = length;
            data_found = true;
        } else if (!skip_bytes(file, padded_length(length))) {
            return false;
        }
    }
    if (!format_found) return false;

    if (!take_channel_count(source, format.channels) || !take_rate(source, format.rate_hz)) return false;
    source.pcm_bit_width = format.bits;
    source.float_samples = format.format_tag == WAVE_FORMAT_IEEE_FLOAT;
    source.companding = format.format_tag == WAVE_FORMAT_ALAW    ? Companding::ALaw
                             : format.format_tag == WAVE_FORMAT_MULAW ? Companding::MuLaw
                                                                      : Companding::None;
    // A width of 0 has no whole bytes per sample; the first read refuses the width anyway.
    const uint32_t frame_bytes = format.channels * ((format.bits + 7u) / 8u);
    uint64_t data_bytes = data_length;
    if (data_runs_to_the_end(data_length) && !bytes_to_the_end(file, data_bytes))
        return true;  // a pipe: read to its end, no count
    const uint64_t samples = frame_bytes ? data_bytes / frame_bytes : 0;
    source.sample_count = static_cast<uint32_t>(std::min<uint64_t>(samples, LENGTH_UNKNOWN - 1));
    source.announced_samples = source.sample_count;
    return true;
}

}  // namespace korb
