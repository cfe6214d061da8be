// Decoding one frame of a Monkey's Audio file into PCM.
#pragma once
#include <cstdint>

namespace korb {

struct ApeDecoder;

// Sets up the channels' filters for the file's level and version.
void ape_init_channels(ApeDecoder& decoder);
// Decodes the frame into decoder.pcm and pcm_blocks. APE_OK, or
// APE_ERROR_DAMAGED_FRAME when its bytes are missing or do not decode to the
// samples its CRC names.
int ape_decode_frame(ApeDecoder& decoder, uint32_t frame);
// Fills decoder.pcm with the frame's length of silence.
void ape_silent_frame(ApeDecoder& decoder, uint32_t frame);

}  // namespace korb
