// Pictures of FLAC and Ogg Vorbis inputs, every length in them checked
// against the bytes there are.
#include "input_picture.h"

#include <array>

#include "korb.h"

namespace korb {

namespace {

constexpr uint32_t FRONT_COVER = 3;
constexpr size_t PICTURE_LIMIT = size_t{16} << 20;

// Reads big-endian numbers and counted byte runs, refusing any that would run
// past the end.
struct BlockReader {
    const uint8_t* at;
    size_t left;
    bool u32(uint32_t& value) {
        if (left < 4) return false;
        value = uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
        at += 4;
        left -= 4;
        return true;
    }
    bool run(size_t count, const uint8_t*& start) {
        if (count > left) return false;
        start = at;
        at += count;
        left -= count;
        return true;
    }
};

// The value of a base64 character, -1 for any other byte.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool decode_base64(std::string_view text, std::vector<uint8_t>& bytes) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    if (text.size() % 4 == 1) return false;
    bytes.reserve(text.size() / 4 * 3 + 2);
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const int value = base64_value(c);
        if (value < 0) return false;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return true;
}

}  // namespace

void offer_picture(InputPicture& kept, uint32_t type, const uint8_t* data, size_t size) {
    if (kept.front || size > PICTURE_LIMIT || !id3_picture_mime(data, size)) return;
    const bool front = type == FRONT_COVER;
    if (!kept.bytes.empty() && !front) return;
    kept.bytes.assign(data, data + size);
    kept.front = front;
}

// Type, MIME type, description, width, height, depth, colours, then the data.
bool take_picture_block(InputPicture& kept, const uint8_t* block, size_t size) {
    BlockReader in{block, size};
    uint32_t type = 0, length = 0, number = 0;
    const uint8_t* run = nullptr;
    if (!in.u32(type) || !in.u32(length) || !in.run(length, run)) return false;
    if (!in.u32(length) || !in.run(length, run)) return false;
    for (int i = 0; i < 4; ++i)
        if (!in.u32(number)) return false;
    if (!in.u32(length) || !in.run(length, run)) return false;
    offer_picture(kept, type, run, length);
    return true;
}

bool take_picture_comment(InputPicture& kept, std::string_view base64) {
    // A block with the largest picture, in base64, with room for its texts.
    if (base64.size() > (PICTURE_LIMIT + 65536) / 3 * 4) return false;
    std::vector<uint8_t> block;
    return decode_base64(base64, block) && take_picture_block(kept, block.data(), block.size());
}

}  // namespace korb
