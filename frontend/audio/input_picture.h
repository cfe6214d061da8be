// The front cover an input carries: a FLAC PICTURE block, the same block in
// base64 as an Ogg Vorbis METADATA_BLOCK_PICTURE comment, or an APEv2 item.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace korb {

struct InputPicture {
    std::vector<uint8_t> bytes;  // JPEG or PNG; empty when none
    bool front = false;          // of picture type 3, the front cover
};

// Keeps a JPEG or PNG picture of at most 16 MiB (others are passed over): the
// first front cover, else the first picture.
void offer_picture(InputPicture& kept, uint32_t type, const uint8_t* data, size_t size);

// Offers the picture of a PICTURE block's body. False when a length in it
// runs past the block's end.
bool take_picture_block(InputPicture& kept, const uint8_t* block, size_t size);

// Offers the picture of a METADATA_BLOCK_PICTURE comment's value. False when
// it is no base64 text or no whole block.
bool take_picture_comment(InputPicture& kept, std::string_view base64);

}  // namespace korb
