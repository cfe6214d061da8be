// Decode mode: the input's samples written as a 16-bit PCM WAVE file, or as
// bare PCM with -t, after the samples that are not music were left out.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace korb {

struct FrontEndOptions;
struct InputSource;
struct OutputFile;

constexpr int WAVE_HEADER_BYTES = 44;
// The data length of the header written first; the real one replaces it at
// the end when the output can seek.
constexpr uint32_t WAVE_PROVISIONAL_DATA_BYTES = 0x7FFFFFFF;
// The largest data length a WAVE header can state with its RIFF length.
constexpr uint32_t WAVE_MAX_DATA_BYTES = 4294967248u;

// The header of a PCM WAVE file, all numbers little-endian.
std::array<uint8_t, WAVE_HEADER_BYTES> wave_header(uint32_t data_bytes, int rate_hz, int channels,
                                                   int bits);
// False when the header could not be written.
bool write_wave_header(FILE* file, uint32_t data_bytes, int rate_hz, int channels, int bits);

// Decodes the input into the output, frame_samples per channel at a time,
// and closes the output. Runs after the encoder's configuration was derived, whose
// delay the source's options hold. 0, or 1 after "Error writing decoded
// output\n" when the output could not be written completely; the input's
// own status after its message when it cannot be read on (the output is
// then left unfinished, to be removed).
int decode_to_wave(InputSource& source, int frame_samples, const FrontEndOptions& options, OutputFile& out,
                   const std::string& in_name, const std::string& out_name);

}  // namespace korb
