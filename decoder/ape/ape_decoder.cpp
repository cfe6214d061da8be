/*
 * Delivers a Monkey's Audio file as PCM, decoding one frame at a time into a buffer that the
 * decoder owns. Creation opens the file, reads the header and prepares the channels, which must
 * happen before any read. Reads copy from the buffered frame and decode the next one when it is
 * used up, so a request may span several frames. Seeking only sets the frame number and the blocks
 * to skip; the decoding waits for the next read.
 */
#include "ape/ape_decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ape/ape_decoder_state.h"
#include "ape/ape_frame.h"

namespace korb {

// Defined here because the header only declares ApeDecoder, and deleting it needs the complete
// type.
void ApeDecoderDeleter::operator()(ApeDecoder* decoder) const { ape_decompress_destroy(decoder); }

ApeDecoderHandle ape_decompress_create(const std::string& path, ApeOpenError& error) {
    error = ApeOpenError{};
    ApeDecoderHandle decoder(new ApeDecoder);
    decoder->file.reset(std::fopen(path.c_str(), "rb"));
    if (!decoder->file) {
        error.code = APE_ERROR_OPEN;
        return nullptr;
    }
    error.code = read_ape_header(decoder->file.get(), decoder->info, error.version);
    // Copied before the result is checked, so the caller can report the channel count on failure
    // too. Returning null then closes the file through the local handle.
    error.channels = decoder->info.channels;
    if (error.code != APE_OK) return nullptr;
    ape_init_channels(*decoder);
    return decoder;
}

void ape_decompress_destroy(ApeDecoder* decoder) { delete decoder; }

int ape_decompress_get_data(ApeDecoder& d, uint8_t* buffer, int blocks, int& blocks_read) {
    blocks_read = 0;
    int result = APE_OK;
    size_t align = static_cast<size_t>(d.info.block_align());
    while (blocks_read < blocks) {
        if (d.pcm_position == d.pcm_blocks) {
            if (d.next_frame >= d.info.present_frames) break;
            if (ape_decode_frame(d, d.next_frame) != APE_OK) {
                // Silence takes as many blocks as the frame should have, so later blocks keep
                // their positions. The error is remembered while the loop goes on filling the
                // buffer.
                ape_silent_frame(d, d.next_frame);
                result = APE_ERROR_DAMAGED_FRAME;
            }
            ++d.next_frame;
            // The skip applies to one frame after a seek, and is limited so that the position
            // never passes the blocks held.
            d.pcm_position = std::min(d.skip_blocks, d.pcm_blocks);
            d.skip_blocks = 0;
            continue;
        }
        uint32_t n = std::min(static_cast<uint32_t>(blocks - blocks_read), d.pcm_blocks - d.pcm_position);
        std::memcpy(buffer + blocks_read * align, d.pcm.get() + d.pcm_position * align, n * align);
        d.pcm_position += n;
        blocks_read += static_cast<int>(n);
    }
    return result;
}

// Dropping the buffered blocks forces the next read to decode. With 73728 blocks per frame, block
// 100000 means frame 1 and 26272 blocks to skip.
int ape_decompress_seek(ApeDecoder& d, uint64_t block) {
    const ApeStreamInfo& info = d.info;
    d.pcm_blocks = d.pcm_position = d.skip_blocks = 0;
    if (block >= info.total_blocks) {
        d.next_frame = info.total_frames;
        // The position just after the last block is valid; beyond it is an error, though the
        // decoder has moved to the end either way.
        return block == info.total_blocks ? APE_OK : APE_ERROR_SEEK;
    }
    d.next_frame = static_cast<uint32_t>(block / info.blocks_per_frame);
    d.skip_blocks = static_cast<uint32_t>(block % info.blocks_per_frame);
    return APE_OK;
}

int64_t ape_decompress_get_info(const ApeDecoder& d, int field) {
    switch (field) {
    case APE_INFO_SAMPLE_RATE: return d.info.sample_rate;
    case APE_INFO_BITS_PER_SAMPLE: return d.info.bits_per_sample;
    case APE_INFO_BYTES_PER_SAMPLE: return d.info.bits_per_sample / 8;
    case APE_INFO_CHANNELS: return d.info.channels;
    case APE_INFO_TOTAL_BLOCKS: return static_cast<int64_t>(d.info.total_blocks);
    default: return -1;
    }
}

bool ape_get_id3_tag(const std::string& path, std::array<uint8_t, 128>& tag) {
    tag.fill(0);
    std::unique_ptr<FILE, ApeFileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    std::array<uint8_t, 128> bytes;
    // A file shorter than 128 bytes fails at the seek, and the tag keeps its zeros because it is
    // assigned only after every check.
    if (fseeko(file.get(), -static_cast<off_t>(bytes.size()), SEEK_END) != 0 ||
        std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
        std::memcmp(bytes.data(), "TAG", 3) != 0)
        return false;
    tag = bytes;
    return true;
}

}  // namespace korb
