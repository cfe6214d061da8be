// KORB's own Monkey's Audio decoder: open a file by its path, ask for its
// facts, read it as blocks of interleaved little-endian samples (a block is
// one sample per channel, exactly as the samples lie in a WAVE file), seek to
// a block, close it, and read the file's ID3 version 1 tag.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace korb {

// The facts ape_decompress_get_info gives.
enum ApeInfoField : int {
    APE_INFO_SAMPLE_RATE = 1003,
    APE_INFO_BITS_PER_SAMPLE = 1004,
    APE_INFO_BYTES_PER_SAMPLE = 1005,
    APE_INFO_CHANNELS = 1006,
    APE_INFO_TOTAL_BLOCKS = 2002,
};

enum ApeResult : int {
    APE_OK = 0,
    APE_ERROR_OPEN = -1,                 // the file cannot be opened or read
    APE_ERROR_INVALID = -2,              // not a Monkey's Audio file, or its header is damaged
    APE_ERROR_UNSUPPORTED_VERSION = -3,  // a file version this decoder does not read
    APE_ERROR_DAMAGED_FRAME = -4,        // a frame does not decode to the samples its CRC names
    APE_ERROR_SEEK = -5,                 // a block beyond the end
    APE_ERROR_UNSUPPORTED_CHANNELS = -6, // more than two channels
};

struct ApeOpenError {
    int code = APE_OK;
    int version = 0;   // the file's version, when the header names one
    int channels = 0;  // the file's channel count, for APE_ERROR_UNSUPPORTED_CHANNELS
};

struct ApeDecoder;
struct ApeDecoderDeleter {
    void operator()(ApeDecoder* decoder) const;
};
using ApeDecoderHandle = std::unique_ptr<ApeDecoder, ApeDecoderDeleter>;

// Opens and checks the file's header; null with the reason in error on failure.
ApeDecoderHandle ape_decompress_create(const std::string& path, ApeOpenError& error);
void ape_decompress_destroy(ApeDecoder* decoder);

// Decodes up to `blocks` blocks into buffer, which holds blocks * channels *
// bytes per sample bytes; blocks_read gives how many came (0 at the end, also
// when a file cut short ends before the blocks its header counts).
// APE_ERROR_DAMAGED_FRAME when a frame begun in this call is damaged: its
// blocks come out as silence, and decoding goes on with the next frame.
int ape_decompress_get_data(ApeDecoder& decoder, uint8_t* buffer, int blocks, int& blocks_read);
// Positions the decoder so that the next block delivered is `block` (counted
// from the start of the file); a block at or past the end leaves nothing to read.
int ape_decompress_seek(ApeDecoder& decoder, uint64_t block);
// One of the ApeInfoField facts; -1 for any other field.
int64_t ape_decompress_get_info(const ApeDecoder& decoder, int field);

// The 128 bytes of the ID3 version 1 tag at the end of the file; false (and
// the tag zeroed) when there is none.
bool ape_get_id3_tag(const std::string& path, std::array<uint8_t, 128>& tag);

}  // namespace korb
